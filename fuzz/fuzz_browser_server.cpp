// The choice of a Radio Browser server: the targets of the directory's DNS SRV records
// (unsigned answers any resolver on the way can forge) and, when none is usable, the names
// of its server list; then the addresses the program forms from the server picked.
//
// Input: four bytes that pick, then the parts: the server list, a query, a station id, and
// the SRV targets, one per part.

#include <QUrl>

#include "fuzz_input.h"
#include "radio/radiobrowser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const quint32 pick = quint32(data[0]) | quint32(data[1]) << 8 | quint32(data[2]) << 16 | quint32(data[3]) << 24;
  const QList<QByteArrayView> parts = parts_of(data + 4, size - 4, 64);
  const QStringList listed = read_browser_servers(text_of(parts[0]));
  const QString query = text_of(parts[1]);
  const QString uuid = text_of(parts[2]);
  QStringList targets;
  for (qsizetype i = 3; i < parts.size(); ++i) targets.append(text_of(parts[i]));

  // The plain host names among the names given, a trailing dot dropped.
  auto usable_of = [](const QStringList& names) {
    QStringList usable;
    for (const QString& host : names)
      if (is_host_name(host)) usable.append(host.endsWith(u'.') ? host.chopped(1) : host);
    return usable;
  };
  // As the client chooses: an SRV target, else a listed server.
  QString base = browser_server_base(targets, pick);
  QStringList usable = usable_of(targets);
  if (base.isEmpty()) {
    FUZZ_CHECK(usable.isEmpty());
    base = browser_server_base(listed, pick);
    usable = usable_of(listed);
  }
  if (base.isEmpty()) {
    FUZZ_CHECK(usable.isEmpty());
    return 0;
  }
  // "https://" and one of the usable names, the one picked.
  FUZZ_CHECK(base == QStringLiteral("https://") + usable.at(qsizetype(pick % quint32(usable.size()))));
  const QUrl server(base);
  FUZZ_CHECK(server.isValid() && server.scheme() == u"https" && !server.host().isEmpty());
  FUZZ_CHECK(server.userInfo().isEmpty() && server.port() == -1 && server.path().isEmpty());

  // The searches go to that server and carry the query whole, whatever it holds: its UTF-8
  // bytes are what the server decodes from the one field.
  const QStringList searches = browser_search_urls(base, query);
  FUZZ_CHECK(searches.size() == 2);
  for (qsizetype i = 0; i < searches.size(); ++i) {
    const QUrl search(searches[i]);
    FUZZ_CHECK(search.isValid() && search.host() == server.host() && search.port() == -1);
    FUZZ_CHECK(search.path() == u"/json/stations/search");
    const QList<QByteArray> fields = search.query(QUrl::FullyEncoded).toLatin1().split('&');
    const QByteArray key = i == 0 ? "name=" : "tag=";
    FUZZ_CHECK(fields.size() == 5 && fields[0].startsWith(key));
    FUZZ_CHECK(QByteArray::fromPercentEncoding(fields[0].sliced(key.size())) == query.toUtf8());
    FUZZ_CHECK(fields.last() == "limit=" + QByteArray::number(kBrowserSearchLimit));
  }
  // A play is counted at that server for a checked id only.
  const QString click = browser_click_url(base, uuid);
  FUZZ_CHECK(click.isEmpty() != is_station_uuid(uuid));
  if (!click.isEmpty()) {
    const QUrl url(click);
    FUZZ_CHECK(url.host() == server.host() && url.path() == QStringLiteral("/json/url/") + uuid);
  }
  return 0;
}
