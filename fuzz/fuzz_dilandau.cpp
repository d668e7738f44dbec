// The Dilandau result page scraper and the line shown for each entry it finds.

#include "fuzz_input.h"
#include "search/cutting.h"
#include "search/scrapers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString page = text_of(data, size);
  (void)dilandau_no_results(page);
  const int pages = dilandau_page_count(page);
  FUZZ_CHECK(pages >= 1 && pages <= 10);
  const std::vector<DilandauEntry> entries = dilandau_entries(page);
  // The fields outgrow the page by the allowance at most, whatever it holds.
  qsizetype held = 0;
  for (const DilandauEntry& entry : entries) held += entry.artist.size() + entry.title.size() + entry.file.size();
  FUZZ_CHECK(held <= page.size() + kOverlapAllowance);
  for (const DilandauEntry& entry : entries) {
    const QString line = dilandau_line(entry.title, entry.artist);
    FUZZ_CHECK(characters_of(line) == 61);
  }
  return 0;
}
