/*
 * Drives the SHOUTcast side of the radio view: typing a query, listing stations and tuning in. A
 * search reads two directory pages and appends the stations of the second to those of the first; a
 * double click then fetches the playlist for the selected row's id and passes the address in it to
 * the player. Most tests use a fake player and set their replies in pages, and listTwoStations()
 * gives them a known list with an empty request log. The last one runs the real player on a stream
 * that does not end.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/gifanimator.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "playback/mpvplayer.h"
#include "radiowindow.h"
#include "support/fakes.h"
#include "support/printers.h"
#include "support/wav.h"
#include "support/windowcommands.h"

namespace {

using Reply = LoopbackServer::Reply;

// Counts the events of one kind that a widget receives.
class EventCounter : public QObject {
 public:
  // The filter is put on the target itself, so counting starts with construction and ends when the
  // counter goes out of scope, as Qt drops a destroyed filter object.
  EventCounter(QObject* target, QEvent::Type type) : type_(type) { target->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) ++count;
    // Returning false passes the event on, so the widget behaves as if nobody were counting.
    return false;
  }

 private:
  QEvent::Type type_;
};

class RadioWindow : public RadioWindowTest {
 protected:
  // The title goes in unescaped, in the attribute and in the link text, so a test can pass
  // entities such as &amp; and see them decoded. All values are filled in by one arg() call, so a
  // percent sign in a title is not taken for a placeholder.
  QString station(const QString& id, const QString& title) const {
    return QStringLiteral(
               "<li><a href=\"http://%1/sbin/tunein-station.pls?id=%2\" title=\"%3\" class=\"play\">%3</a>"
               "</li>\n")
        .arg(server.host(), id, title);
  }

  // A directory page with these stations, ended the way a real page ends.
  static Reply page(const QString& stations) {
    Reply reply;
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    // The body is encoded as UTF-8 to agree with the charset named in the header above.
    reply.body = (QStringLiteral("<html><head><title>Stations</title></head><body><ul class=\"list\">\n") + stations +
                  QStringLiteral("</ul>") + QString(100, QLatin1Char(' ')) +
                  QStringLiteral("<div class=\"footer\">Directory</div></body></html>"))
                     .toUtf8();
    return reply;
  }

  // Takes raw bytes so that line endings reach the window unchanged; the tune-in tests depend on
  // the difference between LF and CR LF.
  static Reply pls(const QByteArray& body) {
    Reply reply;
    reply.headers = {{"Content-Type", "audio/x-scpls"}};
    reply.body = body;
    return reply;
  }

  // Presses a key in the radio query box; returns the key as the handler left it.
  QChar press(QChar key) {
    // The handler can change the key it is given. A null character coming back means that it used
    // the key up and the box must not receive it.
    form->search_radioKeyPress(form->search_radio, key);
    return key;
  }

  // Lists two stations, "Alpha" (id 11) and "Beta" (id 22).
  void listTwoStations() {
    // One station on each page, so the list is complete and in order only if both pages were read,
    // the first one first.
    pages["/Internet-Radio/two"] = page(station(QStringLiteral("11"), QStringLiteral("Alpha")));
    pages["/radio/two"] = page(station(QStringLiteral("22"), QStringLiteral("Beta")));
    ASSERT_TRUE(search_stations(*form, TForm1::kShoutcastDirectory, QStringLiteral("two")));
    ASSERT_EQ(form->radiobox->lines(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    server.clearRequests();
  }
};

TEST_F(RadioWindow, EnterListsTheStationsOfBothPages) {
  QString many;
  QStringList first51;
  // Page 1 offers 60 stations with ids 100 to 159, of which 51 are taken, 100 to 150.
  for (int i = 0; i < 60; ++i) {
    many += station(QString::number(100 + i), QStringLiteral("Station %1").arg(i));
    if (i < 51) first51.append(QString::number(100 + i));
  }
  pages["/Internet-Radio/deep%20house"] = page(many);
  pages["/radio/deep%20house"] = page(station(QStringLiteral("7"), QStringLiteral("Rock &amp; Roll &#233;")) +
                                      station(QStringLiteral("8"), QStringLiteral("Eight")));

  ASSERT_TRUE(search_stations(*form, TForm1::kShoutcastDirectory, QStringLiteral("deep house")));

  EXPECT_EQ(targets(), (QList<QByteArray>{"/Internet-Radio/deep%20house", "/radio/deep%20house"}));
  // 51 from the first page and both from the second, 53 in all; the limit on page 1 leaves room
  // for page 2.
  ASSERT_EQ(form->station_ids.size(), 53);
  EXPECT_EQ(form->station_ids.mid(0, 51), first51);
  EXPECT_EQ(form->station_ids.mid(51), (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
  // Named and numeric entities are both decoded before the title is shown.
  EXPECT_EQ(form->station_titles.at(51), QStringLiteral(u"Rock & Roll é"));
  EXPECT_EQ(form->radiobox->lines(), form->station_titles);
  EXPECT_EQ(busy_at_request, (QList<bool>{true, true}));
  EXPECT_FALSE(busy());
  EXPECT_TRUE(dialogs->notices.isEmpty());
}

TEST_F(RadioWindow, FailedPageListsNothing) {
  struct Case {
    const char* name;
    bool page1_ok;
    QStringList ids_left;
  };
  // The box ends up empty in both cases, but the ids differ: when page 2 fails, those already read
  // from page 1 remain, and when page 1 fails, none do. The ids of the earlier list are gone
  // either way.
  for (const Case& c :
       {Case{"page 2 fails", true, {QStringLiteral("31"), QStringLiteral("32")}}, Case{"page 1 refused", false, {}}}) {
    SCOPED_TRACE(c.name);
    // Removes the replies of the case before, so that page 1 of "broken" is what this case sets
    // and page 2 has no reply prepared.
    pages.clear();
    listTwoStations();
    if (c.page1_ok) {
      pages["/Internet-Radio/broken"] = page(station(QStringLiteral("31"), QStringLiteral("One")) +
                                             station(QStringLiteral("32"), QStringLiteral("Two")));
    } else {
      Reply dropped;
      dropped.drop = true;
      pages["/Internet-Radio/broken"] = dropped;
    }
    EXPECT_TRUE(search_stations(*form, TForm1::kShoutcastDirectory, QStringLiteral("broken")));
    EXPECT_EQ(form->radiobox->count(), 0);
    EXPECT_EQ(form->station_ids, c.ids_left);
    EXPECT_EQ(form->station_titles.size(), c.ids_left.size());
    EXPECT_FALSE(busy());
    EXPECT_TRUE(dialogs->notices.isEmpty());
  }
}

TEST_F(RadioWindow, EnterInAnEmptyBoxKeepsTheList) {
  listTwoStations();
  form->search_radio->clear();
  // Enter is used up even though there is nothing to search for, and the list, the ids and the
  // busy state stay as they were.
  EXPECT_TRUE(press(QChar(13)).isNull());
  EXPECT_EQ(form->radiobox->lines(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
  EXPECT_EQ(form->station_ids, (QStringList{QStringLiteral("11"), QStringLiteral("22")}));
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_FALSE(busy());
}

TEST_F(RadioWindow, OtherKeysReachTheBoxThroughTheBusyState) {
  listTwoStations();
  form->search_radio->clear();
  form->search_radio->setFocus();
  // Created after the list was filled, so the hiding and showing done by that search is not
  // counted.
  EventCounter hidden(form->radiobox, QEvent::Hide);
  EventCounter animation_shown(form->gifloader, QEvent::Show);
  QTest::keyClicks(form->search_radio, QStringLiteral("jazz fm"));
  EXPECT_EQ(form->search_radio->text(), QStringLiteral("jazz fm"));
  // "jazz fm" has seven characters, and each key hides the list and shows the animation once,
  // although no search starts and the list is back afterwards.
  EXPECT_EQ(hidden.count, 7);
  EXPECT_EQ(animation_shown.count, 7);
  EXPECT_FALSE(busy());
  EXPECT_EQ(form->radiobox->count(), 2);
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(RadioWindow, DoubleClickTunesInToTheFirstStreamOfThePlaylist) {
  listTwoStations();
  struct Case {
    const char* name;
    QByteArray pls;
    QString url;
  };
  // The address is what stands between File1= and Title1, line break included, so the LF and CR LF
  // cases differ in their endings. In the first case the second entry is ignored. Without a Title1
  // there is no end to cut at, and the player gets an empty address.
  const std::vector<Case> cases{
      {"several entries, LF",
       "[playlist]\nnumberofentries=2\nFile1=http://first.example:8000/live\nTitle1=(#1) First\nLength1=-1\n"
       "File2=http://second.example/\nTitle2=Second\nLength2=-1\nVersion=2\n",
       QStringLiteral("http://first.example:8000/live\n")},
      {"CR LF", "[playlist]\r\nNumberOfEntries=1\r\nFile1=http://crlf.example/;\r\nTitle1=X\r\nLength1=-1\r\n",
       QStringLiteral("http://crlf.example/;\r\n")},
      {"without Title1", "[playlist]\nFile1=http://notitle.example/\nLength1=-1\n", QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.clearRequests();
    pages["/sbin/tunein-station.pls?id=22"] = pls(c.pls);
    // A marker that the double click must replace; without it, a title left by the case before
    // would pass for a new one.
    form->scroll1->setItems({QStringLiteral("before")});
    form->radiobox->selectIndex(1);
    form->radioboxDblClick();
    EXPECT_EQ(targets(), QList<QByteArray>{"/sbin/tunein-station.pls?id=22"});
    EXPECT_EQ(player->calls.last(), QStringLiteral("setURL ") + c.url);
    EXPECT_EQ(player->url, c.url);
    EXPECT_EQ(form->scroll1->items(), QStringList{QStringLiteral("Beta")});
  }
}

TEST_F(RadioWindow, FailedOrImpossibleTuneInKeepsThePlayer) {
  // Before any search, and with nothing selected.
  form->radioboxDblClick();
  listTwoStations();
  form->radiobox->selectIndex(-1);
  form->radioboxDblClick();
  EXPECT_TRUE(server.requests().isEmpty());

  // The tune-in service answers with an error.
  form->scroll1->setItems({QStringLiteral("before")});
  // No playlist was set for id 11, so this request fails. The player and the marker in the status
  // line must stay untouched.
  form->radiobox->selectIndex(0);
  form->radioboxDblClick();
  EXPECT_EQ(targets(), QList<QByteArray>{"/sbin/tunein-station.pls?id=11"});
  EXPECT_TRUE(player->calls.filter(QStringLiteral("setURL")).isEmpty());
  EXPECT_EQ(form->scroll1->items(), QStringList{QStringLiteral("before")});

  // A line without an id beside it is never tuned in.
  server.clearRequests();
  // Leaves two rows and one id, so row 1 has no entry in the list and the double click must stop
  // before it sends a request.
  form->station_ids.removeLast();
  form->radiobox->selectIndex(1);
  form->radioboxDblClick();
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_TRUE(dialogs->notices.isEmpty());
}

// After tune-in the status line shows the station's title alone, also once the stream names
// its current song.
TEST_F(RadioWindow, StatusLineKeepsTheStationTitleWhenTheStreamNamesItsSong) {
  listTwoStations();
  pages["/sbin/tunein-station.pls?id=22"] = pls("[playlist]\nFile1=http://beta.example/live\nTitle1=Beta\n");
  form->radiobox->selectIndex(1);
  form->radioboxDblClick();
  ASSERT_EQ(form->scroll1->items(), QStringList{QStringLiteral("Beta")});
  // Raised after the tune-in, as a stream does when it reports its song; the status line must not
  // follow it.
  player->raiseName(QStringLiteral("Artist - Song on air"));
  EXPECT_EQ(form->scroll1->items(), QStringList{QStringLiteral("Beta")});
}

// A held Enter key: its repeats start no search at all.
TEST_F(RadioWindow, RepeatsOfAHeldEnterStartNoSearch) {
  pages["/Internet-Radio/held"] = page(station(QStringLiteral("1"), QStringLiteral("One")));
  pages["/radio/held"] = page(station(QStringLiteral("2"), QStringLiteral("Two")));
  form->search_radio->setText(QStringLiteral("held"));
  // The last argument marks the event as an automatic repeat, which is all that sets it apart from
  // the key press sent below.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
  QCoreApplication::sendEvent(form->search_radio, &repeat);
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_FALSE(busy());
  EXPECT_EQ(form->search_radio->text(), QStringLiteral("held"));

  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QCoreApplication::sendEvent(form->search_radio, &press);
  // No wait is needed: sendEvent() returns once the handler has finished, and the handler runs the
  // whole search.
  EXPECT_EQ(form->radiobox->lines(), (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
}

// The real player tuning in: the stream behind the playlist never ends, so it must play
// while it is still arriving. Served once as a plain HTTP reply and once as a SHOUTcast
// server answers ("ICY 200 OK").
TEST(RadioTuneIn, RealPlayerPlaysAnEndlessStream) {
  // Declared before the form, so it is destroyed after it and is still there while the player
  // closes its connection.
  LoopbackServer server;
  TForm1 form(sites_at(server.host()), std::make_unique<MpvPlayer>(), std::make_shared<ScriptedDialogs>());
  form.show();
  form.radiobuttonClick();

  const QString address = server.base() + QStringLiteral("/stream");
  Reply playlist;
  playlist.headers = {{"Content-Type", "audio/x-scpls"}};
  playlist.body = "[playlist]\r\nNumberOfEntries=1\r\nFile1=" + address.toUtf8() +
                  "\r\nTitle1=Endless Tone\r\nLength1=-1\r\nVersion=2\r\n";
  server.route("/sbin/tunein-station.pls?id=5", playlist);
  const QString line = QStringLiteral(
                           "<li><a href=\"http://%1/sbin/tunein-station.pls?id=5\" title=\"Endless Tone\">"
                           "</a></li>")
                           .arg(server.host());
  Reply directory;
  directory.body = (line + QString(100, QLatin1Char(' ')) + QStringLiteral("<p class=\"end\"></p>")).toUtf8();
  // Both pages list the station, so it appears twice; either row leads to the same playlist.
  server.route("/Internet-Radio/tone", directory);
  server.route("/radio/tone", directory);
  search_stations(form, TForm1::kShoutcastDirectory, QStringLiteral("tone"));
  ASSERT_EQ(form.radiobox->lines(), (QStringList{QStringLiteral("Endless Tone"), QStringLiteral("Endless Tone")}));

  // An empty status line makes the server answer in plain HTTP. The address is the same both
  // times, so only the form of the answer changes.
  for (const QByteArray& status_line : {QByteArray(), QByteArray("ICY 200 OK")}) {
    SCOPED_TRACE(status_line.isEmpty() ? "HTTP/1.1 200 OK" : status_line.constData());
    Reply stream;
    stream.status_line = status_line;
    stream.headers = {{"Content-Type", "audio/x-wav"}, {"icy-name", "Endless Tone"}};
    stream.producer = endless_wav_producer();
    server.route("/stream", stream);

    form.radiobox->selectIndex(0);
    form.radioboxDblClick();
    // Handed over as cut, line break and all.
    EXPECT_EQ(form.player->URL(), address + QStringLiteral("\r\n"));
    EXPECT_EQ(form.scroll1->items(), QStringList{QStringLiteral("Endless Tone")});
    // The stream has no end, so a player that waited for all of it would never get to Playing and
    // the wait would run out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.player->playState() == MediaPlayer::Playing; }, 60000));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("narlo [Playing]"));

    // The stop must be complete before the next pass, or its wait for Playing could be met by the
    // stream of this one.
    form.player->stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.player->playState() == MediaPlayer::Stopped; }, 60000));
  }
}

}  // namespace
