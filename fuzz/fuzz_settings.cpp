// The settings, read from the environment at start: any value a shell or a desktop entry
// can set, and the addresses the program then forms from them.
//
// Input parts: the values of NARLO_DILANDAU_HOST, NARLO_MP3SKULL_HOST, NARLO_SHOUTCAST_HOST,
// NARLO_TUNEIN_HOST, NARLO_CONTACT_EMAIL, NARLO_DONATE_URL, NARLO_RADIOBROWSER_URL,
// NARLO_ARCHIVE_URL, NARLO_ICECAST_DIRECTORY_URL and NARLO_SOMAFM_URL (a missing part leaves
// the variable unset; each ends at a NUL, as a variable's value does), then a query.

#include <QUrl>
#include <cstdlib>
#include <iterator>

#include "app/settings.h"
#include "fuzz_input.h"
#include "radio/icecast.h"
#include "radio/radiobrowser.h"
#include "radio/somafm.h"
#include "radio/stations.h"
#include "search/archiveurls.h"
#include "search/searchurls.h"

namespace {

constexpr const char* kNames[] = {"NARLO_DILANDAU_HOST",    "NARLO_MP3SKULL_HOST", "NARLO_SHOUTCAST_HOST",
                                  "NARLO_TUNEIN_HOST",      "NARLO_CONTACT_EMAIL", "NARLO_DONATE_URL",
                                  "NARLO_RADIOBROWSER_URL", "NARLO_ARCHIVE_URL",   "NARLO_ICECAST_DIRECTORY_URL",
                                  "NARLO_SOMAFM_URL"};
constexpr const char* kDefaults[] = {NARLO_DEFAULT_DILANDAU_HOST,         NARLO_DEFAULT_MP3SKULL_HOST,
                                     NARLO_DEFAULT_SHOUTCAST_HOST,        NARLO_DEFAULT_TUNEIN_HOST,
                                     NARLO_DEFAULT_CONTACT_EMAIL,         NARLO_DEFAULT_DONATE_URL,
                                     NARLO_DEFAULT_RADIOBROWSER_URL,      NARLO_DEFAULT_ARCHIVE_URL,
                                     NARLO_DEFAULT_ICECAST_DIRECTORY_URL, NARLO_DEFAULT_SOMAFM_URL};
constexpr int kValues = int(std::size(kNames));

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QList<QByteArrayView> parts = parts_of(data, size, kValues + 1);
  QStringList expected;
  for (int i = 0; i < kValues; ++i) {
    // A part that the input does not reach leaves the variable unset.
    if (parts[i].isNull()) {
      ::unsetenv(kNames[i]);
      expected.append(QString::fromUtf8(kDefaults[i]));
      continue;
    }
    const qsizetype nul = parts[i].indexOf('\0');
    const QByteArray value = (nul < 0 ? parts[i] : parts[i].first(nul)).toByteArray();
    ::setenv(kNames[i], value.constData(), 1);
    expected.append(value.isEmpty() ? QString::fromUtf8(kDefaults[i]) : QString::fromLocal8Bit(value));
  }
  const QString query = text_of(parts[kValues]);

  // Each value as set, an empty one as not set.
  const Settings settings = Settings::fromEnvironment();
  const QStringList read = {settings.dilandau_host,    settings.mp3skull_host, settings.shoutcast_host,
                            settings.tunein_host,      settings.contact_email, settings.donate_url,
                            settings.radiobrowser_url, settings.archive_url,   settings.icecast_directory_url,
                            settings.somafm_url};
  FUZZ_CHECK(read == expected);

  // The hosts go after "http://", whatever they hold: no setting changes the scheme of a
  // search, a directory page or a tune-in.
  QStringList addresses = {dilandau_url(query, settings.dilandau_host), mp3skull_url(query, settings.mp3skull_host),
                           tunein_request(settings.tunein_host, QStringLiteral("123"))};
  addresses += station_directory_urls(settings.shoutcast_host, encode_station_query(query));
  for (const QString& address : addresses) {
    FUZZ_CHECK(address.startsWith(u"http://"));
    const QUrl url(address);
    FUZZ_CHECK(!url.isValid() || url.scheme() == u"http");
  }
  // The archive's base: an http or https address with a host and no query, or none at all;
  // every address formed from it stays on that host.
  const QString base = archive_base(settings.archive_url);
  if (!base.isEmpty()) {
    const QUrl url(base);
    FUZZ_CHECK(url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty());
    FUZZ_CHECK(!url.hasQuery() && !url.hasFragment() && !base.endsWith(u'/'));
    const QUrl search(archive_search_url(base, query));
    FUZZ_CHECK(search.host() == url.host() && search.port() == url.port());
  }
  // The directories' bases are used as they are: their addresses start with them.
  auto stem_of = [](QString base) {
    while (base.endsWith(u'/')) base.chop(1);
    return base;
  };
  FUZZ_CHECK(IcecastDirectory(settings.icecast_directory_url).documentUrl() ==
             stem_of(settings.icecast_directory_url) + QStringLiteral("/yp.xml"));
  FUZZ_CHECK(SomaFm(settings.somafm_url).listUrl() == stem_of(settings.somafm_url) + QStringLiteral("/channels.json"));
  if (!settings.radiobrowser_url.isEmpty()) {
    for (const QString& address : browser_search_urls(settings.radiobrowser_url, query))
      FUZZ_CHECK(address.startsWith(stem_of(settings.radiobrowser_url) + QStringLiteral("/json/stations/search?")));
  }
  return 0;
}
