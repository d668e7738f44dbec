// The Dilandau result page scraper and the line shown for each entry it finds.

#include <set>

#include "fuzz_input.h"
#include "search/cutting.h"
#include "search/scrapers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString page = text_of(data, size);
  (void)dilandau_no_results(page);
  const int pages = dilandau_page_count(page);
  FUZZ_CHECK(pages >= 1 && pages <= 10);
  const std::vector<DilandauEntry> entries = dilandau_entries(page);
  FUZZ_CHECK(entries.size() <= static_cast<std::size_t>(kMaxPageEntries));
  // The fields outgrow the page by the allowance at most, whatever it holds. A field taken
  // again as the same stretch of the page shares one copy, counted once.
  std::set<const QChar*> seen;
  qsizetype held = 0;
  for (const DilandauEntry& entry : entries)
    for (const QString* field : {&entry.artist, &entry.title, &entry.file})
      if (seen.insert(field->constData()).second) held += field->size();
  FUZZ_CHECK(held <= page.size() + kOverlapAllowance);
  for (const DilandauEntry& entry : entries) {
    const QString line = dilandau_line(entry.title, entry.artist);
    FUZZ_CHECK(characters_of(line) == 61);
  }
  return 0;
}
