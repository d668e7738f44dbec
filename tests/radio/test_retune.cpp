// A station that stops without the user's stop is tuned in again by itself, for a while;
// the user's stop, another play or another tune-in ends that, and a song is never restarted.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "app/form1.h"
#include "demosites.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "playback/mpvplayer.h"
#include "radio/retuner.h"
#include "support/fakes.h"
#include "support/printers.h"
#include "support/wav.h"

namespace {

const QString kAlpha = QStringLiteral("http://alpha.example/live");
const QString kBeta = QStringLiteral("http://beta.example/live");

// Adds a line and its address at the end of a list and selects it.
void add_selected(PaintedListBox* box, QStringList& urls, const QString& line, const QString& url) {
  box->addLine(line);
  urls.append(url);
  box->selectIndex(box->count() - 1);
}

// The window with two stations listed whose streams are known (no site is asked), waits of
// 50, 100 and 20,000 ms for ten seconds, and 300 ms of play that count as steady. The ten
// seconds are far more than the first two waits take on a busy machine, and end before the
// third wait would.
class Retune : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fake = std::make_unique<FakePlayer>();
    player = fake.get();
    form = std::make_unique<TForm1>(sites_at(QStringLiteral("127.0.0.1:9")), std::move(fake),
                                    std::make_shared<ScriptedDialogs>());
    form->show();
    form->retuner->setWaits({kFirstWaitMs, 100, 20000}, 10000, kSteadyMs);
    form->radiobuttonClick();
    form->radio_state.stations_from = StationDirectory::Icecast;
    form->station_ids = {kAlpha, kBeta};
    form->station_titles = {QStringLiteral("Alpha"), QStringLiteral("Beta")};
    form->radio_state.station_streams = {kAlpha, kBeta};
    form->radiobox->addLines(form->station_titles);
  }

  void tuneIn(int row) {
    form->radiobox->selectIndex(row);
    form->radioboxDblClick();
  }
  // Tuned in to Alpha, which plays.
  void alphaPlays() {
    tuneIn(0);
    player->raisePlay(MediaPlayer::Playing);
    player->calls.clear();
  }
  // What the player reports when the server closes the stream (loop off).
  void serverCloses() {
    player->raisePlay(MediaPlayer::MediaEnded);
    player->raisePlay(MediaPlayer::Stopped);
  }
  // What the player reports when a start fails.
  void startFails() {
    player->raiseOpen(MediaPlayer::MediaConnecting);
    player->raiseOpen(MediaPlayer::PlaylistOpenNoMedia);
    player->raisePlay(MediaPlayer::Stopped);
  }
  int tries(const QString& stream = kAlpha) const {
    return int(player->calls.count(QStringLiteral("setURL ") + stream));
  }
  bool triedWithin(int count, int ms) {
    return QTest::qWaitFor([&] { return tries() >= count; }, ms);
  }

  static constexpr int kFirstWaitMs = 50;
  static constexpr int kSteadyMs = 300;
  // Ten times the first wait: long enough that a try not cancelled would have come.
  static constexpr int kQuietMs = 10 * kFirstWaitMs;
  FakePlayer* player = nullptr;
  std::unique_ptr<TForm1> form;
};

TEST_F(Retune, AStationThatStopsIsTunedInAgainAfterGrowingWaits) {
  alphaPlays();
  serverCloses();
  // Not at once: after the first wait.
  EXPECT_EQ(tries(), 0);
  EXPECT_TRUE(form->retuner->waiting());
  EXPECT_EQ(form->scroll1->notice(), QStringLiteral("Reconnecting to Alpha..."));
  // The caption follows the player as it reports.
  EXPECT_EQ(form->windowTitle(), QStringLiteral("narlo"));
  ASSERT_TRUE(triedWithin(1, 10 * kFirstWaitMs));
  EXPECT_EQ(player->url, kAlpha);
  player->raiseOpen(MediaPlayer::MediaConnecting);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("narlo [Connecting]"));
  // That try fails: the next comes after the second wait.
  startFails();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("narlo"));
  EXPECT_EQ(tries(), 1);
  ASSERT_TRUE(triedWithin(2, 10 * 100));
  // It plays again: the notice goes, the status line still names the station.
  player->raiseOpen(MediaPlayer::MediaOpen);
  player->raisePlay(MediaPlayer::Playing);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("narlo [Playing]"));
  EXPECT_TRUE(form->scroll1->notice().isEmpty()) << form->scroll1->notice().toStdString();
  EXPECT_EQ(form->scroll1->items(), QStringList{QStringLiteral("Alpha")});
  EXPECT_FALSE(form->retuner->waiting());
  // Once it has played steadily, a stop starts the waits over from the first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->retuner->tries() == 0; }, 10 * kSteadyMs));
  serverCloses();
  ASSERT_TRUE(triedWithin(3, 10 * kFirstWaitMs));
}

// A station that plays a moment and drops again is no station back for good: the waits
// grow on and the tries end in their time, as if it had never played in between.
TEST_F(Retune, AStationThatPlaysAMomentAndDropsGoesOnWithTheWaits) {
  alphaPlays();
  serverCloses();
  ASSERT_TRUE(triedWithin(1, 10 * kFirstWaitMs));
  player->raisePlay(MediaPlayer::Playing);
  EXPECT_TRUE(form->scroll1->notice().isEmpty()) << form->scroll1->notice().toStdString();
  serverCloses();
  EXPECT_EQ(form->scroll1->notice(), QStringLiteral("Reconnecting to Alpha..."));
  ASSERT_TRUE(triedWithin(2, 10 * 100));
  player->raisePlay(MediaPlayer::Playing);
  // The third wait (20 s) would end past the ten seconds the tries have: the station stays
  // stopped.
  serverCloses();
  EXPECT_FALSE(form->retuner->waiting());
  EXPECT_TRUE(form->retuner->stream().isEmpty());
  EXPECT_TRUE(form->scroll1->notice().isEmpty()) << form->scroll1->notice().toStdString();
  QTest::qWait(kQuietMs);
  EXPECT_EQ(tries(), 2);
}

// With loop mode on the player starts the ended stream again by itself; when that works,
// no try of ours follows.
TEST_F(Retune, ThePlayersOwnRestartIsNoStop) {
  alphaPlays();
  player->raisePlay(MediaPlayer::MediaEnded);
  player->raisePlay(MediaPlayer::Playing);
  QTest::qWait(kQuietMs);
  EXPECT_EQ(tries(), 0);
  EXPECT_TRUE(form->scroll1->notice().isEmpty()) << form->scroll1->notice().toStdString();
}

TEST_F(Retune, TheTriesEndAfterTheirTime) {
  alphaPlays();
  serverCloses();
  ASSERT_TRUE(triedWithin(1, 10 * kFirstWaitMs));
  startFails();
  ASSERT_TRUE(triedWithin(2, 10 * 100));
  // The next wait (20 s) would end past the ten seconds the tries have: the station stays
  // stopped.
  startFails();
  EXPECT_FALSE(form->retuner->waiting());
  EXPECT_TRUE(form->retuner->stream().isEmpty());
  EXPECT_TRUE(form->scroll1->notice().isEmpty()) << form->scroll1->notice().toStdString();
  EXPECT_EQ(form->windowTitle(), QStringLiteral("narlo"));
  QTest::qWait(kQuietMs);
  EXPECT_EQ(tries(), 2);
}

// Whatever the user does next, the station waiting to be tuned in again is not.
TEST_F(Retune, AStopAPlayOrATuneInEndsTheWaits) {
  struct Case {
    const char* what;
    std::function<void(TForm1&)> act;
  };
  const std::vector<Case> cases = {
      {"the stop button", [](TForm1& f) { f.boutonstopClick(); }},
      {"a search result played",
       [](TForm1& f) {
         add_selected(f.ListBox, f.result_urls, QStringLiteral("Song"), QStringLiteral("http://song.example/a.mp3"));
         f.ListBoxDblClick();
       }},
      {"a playlist entry played",
       [](TForm1& f) {
         add_selected(f.playlistbox, f.playlist_urls, QStringLiteral("Kept"),
                      QStringLiteral("http://song.example/b.mp3"));
         f.playlistboxDblClick();
       }},
      {"the playlist cleared", [](TForm1& f) { f.clearplaylistClick(); }},
      {"another station tuned in",
       [](TForm1& f) {
         f.radiobox->selectIndex(1);
         f.radioboxDblClick();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    alphaPlays();
    serverCloses();
    ASSERT_TRUE(form->retuner->waiting());
    c.act(*form);
    EXPECT_FALSE(form->retuner->waiting());
    EXPECT_TRUE(form->scroll1->notice().isEmpty()) << form->scroll1->notice().toStdString();
    QTest::qWait(kQuietMs);
    EXPECT_EQ(tries(), 0);
    form->radiobuttonClick();
  }
}

TEST_F(Retune, ASongThatEndsOrAStationThatNeverPlayedIsNotTriedAgain) {
  // A media with a length of its own.
  player->len = 187500;
  alphaPlays();
  serverCloses();
  EXPECT_FALSE(form->retuner->waiting());
  // A station whose first start fails.
  player->len = -1;
  tuneIn(1);
  startFails();
  EXPECT_FALSE(form->retuner->waiting());
  QTest::qWait(kQuietMs);
  EXPECT_EQ(tries(kAlpha), 0);
  EXPECT_EQ(tries(kBeta), 1);
  EXPECT_TRUE(form->scroll1->notice().isEmpty()) << form->scroll1->notice().toStdString();
}

// ---- the real player ----

class RetuneRealPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm1>(sites_at(QStringLiteral("127.0.0.1:9")), std::make_unique<MpvPlayer>(),
                                    std::make_shared<ScriptedDialogs>());
    form->show();
    form->radiobuttonClick();
  }
  void tuneIn(const QString& title, const QString& stream) {
    form->radio_state.stations_from = StationDirectory::Icecast;
    form->station_ids = {stream};
    form->station_titles = {title};
    form->radio_state.station_streams = {stream};
    form->radiobox->clear();
    form->radiobox->addLines(form->station_titles);
    form->radiobox->selectIndex(0);
    form->radioboxDblClick();
  }
  bool stateBecomes(int state, int ms) {
    return QTest::qWaitFor([&] { return form->player->playState() == state; }, ms);
  }

  std::unique_ptr<TForm1> form;
};

// The demo sites' station drops its listeners after 1 s and answers 503 for 6 s: once the
// player has played what it held, its own restart finds the station off the air, and a try
// after the waits plays it again.
TEST_F(RetuneRealPlayer, TheDemoStationThatDropsPlaysAgain) {
  DemoSites sites;
  const QString stream = sites.base() + QStringLiteral("/stream/105.mp3?drop_after=1&down_for=6");
  tuneIn(QStringLiteral("Drop Out Radio"), stream);
  ASSERT_TRUE(stateBecomes(MediaPlayer::Playing, 30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->player->playState() != MediaPlayer::Playing; }, 30000));
  bool told = false;
  // The waits until it plays again come to 3 s; ten times that for a busy machine.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        told = told || form->scroll1->notice() == QStringLiteral("Reconnecting to Drop Out Radio...");
        return form->player->playState() == MediaPlayer::Playing;
      },
      30000));
  EXPECT_TRUE(told);
  EXPECT_EQ(form->player->URL(), stream);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("narlo [Playing]"));
  EXPECT_EQ(form->scroll1->items(), QStringList{QStringLiteral("Drop Out Radio")});
  EXPECT_TRUE(form->scroll1->notice().isEmpty()) << form->scroll1->notice().toStdString();
  form->boutonstopClick();
  EXPECT_TRUE(stateBecomes(MediaPlayer::Stopped, 30000));
}

// A playlist played before, its view shown last: the station's drop is no cue for the
// playlist's next line; the station is tuned in again and the playlist waits where it was.
TEST_F(RetuneRealPlayer, ADropAfterAPlaylistSongTunesTheStationInAgain) {
  DemoSites sites;
  form->retuner->setWaits({100}, 60000);
  form->playlistbuttonClick();
  add_selected(form->playlistbox, form->playlist_urls, QStringLiteral("First"), sites.songUrl(1));
  add_selected(form->playlistbox, form->playlist_urls, QStringLiteral("Second"), sites.songUrl(2));
  form->playlistbox->selectIndex(0);
  form->playlistboxDblClick();
  ASSERT_TRUE(stateBecomes(MediaPlayer::Playing, 30000));
  form->radiobuttonClick();
  const QString stream = sites.base() + QStringLiteral("/stream/105.mp3?drop_after=1&down_for=1");
  tuneIn(QStringLiteral("Drop Out Radio"), stream);
  QSignalSpy back(form->retuner, &StationRetuner::back);
  ASSERT_TRUE(stateBecomes(MediaPlayer::Playing, 30000));
  // The playlist's auto-advance looks every second: two drops give it every chance.
  EXPECT_TRUE(QTest::qWaitFor([&] { return back.size() >= 2 || form->player->URL() != stream; }, 60000));
  EXPECT_EQ(form->player->URL(), stream);
  EXPECT_EQ(form->playlistbox->selectedIndex(), 0);
  EXPECT_EQ(form->scroll1->items(), QStringList{QStringLiteral("Drop Out Radio")});
  form->boutonstopClick();
}

// A song tuned in (a playlist may name a file) ends, with loop mode off: it is not started
// again.
TEST_F(RetuneRealPlayer, ASongAtItsEndIsNotStartedAgain) {
  LoopbackServer server;
  server.route("/song.wav", LoopbackServer::html(make_wav(1.5), "audio/x-wav"));
  form->retuner->setWaits({100}, 60000);
  form->boucleClick();
  ASSERT_FALSE(form->loop_on);
  tuneIn(QStringLiteral("A Song"), server.url(QStringLiteral("/song.wav")));
  ASSERT_TRUE(stateBecomes(MediaPlayer::Playing, 30000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->player->length() > 1000; }, 30000)) << form->player->length();
  ASSERT_TRUE(stateBecomes(MediaPlayer::Stopped, 30000));
  // Ten times the wait a try would come after.
  QTest::qWait(1000);
  EXPECT_EQ(server.requests().size(), 1);
  EXPECT_FALSE(form->retuner->waiting());
  EXPECT_TRUE(form->scroll1->notice().isEmpty()) << form->scroll1->notice().toStdString();
}

}  // namespace
