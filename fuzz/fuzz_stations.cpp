// The station directory page scraper: ids and titles stay paired, at most one page's worth.

#include "fuzz_input.h"
#include "radio/stations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString page = text_of(data, size);
  const StationPage found = cut_stations(page, station_anchor(QStringLiteral("yp.shoutcast.com")));
  FUZZ_CHECK(found.ids.size() == found.titles.size());
  FUZZ_CHECK(found.ids.size() <= kStationsPerPage);
  for (const QString& id : found.ids) FUZZ_CHECK(!id.isEmpty() && page.contains(id));
  return 0;
}
