/*
 * Builds the archive's addresses from a base, a query and names that come from replies, and reads
 * an item's identifier back out of a download address. The other functions append their paths to
 * the base as it stands, so it must come from archive_base, which leaves no slash at its end.
 * Identifiers go in unencoded, which holds only because their form is checked first; queries and
 * file names are percent-encoded. A part that cannot be used gives an empty string, which callers
 * have to test for.
 */
#include "search/archiveurls.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

// A file name longer than this is no name a real item has.
constexpr qsizetype kMaxNameLength = 1024;

QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

bool is_operator(QStringView word) { return word == u"AND" || word == u"OR" || word == u"NOT" || word == u"TO"; }

}  // namespace

QString archive_base(const QString& setting) {
  QUrl url(setting.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) return {};
  // The path is taken out encoded, trimmed and put back as text at the end: "/mirror//" becomes
  // "/mirror", and "/" becomes nothing. Query, fragment and user info are dropped, but a port
  // stays.
  QString path = url.path(QUrl::FullyEncoded);
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  url.setPath(QString());
  url.setQuery(QString());
  url.setFragment(QString());
  url.setUserInfo(QString());
  return url.toString(QUrl::FullyEncoded) + path;
}

QString archive_query_words(const QString& query) {
  static const QString special = QStringLiteral("+-&|!(){}[]^\"~*?:\\/");
  if (query.trimmed().isEmpty()) return QStringLiteral("\"\"");
  QString out;
  out.reserve(query.size() * 2);
  qsizetype word_start = 0;
  // Runs one step past the last character so that the final word is written too; the size test
  // comes first to keep query[i] in range.
  for (qsizetype i = 0; i <= query.size(); ++i) {
    const bool end = i == query.size() || query[i].isSpace();
    if (!end) continue;
    const QStringView word = QStringView(query).sliced(word_start, i - word_start);
    // An operator word loses its meaning once its first letter is escaped.
    if (is_operator(word)) out += QLatin1Char('\\');
    for (const QChar c : word) {
      // "AC/DC (live)" becomes "AC\/DC \(live\)". The backslash is itself among the special
      // characters, so a typed one is doubled.
      if (special.contains(c)) out += QLatin1Char('\\');
      out += c;
    }
    if (i < query.size()) out += query[i];
    word_start = i + 1;
  }
  return out;
}

QString archive_search_url(const QString& base, const QString& query) {
  // The parentheses hold the words together, so that the media type applies to all of them. Typed
  // parentheses are escaped and cannot close the group early.
  const QString q = QStringLiteral("(") + archive_query_words(query) + QStringLiteral(") AND mediatype:(audio)");
  const QList<QPair<QString, QString>> items{
      {QStringLiteral("q"), q},
      {QStringLiteral("fl[]"), QStringLiteral("identifier")},
      {QStringLiteral("fl[]"), QStringLiteral("title")},
      {QStringLiteral("fl[]"), QStringLiteral("creator")},
      {QStringLiteral("sort[]"), QStringLiteral("downloads desc")},
      {QStringLiteral("rows"), QString::number(kArchiveSearchRows)},
      {QStringLiteral("page"), QStringLiteral("1")},
      {QStringLiteral("output"), QStringLiteral("json")},
  };
  QStringList pairs;
  for (const auto& [key, value] : items) pairs.append(encoded(key) + QLatin1Char('=') + encoded(value));
  return base + QStringLiteral("/advancedsearch.php?") + pairs.join(QLatin1Char('&'));
}

// The first character must be a letter or digit, so "." and ".." do not pass, and no slash can
// split the path.
bool archive_identifier_ok(const QString& identifier) {
  // Anchored to the whole text: "$" alone also matches before a final line break.
  static const QRegularExpression form(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9][A-Za-z0-9_.-]{0,99}")));
  return form.match(identifier).hasMatch();
}

QString archive_metadata_url(const QString& base, const QString& identifier) {
  if (!archive_identifier_ok(identifier)) return {};
  return base + QStringLiteral("/metadata/") + identifier;
}

QString archive_download_url(const QString& base, const QString& identifier, const QString& name) {
  if (!archive_identifier_ok(identifier) || name.isEmpty() || name.size() > kMaxNameLength) return {};
  QString address = base + QStringLiteral("/download/") + identifier;
  for (const QString& segment : name.split(QLatin1Char('/'))) {
    // An empty segment means a leading, trailing or doubled slash. One bad segment refuses the
    // whole name, since a changed name would point to another file.
    if (segment.isEmpty() || segment == u"." || segment == u"..") return {};
    for (const QChar c : segment)
      if (c.unicode() < 0x20 || c.unicode() == 0x7F) return {};
    // Encoded segment by segment to keep the slashes as separators: "disc 1/02 Why?.mp3" becomes
    // "disc%201/02%20Why%3F.mp3".
    address += QLatin1Char('/') + encoded(segment);
  }
  return address;
}

QString archive_identifier_of(const QString& base, const QString& address) {
  const QString folder = base + QStringLiteral("/download/");
  if (base.isEmpty() || !address.startsWith(folder)) return {};
  const qsizetype end = address.indexOf(QLatin1Char('/'), folder.size());
  // The identifier must be followed by a slash and at least one more character, as in an address
  // of a file.
  if (end < 0 || end + 1 == address.size()) return {};
  const QString identifier = address.mid(folder.size(), end - folder.size());
  return archive_identifier_ok(identifier) ? identifier : QString();
}
