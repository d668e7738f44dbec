// The Radio Browser directory's replies: a station search and its server list. What is
// kept is a station the program can name, count and play: a checked id, a name, an http or
// https stream; and plain host names.

#include <QUrl>

#include "fuzz_input.h"
#include "radio/radiobrowser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QList<QByteArrayView> parts = parts_of(data, size, 2);
  if (const auto stations = read_browser_stations(text_of(parts[0]))) {
    for (const BrowserStation& station : *stations) {
      FUZZ_CHECK(is_station_uuid(station.uuid));
      FUZZ_CHECK(!station.name.isEmpty() && station.name.size() <= kMaxStationName);
      FUZZ_CHECK(!station.name.contains(u'\n') && !station.name.contains(u'\r'));
      FUZZ_CHECK(is_stream_address(station.stream));
      const QString click = browser_click_url(QStringLiteral("https://de1.api.radio-browser.info"), station.uuid);
      FUZZ_CHECK(click.startsWith(u"https://de1.api.radio-browser.info/json/url/"));
    }
  }
  for (const QString& host : read_browser_servers(text_of(parts[1]))) {
    FUZZ_CHECK(is_host_name(host));
    const QString base = browser_server_base({host}, 0);
    FUZZ_CHECK(QUrl(base).host().size() > 0);
  }
  return 0;
}
