// The music search checked against a plain, literal model of itself.
//
// The model below is written from the program's rules alone, without any of the
// optimisations of src/search/: whole-string copies, every drop and cut assigned back the
// slow way. The Dilandau model cuts with cut_between itself, whose results its own tests
// state row by row; the MP3Skull model cuts a text of whole characters with the standard
// library. Random pages (fixed seeds) full of whole, partial and missing markers are run
// through the pure functions and, for a smaller number, through the real window against
// loopback sites, and every listed line, address, notice and request is compared with what
// the model says.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/codepage.h"
#include "platform/paintedlistbox.h"
#include "search/cutting.h"
#include "search/scrapers.h"
#include "search/searchurls.h"
#include "support/fakes.h"
#include "support/generated.h"
#include "support/printers.h"
#include "support/searchwindow.h"
#include "support/windowcommands.h"

namespace {

// ---------------------------------------------------------------------------------------
// The model
// ---------------------------------------------------------------------------------------
namespace model {

// The accent-folding table, row by row; each row matches its letter in either case.
const QList<QPair<QString, QString>>& fold_table() {
  static const QList<QPair<QString, QString>> table{
      {QStringLiteral(u"à"), QStringLiteral("a")}, {QStringLiteral(u"ä"), QStringLiteral("a")},
      {QStringLiteral(u"â"), QStringLiteral("a")}, {QStringLiteral(u"é"), QStringLiteral("e")},
      {QStringLiteral(u"è"), QStringLiteral("e")}, {QStringLiteral(u"ë"), QStringLiteral("e")},
      {QStringLiteral(u"ê"), QStringLiteral("e")}, {QStringLiteral(u"ï"), QStringLiteral("i")},
      {QStringLiteral(u"î"), QStringLiteral("i")}, {QStringLiteral(u"ö"), QStringLiteral("o")},
      {QStringLiteral(u"ô"), QStringLiteral("o")}, {QStringLiteral(u"ù"), QStringLiteral("u")},
      {QStringLiteral(u"ü"), QStringLiteral("u")}, {QStringLiteral(u"û"), QStringLiteral("u")},
      {QStringLiteral(u"ç"), QStringLiteral("c")}};
  return table;
}

QString fold(QString query) {
  for (const auto& [letter, plain] : fold_table()) {
    // Exactly the small letter and its capital; the capitals of this table are one
    // UTF-16 unit each, so a character-by-character scan is the whole rule.
    const QChar small = letter.at(0);
    const QChar capital = small.toUpper();
    for (qsizetype i = 0; i < query.size(); ++i)
      if (query.at(i) == small || query.at(i) == capital) query.replace(i, 1, plain);
  }
  return query;
}

QString dilandau_address(QString query, const QString& host) {
  query.replace(QLatin1Char(' '), QLatin1Char('-'));
  return QStringLiteral("http://") + host + QStringLiteral("/download_music/") + fold(query);
}
QString dilandau_page(const QString& base, int k) { return base + QLatin1Char('-') + QString::number(k) + ".html"; }
QString mp3skull_address(QString query, const QString& host) {
  query.replace(QLatin1Char(' '), QLatin1Char('_'));
  return QStringLiteral("http://") + host + QStringLiteral("/mp3/") + fold(query);
}
QString mp3skull_page(const QString& base) { return base + QStringLiteral(".html"); }

bool no_results(const QString& probe) { return probe.contains(QStringLiteral("id=\"no_results\"")); }

int page_count(const QString& probe) {
  for (int n = 10; n >= 2; --n)
    if (probe.contains(QStringLiteral("page_link page_number\">%1<").arg(n))) return n;
  return 1;
}

// The text with its character references decoded, one reference at a time from the left:
// &amp; &lt; &gt; &quot;, and &#digits; or &#xhex; (1 to 32 digits) naming a character
// other than NUL and the surrogates. Numbers 128 to 159 name the Windows-1252 character of
// that byte; a control character (below 32, 127 to 159) becomes a space. Anything else
// stands as it is.
QString decode(const QString& text) {
  static const QRegularExpression reference(
      QStringLiteral("&(amp|lt|gt|quot);|&#([0-9]{1,32});|&#[xX]([0-9A-Fa-f]{1,32});"));
  static const QMap<QString, QString> named{{QStringLiteral("amp"), QStringLiteral("&")},
                                            {QStringLiteral("lt"), QStringLiteral("<")},
                                            {QStringLiteral("gt"), QStringLiteral(">")},
                                            {QStringLiteral("quot"), QStringLiteral("\"")}};
  QString out;
  qsizetype at = 0;
  while (at < text.size()) {
    const QRegularExpressionMatch m =
        reference.match(text, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch()) {
      out += text[at++];
      continue;
    }
    QString decoded;
    if (!m.captured(1).isEmpty()) {
      decoded = named.value(m.captured(1));
    } else {
      const bool hex = m.captured(3).size() > 0;
      QString digits = hex ? m.captured(3) : m.captured(2);
      while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
      bool ok = digits.size() <= 8;
      quint64 value = ok ? digits.toULongLong(&ok, hex ? 16 : 10) : 0;
      ok = ok && value >= 1 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
      if (!ok) {
        out += text[at++];
        continue;
      }
      if (value >= 128 && value <= 159) value = from_ansi(QByteArray(1, char(value))).at(0).unicode();
      const char32_t c = static_cast<char32_t>(value);
      const bool control = c < 32 || (c >= 127 && c <= 159);
      decoded = control ? QStringLiteral(" ") : QString::fromUcs4(&c, 1);
    }
    out += decoded;
    at += m.capturedLength();
  }
  return out;
}

// A text as its characters: a surrogate pair is one, and so is half a pair standing alone.
QStringList characters(const QString& text) {
  QStringList out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
    out.append(text.mid(i, pair ? 2 : 1));
    if (pair) ++i;
  }
  return out;
}

// One column, counted in characters: the first 255 characters of the decoded field, the
// first `width` of those, trimmed of codes <= 32 at both ends, "Unknown" when nothing is
// left, padded to `width`.
QString column(const QString& field, int width) {
  QStringList chars = characters(decode(field)).mid(0, 255).mid(0, width);
  while (!chars.isEmpty() && chars.front().at(0).unicode() <= 32) chars.removeFirst();
  while (!chars.isEmpty() && chars.back().at(0).unicode() <= 32) chars.removeLast();
  if (chars.isEmpty()) chars = characters(QStringLiteral("Unknown"));
  while (chars.size() < width) chars.append(QStringLiteral(" "));
  return chars.join(QString());
}

QString line(const QString& title, const QString& artist) {
  return column(title, 40) + QLatin1Char(' ') + column(artist, 20);
}

struct Entry {
  QString line, address;
  bool operator==(const Entry&) const = default;
};

// A page gives at most its first 500 entries.
constexpr std::size_t kPageEntries = 500;

// The entries one Dilandau page adds.
std::vector<Entry> dilandau_page_entries(const QString& page) {
  std::vector<Entry> out;
  QString text = cut_between(page, QStringLiteral("var playlist = ["), QStringLiteral(",];"), true);
  QString previous;
  while (out.size() < kPageEntries) {
    const QString artist = cut_between(text, QStringLiteral(" artist : \""), QStringLiteral("\""), true);
    const QString title = cut_between(text, QStringLiteral("title : \""), QStringLiteral("\""), true);
    const QString file = cut_between(text, QStringLiteral("file : \""), QStringLiteral("\""), true);
    if (file == previous) break;
    text = cut_between(text, QStringLiteral(" },{"), QStringLiteral(" },{"), false);
    previous = file;
    out.push_back({line(title, artist), file});
  }
  return out;
}

// The MP3Skull working text as whole characters, whose positions count characters: a
// surrogate pair is one, and so is half a pair standing alone (kept as its code unit).
using Chars = std::u32string;

Chars chars(const QString& text) {
  Chars out;
  for (const QString& c : characters(text))
    out += c.size() == 2 ? QChar::surrogateToUcs4(c[0], c[1]) : char32_t(c[0].unicode());
  return out;
}

QString text_of(const Chars& text) {
  QString out;
  for (const char32_t c : text) {
    if (c > 0xFFFF)
      out += QString::fromUcs4(&c, 1);
    else
      out += QChar(char16_t(c));
  }
  return out;
}

// What follows the first occurrence of a marker; with none, the text less its first
// (marker length - 1) characters.
Chars after(const Chars& text, const QString& marker) {
  const Chars m = chars(marker);
  const std::size_t at = text.find(m);
  if (at != Chars::npos) return text.substr(at + m.size());
  return text.substr(std::min(text.size(), m.size() - 1));
}

// What precedes the first occurrence of a marker; nothing when there is none.
Chars before(const Chars& text, const QString& marker) {
  const std::size_t at = text.find(chars(marker));
  return at == Chars::npos ? Chars() : text.substr(0, at);
}

int block_count(const QString& page) {
  const Chars marker = chars(QStringLiteral("<!-- info mp3 here -->"));
  const Chars text = chars(page);
  int n = 0;
  for (std::size_t at = text.find(marker); at != Chars::npos; at = text.find(marker, at + marker.size())) ++n;
  return n;
}

// The entries of an MP3Skull page: names decoded, links as cut.
std::vector<Entry> skull_entries(const QString& page) {
  std::vector<Entry> out;
  Chars text = chars(page);
  const int count = block_count(page);
  for (int i = 0; i < count && out.size() < kPageEntries; ++i) {
    text = after(text, QStringLiteral("<div style=\"font-size:15px;\"><b>"));
    const Chars name = before(text, QStringLiteral("</b>"));
    text = after(text, QStringLiteral("</b>"));
    text = after(text, QStringLiteral("<div style=\"float:left;\"><a href=\""));
    const Chars link = before(text, QStringLiteral("\" rel="));
    text = after(text, QStringLiteral("\" rel="));
    out.push_back({decode(text_of(name)), text_of(link)});
  }
  return out;
}

// What the sites answer: the page text as the client decodes it, or a failed request.
using Fetched = std::optional<QString>;

// A whole search through the window: the lines, the addresses, the notices and the
// addresses requested, in the order the rules request them.
struct Outcome {
  std::vector<Entry> entries;
  QStringList notices;
  QStringList requested;
};

struct Sites {
  // Dilandau: the probe's answer, then page k's answer for k = 1..12.
  Fetched probe;
  QMap<int, Fetched> pages;
  Fetched mp3skull;
};

void run_dilandau(const Sites& sites, const QString& base, Outcome& out) {
  out.requested.append(dilandau_page(base, 1));
  if (!sites.probe) return;
  if (no_results(*sites.probe)) {
    out.notices.append(QStringLiteral("Nothing found on Dilandau"));
    return;
  }
  const int n = page_count(*sites.probe);
  for (int k = 1; k <= n; ++k) {
    out.requested.append(dilandau_page(base, k));
    const Fetched page = sites.pages.value(k);
    if (!page) return;
    for (const Entry& e : dilandau_page_entries(*page)) out.entries.push_back(e);
  }
}

void run_mp3skull(const Sites& sites, const QString& base, Outcome& out) {
  out.requested.append(mp3skull_page(base));
  if (!sites.mp3skull) return;
  if (block_count(*sites.mp3skull) == 0) {
    out.notices.append(QStringLiteral("Nothing found on MP3Skull"));
    return;
  }
  for (const Entry& e : skull_entries(*sites.mp3skull)) out.entries.push_back(e);
}

Outcome search(const Sites& sites, const QString& query, int choice, const QString& host) {
  Outcome out;
  if (query.isEmpty()) return out;
  if (choice == 0 || choice == 2) run_dilandau(sites, dilandau_address(query, host), out);
  if (choice == 1 || choice == 2) run_mp3skull(sites, mp3skull_address(query, host), out);
  return out;
}

}  // namespace model

// ---------------------------------------------------------------------------------------
// Random material
// ---------------------------------------------------------------------------------------

// Bits of text that are not markers: words, blanks, controls, letters in and out of the
// code page, letters that fold, a character outside the basic plane.
const std::vector<QString>& plain_bits() {
  static const std::vector<QString> bits{
      QStringLiteral("a"), QStringLiteral("Song"), QStringLiteral("x y"), QStringLiteral(" "), QStringLiteral("   "),
      QStringLiteral("\t"), QStringLiteral("\n"), QString(QChar(1)), QStringLiteral(u"é"), QStringLiteral(u"Ü"),
      QStringLiteral(u"ñ"), QStringLiteral(u"ß"), QStringLiteral(u"ő"), QStringLiteral(u"Ł"), QStringLiteral(u"€"),
      QStringLiteral(u"日本"), QStringLiteral(u"Москва"), QStringLiteral(u"\U0001F600"), QStringLiteral(u"\u00a0"),
      QStringLiteral("&amp;"), QStringLiteral("\\\""), QStringLiteral("<b>"), QStringLiteral(","), QStringLiteral("}"),
      QStringLiteral("{"), QStringLiteral(":"), QStringLiteral("0123456789"), QStringLiteral("http://s/"),
      QString(QChar(0)), QStringLiteral(u"\u3000"), QStringLiteral(u"\u2003"),
      // Full-width forms that fit to the marker's own characters.
      QStringLiteral(u"\uff1c!-- info mp3 here --\uff1e"), QStringLiteral(u"</\uff42>"), QStringLiteral(u"\uff02 rel="),
      QStringLiteral(u"\uff02"),
      // Character references, well-formed and not.
      QStringLiteral("&lt;"), QStringLiteral("&#233;"), QStringLiteral("&#x1F600;"), QStringLiteral("&#10;"),
      QStringLiteral("&#150;"), QStringLiteral("&#0;"), QStringLiteral("&#xD800;"), QStringLiteral("&amp;lt;"),
      QStringLiteral("&amp"), QStringLiteral("&#99999999;"), QStringLiteral("&"), QStringLiteral("&#")};
  return bits;
}

// Whole and partial markers of both sites.
const std::vector<QString>& marker_bits() {
  static const std::vector<QString> bits{QStringLiteral("\""),
                                         QStringLiteral(" },{"),
                                         QStringLiteral("},{"),
                                         QStringLiteral(" },"),
                                         QStringLiteral(" artist : \""),
                                         QStringLiteral("artist : \""),
                                         QStringLiteral("title : \""),
                                         QStringLiteral("title :\""),
                                         QStringLiteral("file : \""),
                                         QStringLiteral("file : "),
                                         QStringLiteral("var playlist = ["),
                                         QStringLiteral("var playlist ="),
                                         QStringLiteral(",];"),
                                         QStringLiteral(",]"),
                                         QStringLiteral("page_link page_number\">"),
                                         QStringLiteral("<!-- info mp3 here -->"),
                                         QStringLiteral("<!-- info mp3"),
                                         QStringLiteral("<div style=\"font-size:15px;\"><b>"),
                                         QStringLiteral("<div style=\"font-size:15px;\">"),
                                         QStringLiteral("</b>"),
                                         QStringLiteral("</b"),
                                         QStringLiteral("<div style=\"float:left;\"><a href=\""),
                                         QStringLiteral("\" rel="),
                                         QStringLiteral("\" rel"),
                                         QStringLiteral("id=\"no_results")};
  return bits;
}

QString soup(Generated& dice, int max_bits, int marker_percent) {
  QString s;
  const int n = dice.below(max_bits + 1);
  for (int i = 0; i < n; ++i) s += dice.chance(marker_percent) ? dice.pick(marker_bits()) : dice.pick(plain_bits());
  return s;
}

// A field value: mostly plain, sometimes empty, long, blank-led or with a stray marker.
QString field(Generated& dice) {
  switch (dice.below(10)) {
    case 0:
      return QString();
    case 1:
      return QString(dice.below(5), QLatin1Char(' ')) + QString(30 + dice.below(30), QLatin1Char('w')) +
             soup(dice, 3, 0);
    case 2:
      return soup(dice, 4, 40);
    case 3: {
      // Long enough for the 255-character limit, a wide character right at it.
      QString s = QString(254, QLatin1Char('L'));
      return s + QStringLiteral(u"\U0001F600") + QStringLiteral("tail");
    }
    default:
      return soup(dice, 6, 0);
  }
}

QString file_field(Generated& dice) {
  static const std::vector<QString> files{QStringLiteral("http://s/1.mp3"), QStringLiteral("http://s/2.mp3"),
                                          QStringLiteral("http://s/3.mp3"), QStringLiteral(u"http://s/é 日.mp3"),
                                          QString()};
  if (dice.chance(15)) return soup(dice, 3, 20);
  return dice.pick(files);
}

QString page_links(Generated& dice) {
  QString links;
  const int n = dice.below(13);
  for (int i = 1; i <= n; ++i) {
    if (dice.chance(20)) continue;
    const QString number = QString::number(dice.chance(15) ? dice.below(14) : i);
    links += QStringLiteral("<a class=\"page_link page_number\">") + number +
             (dice.chance(10) ? QStringLiteral(" <") : QStringLiteral("</a>"));
  }
  return links;
}

// A Dilandau result page: mostly the site's shape, with mutations; sometimes pure soup.
QString dilandau_page(Generated& dice) {
  if (dice.chance(10)) return soup(dice, 40, 50);
  QString page = QStringLiteral("<html><body>") + page_links(dice) + soup(dice, 3, 10);
  if (dice.chance(5)) page += QStringLiteral("<div id=\"no_results\">");
  if (!dice.chance(10)) page += QStringLiteral("<script>var playlist = [");
  const int entries = dice.below(8);
  for (int i = 0; i < entries; ++i) {
    if (i > 0) page += dice.chance(85) ? QStringLiteral(",") : soup(dice, 2, 50);
    QString e = QStringLiteral("{");
    if (!dice.chance(10)) e += QStringLiteral(" artist : \"") + field(dice) + QStringLiteral("\",");
    if (!dice.chance(10)) e += QStringLiteral(" title : \"") + field(dice) + QStringLiteral("\",");
    if (!dice.chance(10)) e += QStringLiteral(" file : \"") + file_field(dice) + QStringLiteral("\"");
    e += dice.chance(90) ? QStringLiteral(" }") : QStringLiteral("}");
    page += e;
  }
  if (!dice.chance(15)) page += QStringLiteral(",];");
  page += soup(dice, 6, 30) + QStringLiteral("</script></body></html>");
  return page;
}

QString mp3skull_page(Generated& dice) {
  if (dice.chance(15)) return soup(dice, 50, 60);
  QString page = QStringLiteral("<html><body>") + soup(dice, 3, 10);
  const int blocks = dice.below(7);
  for (int i = 0; i < blocks; ++i) {
    if (!dice.chance(10)) page += QStringLiteral("<div><!-- info mp3 here -->");
    if (!dice.chance(10)) page += QStringLiteral("<div style=\"font-size:15px;\"><b>");
    page += field(dice);
    if (!dice.chance(10)) page += QStringLiteral("</b></div>");
    if (!dice.chance(10)) page += QStringLiteral("<div style=\"float:left;\"><a href=\"");
    page += file_field(dice);
    if (!dice.chance(10)) page += QStringLiteral("\" rel=\"nofollow\">Download</a>");
    page += soup(dice, 2, 30);
  }
  return page + QStringLiteral("</body></html>");
}

// A query: letters that fold (both cases), letters that do not, blanks, slashes.
QString query(Generated& dice) {
  static const std::vector<QString> bits{
      QStringLiteral("a"),  QStringLiteral("Bz"), QStringLiteral(" "),           QStringLiteral(u"é"),
      QStringLiteral(u"É"), QStringLiteral(u"Ç"), QStringLiteral(u"ç"),          QStringLiteral(u"Ü"),
      QStringLiteral(u"ÿ"), QStringLiteral(u"ß"), QStringLiteral(u"ñ"),          QStringLiteral(u"日本"),
      QStringLiteral(u"Å"), QStringLiteral(u"ﬁ"), QStringLiteral(u"İ"),          QStringLiteral("AC/DC"),
      QStringLiteral("-"),  QStringLiteral("1"),  QStringLiteral(u"\U0001F600"), QStringLiteral(u"à"),
      QStringLiteral(u"Ô"), QStringLiteral(u"ŷ")};
  QString q;
  const int n = dice.below(6);
  for (int i = 0; i < n; ++i) q += dice.pick(bits);
  return q;
}

// ---------------------------------------------------------------------------------------
// The model itself, on the examples the rules give
// ---------------------------------------------------------------------------------------

TEST(ReferenceModel, GivesTheDocumentedExamples) {
  EXPECT_EQ(model::line(QStringLiteral("   ") + QString(45, QLatin1Char('t')), QString(25, QLatin1Char('a'))),
            QString(37, QLatin1Char('t')).leftJustified(40) + QLatin1Char(' ') + QString(20, QLatin1Char('a')));
  EXPECT_EQ(model::line(QStringLiteral("  "), QString()),
            QStringLiteral("Unknown").leftJustified(40) + QStringLiteral(" Unknown").leftJustified(21));

  EXPECT_EQ(model::dilandau_page(model::dilandau_address(QStringLiteral(u"Beyoncé live"), QStringLiteral("h")), 1),
            QStringLiteral("http://h/download_music/Beyonce-live-1.html"));
  EXPECT_EQ(model::mp3skull_page(model::mp3skull_address(QStringLiteral(u"Beyoncé live"), QStringLiteral("h"))),
            QStringLiteral("http://h/mp3/Beyonce_live.html"));
  EXPECT_EQ(model::dilandau_address(QStringLiteral(u"ÉTÉ"), QStringLiteral("h")),
            QStringLiteral("http://h/download_music/eTe"));
  EXPECT_EQ(model::dilandau_page(model::dilandau_address(QStringLiteral("AC/DC"), QStringLiteral("h")), 1),
            QStringLiteral("http://h/download_music/AC/DC-1.html"));
  EXPECT_EQ(model::dilandau_address(QStringLiteral("   "), QStringLiteral("h")),
            QStringLiteral("http://h/download_music/---"));

  QString links;
  for (int i = 2; i <= 12; ++i) links += QStringLiteral("<a class=\"page_link page_number\">%1</a>").arg(i);
  EXPECT_EQ(model::page_count(links), 10);
  EXPECT_EQ(model::page_count(QStringLiteral("<html>")), 1);

  // One entry: listed once; the next pass finds its address again.
  const QString one = QStringLiteral("var playlist = [{ artist : \"A\", title : \"T\", file : \"F\" },];");
  ASSERT_EQ(model::dilandau_page_entries(one).size(), 1u);
  EXPECT_EQ(model::dilandau_page_entries(one)[0].address, QStringLiteral("F"));
  // No playlist marker: the first 15 characters go and the rest is cut at ",];".
  const QString bare = QStringLiteral("0123456789abcde{ artist : \"A\", title : \"T\", file : \"G\" },];");
  ASSERT_EQ(model::dilandau_page_entries(bare).size(), 1u);
  EXPECT_EQ(model::dilandau_page_entries(bare)[0].address, QStringLiteral("G"));

  const auto empty = model::skull_entries(QStringLiteral("<!-- info mp3 here -->"));
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0], (model::Entry{QString(), QString()}));
  EXPECT_EQ(model::block_count(QStringLiteral("<div style=\"font-size:15px;\"><b>x</b>")), 0);

  EXPECT_EQ(model::decode(QStringLiteral("Jazz &amp; Blues &amp;lt; &amp &#xZZ; &#99999999; &#xD800; &#0; &#10;x")),
            QStringLiteral("Jazz & Blues &lt; &amp &#xZZ; &#99999999; &#xD800; &#0;  x"));
}

// ---------------------------------------------------------------------------------------
// The pure functions against the model
// ---------------------------------------------------------------------------------------

// Every UTF-16 unit between two letters folds as the table says, and nothing else moves:
// no other letter upper-cases to one of the table's capitals, and letters whose upper case
// is longer ("ß" -> "SS", "ﬁ" -> "FI", "ŉ" -> "ʼN") keep their place and their case.
TEST(ReferenceModel, FoldingOfEveryCharacter) {
  for (int c = 0; c <= 0xFFFF; ++c) {
    const QString q = QStringLiteral("xY") + QChar(c) + QStringLiteral(u"é");
    ASSERT_EQ(fold_accents(q), model::fold(q)) << "U+" << std::hex << c;
  }
  EXPECT_EQ(dilandau_url(QStringLiteral(u"Straße É ﬁÜ ŉÀ \U0001F600ç"), QStringLiteral("h")),
            QStringLiteral(u"http://h/download_music/Straße-e-ﬁu-ŉa-\U0001F600c"));
  EXPECT_EQ(mp3skull_url(QStringLiteral(u"ßÇ İö"), QStringLiteral("h")), QStringLiteral(u"http://h/mp3/ßc_İo"));
}

TEST(ReferenceModel, AddressesMatchTheModel) {
  Generated dice(13);
  for (int i = 0; i < 5000; ++i) {
    const QString q = query(dice);
    ASSERT_EQ(dilandau_url(q, QStringLiteral("d.host")), model::dilandau_address(q, QStringLiteral("d.host")))
        << q.toStdString();
    ASSERT_EQ(mp3skull_url(q, QStringLiteral("m.host")), model::mp3skull_address(q, QStringLiteral("m.host")))
        << q.toStdString();
    const QString base = model::dilandau_address(q, QStringLiteral("d.host"));
    const int k = 1 + dice.below(10);
    ASSERT_EQ(dilandau_page_url(base, k), model::dilandau_page(base, k));
    ASSERT_EQ(mp3skull_page_url(base), model::mp3skull_page(base));
  }
}

// Pages of a scraper's own markers and a little filler, in any order: its markers, the
// filler of every such page, then its own filler.
QStringList soup_pieces(const QStringList& markers, const QStringList& own_filler) {
  return markers + QStringList{QStringLiteral("x"), QStringLiteral("yz"), QStringLiteral(" ")} + own_filler;
}

QString marker_soup(Generated& dice, const QStringList& pieces, int max_pieces) {
  QString text;
  for (int n = dice.below(max_pieces); n > 0; --n) text += dice.pick(pieces);
  return text;
}

QString dilandau_soup(Generated& dice) {
  static const QStringList pieces = soup_pieces(
      {QStringLiteral(" artist : \""), QStringLiteral("title : \""), QStringLiteral("file : \""), QStringLiteral("\""),
       QStringLiteral(" },{"), QStringLiteral(",];"), QStringLiteral("var playlist = [")},
      {QStringLiteral(", ")});
  return marker_soup(dice, pieces, 40);
}

QString mp3skull_soup(Generated& dice) {
  static const QStringList pieces = soup_pieces(
      {QStringLiteral("<!-- info mp3 here -->"), QStringLiteral("<div style=\"font-size:15px;\"><b>"),
       QStringLiteral("</b>"), QStringLiteral("<div style=\"float:left;\"><a href=\""), QStringLiteral("\" rel=")},
      {QStringLiteral("\""), QStringLiteral("&amp;"), QStringLiteral("&#"), QStringLiteral(u"é中")});
  return marker_soup(dice, pieces, 30);
}

// What a reader makes of a page: the numbers it reads off it (for Dilandau whether it says
// there is nothing and its page count, for MP3Skull its blocks) and the entries it lists.
struct Reading {
  std::vector<int> numbers;
  std::vector<model::Entry> entries;
};

Reading our_dilandau(const QString& page) {
  Reading r{{dilandau_no_results(page), dilandau_page_count(page)}, {}};
  for (const DilandauEntry& e : dilandau_entries(page)) r.entries.push_back({dilandau_line(e.title, e.artist), e.file});
  return r;
}

Reading model_dilandau(const QString& page) {
  return {{model::no_results(page), model::page_count(page)}, model::dilandau_page_entries(page)};
}

Reading our_mp3skull(const QString& page) {
  Reading r{{mp3skull_block_count(page)}, {}};
  for (const Mp3SkullEntry& e : mp3skull_entries(page)) r.entries.push_back({e.name, e.link});
  return r;
}

Reading model_mp3skull(const QString& page) { return {{model::block_count(page)}, model::skull_entries(page)}; }

// A reader, the model of it, and where its random pages come from.
struct PageSource {
  const char* name;
  unsigned seed;
  QString (*page)(Generated&);
  Reading (*ours)(const QString&);
  Reading (*model)(const QString&);
};

void PrintTo(const PageSource& source, std::ostream* os) { *os << source.name; }

class ReaderPages : public ::testing::TestWithParam<PageSource> {};

TEST_P(ReaderPages, MatchTheModel) {
  Generated dice(GetParam().seed);
  for (int i = 0; i < 4000; ++i) {
    const QString page = GetParam().page(dice);
    const Reading ours = GetParam().ours(page), want = GetParam().model(page);
    ASSERT_EQ(ours.numbers, want.numbers) << page.toStdString();
    ASSERT_EQ(ours.entries, want.entries) << page.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ReaderPages,
    ::testing::Values(PageSource{"dilandau_site_shaped", 14, dilandau_page, our_dilandau, model_dilandau},
                      PageSource{"dilandau_marker_soup", 77, dilandau_soup, our_dilandau, model_dilandau},
                      PageSource{"mp3skull_site_shaped", 15, mp3skull_page, our_mp3skull, model_mp3skull},
                      PageSource{"mp3skull_marker_soup", 99, mp3skull_soup, our_mp3skull, model_mp3skull}),
    [](const ::testing::TestParamInfo<PageSource>& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------------------
// The window against loopback sites, against the model
// ---------------------------------------------------------------------------------------

namespace model {
void PrintTo(const Entry& e, std::ostream* out) {
  *out << '[' << e.line.toStdString() << " | " << e.address.toStdString() << ']';
}
}  // namespace model

// One generated pair of sites, served as UTF-8 with the charset declared, or (for pages of
// Latin-1 characters only) as bare bytes without one; a missing answer fails.
struct GeneratedSites {
  model::Sites sites;  // the page texts as the client decodes them
  QMap<int, LoopbackServer::Reply> dilandau_replies;
  LoopbackServer::Reply probe_reply, mp3skull_reply;
};

LoopbackServer::Reply reply_for(Generated& dice, const model::Fetched& text) {
  LoopbackServer::Reply r;
  if (!text) {
    r.status = dice.chance(50) ? 404 : 500;
    r.body = "gone";
    return r;
  }
  bool latin1 = true;
  for (QChar c : *text) latin1 = latin1 && c.unicode() < 256;
  if (latin1 && dice.chance(50)) return LoopbackServer::html(text->toLatin1(), "text/html");
  return LoopbackServer::html(text->toUtf8(), "text/html; charset=utf-8");
}

model::Fetched fetched(Generated& dice, int fail_percent, const QString& text) {
  if (dice.chance(fail_percent)) return std::nullopt;
  return text;
}

GeneratedSites generate_sites(Generated& dice) {
  GeneratedSites g;
  QString probe = dilandau_page(dice);
  // Usually the probe carries page links, and page 1 asked again says the same; not always.
  if (dice.chance(60)) probe = page_links(dice) + probe;
  g.sites.probe = fetched(dice, 5, probe);
  for (int k = 1; k <= 12; ++k)
    g.sites.pages[k] = fetched(dice, 4, k == 1 && dice.chance(70) ? probe : dilandau_page(dice));
  g.sites.mp3skull = fetched(dice, 8, mp3skull_page(dice));
  g.probe_reply = reply_for(dice, g.sites.probe);
  for (int k = 1; k <= 12; ++k) g.dilandau_replies[k] = reply_for(dice, g.sites.pages[k]);
  g.mp3skull_reply = reply_for(dice, g.sites.mp3skull);
  return g;
}

LoopbackServer::Reply not_found() {
  LoopbackServer::Reply r;
  r.status = 404;
  return r;
}

class ReferenceWindow : public SearchWindowTest {
 protected:
  GeneratedSites current;
  int probe_seen = 0;

  void SetUp() override {
    SearchWindowTest::SetUp();
    server.setFallback([this](const LoopbackServer::Request& r) {
      const QString path = QUrl::fromPercentEncoding(r.target);
      if (path.startsWith(QStringLiteral("/mp3/"))) return current.mp3skull_reply;
      static const QRegularExpression page(QStringLiteral("-(\\d+)\\.html$"));
      const auto m = page.match(path);
      if (path.startsWith(QStringLiteral("/download_music/")) && m.hasMatch()) {
        const int k = m.captured(1).toInt();
        // The first request of page 1 is the probe.
        if (k == 1 && probe_seen++ == 0) return current.probe_reply;
        return current.dilandau_replies.value(k, not_found());
      }
      return not_found();
    });
  }

  // Runs one search through the window and compares it with the model; with `compare`
  // clear, only that it ends in a sound state.
  void check(const QString& q, int choice, const std::string& what, bool compare = true) {
    form->ListBox->clear();
    form->result_urls.clear();
    form->ListBox->addLine(QStringLiteral("left over"));
    form->result_urls.append(QStringLiteral("http://left/over"));
    dialogs->notices.clear();
    server.clearRequests();
    probe_seen = 0;

    search_songs(*form, choice, q);

    const model::Outcome want = model::search(current.sites, q, choice, server.host());
    std::vector<model::Entry> got;
    ASSERT_EQ(form->ListBox->count(), form->result_urls.size()) << what;
    EXPECT_FALSE(form->ListBox->isHidden()) << what;
    if (!compare) return;
    for (int i = 0; i < form->ListBox->count(); ++i) got.push_back({form->ListBox->line(i), form->result_urls[i]});
    if (q.isEmpty()) {
      EXPECT_EQ(got, (std::vector<model::Entry>{{QStringLiteral("left over"), QStringLiteral("http://left/over")}}))
          << what;
    } else {
      EXPECT_EQ(got, want.entries) << what;
    }
    EXPECT_EQ(dialogs->notices, want.notices) << what;

    // Every request the rules make reached the server, under the address built (the
    // server sees it percent-encoded as UTF-8). The pages are asked for all at once, so
    // pages after a failed one may have been asked for too; nothing else was. Requests of
    // an earlier search, aborted after its failure, may still come in: only this search's
    // addresses count.
    const QString base = model::dilandau_address(q, server.host());
    const QString skull = model::mp3skull_page(model::mp3skull_address(q, server.host()));
    QStringList asked;
    for (const auto& r : server.requests()) {
      const QString url = server.base() + QUrl::fromPercentEncoding(r.target);
      if (url.startsWith(base + QLatin1Char('-')) || url == skull) asked.append(url);
    }
    for (const QString& url : want.requested) {
      const qsizetype i = asked.indexOf(url);
      EXPECT_GE(i, 0) << what << " never asked for " << url.toStdString();
      if (i >= 0) asked.removeAt(i);
    }
    const model::Fetched& probe = current.sites.probe;
    const int pages = choice != 1 && probe && !model::no_results(*probe) ? model::page_count(*probe) : 0;
    for (const QString& extra : asked) {
      bool later_page = false;
      for (int k = 2; k <= pages; ++k) later_page = later_page || extra == model::dilandau_page(base, k);
      EXPECT_TRUE(later_page) << what << " asked for " << extra.toStdString();
    }
  }
};

TEST_F(ReferenceWindow, GeneratedSitesListWhatTheRulesSay) {
  Generated dice(2024);
  for (int round = 0; round < 60; ++round) {
    current = generate_sites(dice);
    QString q = query(dice);
    // Queries that do not fit in an address in a useful way are left to the address tests.
    if (q.contains(QLatin1Char('?')) || q.contains(QLatin1Char('#'))) q = QStringLiteral("x");
    const int choice = dice.below(3);
    check(q, choice,
          "round " + std::to_string(round) + " choice " + std::to_string(choice) + " query " + q.toStdString());
  }
}

// What goes on the wire for queries outside ASCII and for characters that mean something in
// an address: the request reaches the site (as UTF-8, percent-encoded), or, where the
// address cannot be fetched, the search ends quietly; nothing crashes and the lists stay
// in step.
TEST_F(ReferenceWindow, QueriesOutsideAsciiReachTheSites) {
  Generated dice(7);
  current = generate_sites(dice);
  struct Case {
    QString query;
    bool arrives;  // both page addresses arrive as built
  };
  const Case cases[] = {
      {QStringLiteral(u"ñ"), true},
      {QStringLiteral(u"日本"), true},
      {QStringLiteral(u"Ñandú straße"), true},
      {QStringLiteral(u"\U0001F600 ÿ"), true},
      {QStringLiteral("100%"), true},
      {QStringLiteral("%41%zz"), true},
      {QStringLiteral("[x]{y}|^`<\">"), true},
      {QStringLiteral("a\tb"), true},
      {QStringLiteral("a\\b"), true},
      {QStringLiteral("a?b"), true},   // sent as it stands: the rest of the address is a query string
      {QStringLiteral("a#b"), false},  // the rest of the address is a fragment, which no client sends
      {QString(QChar(0xD800)) + QStringLiteral("z"), false},  // a lone surrogate: sent, but not as UTF-8
  };
  for (const Case& c : cases) {
    check(c.query, 2, "query " + c.query.toStdString(), c.arrives);
    if (!c.arrives) continue;
    QStringList targets;
    for (const auto& r : server.requests()) targets.append(QUrl::fromPercentEncoding(r.target));
    const QString d = model::dilandau_page(model::dilandau_address(c.query, server.host()), 1);
    const QString m = model::mp3skull_page(model::mp3skull_address(c.query, server.host()));
    EXPECT_TRUE(targets.contains(d.mid(server.base().size()))) << c.query.toStdString();
    EXPECT_TRUE(targets.contains(m.mid(server.base().size()))) << c.query.toStdString();
  }
  // Outside ASCII, the bytes sent are the UTF-8 of the address.
  server.clearRequests();
  probe_seen = 0;
  search_songs(*form, 1, QStringLiteral(u"ñ日"));
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests().front().target, QByteArray("/mp3/%C3%B1%E6%97%A5.html"));
}

}  // namespace
