#pragma once

#include <QString>

// What the last play or tune-in showed in the status line.
struct PlayStatus {
  // The entry's line, or the station's title.
  QString entry;
  // The whole item the status line was given.
  QString item;
};
