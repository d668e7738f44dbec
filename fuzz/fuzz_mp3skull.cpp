// The MP3Skull result page scraper: one entry per block, whatever the blocks hold, up to the
// bound of one page.

#include <algorithm>

#include "fuzz_input.h"
#include "search/scrapers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString page = text_of(data, size);
  const std::vector<Mp3SkullEntry> entries = mp3skull_entries(page);
  FUZZ_CHECK(entries.size() == static_cast<std::size_t>(std::min(mp3skull_block_count(page), kMaxPageEntries)));
  // Each field ends at its marker and the next pass starts past it: no field overlaps another.
  qsizetype held = 0;
  for (const Mp3SkullEntry& entry : entries) held += entry.name.size() + entry.link.size();
  FUZZ_CHECK(held <= page.size());
  return 0;
}
