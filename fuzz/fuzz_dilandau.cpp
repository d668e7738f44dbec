// The Dilandau result page scraper and the line shown for each entry it finds.

#include "fuzz_input.h"
#include "search/scrapers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString page = text_of(data, size);
  (void)dilandau_no_results(page);
  const int pages = dilandau_page_count(page);
  FUZZ_CHECK(pages >= 1 && pages <= 10);
  const std::vector<DilandauEntry> entries = dilandau_entries(page);
  for (const DilandauEntry& entry : entries) {
    FUZZ_CHECK(page.contains(entry.file) && page.contains(entry.title) && page.contains(entry.artist));
    const QString line = dilandau_line(entry.title, entry.artist);
    FUZZ_CHECK(characters_of(line) == 61);
  }
  return 0;
}
