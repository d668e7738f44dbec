#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <ostream>
#include <tuple>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/gifanimator.h"
#include "platform/paintedlistbox.h"
#include "search/scrapers.h"
#include "support/printers.h"
#include "support/refusedport.h"
#include "support/searchwindow.h"
#include "support/windowcommands.h"

namespace {

using Reply = LoopbackServer::Reply;

// ---- fixture pages ----

struct Song {
  QByteArray artist, title, file;
};

QByteArray page_links(int from, int to) {
  QByteArray links;
  for (int i = from; i <= to; ++i) links += "<a class=\"page_link page_number\">" + QByteArray::number(i) + "</a> ";
  return links;
}

QByteArray dilandau_page(const QList<Song>& songs, const QByteArray& links = QByteArray()) {
  QByteArray page = "<html><body><div class=\"pages\">" + links + "</div><script>var playlist = [";
  for (const Song& s : songs)
    page += "{ artist : \"" + s.artist + "\", title : \"" + s.title + "\", file : \"" + s.file + "\" },";
  return page + "];</script></body></html>";
}

// Two songs of page k of a search: "k-1" and "k-2".
QList<Song> songs_of(const QByteArray& query, int k) {
  QList<Song> songs;
  for (int i = 1; i <= 2; ++i) {
    const QByteArray id = QByteArray::number(k) + '-' + QByteArray::number(i);
    songs.append(
        {query + " artist " + id, query + " title " + id, "http://songs.example/" + query + '/' + id + ".mp3"});
  }
  return songs;
}

QByteArray mp3skull_page(const QList<QPair<QByteArray, QByteArray>>& blocks) {
  QByteArray page = "<html><body>";
  for (const auto& [name, link] : blocks)
    page += "<div><!-- info mp3 here -->\n<div style=\"font-size:15px;\"><b>" + name +
            "</b></div><div style=\"float:left;\"><a href=\"" + link + "\" rel=\"nofollow\">Download</a></div></div>";
  return page + "</body></html>";
}

Reply html(const QByteArray& body, int delay_ms = 0) {
  Reply reply = LoopbackServer::html(body, "text/html; charset=utf-8");
  reply.delay_ms = delay_ms;
  return reply;
}

Reply json(const QByteArray& body, int delay_ms = 0) {
  Reply reply = LoopbackServer::html(body, "application/json");
  reply.delay_ms = delay_ms;
  return reply;
}

Reply status(int code) {
  Reply reply = LoopbackServer::html("<html>error</html>");
  reply.status = code;
  return reply;
}

// The line a Dilandau song of these pages shows: its fields are plain ASCII without blanks
// at their start, so cutting to the column, trimming and padding come to this.
QString line_of(const Song& s) {
  return QString::fromUtf8(s.title).leftJustified(40, QLatin1Char(' '), true) + QLatin1Char(' ') +
         QString::fromUtf8(s.artist).leftJustified(20, QLatin1Char(' '), true);
}

// ---- the window against the loopback sites ----

class SearchTest : public SearchWindowTest {
 protected:
  // Serves Dilandau search "query" with `pages` result pages whose probe links to 2..links_to.
  void serve_dilandau(const QByteArray& query, int pages, int links_to, int delay_ms = 0) {
    for (int k = 1; k <= pages; ++k) {
      const QByteArray links = k == 1 ? page_links(2, links_to) : QByteArray();
      server.route("/download_music/" + query + '-' + QByteArray::number(k) + ".html",
                   html(dilandau_page(songs_of(query, k), links), delay_ms));
    }
  }

  // The expected lines and addresses of pages 1..pages of a served search.
  void expect_pages(const QByteArray& query, const QList<int>& pages, int from_index = 0) {
    int i = from_index;
    for (int k : pages)
      for (const Song& s : songs_of(query, k)) {
        ASSERT_LT(i, form->ListBox->count());
        EXPECT_EQ(form->ListBox->line(i), line_of(s)) << "line " << i;
        EXPECT_EQ(form->result_urls.value(i), QString::fromUtf8(s.file)) << "address " << i;
        ++i;
      }
  }
};

TEST_F(SearchTest, DilandauListsTenPagesInOrder) {
  serve_dilandau("Beyonce-live", 12, 12, 30);
  // Note what the window shows while the requests wait.
  QList<bool> busy;
  QObject::connect(&server, &LoopbackServer::requestReceived, form.get(), [&] {
    busy.append(form->ListBox->isHidden() && !form->gifloader->isHidden() && form->gifloader->isAnimating());
  });
  search_songs(*form, 0, QStringLiteral(u"Beyoncé live"));

  // The probe, then page 1 anew and pages 2 to 10; never 11 or 12.
  QStringList got = targets();
  ASSERT_EQ(got.size(), 11);
  EXPECT_EQ(got.front(), QStringLiteral("/download_music/Beyonce-live-1.html"));
  got.removeFirst();
  got.sort();
  QStringList want;
  for (int k = 1; k <= 10; ++k) want.append(QStringLiteral("/download_music/Beyonce-live-%1.html").arg(k));
  want.sort();
  EXPECT_EQ(got, want);

  ASSERT_EQ(form->ListBox->count(), 20);
  expect_pages("Beyonce-live", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(form->ListBox->line(0).size(), 61);
  EXPECT_TRUE(dialogs->notices.isEmpty());
  EXPECT_EQ(busy, QList<bool>(11, true));
  expect_idle(*form);
}

TEST_F(SearchTest, ProbeWithoutPageLinksReadsPageOneTwice) {
  serve_dilandau("solo", 1, 1);
  search_songs(*form, 0, QStringLiteral("solo"));
  EXPECT_EQ(targets(), QStringList(2, QStringLiteral("/download_music/solo-1.html")));
  ASSERT_EQ(form->ListBox->count(), 2);
  expect_pages("solo", {1});
  expect_idle(*form);
}

TEST_F(SearchTest, RepeatedAddressEndsOnlyItsPage) {
  const QList<Song> first{
      {"A", "One", "http://s/1.mp3"}, {"B", "Two", "http://s/1.mp3"}, {"C", "Three", "http://s/3.mp3"}};
  const QList<Song> second{{"D", "Four", "http://s/4.mp3"}};
  server.route("/download_music/dup-1.html", html(dilandau_page(first, page_links(2, 2))));
  server.route("/download_music/dup-2.html", html(dilandau_page(second)));
  search_songs(*form, 0, QStringLiteral("dup"));
  EXPECT_EQ(form->ListBox->lines(), QStringList({line_of(first[0]), line_of(second[0])}));
  EXPECT_EQ(form->result_urls, QStringList({QStringLiteral("http://s/1.mp3"), QStringLiteral("http://s/4.mp3")}));
}

TEST_F(SearchTest, DisplayColumnsFromThePage) {
  const QList<Song> songs{{"", "   ", "http://s/1.mp3"},
                          {"An artist whose name is long", "   " + QByteArray(45, 'x'), "http://s/2.mp3"},
                          {"Bj\xc3\xb6rk", "Caf\xc3\xa9 \xe6\x97\xa5", "http://s/3.mp3"}};
  server.route("/download_music/cols-1.html", html(dilandau_page(songs)));
  search_songs(*form, 0, QStringLiteral("cols"));
  EXPECT_EQ(form->ListBox->lines(),
            QStringList({QStringLiteral("Unknown").leftJustified(40) + QStringLiteral(" Unknown").leftJustified(21),
                         QString(37, QLatin1Char('x')).leftJustified(40) + QStringLiteral(" An artist whose name"),
                         QStringLiteral(u"Café 日").leftJustified(40) + QStringLiteral(u" Björk").leftJustified(21)}));
  EXPECT_EQ(form->result_urls.size(), 3);
  // What the media-player service names a played result by: the fields whole, not the
  // columns; nothing where the page named nothing.
  struct Named {
    int row;
    QString title, artist;
  };
  for (const Named& n : {Named{0, {}, {}}, Named{1, QString(45, QLatin1Char('x')), "An artist whose name is long"},
                         Named{2, QStringLiteral(u"Café 日"), QStringLiteral(u"Björk")}}) {
    form->ListBox->selectIndex(n.row);
    const PlayedMedia played = form->playedEntry(*form->ListBox, form->result_urls);
    EXPECT_EQ(played.title, n.title) << n.row;
    EXPECT_EQ(played.artist, n.artist) << n.row;
  }
}

TEST_F(SearchTest, BrokenPlaylistsListNothingAndSayNothing) {
  const QByteArray entry = R"({ artist : "A", title : "T", file : "http://s/1.mp3" },)";
  // No "var playlist = [" (and too short for the missing-marker rule to reach it), then an
  // unterminated playlist.
  server.route("/download_music/broken-1.html", html("<html>" + entry + "</html>" + page_links(2, 2)));
  server.route("/download_music/broken-2.html", html("<html><script>var playlist = [" + entry + entry));
  search_songs(*form, 0, QStringLiteral("broken"));
  EXPECT_EQ(form->ListBox->count(), 0);
  EXPECT_TRUE(form->result_urls.isEmpty());
  EXPECT_TRUE(dialogs->notices.isEmpty());
  EXPECT_EQ(targets().size(), 3);
  expect_idle(*form);
}

TEST_F(SearchTest, NothingFoundOnDilandau) {
  server.route("/download_music/zzz-1.html", html("<div id=\"no_results\">Sorry</div>" + page_links(2, 5)));
  search_songs(*form, 0, QStringLiteral("zzz"));
  EXPECT_EQ(dialogs->notices, QStringList(QStringLiteral("Nothing found on Dilandau")));
  EXPECT_EQ(targets().size(), 1);
  EXPECT_EQ(form->ListBox->count(), 0);
  expect_idle(*form);
}

struct FailureCase {
  const char* name;
  std::function<Reply()> reply;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class PageFailure : public SearchTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PageFailure, OnPageThreeOfFiveKeepsPagesOneAndTwo) {
  serve_dilandau("fail", 5, 5);
  server.route("/download_music/fail-3.html", GetParam().reply());
  search_songs(*form, 0, QStringLiteral("fail"));
  EXPECT_EQ(form->ListBox->count(), 4);
  expect_pages("fail", {1, 2});
  EXPECT_TRUE(dialogs->notices.isEmpty());
  expect_idle(*form);
}

const FailureCase kFailures[] = {
    {"status404", [] { return status(404); }},
    {"status500", [] { return status(500); }},
    {"dropped",
     [] {
       Reply r;
       r.drop = true;
       return r;
     }},
    {"redirect_loop", [] { return LoopbackServer::redirect("/loop"); }},
};

INSTANTIATE_TEST_SUITE_P(Replies, PageFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

// The first request of a site failing: nothing is listed, the list of the search before is
// gone, nothing is said.
class FirstRequestFailure : public SearchTest, public ::testing::WithParamInterface<std::tuple<int, FailureCase>> {};

TEST_P(FirstRequestFailure, ListsNothing) {
  const auto& [choice, failure] = GetParam();
  serve_dilandau("fail", 5, 5);
  server.route(choice == 0 ? "/download_music/fail-1.html" : "/mp3/fail.html", failure.reply());
  form->ListBox->addLine(QStringLiteral("old"));
  form->result_urls.append(QStringLiteral("http://old"));
  search_songs(*form, choice, QStringLiteral("fail"));
  EXPECT_EQ(form->ListBox->count(), 0);
  EXPECT_TRUE(form->result_urls.isEmpty());
  EXPECT_TRUE(dialogs->notices.isEmpty());
  expect_idle(*form);
}

INSTANTIATE_TEST_SUITE_P(Sites, FirstRequestFailure,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::ValuesIn(kFailures)),
                         [](const ::testing::TestParamInfo<std::tuple<int, FailureCase>>& p) {
                           return std::string(std::get<0>(p.param) == 0 ? "Dilandau_" : "MP3Skull_") +
                                  std::get<1>(p.param).name;
                         });

TEST_F(SearchTest, RefusedConnectionEndsQuietly) {
  const RefusedPort closed;
  const quint16 port = closed.port();
  ASSERT_NE(port, 0);
  const QString nowhere = QStringLiteral("127.0.0.1:%1").arg(port);
  form = window(sites_at(nowhere));
  search_songs(*form, 2, QStringLiteral("x"));
  EXPECT_EQ(form->ListBox->count(), 0);
  EXPECT_TRUE(dialogs->notices.isEmpty());
  expect_idle(*form);
}

TEST_F(SearchTest, OddCharsetsStillList) {
  const QByteArray page = dilandau_page({{"Art\xff", "Ti\xc3\xa9", "http://s/1.mp3"}});
  // An unknown charset, then bytes that are not UTF-8 in a page declared UTF-8.
  server.route("/download_music/cs-1.html", LoopbackServer::html(page, "text/html; charset=no-such-thing"));
  server.route("/download_music/bad-1.html", LoopbackServer::html(page, "text/html; charset=utf-8"));
  for (const QString& query : {QStringLiteral("cs"), QStringLiteral("bad")}) {
    search_songs(*form, 0, query);
    ASSERT_EQ(form->ListBox->count(), 1) << query.toStdString();
    EXPECT_EQ(form->result_urls, QStringList(QStringLiteral("http://s/1.mp3")));
    EXPECT_EQ(form->ListBox->line(0).size(), 61);
    expect_idle(*form);
  }
}

TEST_F(SearchTest, RequestsCarryTheHeadersAndCookies) {
  serve_dilandau("jar", 3, 3);
  Reply probe = html(dilandau_page(songs_of("jar", 1), page_links(2, 3)));
  probe.addHeader("Set-Cookie", "session=abc123; Path=/");
  server.route("/download_music/jar-1.html", probe);
  search_songs(*form, 0, QStringLiteral("jar"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4);
  EXPECT_FALSE(requests[0].headers.contains("cookie"));
  for (const auto& r : requests) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.headers.value("accept"), "text/html, */*");
    EXPECT_EQ(r.headers.value("user-agent"),
              "Mozilla/5.0 (X11; U; Linux i686; en-US; rv:1.9.2.1) Gecko/20100122 firefox/3.6.1");
  }
  for (int i = 1; i < 4; ++i) EXPECT_EQ(requests[i].headers.value("cookie"), "session=abc123") << i;
}

// ---- pages at the page limit ----

struct LimitCase {
  const char* name;
  int choice;
  qint64 oversize;  // bytes past the limit of Dilandau's page 2 and of the MP3Skull page
  int lines;
  QList<QPair<int, QString>> addresses;  // some lines' addresses, by index
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class PagesAtTheLimit : public SearchTest, public ::testing::WithParamInterface<LimitCase> {};

// Result pages as large as a search takes them, of entries as small as the markers allow
// (tens of thousands each): each page lists its first 500 and the next page follows; nothing
// is said; the list and its addresses stay in step all along. A page past the limit fails
// as it arrives, as any failed page does.
TEST_P(PagesAtTheLimit, EachPageListsItsFirstFiveHundred) {
  const LimitCase& c = GetParam();
  server.route("/download_music/big-1.html",
               html(dilandau_page_at_limit(kSongPageLimit, "http://s/1-", "<a class=\"page_link page_number\">2</a>")));
  server.route("/download_music/big-2.html", html(dilandau_page_at_limit(kSongPageLimit + c.oversize, "http://s/2-")));
  server.route("/mp3/big.html", html(mp3skull_page_at_limit(kSongPageLimit + c.oversize, "http://s/m-")));
  ListsInStep watch(*form);
  search_songs(*form, c.choice, QStringLiteral("big"));
  watch.stop();

  EXPECT_TRUE(watch.held());
  EXPECT_TRUE(dialogs->notices.isEmpty());
  ASSERT_EQ(form->ListBox->count(), c.lines);
  for (const auto& [index, address] : c.addresses) EXPECT_EQ(form->result_urls[index], address) << index;
  if (c.choice != 1 && c.lines > 0) {
    EXPECT_EQ(form->ListBox->line(0), QStringLiteral("T").leftJustified(40) + QStringLiteral(" A").leftJustified(21));
  }
  expect_idle(*form);
}

INSTANTIATE_TEST_SUITE_P(
    Sites, PagesAtTheLimit,
    ::testing::Values(
        LimitCase{"Dilandau",
                  0,
                  0,
                  1000,
                  {{0, QStringLiteral("http://s/1-0")},
                   {499, QStringLiteral("http://s/1-499")},
                   {500, QStringLiteral("http://s/2-0")},
                   {999, QStringLiteral("http://s/2-499")}}},
        LimitCase{
            "MP3Skull", 1, 0, 500, {{0, QStringLiteral("http://s/m-0")}, {499, QStringLiteral("http://s/m-499")}}},
        LimitCase{"All",
                  2,
                  0,
                  1500,
                  {{999, QStringLiteral("http://s/2-499")},
                   {1000, QStringLiteral("http://s/m-0")},
                   {1499, QStringLiteral("http://s/m-499")}}},
        LimitCase{"Dilandau_page_2_a_byte_past", 0, 1, 500, {{499, QStringLiteral("http://s/1-499")}}},
        LimitCase{"MP3Skull_a_byte_past", 1, 1, 0, {}},
        LimitCase{"All_a_byte_past", 2, 1, 500, {{499, QStringLiteral("http://s/1-499")}}}),
    [](const ::testing::TestParamInfo<LimitCase>& p) { return std::string(p.param.name); });

// ---- MP3Skull ----

TEST_F(SearchTest, Mp3SkullListsEveryBlock) {
  server.route("/mp3/Beyonce_live.html",
               html(mp3skull_page({{" Halo ", "http://s/halo.mp3"},
                                   {"", "http://s/empty.mp3"},
                                   {"Caf\xc3\xa9 \xe6\x97\xa5 <i>x</i>", "http://s/caf\xc3\xa9\xe6\x97\xa5.mp3"}})));
  search_songs(*form, 1, QStringLiteral(u"Beyoncé live"));
  EXPECT_EQ(targets(), QStringList(QStringLiteral("/mp3/Beyonce_live.html")));
  EXPECT_EQ(form->ListBox->lines(),
            QStringList({QStringLiteral(" Halo "), QString(), QStringLiteral(u"Café 日 <i>x</i>")}));
  EXPECT_EQ(form->result_urls, QStringList({QStringLiteral("http://s/halo.mp3"), QStringLiteral("http://s/empty.mp3"),
                                            QStringLiteral(u"http://s/café日.mp3")}));
  expect_idle(*form);
}

TEST_F(SearchTest, Mp3SkullWithoutInfoBlocksFindsNothing) {
  QByteArray page = mp3skull_page({{"Halo", "http://s/halo.mp3"}});
  page.replace("<!-- info mp3 here -->", "");
  server.route("/mp3/zzz.html", html(page));
  search_songs(*form, 1, QStringLiteral("zzz"));
  EXPECT_EQ(dialogs->notices, QStringList(QStringLiteral("Nothing found on MP3Skull")));
  EXPECT_EQ(form->ListBox->count(), 0);
  expect_idle(*form);
}

// ---- the search command ----

TEST_F(SearchTest, AllListsDilandauThenMp3Skull) {
  serve_dilandau("both", 1, 1);
  server.route("/mp3/both.html", html(mp3skull_page({{"Skull song", "http://s/skull.mp3"}})));
  for (int round = 0; round < 2; ++round) {
    // The second search empties the list first: nothing accumulates.
    search_songs(*form, 2, QStringLiteral("both"));
    ASSERT_EQ(form->ListBox->count(), 3);
    expect_pages("both", {1});
    EXPECT_EQ(form->ListBox->line(2), QStringLiteral("Skull song"));
    EXPECT_EQ(form->result_urls.value(2), QStringLiteral("http://s/skull.mp3"));
  }
  expect_idle(*form);
}

TEST_F(SearchTest, AllWithAFailedDilandauStillAsksMp3Skull) {
  server.route("/download_music/half-1.html", status(404));
  server.route("/mp3/half.html", html(mp3skull_page({{"Skull song", "http://s/skull.mp3"}})));
  search_songs(*form, 2, QStringLiteral("half"));
  EXPECT_EQ(form->ListBox->lines(), QStringList(QStringLiteral("Skull song")));
  EXPECT_EQ(form->result_urls, QStringList(QStringLiteral("http://s/skull.mp3")));
}

TEST_F(SearchTest, AllFindingNothingTellsBothInOrder) {
  server.route("/download_music/none-1.html", html("<p id=\"no_results\"></p>"));
  server.route("/mp3/none.html", html("<p>nothing</p>"));
  search_songs(*form, 2, QStringLiteral("none"));
  EXPECT_EQ(dialogs->notices,
            QStringList({QStringLiteral("Nothing found on Dilandau"), QStringLiteral("Nothing found on MP3Skull")}));
  EXPECT_EQ(form->ListBox->count(), 0);
}

TEST_F(SearchTest, EmptyBoxChangesNothing) {
  form->ListBox->addLine(QStringLiteral("kept"));
  form->result_urls.append(QStringLiteral("http://kept"));
  search_songs(*form, 2, QString());
  EXPECT_EQ(form->ListBox->lines(), QStringList(QStringLiteral("kept")));
  EXPECT_EQ(form->result_urls, QStringList(QStringLiteral("http://kept")));
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SearchTest, SpacesAreSearchedFor) {
  server.route("/download_music/----1.html", html(dilandau_page(songs_of("sp", 1))));
  server.route("/mp3/___.html", html(mp3skull_page({{"x", "http://s/x.mp3"}})));
  search_songs(*form, 2, QStringLiteral("   "));
  EXPECT_EQ(form->ListBox->count(), 3);
}

TEST_F(SearchTest, OnlyEnterStartsASearch) {
  serve_dilandau("typed", 1, 1);
  form->combo->setCurrentIndex(0);
  QChar other('a');
  form->searchKeyPress(form->search, other);
  EXPECT_EQ(other, QChar('a'));
  EXPECT_TRUE(server.requests().isEmpty());

  // Through the edit box: letters are typed, Enter searches and is swallowed.
  QTest::keyClicks(form->search, QStringLiteral("typed"));
  EXPECT_EQ(form->search->text(), QStringLiteral("typed"));
  EXPECT_TRUE(server.requests().isEmpty());
  QTest::keyClick(form->search, Qt::Key_Return);
  EXPECT_EQ(form->search->text(), QStringLiteral("typed"));
  EXPECT_EQ(form->ListBox->count(), 2);
  // The handler consumes the Enter it acts on.
  QChar enter(13);
  form->searchKeyPress(form->search, enter);
  EXPECT_TRUE(enter.isNull());
}

TEST_F(SearchTest, ChoiceChangedDuringTheSearchIsFollowed) {
  serve_dilandau("switch", 2, 2, 50);
  server.route("/mp3/switch.html", html(mp3skull_page({{"Skull", "http://s/skull.mp3"}})));
  // While Dilandau pages are on their way, the user picks MP3Skull.
  QObject::connect(&server, &LoopbackServer::requestReceived, form.get(), [&] { form->combo->setCurrentIndex(1); });
  search_songs(*form, 0, QStringLiteral("switch"));
  // The MP3Skull search followed and cleared the Dilandau entries first.
  EXPECT_EQ(form->ListBox->lines(), QStringList(QStringLiteral("Skull")));
  EXPECT_EQ(form->result_urls, QStringList(QStringLiteral("http://s/skull.mp3")));
}

// ---- a second Enter while a search runs ----

struct NestedCase {
  const char* name;
  int outer_choice;
  int after_lines;  // Enter is pressed again once the outer search has listed this many lines
  int inner_choice;
  QString inner_query;    // "broken" fails on every site
  QStringList addresses;  // the list at the end; "%1" stands for the loopback base address
};

void PrintTo(const NestedCase& c, std::ostream* os) { *os << c.name; }

class SecondEnter : public SearchTest, public ::testing::WithParamInterface<NestedCase> {
 protected:
  // "outer" and "inner" on every site, the outer's later pages and items late; "broken"
  // failing on every site.
  void serve_sites() {
    serve_dilandau("outer", 2, 2, 40);
    serve_dilandau("inner", 1, 1);
    server.route("/mp3/outer.html", html(mp3skull_page({{"Skull outer", "http://s/skull-outer.mp3"}})));
    server.route("/mp3/inner.html", html(mp3skull_page({{"Skull inner", "http://s/skull-inner.mp3"}})));
    server.route("/download_music/broken-1.html", status(404));
    Reply dropped;
    dropped.drop = true;
    server.route("/mp3/broken.html", dropped);
    server.route("/metadata/o1", json(R"({"files":[{"name":"o1.mp3","format":"VBR MP3"}]})"));
    server.route("/metadata/o2", json(R"({"files":[{"name":"o2.mp3","format":"VBR MP3"}]})", 100));
    server.route("/metadata/i1", json(R"({"files":[{"name":"i1.mp3","format":"VBR MP3"}]})"));
    server.setFallback([](const LoopbackServer::Request& r) {
      if (r.target.contains("q=%28outer%29"))
        return json(R"({"response":{"docs":[{"identifier":"o1"},{"identifier":"o2"}]}})");
      if (r.target.contains("q=%28inner%29")) return json(R"({"response":{"docs":[{"identifier":"i1"}]}})");
      return status(500);
    });
  }
};

// The inner search clears the list and runs to its end, its end showing the list although
// the outer one still runs; then the outer search appends what it has left. The list and
// its addresses are in step whenever events are handled.
TEST_P(SecondEnter, TheInnerSearchRunsToItsEndThenTheOuterGoesOn) {
  const NestedCase& c = GetParam();
  serve_sites();
  ListsInStep watch(*form);
  bool started = false;
  bool busy_after_inner = true;
  QObject::connect(form->ListBox->model(), &QAbstractItemModel::rowsInserted, form.get(), [&] {
    if (started || form->ListBox->count() != c.after_lines) return;
    started = true;
    QTimer::singleShot(0, form.get(), [&] {
      search_songs(*form, c.inner_choice, c.inner_query);
      busy_after_inner = form->ListBox->isHidden() || form->gifloader->isAnimating();
      // The outer search reads the box and the choice anew at each of its steps.
      form->search->setText(QStringLiteral("outer"));
      form->combo->setCurrentIndex(c.outer_choice);
    });
  });
  search_songs(*form, c.outer_choice, QStringLiteral("outer"));
  watch.stop();

  ASSERT_TRUE(started);
  EXPECT_TRUE(watch.held());
  EXPECT_FALSE(busy_after_inner);
  QStringList addresses;
  for (const QString& a : c.addresses) addresses.append(a.contains(QLatin1String("%1")) ? a.arg(server.base()) : a);
  EXPECT_EQ(form->result_urls, addresses);
  EXPECT_TRUE(dialogs->notices.isEmpty());
  expect_idle(*form);
}

const QString kOuter = QStringLiteral("http://songs.example/outer/%1.mp3");
const QString kInner = QStringLiteral("http://songs.example/inner/%1.mp3");

INSTANTIATE_TEST_SUITE_P(
    Choices, SecondEnter,
    ::testing::Values(
        NestedCase{"Dilandau_after_the_first_line",
                   0,
                   1,
                   0,
                   QStringLiteral("inner"),
                   {kInner.arg("1-1"), kInner.arg("1-2"), kOuter.arg("1-2"), kOuter.arg("2-1"), kOuter.arg("2-2")}},
        NestedCase{"Dilandau_between_pages",
                   0,
                   2,
                   0,
                   QStringLiteral("inner"),
                   {kInner.arg("1-1"), kInner.arg("1-2"), kOuter.arg("2-1"), kOuter.arg("2-2")}},
        NestedCase{"All",
                   2,
                   1,
                   2,
                   QStringLiteral("inner"),
                   {kInner.arg("1-1"), kInner.arg("1-2"), QStringLiteral("http://s/skull-inner.mp3"), kOuter.arg("1-2"),
                    kOuter.arg("2-1"), kOuter.arg("2-2"), QStringLiteral("http://s/skull-outer.mp3")}},
        NestedCase{"Internet_Archive",
                   3,
                   1,
                   3,
                   QStringLiteral("inner"),
                   {QStringLiteral("%1/download/i1/i1.mp3"), QStringLiteral("%1/download/o2/o2.mp3")}},
        // Failing on both sites, the inner search leaves the outer one's requests alone.
        NestedCase{"Dilandau_with_a_failing_inner_search",
                   0,
                   1,
                   2,
                   QStringLiteral("broken"),
                   {kOuter.arg("1-2"), kOuter.arg("2-1"), kOuter.arg("2-2")}}),
    [](const ::testing::TestParamInfo<NestedCase>& p) { return std::string(p.param.name); });

// Enter presses that pile up while a search waits (a held key, or a slow site): each would
// start a search inside the last one, and the stack would run out. Repeats of a held key
// start nothing; beyond a few searches waiting inside each other, Enter is ignored.
TEST_F(SearchTest, PiledUpEnterPressesNestOnlyAFewSearches) {
  serve_dilandau("held", 1, 1, 200);
  form->search->setText(QStringLiteral("held"));
  form->combo->setCurrentIndex(0);
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
  QCoreApplication::sendEvent(form->search, &repeat);
  EXPECT_TRUE(server.requests().isEmpty());

  for (int i = 0; i < 30; ++i)
    QCoreApplication::postEvent(form->search,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QCoreApplication::sendEvent(form->search, &press);
  QCoreApplication::processEvents();

  const qsizetype probes = targets().count(QStringLiteral("/download_music/held-1.html"));
  // Each search asks for page 1 twice (probe and page); eight searches at most ran.
  EXPECT_GE(probes, 2 * 2) << probes;
  EXPECT_LE(probes, 2 * 8) << probes;
  EXPECT_EQ(form->ListBox->count(), form->result_urls.size());
  expect_idle(*form);
}

}  // namespace
