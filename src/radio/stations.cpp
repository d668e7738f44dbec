#include "radio/stations.h"

#include <string_view>

#include "search/cutting.h"

QString encode_station_query(const QString& text) {
  QString encoded = text;
  return encoded.replace(QLatin1Char(' '), QStringLiteral("%20"));
}

QStringList station_directory_urls(const QString& directory_host, const QString& encoded_query) {
  const QString base = QStringLiteral("http://") + directory_host;
  return {base + QStringLiteral("/Internet-Radio/") + encoded_query, base + QStringLiteral("/radio/") + encoded_query};
}

QString tunein_base(const QString& tunein_host) {
  return QStringLiteral("http://") + tunein_host + QStringLiteral("/sbin/tunein-station.pls");
}

QString tunein_request(const QString& tunein_host, const QString& id) {
  return tunein_base(tunein_host) + QStringLiteral("?id=") + id;
}

QString station_anchor(const QString& tunein_host) {
  return QStringLiteral("<a href=\"") + tunein_base(tunein_host) + QStringLiteral("?id");
}

StationPage cut_stations(const QString& page, const QString& anchor) {
  using Cursor = CutCursor<char16_t>;
  const std::u16string_view text = u16view(page);
  // The same cuts as cut_between on a page text consumed pass by pass, walked with an
  // offset instead, so a big page is scanned about once and never copied.
  Cursor cursor(text);
  Cursor::Finder anchors(text, u16view(anchor));
  Cursor::Finder equals(text, u"=");
  Cursor::Finder id_ends(text, u"\"");
  Cursor::Finder titles(text, u"title=\"");
  Cursor::Finder title_ends(text, u"\"");
  StationPage found;
  // Overlapping fields of a malformed page end it (see kOverlapAllowance).
  qsizetype taken = 0;
  for (int pass = 0; pass < kStationsPerPage; ++pass) {
    cursor.drop(anchors);
    const std::u16string_view id = cursor.cut(equals, id_ends);
    if (id.empty()) break;
    const std::u16string_view title = cursor.cut(titles, title_ends);
    taken += static_cast<qsizetype>(id.size() + title.size());
    if (fields_outgrow_page(taken, text.size())) break;
    found.ids.append(to_qstring(id));
    // The title is shown; the id goes into an address as cut.
    found.titles.append(decode_references(to_qstring(title)));
  }
  return found;
}

QString cut_stream_address(const QString& pls) {
  return cut_between(pls, QStringLiteral("File1="), QStringLiteral("Title1="), true);
}
