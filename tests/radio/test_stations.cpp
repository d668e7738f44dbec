#include <gtest/gtest.h>

#include "radio/stations.h"
#include "search/cutting.h"

namespace {

const QString kHost = QStringLiteral("yp.example.net");

QString station(const QString& id, const QString& title) {
  return QStringLiteral(
             "<li><a href=\"http://yp.example.net/sbin/tunein-station.pls?id=%1\" title=\"%2\" "
             "class=\"play\">%2</a></li>\n")
      .arg(id, title);
}

QString stations(int count) {
  QString page = QStringLiteral("<html><body><ul class=\"stations\">\n");
  for (int i = 0; i < count; ++i) page += station(QString::number(1000 + i), QStringLiteral("Station %1").arg(i));
  return page;
}

// Long enough that the pass after the last anchor (which drops as many characters as the
// anchor is long, less one) lands inside it.
const QString kFiller = QString(120, QLatin1Char('.'));

// The station loop written straight on cut_between, consuming the page text pass by pass;
// titles decoded as shown.
StationPage by_cut_between(QString page, const QString& anchor) {
  const QString quote = QStringLiteral("\"");
  StationPage found;
  for (int pass = 0; pass < 51; ++pass) {
    page = cut_between(page, anchor, quote, false);
    const QString id = cut_between(page, QStringLiteral("="), quote, true);
    const QString title = cut_between(page, QStringLiteral("title=\""), quote, true);
    if (id.isEmpty()) break;
    found.ids.append(id);
    found.titles.append(decode_references(title));
  }
  return found;
}

struct PageCase {
  const char* name;
  QString page;
  QStringList ids;     // expected ids
  QStringList titles;  // expected titles; empty list: not checked beyond the count
};

std::vector<PageCase> pageCases() {
  QStringList first51;
  for (int i = 0; i < 51; ++i) first51.append(QString::number(1000 + i));
  return {
      {"more than 51 anchors give the first 51",
       stations(60) + QStringLiteral("</ul>") + kFiller + QStringLiteral("<p class=\"end\"></p>"),
       first51,
       {}},
      {"a quoted attribute after the last station ends the page",
       stations(2) + QStringLiteral("</ul>") + kFiller + QStringLiteral("<p class=\"end\">x</p>"),
       {QStringLiteral("1000"), QStringLiteral("1001")},
       {QStringLiteral("Station 0"), QStringLiteral("Station 1")}},
      // The pass after the last anchor drops the anchor's length less one and lands just
      // before the score; the pass after that drops past the end.
      {"text between a later = and quote becomes one more id",
       stations(2) + QStringLiteral("</ul><p>score=42\" points</p></body></html>"),
       {QStringLiteral("1000"), QStringLiteral("1001"), QStringLiteral("42")},
       {}},
      {"character references in a title are decoded, malformed ones kept",
       station(QStringLiteral("7"), QStringLiteral("Jazz &amp; Blues &#233;t&eacute; &#x263A; &amp;lt; &amp &#xZZ; "
                                                   "&#99999999; &#xD800; &#0; &#10;&quot;FM&quot; &#39;")) +
           kFiller + QStringLiteral("<b class=\"x\">"),
       {QStringLiteral("7")},
       {QStringLiteral(u"Jazz & Blues ét&eacute; \u263A &lt; &amp &#xZZ; &#99999999; &#xD800; &#0;  \"FM\" '")}},
      {"references in an id stay as they are",
       QStringLiteral("<a href=\"http://yp.example.net/sbin/tunein-station.pls?id=1&amp;x=&#50;\" title=\"A\">") +
           kFiller + QStringLiteral("<b class=\"x\">"),
       {QStringLiteral("1&amp;x=&#50;")},
       {QStringLiteral("A")}},
      {"anchors of another tune-in host are not stations",
       kFiller + QStringLiteral("<a href=\"http://other.example/sbin/tunein-station.pls?id=5\" title=\"No\">"),
       {},
       {}},
      {"a page without anchors, shorter than the anchor", QStringLiteral("<html>id=3\"</html>"), {}, {}},
      {"an empty page", QString(), {}, {}},
  };
}

TEST(CutStations, PagesGiveTheirStations) {
  const QString anchor = station_anchor(kHost);
  for (const PageCase& c : pageCases()) {
    SCOPED_TRACE(c.name);
    const StationPage found = cut_stations(c.page, anchor);
    EXPECT_EQ(found.ids, c.ids);
    ASSERT_EQ(found.titles.size(), found.ids.size());
    if (!c.titles.isEmpty()) {
      EXPECT_EQ(found.titles, c.titles);
    }
  }
}

// The walk over the page must give exactly what the pass-by-pass cutting gives, also on
// pages whose markers are cut off, doubled or out of order.
TEST(CutStations, SameAsCuttingPassByPass) {
  const QString anchor = station_anchor(kHost);
  QStringList pages;
  for (const PageCase& c : pageCases()) pages.append(c.page);
  const QString a = anchor;
  pages << a + QStringLiteral("=1\"") << a + QStringLiteral("=\"x\" title=\"T\"") << a + a + QStringLiteral("=2\"")
        << a + QStringLiteral("=3 title=\"T\"")
        << a + QStringLiteral("=4\" no title here") + a + QStringLiteral("=5\" title=\"Five\"")
        << a + QStringLiteral("=6\" title=\"unterminated") << QStringLiteral("title=\"T\"") + a + QStringLiteral("=7\"")
        << a.left(a.size() - 1) + QStringLiteral("=8\" title=\"Cut short\"") + kFiller + QStringLiteral("q=9\"");
  for (const QString& page : pages) {
    SCOPED_TRACE(page.toStdString());
    const StationPage expected = by_cut_between(page, anchor);
    const StationPage found = cut_stations(page, anchor);
    EXPECT_EQ(found.ids, expected.ids);
    EXPECT_EQ(found.titles, expected.titles);
  }
}

// A malformed page whose id ends far ahead gives that long field on every pass: the
// stations of a page outgrow it by no more than the allowance, and those before the
// overlap are listed as usual.
TEST(CutStations, StationsOutgrowThePageByTheAllowanceAtMost) {
  const QString anchor = station_anchor(kHost);
  // Past the last anchor each pass drops less than an anchor's length and finds the next
  // "=", whose id runs to the one quote at the end.
  const QString body = (QLatin1Char('=') + QString(70, QLatin1Char('.'))).repeated(60) +
                       QString(40000, QLatin1Char('z')) + QLatin1Char('"');
  const struct {
    const char* what;
    QString page;
    QString first_id;
  } cases[] = {
      {"one anchor, then ids that all run to the end", anchor + body, QString()},
      {"a station, then ids that all run to the end", station(QStringLiteral("1"), QStringLiteral("One")) + body,
       QStringLiteral("1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const StationPage found = cut_stations(c.page, anchor);
    ASSERT_EQ(found.ids.size(), found.titles.size());
    ASSERT_FALSE(found.ids.isEmpty());
    qsizetype held = 0;
    for (qsizetype i = 0; i < found.ids.size(); ++i) held += found.ids[i].size() + found.titles[i].size();
    EXPECT_LE(held, c.page.size() + kOverlapAllowance);
    if (!c.first_id.isEmpty()) {
      EXPECT_EQ(found.ids[0], c.first_id);
    }
  }
}

TEST(StationAddresses, QueryAndHostsMakeTheAddresses) {
  EXPECT_EQ(encode_station_query(QStringLiteral(" deep  house ")), QStringLiteral("%20deep%20%20house%20"));
  // Nothing but spaces is escaped.
  EXPECT_EQ(encode_station_query(QStringLiteral("r&b+%/é")), QStringLiteral("r&b+%/é"));
  EXPECT_EQ(station_directory_urls(QStringLiteral("dir.example:81"), QStringLiteral("a%20b")),
            (QStringList{QStringLiteral("http://dir.example:81/Internet-Radio/a%20b"),
                         QStringLiteral("http://dir.example:81/radio/a%20b")}));
  EXPECT_EQ(tunein_request(kHost, QStringLiteral("99")),
            QStringLiteral("http://yp.example.net/sbin/tunein-station.pls?id=99"));
  EXPECT_EQ(station_anchor(kHost), QStringLiteral("<a href=\"http://yp.example.net/sbin/tunein-station.pls?id"));
}

TEST(StreamAddress, FirstEntryWithItsLineBreak) {
  struct Case {
    const char* name;
    QString pls;
    QString address;
  };
  const std::vector<Case> cases{
      {"several entries, LF",
       QStringLiteral("[playlist]\nnumberofentries=2\nFile1=http://a.example:8000/live\nTitle1=(#1) One\nLength1=-1\n"
                      "File2=http://b.example/x\nTitle2=Two\nLength2=-1\nVersion=2\n"),
       QStringLiteral("http://a.example:8000/live\n")},
      {"CR LF",
       QStringLiteral("[playlist]\r\nNumberOfEntries=1\r\nFile1=http://a.example/;stream.mp3\r\nTitle1=One\r\n"),
       QStringLiteral("http://a.example/;stream.mp3\r\n")},
      {"no Title1", QStringLiteral("[playlist]\nFile1=http://a.example/live\nLength1=-1\n"), QString()},
      {"Title1 only before File1", QStringLiteral("Title1=One\nFile1=http://a.example/live\n"), QString()},
      {"keys in lower case are not keys", QStringLiteral("file1=http://a.example/\ntitle1=x\n"), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cut_stream_address(c.pls), c.address);
  }
}

}  // namespace
