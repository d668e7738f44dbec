#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The station directories, in the order of the window's directory box.
enum class StationDirectory { Shoutcast = 0, RadioBrowser = 1 };

// The radio's own state, beside radiobox, station_ids and station_titles of the window:
// what the station lists came with, and the radio's commands in flight.
struct RadioState {
  // The directory the station lists came from; a tune-in asks it.
  StationDirectory stations_from = StationDirectory::Shoutcast;
  // Stream addresses by station, when the directory lists them (the Radio Browser); empty
  // for a directory whose stations are tuned in through its own service.
  QStringList station_streams;

  // Station searches: the number of the latest, which owns the station lists, and how many
  // are still inside their handler, one inside the other.
  quint64 search_latest = 0;
  int searches_running = 0;
  // Tune-ins: the number of the latest, the only one that may set the player.
  quint64 tunein_latest = 0;
  // The stream address the last tune-in handed to the player, as it was handed over: while
  // the player holds it, a station plays.
  QString tuned_stream;
};
