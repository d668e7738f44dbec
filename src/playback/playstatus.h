#pragma once

#include <QString>

// What the last play or tune-in put in the status line, which keeps it until the next play,
// stop or clear: the names the engine learns later (a song's tags, a stream's current song)
// never reach the line. The media-player service names the song from it and those names.
// Empty after a stop or a clear.
struct PlayStatus {
  // The entry's line, or the station's title.
  QString entry;
  // The whole item shown: the line, " - " and the player's name at the play; or the
  // station's title alone.
  QString item;
  // A station tuned in plays: its end is a drop, which the station's own reconnection
  // answers, never the cue for a playlist's next line.
  bool station = false;
};
