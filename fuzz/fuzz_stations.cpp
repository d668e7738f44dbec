// The station directory page scraper: ids and titles stay paired, at most one page's worth.

#include "fuzz_input.h"
#include "radio/stations.h"
#include "search/cutting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString page = text_of(data, size);
  const StationPage found = cut_stations(page, station_anchor(QStringLiteral("yp.shoutcast.com")));
  FUZZ_CHECK(found.ids.size() == found.titles.size());
  FUZZ_CHECK(found.ids.size() <= kStationsPerPage);
  qsizetype held = 0;
  for (qsizetype i = 0; i < found.ids.size(); ++i) {
    FUZZ_CHECK(!found.ids[i].isEmpty());
    held += found.ids[i].size() + found.titles[i].size();
  }
  FUZZ_CHECK(held <= page.size() + kOverlapAllowance);
  return 0;
}
