#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "platform/scrolltext.h"
#include "platform/volumeslider.h"
#include "playback/mpvplayer.h"
#include "playback/sleeptimer.h"
#include "support/fakes.h"
#include "support/listmenus.h"
#include "support/loopbackwindow.h"
#include "support/wav.h"

// The sleep timer: the Stop button's menu, what the notice place says, the fade and the stop,
// with a scripted player; and "Stop after this song" with the real engine.
namespace {

// A minute of 500 ms and a fade of 400 ms: a timer of two minutes runs a second.
constexpr int kMinuteMs = 500;
constexpr int kFadeMs = 400;

class SleepTimerWindow : public ShownLoopbackWindowTest {
 protected:
  void SetUp() override {
    ShownLoopbackWindowTest::SetUp();
    if (HasFatalFailure()) return;
    form->sleeper->setTimes(kMinuteMs, kFadeMs);
    QObject::connect(form->sleeper, &SleepTimer::noticeChanged, form.get(),
                     [this](const QString& notice) { notices.append(notice); });
    player->calls.clear();
  }
  // The Stop button's menu, opened by a right press on it.
  QMenu* stopMenu() {
    const QPoint at = form->boutonstop->mapTo(form.get(), form->boutonstop->rect().center());
    QTest::mousePress(form->windowHandle(), Qt::RightButton, {}, at);
    QMenu* menu = open_menu();
    QTest::mouseRelease(form->windowHandle(), Qt::RightButton, {}, at);
    return menu;
  }
  void playSong(qint64 length_ms) {
    playing(QStringLiteral("http://song.example/a.mp3"));
    player->len = length_ms;
  }

  QStringList notices;
};

TEST_F(SleepTimerWindow, TheStopButtonsMenuOffersTheTimers) {
  QMenu* menu = stopMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu_items(menu), QStringList({"Stop after this song", "Stop in 15 minutes", "Stop in 30 minutes",
                                           "Stop in 60 minutes"}));
  // Nothing plays: no song to wait for.
  EXPECT_TRUE(menu_item(menu, QStringLiteral("Stop after this song"))->state().disabled);
  ASSERT_TRUE(choose(menu, QStringLiteral("Stop in 30 minutes")));
  EXPECT_EQ(form->scroll1->notice(), QStringLiteral("Stops in 30 min"));
  EXPECT_TRUE(player->calls.isEmpty());

  // Set, it can be taken back; from the keyboard too.
  form->boutonstop->setFocus();
  press(Qt::Key_F10, Qt::ShiftModifier);
  menu = open_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu_items(menu).last(), QStringLiteral("No sleep timer"));
  ASSERT_TRUE(choose(menu, QStringLiteral("No sleep timer")));
  EXPECT_FALSE(form->sleeper->isSet());
  EXPECT_TRUE(form->scroll1->notice().isEmpty());
  EXPECT_TRUE(player->calls.isEmpty());
}

// Each minute the notice says what is left; over the last moments the volume fades; then
// what Stop does, and the volume back where it was.
TEST_F(SleepTimerWindow, AtItsTimeTheVolumeFadesAndItStops) {
  playSong(-1);
  player->vol = 80;
  const int slider = form->setvolume->position();
  form->setSleepTimer(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player->calls.contains(QStringLiteral("stop")); }, 10 * 2 * kMinuteMs));
  EXPECT_FALSE(form->sleeper->isSet());
  EXPECT_EQ(notices, QStringList({"Stops in 2 min", "Stops in 1 min", ""}));
  EXPECT_TRUE(form->scroll1->notice().isEmpty());

  const qsizetype stop = player->calls.indexOf(QStringLiteral("stop"));
  ASSERT_GE(stop, 0) << player->calls.join(u',').toStdString();
  // Lower and lower before the stop, never the slider.
  int last = 80;
  int fades = 0;
  for (qsizetype i = 0; i < stop; ++i) {
    const QString& call = player->calls.at(i);
    ASSERT_TRUE(call.startsWith(QStringLiteral("setVolume "))) << call.toStdString();
    const int volume = call.section(u' ', 1).toInt();
    EXPECT_LT(volume, last);
    last = volume;
    ++fades;
  }
  EXPECT_GE(fades, 1);
  EXPECT_EQ(player->calls.last(), QStringLiteral("setVolume 80"));
  EXPECT_EQ(form->setvolume->position(), slider);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("narlo"));
}

// The user's Stop, a new timer or closing the window end a timer; nothing fades any more.
TEST_F(SleepTimerWindow, AStopOrACloseEndsIt) {
  playSong(-1);
  form->setSleepTimer(60);
  EXPECT_EQ(form->scroll1->notice(), QStringLiteral("Stops in 60 min"));
  form->boutonstopClick();
  EXPECT_FALSE(form->sleeper->isSet());
  EXPECT_TRUE(form->scroll1->notice().isEmpty());

  form->setSleepTimer(15);
  form->setSleepTimer(30);
  EXPECT_EQ(form->scroll1->notice(), QStringLiteral("Stops in 30 min"));
  form->close();
  EXPECT_FALSE(form->sleeper->isSet());
}

// A station has no end of its own: after this song is in 30 minutes there.
TEST_F(SleepTimerWindow, AfterThisSongOnAStationIsInHalfAnHour) {
  playSong(-1);
  ASSERT_TRUE(choose(stopMenu(), QStringLiteral("Stop after this song")));
  EXPECT_EQ(form->scroll1->notice(), QStringLiteral("Stops in 30 min"));
  EXPECT_FALSE(form->sleeper->waitsForTheEnd());
  EXPECT_FALSE(player->calls.contains(QStringLiteral("setMode loop 0")));
}

// With the real engine: the song that plays ends, loop on or not, and neither it nor the
// playlist's next line starts again.
class SleepAfterTheSong : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!qEnvironmentVariableIsSet("NARLO_AUDIO_OUTPUT")) qputenv("NARLO_AUDIO_OUTPUT", "null");
  }
  void SetUp() override {
    for (const char* song : {"/a.wav", "/b.wav"})
      server.route(song, LoopbackServer::html(make_wav(1.5), "audio/x-wav"));
    form->sleeper->setTimes(kMinuteMs, kFadeMs);
    form->playlistbuttonClick();
    for (const char* song : {"/a.wav", "/b.wav"}) {
      form->playlistbox->addLine(QString::fromLatin1(song));
      form->playlist_urls.append(server.url(QString::fromLatin1(song)));
    }
  }
  int requestsFor(const QByteArray& target) const {
    int n = 0;
    for (const auto& request : server.requests()) n += request.target == target;
    return n;
  }

  LoopbackServer server;
  std::unique_ptr<TForm1> form =
      std::make_unique<TForm1>(Settings{}, std::make_unique<MpvPlayer>(), std::make_shared<ScriptedDialogs>());
};

TEST_F(SleepAfterTheSong, TheSongEndsAndNothingFollows) {
  for (const bool loop : {true, false}) {
    SCOPED_TRACE(loop ? "loop on" : "loop off");
    if (form->loop_on != loop) form->boucleClick();
    server.clearRequests();
    form->playlistbox->selectIndex(0);
    form->playlistboxDblClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->player->playState() == MediaPlayer::Playing; }, 30000));
    const int volume = form->player->volume();
    form->sleepAfterThisSong();
    ASSERT_TRUE(form->sleeper->waitsForTheEnd()) << "the song's length: " << form->player->length();
    EXPECT_EQ(form->scroll1->notice(), QStringLiteral("Stops after this song"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->sleeper->isSet(); }, 30000));
    // The playlist's timer, which starts the next line, has looked twice since.
    QSignalSpy looked(form->Timer1, &QTimer::timeout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return looked.size() >= 2; }, 30000));
    EXPECT_NE(form->player->playState(), MediaPlayer::Playing);
    EXPECT_EQ(requestsFor("/b.wav"), 0);
    EXPECT_EQ(requestsFor("/a.wav"), 1);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("narlo"));
    EXPECT_EQ(form->player->volume(), volume);
    EXPECT_EQ(form->player->mode(QStringLiteral("loop")), loop);
  }
}

}  // namespace
