#include <gtest/gtest.h>

#include <QList>
#include <QStringList>
#include <array>
#include <ostream>

#include "platform/httpclient.h"
#include "search/cutting.h"
#include "search/scrapers.h"
#include "support/paramnames.h"
#include "support/printers.h"
#include "support/searchwindow.h"

namespace {

// ---- Dilandau ----

// One playlist entry as the site writes it.
QString entry(const QString& artist, const QString& title, const QString& file) {
  return QStringLiteral("{ artist : \"%1\", title : \"%2\", file : \"%3\" }").arg(artist, title, file);
}

QString page(const QStringList& entries) {
  QString p = QStringLiteral("<html><script>var playlist = [");
  for (const QString& e : entries) p += e + QLatin1Char(',');
  return p + QStringLiteral("];</script></html>");
}

// Each scraper's entry, field by field.
constexpr std::array kDilandauFields{&DilandauEntry::artist, &DilandauEntry::title, &DilandauEntry::file};
constexpr std::array kMp3SkullFields{&Mp3SkullEntry::name, &Mp3SkullEntry::link};

// The entries a page gave against the ones it should give, field by field; a failure
// names the entry.
template <typename Entry, std::size_t N>
void expect_entries(const std::vector<Entry>& got, const std::vector<Entry>& want,
                    const std::array<QString Entry::*, N>& fields) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    for (QString Entry::*field : fields) EXPECT_EQ(got[i].*field, want[i].*field) << i;
}

struct DilandauCase {
  const char* name;
  QString page;
  std::vector<DilandauEntry> entries;  // artist, title, file
};

void PrintTo(const DilandauCase& c, std::ostream* os) { *os << c.name; }

class DilandauEntries : public ::testing::TestWithParam<DilandauCase> {};

TEST_P(DilandauEntries, PageGivesTheseEntries) {
  expect_entries(dilandau_entries(GetParam().page), GetParam().entries, kDilandauFields);
}

const QString A = QStringLiteral("A"), B = QStringLiteral("B"), C = QStringLiteral("C"), T = QStringLiteral("T");

INSTANTIATE_TEST_SUITE_P(
    Pages, DilandauEntries,
    ::testing::Values(
        DilandauCase{"every_entry_in_page_order",
                     page({entry(QStringLiteral("A1"), QStringLiteral("T1"), QStringLiteral("http://s/1.mp3")),
                           entry(QStringLiteral("A2"), QStringLiteral("T2"), QStringLiteral("http://s/2.mp3")),
                           entry(QStringLiteral("A3"), QStringLiteral("T3"), QStringLiteral("http://s/3.mp3"))}),
                     {{QStringLiteral("A1"), QStringLiteral("T1"), QStringLiteral("http://s/1.mp3")},
                      {QStringLiteral("A2"), QStringLiteral("T2"), QStringLiteral("http://s/2.mp3")},
                      {QStringLiteral("A3"), QStringLiteral("T3"), QStringLiteral("http://s/3.mp3")}}},
        DilandauCase{"one_entry_listed_once", page({entry(A, T, QStringLiteral("f"))}), {{A, T, QStringLiteral("f")}}},
        DilandauCase{"a_repeated_address_ends_the_page",
                     page({entry(A, QStringLiteral("T1"), QStringLiteral("f1")),
                           entry(B, QStringLiteral("T2"), QStringLiteral("f1")),
                           entry(C, QStringLiteral("T3"), QStringLiteral("f3"))}),
                     {{A, QStringLiteral("T1"), QStringLiteral("f1")}}},
        DilandauCase{
            "empty_fields_are_kept",
            page({entry(QString(), QString(), QStringLiteral("f1")), entry(B, QString(), QStringLiteral("f2"))}),
            {{QString(), QString(), QStringLiteral("f1")}, {B, QString(), QStringLiteral("f2")}}},
        // An empty first address equals the empty previous address.
        DilandauCase{"a_first_entry_without_address_ends_the_page",
                     page({entry(A, T, QString()), entry(B, QStringLiteral("U"), QStringLiteral("f"))}),
                     {}},
        DilandauCase{"an_unterminated_playlist_gives_nothing",
                     QStringLiteral("var playlist = [") + entry(A, T, QStringLiteral("f")),
                     {}},
        // The first 15 characters go, the text up to ",];" is kept and scanned as usual.
        DilandauCase{"a_page_without_playlist_marker_is_cut_anyway",
                     QStringLiteral("<html>123456789") + entry(A, T, QStringLiteral("f")) + QStringLiteral(",];"),
                     {{A, T, QStringLiteral("f")}}},
        DilandauCase{"a_page_without_any_marker_gives_nothing", QStringLiteral("no playlist here"), {}}),
    [](const ::testing::TestParamInfo<DilandauCase>& p) { return std::string(p.param.name); });

TEST(DilandauPageCount, HighestLinkUpToTen) {
  auto links = [](int from, int to) {
    QString p;
    for (int i = from; i <= to; ++i) p += QStringLiteral("<a class=\"page_link page_number\">%1</a>").arg(i);
    return p;
  };
  EXPECT_EQ(dilandau_page_count(links(2, 12)), 10);
  EXPECT_EQ(dilandau_page_count(links(2, 7)), 7);
  EXPECT_EQ(dilandau_page_count(links(2, 2)), 2);
  EXPECT_EQ(dilandau_page_count(links(1, 1)), 1);
  EXPECT_EQ(dilandau_page_count(QStringLiteral("<p>no links</p>")), 1);
  // Order of the markers in the page does not matter, the table order does.
  EXPECT_EQ(dilandau_page_count(links(3, 3) + links(5, 5)), 5);
  EXPECT_EQ(dilandau_page_count(QStringLiteral("page_link page_number\">11<")), 1);
}

TEST(DilandauNoResults, ExactMarker) {
  EXPECT_TRUE(dilandau_no_results(QStringLiteral("<div id=\"no_results\">")));
  EXPECT_FALSE(dilandau_no_results(QStringLiteral("<div id=\"No_results\">")));
}

struct LineCase {
  const char* name;
  QString title, artist;
  QString title_column, artist_column;  // without padding
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class DilandauLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(DilandauLine, FixedColumns) {
  const LineCase& c = GetParam();
  const QString line = dilandau_line(c.title, c.artist);
  EXPECT_EQ(line.size(), 61);
  EXPECT_EQ(line, c.title_column.leftJustified(40) + QLatin1Char(' ') + c.artist_column.leftJustified(20)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DilandauLine,
    ::testing::Values(LineCase{"plain", QStringLiteral("Halo"), QStringLiteral("Beyonce"), QStringLiteral("Halo"),
                               QStringLiteral("Beyonce")},
                      LineCase{"empty fields", QString(), QString(), QStringLiteral("Unknown"),
                               QStringLiteral("Unknown")},
                      LineCase{"blanks and controls only", QStringLiteral("   "), QStringLiteral("\t\r\n\x01"),
                               QStringLiteral("Unknown"), QStringLiteral("Unknown")},
                      LineCase{"long fields are cut", QString(50, QLatin1Char('t')), QString(25, QLatin1Char('a')),
                               QString(40, QLatin1Char('t')), QString(20, QLatin1Char('a'))},
                      LineCase{"cut before trim", QStringLiteral("   ") + QString(45, QLatin1Char('x')),
                               QStringLiteral(" a "), QString(37, QLatin1Char('x')), QStringLiteral("a")},
                      LineCase{"blanks inside stay", QStringLiteral(" Two  words "), QStringLiteral("x"),
                               QStringLiteral("Two  words"), QStringLiteral("x")},
                      // A no-break space (0xA0 in the code page) is above 32: not trimmed.
                      LineCase{"no-break space kept", QStringLiteral(u"\u00a0Song"), QStringLiteral("x"),
                               QStringLiteral(u"\u00a0Song"), QStringLiteral("x")},
                      LineCase{"code page letters kept", QStringLiteral(u"Café Élan"), QStringLiteral(u"Björk"),
                               QStringLiteral(u"Café Élan"), QStringLiteral(u"Björk")},
                      LineCase{"every script as itself", QStringLiteral(u"日本 song"), QStringLiteral(u"Δελτα Москва"),
                               QStringLiteral(u"日本 song"), QStringLiteral(u"Δελτα Москва")},
                      LineCase{"references decoded", QStringLiteral("Rock &amp; Roll &#233;t&#xE9;"),
                               QStringLiteral("\\u00e9 &quot;x&quot;"), QStringLiteral(u"Rock & Roll été"),
                               QStringLiteral("\\u00e9 \"x\"")},
                      LineCase{"malformed references stay", QStringLiteral("&amp &#xZZ; &#0;"), QStringLiteral("&"),
                               QStringLiteral("&amp &#xZZ; &#0;"), QStringLiteral("&")}),
    RowNames());

// Widths count characters as they are seen: a character outside the basic plane is one,
// and references count once decoded.
TEST(DilandauLine, WidthsCountCharacters) {
  const QString note = QStringLiteral(u"\U0001F3B5");
  auto characters = [](const QString& text) { return text.toUcs4().size(); };
  struct Case {
    const char* name;
    QString title, artist;
    QString title_column, artist_column;
  };
  QString notes45, notes40;
  for (int i = 0; i < 45; ++i) notes45 += note;
  for (int i = 0; i < 40; ++i) notes40 += note;
  const Case cases[] = {
      {"pairs cut at 40", notes45, note + note, notes40, note + note},
      {"cyrillic cut at 40", QString(50, QChar(0x0416)), QString(25, QChar(0x03A9)), QString(40, QChar(0x0416)),
       QString(20, QChar(0x03A9))},
      {"CJK cut at 20", QStringLiteral("t"), QString(30, QChar(0x4E2D)), QStringLiteral("t"),
       QString(20, QChar(0x4E2D))},
      {"references count once decoded", QString(10, QLatin1Char('a')) + QStringLiteral("&amp;").repeated(35),
       QStringLiteral("&#x1F3B5;").repeated(22), QString(10, QLatin1Char('a')) + QString(30, QLatin1Char('&')),
       note.repeated(20)},
      {"a decoded line break is trimmed", QStringLiteral("Song&#10;"), QStringLiteral("&#13;Artist"),
       QStringLiteral("Song"), QStringLiteral("Artist")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString line = dilandau_line(c.title, c.artist);
    EXPECT_EQ(characters(line), 61);
    EXPECT_EQ(line, c.title_column + QString(40 - characters(c.title_column), QLatin1Char(' ')) + QLatin1Char(' ') +
                        c.artist_column + QString(20 - characters(c.artist_column), QLatin1Char(' ')));
  }
}

// ---- MP3Skull ----

QString block(const QString& name, const QString& link) {
  return QStringLiteral("<!-- info mp3 here -->\n<div style=\"font-size:15px;\"><b>") + name +
         QStringLiteral("</b></div>\n<div style=\"float:left;\"><a href=\"") + link +
         QStringLiteral("\" rel=\"nofollow\">Download</a></div>\n");
}

struct Mp3SkullCase {
  const char* name;
  QString page;
  int blocks;
  std::vector<Mp3SkullEntry> entries;  // name, link
};

void PrintTo(const Mp3SkullCase& c, std::ostream* os) { *os << c.name; }

class Mp3SkullEntries : public ::testing::TestWithParam<Mp3SkullCase> {};

TEST_P(Mp3SkullEntries, PageGivesTheseEntries) {
  EXPECT_EQ(mp3skull_block_count(GetParam().page), GetParam().blocks);
  expect_entries(mp3skull_entries(GetParam().page), GetParam().entries, kMp3SkullFields);
}

const QString kNote = QStringLiteral(u"\U0001F3B5");
const QString kEveryScript = QStringLiteral(u"Café – Москва Δέλτα 中文 \U0001F3B5");

INSTANTIATE_TEST_SUITE_P(
    Pages, Mp3SkullEntries,
    ::testing::Values(Mp3SkullCase{"one_entry_per_block_in_order",
                                   QStringLiteral("<html>") +
                                       block(QStringLiteral("  One  "), QStringLiteral("http://s/1.mp3")) +
                                       block(QString(), QStringLiteral("http://s/2.mp3")) +
                                       block(QStringLiteral("<i>Three</i>"), QStringLiteral("http://s/3.mp3")) +
                                       QStringLiteral("</html>"),
                                   3,
                                   {{QStringLiteral("  One  "), QStringLiteral("http://s/1.mp3")},
                                    {QString(), QStringLiteral("http://s/2.mp3")},
                                    {QStringLiteral("<i>Three</i>"), QStringLiteral("http://s/3.mp3")}}},
                      Mp3SkullCase{"a_block_without_markers_gives_an_empty_entry",
                                   QStringLiteral("<!-- info mp3 here --> nothing else"),
                                   1,
                                   {{QString(), QString()}}},
                      Mp3SkullCase{"markers_without_the_info_comment_give_nothing",
                                   block(QStringLiteral("One"), QStringLiteral("http://s/1.mp3")).mid(22),
                                   0,
                                   {}},
                      Mp3SkullCase{"names_and_links_keep_every_character",
                                   block(kEveryScript, QStringLiteral(u"http://s/песня é.mp3")) +
                                       block(QStringLiteral("two"), QStringLiteral("http://s/2")),
                                   2,
                                   {{kEveryScript, QStringLiteral(u"http://s/песня é.mp3")},
                                    {QStringLiteral("two"), QStringLiteral("http://s/2")}}},
                      Mp3SkullCase{"references_decoded_in_names_not_in_links",
                                   block(QStringLiteral("Jazz &amp; Blues &#x263A; &amp;lt; &amp"),
                                         QStringLiteral("http://s/a.mp3?x=1&amp;y=&#50;")),
                                   1,
                                   {{QStringLiteral(u"Jazz & Blues \u263A &lt; &amp"),
                                     QStringLiteral("http://s/a.mp3?x=1&amp;y=&#50;")}}},
                      // A missing name marker drops its length less one in characters, as when every
                      // character of the working text was one byte: characters outside the basic plane are
                      // not split. The 22 characters of the info marker and 9 notes make the 31 that go.
                      Mp3SkullCase{"a_missing_marker_drops_whole_characters",
                                   QStringLiteral("<!-- info mp3 here -->") + kNote.repeated(40) +
                                       QStringLiteral("</b><div style=\"float:left;\"><a href=\"L\" rel="),
                                   1,
                                   {{kNote.repeated(31), QStringLiteral("L")}}}),
    [](const ::testing::TestParamInfo<Mp3SkullCase>& p) { return std::string(p.param.name); });

// ---- Pages at the page limit ----

// A page of hundreds of thousands of entries gives the first 500: what a real page holds
// is far fewer, and each entry taken is kept as a line and an address for the run.
TEST(PageAtTheLimit, GivesItsFirstFiveHundredEntries) {
  // As large as the client takes any page, far larger than a search takes one.
  const QString dilandau = QString::fromLatin1(dilandau_page_at_limit(HttpClient::kDefaultPageLimit, ""));
  const QString mp3skull = QString::fromLatin1(mp3skull_page_at_limit(HttpClient::kDefaultPageLimit, "http://s/"));
  ASSERT_EQ(dilandau.size(), 32 * 1024 * 1024);
  ASSERT_EQ(mp3skull.size(), 32 * 1024 * 1024);
  // Both hold far more than they give.
  EXPECT_GT(dilandau.count(QStringLiteral("file : ")), 100000);
  EXPECT_GT(mp3skull_block_count(mp3skull), 100000);

  // The first and the last entry taken.
  const auto d = dilandau_entries(dilandau);
  ASSERT_EQ(d.size(), 500u);
  expect_entries({d.front(), d.back()}, {{A, T, QStringLiteral("0")}, {A, T, QStringLiteral("499")}}, kDilandauFields);
  const auto m = mp3skull_entries(mp3skull);
  ASSERT_EQ(m.size(), 500u);
  expect_entries(
      {m.front(), m.back()},
      {{QStringLiteral("0"), QStringLiteral("http://s/0")}, {QStringLiteral("499"), QStringLiteral("http://s/499")}},
      kMp3SkullFields);
}

// A page of fewer entries than the bound gives them all, one at the bound all of them, and
// the bound counts entries taken, not markers seen.
TEST(PageAtTheLimit, TheBoundCountsEntriesTaken) {
  const struct {
    int entries;
    std::size_t taken;
  } cases[] = {{499, 499}, {500, 500}, {501, 500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries);
    QStringList dilandau, mp3skull;
    for (int i = 0; i < c.entries; ++i) {
      dilandau.append(entry(QStringLiteral("A"), QStringLiteral("T"), QString::number(i)));
      mp3skull.append(block(QString::number(i), QString::number(i)));
    }
    const auto d = dilandau_entries(page(dilandau));
    ASSERT_EQ(d.size(), c.taken);
    EXPECT_EQ(d.back().file, QString::number(int(c.taken) - 1));
    const auto m = mp3skull_entries(mp3skull.join(QString()));
    ASSERT_EQ(m.size(), c.taken);
    EXPECT_EQ(m.back().link, QString::number(int(c.taken) - 1));
  }
  // A repeated address ends a page before the bound: the entries after it are not counted.
  QStringList repeated{entry(QStringLiteral("A"), QStringLiteral("T"), QStringLiteral("x")),
                       entry(QStringLiteral("A"), QStringLiteral("T"), QStringLiteral("x"))};
  for (int i = 0; i < 600; ++i) repeated.append(entry(QStringLiteral("A"), QStringLiteral("T"), QString::number(i)));
  EXPECT_EQ(dilandau_entries(page(repeated)).size(), 1u);
}

// ---- Pages whose fields overlap ----

// A malformed Dilandau page can leave a field's end marker far ahead, so that cutting pass
// after pass takes most of the page again, a few characters shorter each time: thousands
// of entries from a few kilobytes, quadratic in time and memory. The entries of any page
// outgrow it by no more than the allowance; what comes before the overlap is listed as usual.
TEST(OverlappingFields, EntriesOutgrowThePageByTheAllowanceAtMost) {
  const QString far = QString(12000, QLatin1Char('x')) + QLatin1Char('"');
  const QString good = entry(QStringLiteral("A"), QStringLiteral("T"), QStringLiteral("f"));
  const struct {
    const char* what;
    QString page;
    QString first_file;  // the first entry's address, when there must be one
  } cases[] = {
      {"no field markers, one quote at the end", QStringLiteral("var playlist = [") + far + QStringLiteral(",];"), {}},
      {"a good entry, then an artist that never ends",
       QStringLiteral("var playlist = [") + good + QStringLiteral(" },{ artist : \"") + far + QStringLiteral(",];"),
       QStringLiteral("f")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = dilandau_entries(c.page);
    qsizetype held = 0;
    for (const DilandauEntry& e : got) held += e.artist.size() + e.title.size() + e.file.size();
    EXPECT_LE(held, c.page.size() + kOverlapAllowance);
    if (!c.first_file.isEmpty()) {
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got[0].file, c.first_file);
    }
  }
}

}  // namespace
