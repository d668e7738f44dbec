#pragma once

// The song search's own state, beside the result list and result_urls of the window.
struct SearchState {
  // How many Enter presses may have their search running, one inside the other: each
  // search pumps events while it waits, so every further Enter would start one more.
  static constexpr int kMaxNested = 8;
  // Enter presses whose search is still running, one inside the other.
  int nested = 0;
};
