#pragma once

#include <QtGlobal>

// The downloads' own state: getmp3 carries one transfer at a time.
struct DownloadState {
  // A download (one song, or a whole playlist) is running.
  bool downloading = false;
  // How far the byte counts of the transfer are shifted right so that they fit the
  // progress bar's range.
  int progress_shift = 0;

  // A reply that announces no length and is still arriving after this long, or past this
  // many bytes, is a live stream rather than a song, and is refused. A station streams at
  // its playing pace, so time tells it from a song however slowly it arrives; half an hour
  // lets a long song over a slow line finish. The byte bound stops a fast endless body long
  // before the disk fills, and still takes an hour and a half of CD-quality WAV.
  qint64 live_after_ms = 30 * 60 * 1000;
  qint64 live_after_bytes = qint64(1) << 30;
  // How long asking a server that closed the connection unanswered whether it is a station
  // may take.
  int station_probe_ms = 5000;
};
