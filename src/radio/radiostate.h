#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The station directories, in the order of the window's directory box.
enum class StationDirectory { Shoutcast = 0, RadioBrowser = 1, Icecast = 2, SomaFm = 3 };

// The radio's own state, beside radiobox, station_ids and station_titles of the window:
// what the station lists came with, and the radio's commands in flight. Every list here runs
// beside radiobox, index for index, or is empty.
struct RadioState {
  // The directory the station lists came from; a tune-in asks it.
  StationDirectory stations_from = StationDirectory::Shoutcast;
  // Stream addresses by station, when the directory lists them (the Radio Browser, the
  // Icecast directory): the tune-in plays them as they are. Empty for a directory whose
  // stations are tuned in through a playlist.
  QStringList station_streams;
  // Playlist (PLS) addresses by station, when the directory lists one for each station
  // (SomaFM): the tune-in plays the first stream the playlist names. Empty otherwise.
  QStringList station_playlists;

  // Station searches: the number of the latest, which owns the station lists, and how many
  // are still inside their handler, one inside the other.
  quint64 search_latest = 0;
  int searches_running = 0;
  // Tune-ins: the number of the latest, the only one that may set the player.
  quint64 tunein_latest = 0;
  // The stream address the last tune-in handed to the player, as it was handed over: while
  // the player holds it, a station plays.
  QString tuned_stream;
  // The notice that the last station is being tuned in again, while it is shown.
  QString retune_notice;
  // The tune-in the recording began on. A recording that the station's drop ended goes on,
  // in new files, once the station is tuned in again by itself (the recorder still names the
  // station and its key); every user command in between calls that off.
  quint64 recorded_tunein = 0;
  bool record_when_back = false;
};
