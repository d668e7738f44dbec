#pragma once

// The downloads' own state: getmp3 carries one transfer at a time.
struct DownloadState {
  // A download (one song, or a whole playlist) is running.
  bool downloading = false;
  // How far the byte counts of the transfer are shifted right so that they fit the
  // progress bar's range.
  int progress_shift = 0;
};
