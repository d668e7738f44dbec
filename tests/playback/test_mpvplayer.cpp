#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>
#include <QTcpServer>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "localtraps.h"
#include "loopback/loopbackserver.h"
#include "playback/mpvplayer.h"
#include "statelog.h"
#include "support/icystation.h"
#include "support/printers.h"
#include "support/refusedport.h"
#include "support/waits.h"
#include "support/wav.h"

// The real libmpv player against generated audio served on 127.0.0.1, playing into the null
// audio output. Waits are generous: the machine may be slow and busy.
namespace {

class MpvPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player = std::make_unique<MpvPlayer>();
    log = std::make_unique<StateLog>(*player);
  }

  void serveWav(const QByteArray& target, double seconds) {
    LoopbackServer::Reply reply;
    reply.body = make_wav(seconds);
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("audio/x-wav")));
    server.route(target, reply);
  }

  QByteArrayList targets() const {
    QByteArrayList out;
    for (const auto& request : server.requests()) out.append(request.target);
    return out;
  }

  LoopbackServer server;
  std::unique_ptr<MpvPlayer> player;
  std::unique_ptr<StateLog> log;
};

const QStringList kOpening = {"open 21", "open 10", "open 13", "play 3"};

TEST_F(MpvPlayerTest, StartsWithVolume50LoopOffAndNothingSet) {
  EXPECT_EQ(player->volume(), 50);
  EXPECT_FALSE(player->mode("loop"));
  EXPECT_EQ(player->playState(), 0);
  EXPECT_TRUE(player->URL().isEmpty());
  EXPECT_TRUE(player->currentMediaName().isEmpty());
}

TEST_F(MpvPlayerTest, SetUrlPlaysByItselfAndStopStops) {
  serveWav("/music/song.wav", 30);
  const QString url = server.url("/music/song.wav");
  player->setURL(url);
  // Readable at once: the address, the name, and the first two open states.
  EXPECT_EQ(player->URL(), url);
  EXPECT_EQ(player->currentMediaName(), "song");
  EXPECT_EQ(log->events, QStringList({"open 21", "open 10"}));

  ASSERT_TRUE(log->waitFor("play 3")) << log->events.join(", ").toStdString();
  EXPECT_EQ(log->events, kOpening);
  EXPECT_EQ(player->playState(), MediaPlayer::Playing);
  // A file without tags keeps the name from its address, not mpv's "song.wav".
  EXPECT_EQ(player->currentMediaName(), "song");

  player->stop();
  EXPECT_EQ(player->playState(), MediaPlayer::Stopped);
  EXPECT_EQ(log->events, kOpening + QStringList{"play 1"});
  // The stop of the engine itself raises nothing more.
  QTest::qWait(300);
  EXPECT_EQ(log->events, kOpening + QStringList{"play 1"});
  EXPECT_EQ(player->URL(), url);

  // Play after stop opens the same address again.
  server.clearRequests();
  player->play();
  ASSERT_TRUE(log->waitFor("play 3", 2)) << log->events.join(", ").toStdString();
  EXPECT_EQ(log->events, kOpening + QStringList{"play 1"} + kOpening);
  EXPECT_TRUE(targets().contains("/music/song.wav"));
  player->stop();
}

TEST_F(MpvPlayerTest, EndOfMediaReportsEndedThenStoppedWithLoopOff) {
  serveWav("/short.wav", 0.3);
  player->setURL(server.url("/short.wav"));
  ASSERT_TRUE(log->waitFor("play 1")) << log->events.join(", ").toStdString();
  EXPECT_EQ(log->events, kOpening + QStringList({"play 8", "play 1"}));
  EXPECT_EQ(player->playState(), MediaPlayer::Stopped);
  // It does not start again by itself.
  QTest::qWait(800);
  EXPECT_EQ(log->events.count("play 3"), 1);

  player->play();
  ASSERT_TRUE(log->waitFor("play 1", 2)) << log->events.join(", ").toStdString();
  EXPECT_EQ(log->events.count("play 8"), 2);
}

TEST_F(MpvPlayerTest, LoopModeRepeatsAndReportsEachEnd) {
  serveWav("/short.wav", 0.3);
  player->setMode("loop", true);
  EXPECT_TRUE(player->mode("loop"));
  player->setURL(server.url("/short.wav"));
  ASSERT_TRUE(log->waitFor("play 8", 3)) << log->events.join(", ").toStdString();
  player->stop();

  // Opened once, then playing and ended in turn, never stopped in between.
  ASSERT_GE(log->events.size(), 4);
  EXPECT_EQ(log->events.mid(0, 3), QStringList({"open 21", "open 10", "open 13"}));
  const QStringList rounds = log->events.mid(3);
  for (qsizetype i = 0; i + 1 < rounds.size(); ++i)
    EXPECT_EQ(rounds[i], i % 2 == 0 ? "play 3" : "play 8") << log->events.join(", ").toStdString();
  EXPECT_EQ(rounds.last(), "play 1");
  EXPECT_GE(targets().count("/short.wav"), 3);

  player->setMode("loop", false);
  EXPECT_FALSE(player->mode("loop"));
  EXPECT_THROW(player->setMode("shuffle", true), std::runtime_error);
}

TEST_F(MpvPlayerTest, NewAddressWhilePlayingReplacesTheOldMediaWithoutAnEnd) {
  serveWav("/first.wav", 30);
  serveWav("/second.wav", 30);
  player->setURL(server.url("/first.wav"));
  ASSERT_TRUE(log->waitFor("play 3"));
  player->setURL(server.url("/second.wav"));
  EXPECT_EQ(player->currentMediaName(), "second");
  ASSERT_TRUE(log->waitFor("play 3", 2)) << log->events.join(", ").toStdString();
  QTest::qWait(300);
  EXPECT_EQ(log->events, kOpening + QStringList{"play 1"} + kOpening);
  player->stop();
}

TEST_F(MpvPlayerTest, VolumeIsKeptAndOutOfRangeRefused) {
  for (int volume : {0, 100, 37}) {
    player->setVolume(volume);
    EXPECT_EQ(player->volume(), volume);
  }
  EXPECT_THROW(player->setVolume(-1), std::runtime_error);
  EXPECT_THROW(player->setVolume(101), std::runtime_error);
  EXPECT_EQ(player->volume(), 37);
}

// The engine starts late (after the window is up, or on the first media): until then the
// player answers every command as a started one would, and what it was told is the
// engine's from its start.
TEST_F(MpvPlayerTest, BeforeTheEngineStartsCommandsAnswerTheSameAndTheVolumeCarriesOver) {
  player->setVolume(23);
  player->setMode("loop", true);
  player->stop();
  EXPECT_EQ(log->events, QStringList{"play 1"});
  player->play();  // nothing set: nothing to play
  player->setURL("");
  player->setURL("file:///etc/passwd");
  EXPECT_EQ(log->events, QStringList({"play 1", "open 6", "open 6"}));
  EXPECT_FALSE(player->engineStarted());

  player->startEngine();
  EXPECT_TRUE(player->engineStarted());
  EXPECT_EQ(player->engineOption("volume").toDouble(), 23.0);
  EXPECT_EQ(player->engineOption("playlist-count"), "0");
  player->startEngine();  // once running, nothing more
  EXPECT_EQ(player->engineOption("volume").toDouble(), 23.0);
  EXPECT_EQ(player->volume(), 23);
}

// The first media starts the engine itself, with the volume set before.
TEST_F(MpvPlayerTest, TheFirstMediaStartsTheEngine) {
  serveWav("/song.wav", 30);
  player->setVolume(64);
  player->setURL(server.url("/song.wav"));
  EXPECT_TRUE(player->engineStarted());
  ASSERT_TRUE(log->waitFor("play 3")) << log->events.join(", ").toStdString();
  EXPECT_EQ(log->events, kOpening);
  EXPECT_EQ(player->engineOption("volume").toDouble(), 64.0);
  player->stop();
}

TEST_F(MpvPlayerTest, EmptyAddressStopsWithNoMediaAndAnEmptyName) {
  serveWav("/song.wav", 30);
  player->setURL(server.url("/song.wav"));
  ASSERT_TRUE(log->waitFor("play 3"));
  player->setURL("");
  EXPECT_EQ(player->playState(), MediaPlayer::Stopped);
  EXPECT_TRUE(player->currentMediaName().isEmpty());
  EXPECT_TRUE(player->URL().isEmpty());
  // play() with nothing set does nothing.
  player->play();
  QTest::qWait(300);
  EXPECT_EQ(log->events, kOpening + QStringList({"play 1", "open 6"}));
}

// Addresses that cannot be played end in "no media" and stopped, never in a crash.
TEST_F(MpvPlayerTest, UnplayableAddressesGiveNoMedia) {
  const RefusedPort closed;
  ASSERT_NE(closed.port(), 0);
  const QString refused = closed.url(QStringLiteral("/song.wav"));
  server.route("/page.mp3", LoopbackServer::html("<html><body>no song here</body></html>"));

  const struct {
    const char* what;
    QString url;
  } cases[] = {
      {"404", server.url("/missing.mp3")},
      {"refused connection", refused},
      {"not audio", server.url("/page.mp3")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();  // a fresh player each time, so each reports its stop
    player->setURL(c.url);
    ASSERT_TRUE(log->waitFor("play 1")) << log->events.join(", ").toStdString();
    EXPECT_EQ(log->events, QStringList({"open 21", "open 10", "open 6", "play 1"}));
    EXPECT_EQ(player->playState(), MediaPlayer::Stopped);
    EXPECT_EQ(player->URL(), c.url);
  }
  // With loop on a failure is not retried for ever (the player was stopped already).
  player->setMode("loop", true);
  log->events.clear();
  player->setURL(server.url("/missing.mp3"));
  ASSERT_TRUE(log->waitFor("open 6"));
  QTest::qWait(300);
  const auto tries = targets().count("/missing.mp3");
  QTest::qWait(700);
  EXPECT_EQ(targets().count("/missing.mp3"), tries);
  EXPECT_EQ(log->events, QStringList({"open 21", "open 10", "open 6"}));
}

// The radio hands over a stream address with its line end; a search site may give spaces.
TEST_F(MpvPlayerTest, AddressIsTrimmedAndEncodedForPlayingButKeptAsSet) {
  serveWav("/song.wav", 30);
  serveWav("/my%20song.wav", 30);
  const struct {
    QString url;
    QByteArray target;
    QString name;
  } cases[] = {
      {" \t" + server.url("/song.wav") + "\r\n", "/song.wav", "song"},
      {server.url("/song.wav") + "\n", "/song.wav", "song"},
      {server.url("/my song.wav"), "/my%20song.wav", "my song"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.toStdString());
    log->events.clear();
    server.clearRequests();
    player->setURL(c.url);
    EXPECT_EQ(player->URL(), c.url);
    EXPECT_EQ(player->currentMediaName(), c.name);
    ASSERT_TRUE(log->waitFor("play 3")) << log->events.join(", ").toStdString();
    EXPECT_TRUE(targets().contains(c.target)) << targets().join(' ').toStdString();
    player->stop();
  }
}

// A pause holds the position, a resume plays on from it; a stop, a play or a new address
// ends the pause.
TEST_F(MpvPlayerTest, PauseHoldsThePositionAndResumePlaysOnFromIt) {
  serveWav("/song.wav", 30);
  serveWav("/other.wav", 30);
  player->setURL(server.url("/song.wav"));
  ASSERT_TRUE(log->waitFor("play 3")) << log->events.join(", ").toStdString();
  EXPECT_NEAR(player->length(), 30000, 20);
  ASSERT_TRUE(QTest::qWaitFor([&] { return player->position() >= 500; }, kEventuallyMs));

  player->pause();
  EXPECT_EQ(log->events, kOpening + QStringList{"play 2"});
  EXPECT_EQ(player->playState(), MediaPlayer::Paused);
  const qint64 at = player->position();
  QTest::qWait(1000);
  EXPECT_NEAR(player->position(), at, 20);
  player->pause();  // paused already: nothing more
  EXPECT_EQ(log->events, kOpening + QStringList{"play 2"});

  player->resume();
  EXPECT_EQ(log->events, kOpening + QStringList({"play 2", "play 3"}));
  EXPECT_GE(player->position(), at - 20);
  EXPECT_TRUE(QTest::qWaitFor([&] { return player->position() >= at + 500; }, kEventuallyMs)) << player->position();
  player->resume();  // playing: nothing more
  EXPECT_EQ(log->events.size(), kOpening.size() + 2);

  // A stop ends the pause: played again, the media starts from the start and plays.
  player->pause();
  player->stop();
  EXPECT_EQ(player->playState(), MediaPlayer::Stopped);
  log->events.clear();
  player->play();
  ASSERT_TRUE(log->waitFor("play 3")) << log->events.join(", ").toStdString();
  EXPECT_LT(player->position(), 1500);
  const qint64 restarted = player->position();
  EXPECT_TRUE(QTest::qWaitFor([&] { return player->position() >= restarted + 300; }, kEventuallyMs));

  // A new address ends it too.
  player->pause();
  log->events.clear();
  player->setURL(server.url("/other.wav"));
  ASSERT_TRUE(log->waitFor("play 3")) << log->events.join(", ").toStdString();
  EXPECT_EQ(log->events, QStringList{"play 1"} + kOpening);
  const qint64 started = player->position();
  EXPECT_TRUE(QTest::qWaitFor([&] { return player->position() >= started + 300; }, kEventuallyMs));
  player->stop();
}

// A seek moves a playing or a paused media, held to its length, and says so once done; a
// paused media stays paused.
TEST_F(MpvPlayerTest, SeekMovesPlayingAndPausedMediaAndIsReported) {
  serveWav("/song.wav", 30);
  QSignalSpy seeks(player.get(), &MediaPlayer::seeked);
  player->seek(1000);  // nothing open: nothing to seek
  player->setURL(server.url("/song.wav"));
  ASSERT_TRUE(log->waitFor("play 3")) << log->events.join(", ").toStdString();
  EXPECT_EQ(seeks.count(), 0);
  // The test's server sends no byte ranges: the engine seeks within what it has read, here
  // the whole song once it rests.
  ASSERT_TRUE(QTest::qWaitFor([&] { return player->engineOption("demuxer-cache-idle") == "yes"; }, kEventuallyMs));

  player->seek(20000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return seeks.count() == 1; }, kEventuallyMs));
  EXPECT_GE(player->position(), 20000);
  EXPECT_LT(player->position(), 21000);
  EXPECT_EQ(log->events, kOpening);

  player->pause();
  player->seek(5000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return seeks.count() == 2; }, kEventuallyMs));
  EXPECT_EQ(player->playState(), MediaPlayer::Paused);
  // Where it stands, less what the output holds of it already (up to a fifth of a second).
  const qint64 paused_at = player->position();
  EXPECT_NEAR(paused_at, 5000, 250);
  QTest::qWait(500);
  EXPECT_EQ(player->position(), paused_at);
  EXPECT_EQ(log->events, kOpening + QStringList{"play 2"});

  player->resume();
  EXPECT_TRUE(QTest::qWaitFor([&] { return player->position() >= 5300; }, kEventuallyMs)) << player->position();
  EXPECT_LT(player->position(), 15000);
  player->seek(-4000);
  ASSERT_TRUE(QTest::qWaitFor([&] { return seeks.count() == 3; }, kEventuallyMs));
  EXPECT_LT(player->position(), 1000);
  player->stop();
}

// A live stream has no length, and cannot be seeked.
TEST_F(MpvPlayerTest, AStreamHasNoLength) {
  LoopbackServer::Reply live;
  live.status_line = "ICY 200 OK";
  live.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("audio/x-wav")));
  live.producer = endless_wav_producer();
  server.route("/live", live);
  QSignalSpy seeks(player.get(), &MediaPlayer::seeked);
  player->setURL(server.url("/live"));
  ASSERT_TRUE(log->waitFor("play 3")) << log->events.join(", ").toStdString();
  EXPECT_EQ(player->length(), -1);
  player->seek(0);
  QTest::qWait(300);
  EXPECT_EQ(seeks.count(), 0);
  player->stop();
}

TEST(MediaTags, AreReadFromTheEngineMetadata) {
  using Pairs = QList<QPair<QByteArray, QByteArray>>;
  const struct {
    const char* what;
    Pairs metadata;
    MediaTags tags;
  } cases[] = {
      {"none", {}, {}},
      {"a song's tags, any letter case",
       {{"TITLE", "So What"}, {"Artist", "Miles Davis"}, {"album", "Kind of Blue"}, {"genre", "Jazz"}},
       {"So What", "Miles Davis", "Kind of Blue"}},
      {"a stream's song",
       {{"icy-title", "Miles Davis - So What"}, {"icy-name", "Jazz FM"}},
       {{}, {}, {}, "Miles Davis - So What"}},
      {"album artist when there is no artist", {{"album_artist", "Band"}, {"title", "T"}}, {"T", "Band"}},
      {"artist before album artist", {{"album_artist", "Band"}, {"artist", "Singer"}}, {{}, "Singer"}},
      {"the first of a repeated key", {{"title", "One"}, {"title", "Two"}}, {"One"}},
      {"an empty first value gives way", {{"title", ""}, {"title", "Two"}}, {"Two"}},
      {"on one line", {{"title", "  Line\r\nbreak\tand\x01 control  "}}, {"Line break and control"}},
      {"bytes that are no UTF-8", {{"title", "caf\xe9"}}, {"caf\uFFFD"}},
      {"UTF-8", {{"title", "caf\xc3\xa9"}}, {"caf\u00e9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MediaTags tags = media_tags(c.metadata);
    EXPECT_EQ(tags.title, c.tags.title);
    EXPECT_EQ(tags.artist, c.tags.artist);
    EXPECT_EQ(tags.album, c.tags.album);
    EXPECT_EQ(tags.stream_title, c.tags.stream_title);
  }
}

TEST(MpvPlayerName, IsTheLastPathSegmentDecodedWithoutExtension) {
  const struct {
    const char16_t* address;  // taken as they stand: a byte-order mark stays in the text
    const char16_t* name;
  } cases[] = {
      {u"http://host/dir/My%20Song.mp3", u"My Song"},
      {u"http://host/a.b.mp3?id=3&x=.ogg", u"a.b"},
      {u"http://host/caf%C3%A9.mp3", u"caf\u00e9"},
      {u"http://host/stream", u"stream"},
      {u"http://host/dir/", u"dir"},
      {u"http://host:8000/", u"host"},
      {u"http://host/a%2Fb.mp3", u"a/b"},
      {u"/home/me/Music/tune.wav", u"tune"},
      {u"  http://host/x.mp3\r\n", u"x"},
      {u"", u""},
      // A byte-order mark in the segment is kept: alone it is still a name.
      {u"http://host/%EF%BB%BF", u"\ufeff"},
      {u"http://host/%EF%BB%BFsong.mp3", u"\ufeffsong"},
      {u"\ufeff", u"\ufeff"},
      // Half a character at the end is a replacement character, not nothing.
      {u"http://host/caf%C3", u"caf\ufffd"},
      {u" %(q ", u"\ufffd"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MpvPlayer::nameFromAddress(QStringView(c.address).toString()), QStringView(c.name).toString())
        << QStringView(c.address).toString().toStdString();
}

// A radio stream never ends: it must play while only a little of it is read ahead.
TEST_F(MpvPlayerTest, EndlessStreamPlaysWithoutBeingReadWhole) {
  auto produced = std::make_shared<qint64>(0);
  const auto counted = [produced](std::function<QByteArray()> producer) {
    return [produced, producer]() mutable {
      QByteArray chunk = producer();
      *produced += chunk.size();
      return chunk;
    };
  };
  LoopbackServer::Reply plain;
  plain.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("audio/x-wav")));
  plain.producer = counted(endless_wav_producer(8000, 440, 8000));
  server.route("/live", plain);
  LoopbackServer::Reply icy = plain;
  icy.status_line = "ICY 200 OK";
  icy.headers.append(qMakePair(QByteArray("icy-name"), QByteArray("Narlo Test Radio")));
  server.route("/icy", icy);

  for (const char* target : {"/live", "/icy"}) {
    SCOPED_TRACE(target);
    log->events.clear();
    *produced = 0;
    player->setURL(server.url(target) + "\r\n");
    ASSERT_TRUE(log->waitFor("play 3")) << log->events.join(", ").toStdString();
    // Still playing a while later; the engine reads ahead a few megabytes at most, where
    // reading the whole body would have taken hundreds by now.
    QTest::qWait(2000);
    EXPECT_EQ(player->playState(), MediaPlayer::Playing);
    EXPECT_EQ(log->events, kOpening);
    EXPECT_LT(*produced, 32 * 1024 * 1024);
    player->stop();
    EXPECT_EQ(log->events, kOpening + QStringList{"play 1"});
  }
}

// An ICY stream sends its song titles between the audio; the name follows them. The player
// is then destroyed while the stream still plays.
TEST_F(MpvPlayerTest, StreamTitleBecomesTheNameAndDestroyingWhilePlayingIsClean) {
  server.route("/radio", icy_station(
                             endless_wav_producer(), [](int) { return QByteArray("Narlo Band - Test Tone"); }, 4096));

  player->setURL(server.url("/radio"));
  EXPECT_EQ(player->currentMediaName(), "radio");
  ASSERT_TRUE(log->waitFor("play 3")) << log->events.join(", ").toStdString();
  ASSERT_EQ(server.requests().value(0).headers.value("icy-metadata"), "1");
  EXPECT_TRUE(QTest::qWaitFor([&] { return player->currentMediaName() == "Narlo Band - Test Tone"; }, kEventuallyMs))
      << player->currentMediaName().toStdString();

  player.reset();
  // Nothing arrives from the destroyed player.
  QTest::qWait(200);
  EXPECT_EQ(log->events, kOpening);
}

}  // namespace

namespace {

// A station's playlist address is followed to its first stream without an end in between.
TEST_F(MpvPlayerTest, PlaylistAddressIsFollowedWithoutAnEnd) {
  serveWav("/song.wav", 30);
  server.route("/tune.pls", LoopbackServer::html("[playlist]\nNumberOfEntries=1\nFile1=" +
                                                     server.url("/song.wav").toUtf8() + "\nTitle1=Song\nLength1=-1\n",
                                                 "audio/x-scpls"));
  player->setURL(server.url("/tune.pls"));
  ASSERT_TRUE(log->waitFor("play 3")) << log->events.join(", ").toStdString();
  QTest::qWait(300);
  EXPECT_EQ(log->events, kOpening);
  EXPECT_TRUE(targets().contains("/song.wav"));
  player->stop();
}

// Closing the program while a station is still connecting must not wait for it.
TEST_F(MpvPlayerTest, DestroyingWhileConnectingIsClean) {
  LoopbackServer::Reply slow;
  slow.delay_ms = 120000;
  server.route("/slow", slow);
  player->setURL(server.url("/slow"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests().isEmpty(); }, kEventuallyMs));
  player.reset();
  EXPECT_EQ(log->events, QStringList({"open 21", "open 10"}));
}

// A handler that answers the end by stopping has the last word over loop mode.
TEST_F(MpvPlayerTest, StopOnTheEndWinsOverLoop) {
  serveWav("/short.wav", 0.3);
  player->setMode("loop", true);
  QObject::connect(player.get(), &MediaPlayer::playStateChange, player.get(), [this](int state) {
    if (state == MediaPlayer::MediaEnded) player->stop();
  });
  player->setURL(server.url("/short.wav"));
  ASSERT_TRUE(log->waitFor("play 1")) << log->events.join(", ").toStdString();
  QTest::qWait(800);
  EXPECT_EQ(log->events, kOpening + QStringList({"play 8", "play 1"}));
  EXPECT_EQ(targets().count("/short.wav"), 1) << targets().join(' ').toStdString();
}

}  // namespace

namespace {

// Only web addresses reach the engine. Everything else (filter graphs that write files,
// local files, descriptors, devices, other protocols, addresses with a control character
// inside or a disguised scheme) reports no media at once and touches nothing.
TEST_F(MpvPlayerTest, AddressesThatAreNotWebAddressesNeverReachTheEngine) {
  serveWav("/song.wav", 30);
  const LocalTraps traps;
  const QString pipe = traps.pipe();
  const QString fd = QString::number(traps.descriptor());
  const QString song = server.url("/song.wav");
  const QString port = QString::number(server.port());
  const struct {
    const char* what;
    QString url;
  } cases[] = {
      {"filter graph writing a file", traps.graph("graph")},
      {"filter graph, upper-case scheme", traps.graph("upper").replace(0, 2, "AV")},
      {"filter graph with white space around", " \t" + traps.graph("spaced") + "\r\n"},
      {"file address", "file://" + pipe},
      {"file address without slashes", "file:" + pipe},
      {"bare path", pipe},
      {"relative path", "pipe.ts"},
      {"device", "/dev/zero"},
      {"standard input", "-"},
      {"option", "--script=" + pipe},
      {"descriptor", "fd://" + fd},
      {"descriptor closed after use", "fdclose://" + fd},
      {"edit list", "edl://" + pipe},
      {"edit list of a web address", "edl://" + song},
      {"ffmpeg protocol", "lavf://file:" + pipe},
      {"ffmpeg protocol, other name", "ffmpeg://" + song},
      {"appending", "appending://" + pipe},
      {"slice", "slice://0-100@file://" + pipe},
      {"memory", "memory://RIFF"},
      {"archive", "archive://" + pipe},
      {"image list", "mf://" + pipe},
      {"null", "null://"},
      {"audio CD", "cdda://"},
      {"television", "dvb://"},
      {"DVD", "dvd://"},
      {"samba share", "smb://127.0.0.1/share/song.mp3"},
      {"rtmp stream", "rtmp://127.0.0.1:" + port + "/live"},
      {"udp stream", "udp://127.0.0.1:" + port},
      {"data address", "data:audio/x-wav;base64,UklGRg=="},
      {"http without a host", "http:///song.wav"},
      {"http with one slash", "http:/x"},
      {"http of a local path", "http:" + pipe},
      {"https and nothing more", "https://"},
      {"no scheme, a host", "//127.0.0.1:" + port + "/song.wav"},
      {"percent-encoded scheme", "%68ttp://127.0.0.1:" + port + "/song.wav"},
      {"percent-encoded separator", "http%3A//127.0.0.1:" + port + "/song.wav"},
      {"NUL inside", song + QChar(0) + traps.graph("after-nul")},
      {"line break inside", song + "\n" + traps.graph("after-break")},
      {"tab inside", "http://127.0.0.1:" + port + "/so\tng.wav"},
      {"DEL inside", song + QChar(0x7f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log->events.clear();
    player->setURL(c.url);
    // Said at once, every time, and the address stays as it was set.
    EXPECT_EQ(log->events, QStringList{"open 6"});
    EXPECT_EQ(player->URL(), c.url);
    EXPECT_EQ(player->playState(), 0);
    EXPECT_EQ(player->engineOption("playlist-count"), "0");
    // Play does not try it either.
    player->play();
    EXPECT_EQ(log->events, QStringList{"open 6"});
    EXPECT_EQ(player->engineOption("playlist-count"), "0");
  }
  // Time for an engine that had been handed any of them to act.
  QTest::qWait(1000);
  EXPECT_EQ(log->events, QStringList{"open 6"});
  EXPECT_EQ(traps.written(), QStringList());
  EXPECT_FALSE(traps.pipeOpened());
  EXPECT_TRUE(traps.descriptorUntouched());
  EXPECT_EQ(targets(), QByteArrayList());
}

// The scheme is any letter case; what the engine asks for is the same song. A secure
// address goes to the engine as well (here it fails later, in the handshake).
TEST_F(MpvPlayerTest, WebAddressesInAnyLetterCaseReachTheEngine) {
  serveWav("/song.wav", 30);
  for (const QString& scheme : {QStringLiteral("HTTP"), QStringLiteral("Http")}) {
    SCOPED_TRACE(scheme.toStdString());
    log->events.clear();
    server.clearRequests();
    const QString url = scheme + server.url("/song.wav").mid(4);
    player->setURL(url);
    EXPECT_EQ(player->URL(), url);
    ASSERT_TRUE(log->waitFor("play 3")) << log->events.join(", ").toStdString();
    EXPECT_EQ(targets(), QByteArrayList{"/song.wav"});
    player->stop();
  }
  for (const QString& scheme : {QStringLiteral("https"), QStringLiteral("HTTPS")}) {
    SCOPED_TRACE(scheme.toStdString());
    log->events.clear();
    player->setURL(scheme + server.url("/song.wav").mid(4));
    EXPECT_EQ(log->events, QStringList({"open 21", "open 10"}));
    EXPECT_EQ(player->engineOption("playlist-count"), "1");
    player->stop();
  }
}

// A refused address replaces what played: the song stops, and play() does not bring it
// back; a web address afterwards plays again.
TEST_F(MpvPlayerTest, RefusedAddressStopsWhatPlayedAndPlayDoesNothing) {
  serveWav("/song.wav", 30);
  const LocalTraps traps;
  player->setURL(server.url("/song.wav"));
  ASSERT_TRUE(log->waitFor("play 3")) << log->events.join(", ").toStdString();

  player->setURL(traps.graph("graph"));
  EXPECT_EQ(log->events, kOpening + QStringList({"play 1", "open 6"}));
  EXPECT_EQ(player->playState(), MediaPlayer::Stopped);
  server.clearRequests();
  player->play();
  QTest::qWait(500);
  EXPECT_EQ(log->events, kOpening + QStringList({"play 1", "open 6"}));
  EXPECT_EQ(player->engineOption("idle-active"), "yes");
  EXPECT_EQ(targets(), QByteArrayList());
  EXPECT_EQ(traps.written(), QStringList());

  player->setURL(server.url("/song.wav"));
  ASSERT_TRUE(log->waitFor("play 3", 2)) << log->events.join(", ").toStdString();
  player->stop();
}

// A web address can lead elsewhere: a redirect, a playlist, an HLS list. The engine
// follows none of them to anything local.
TEST_F(MpvPlayerTest, WebAddressesLeadingToLocalThingsOpenNothing) {
  const LocalTraps traps;
  const QByteArray pipe = traps.pipe().toUtf8();
  const QByteArray graph = traps.graph("graph").toUtf8();
  LoopbackServer::Reply hls = LoopbackServer::html(
      "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n"
      "#EXTINF:10,\nfile://" +
          pipe + "\n#EXT-X-ENDLIST\n",
      "application/vnd.apple.mpegurl");
  const struct {
    const char* what;
    QByteArray target;
    LoopbackServer::Reply reply;
  } cases[] = {
      {"redirect to a filter graph", "/to-graph", LoopbackServer::redirect(graph)},
      {"redirect to a file", "/to-file", LoopbackServer::redirect("file://" + pipe)},
      {"redirect to a descriptor", "/to-fd",
       LoopbackServer::redirect("fd://" + QByteArray::number(traps.descriptor()))},
      {"m3u playlist", "/list.m3u",
       LoopbackServer::html("#EXTM3U\n#EXTINF:-1,x\n" + graph + "\nfile://" + pipe + "\n" + pipe + "\n",
                            "audio/x-mpegurl")},
      {"PLS playlist", "/list.pls",
       LoopbackServer::html("[playlist]\nNumberOfEntries=4\nFile1=" + graph + "\nFile2=file://" + pipe +
                                "\nFile3=" + pipe + "\nFile4=edl://" + pipe + "\n",
                            "audio/x-scpls")},
      {"HLS list of a local segment", "/list.m3u8", hls},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.route(c.target, c.reply);
    log->events.clear();
    player->setURL(server.url(QString::fromUtf8(c.target)));
    // Not available, and never playing on the way.
    EXPECT_TRUE(log->waitFor("open 6")) << log->events.join(", ").toStdString();
    EXPECT_FALSE(log->events.contains("play 3")) << log->events.join(", ").toStdString();
  }
  QTest::qWait(1000);
  EXPECT_EQ(traps.written(), QStringList());
  EXPECT_FALSE(traps.pipeOpened());
  EXPECT_TRUE(traps.descriptorUntouched());
}

// Nothing an address or a file can bring loads code or reads files beside the media.
TEST_F(MpvPlayerTest, EngineOptionsThatLoadCodeOrFilesAreOff) {
  const auto expect_option = [&](const char* name, const char* value) {
    const QString held = player->engineOption(name);
    EXPECT_FALSE(held.isNull()) << name << " is unknown to the engine";
    EXPECT_EQ(held, value) << name;
  };
  for (const char* name : {"ytdl",
                           "load-scripts",
                           "config",
                           "load-stats-overlay",
                           "load-osd-console",
                           "load-auto-profiles",
                           "input-default-bindings",
                           "input-builtin-bindings",
                           "input-terminal",
                           "input-media-keys",
                           "osc",
                           "terminal",
                           "load-unsafe-playlists",
                           "ordered-chapters",
                           "sub-auto",
                           "audio-file-auto",
                           "cover-art-auto",
                           "autoload-files",
                           "use-filedir-conf",
                           "resume-playback",
                           "save-position-on-quit"})
    expect_option(name, "no");
  for (const char* name : {"input-conf", "input-ipc-server", "scripts"}) expect_option(name, "");
  expect_option("tls-verify", "yes");
  // The layers below the engine open web protocols only.
  for (const char* name : {"demuxer-lavf-o", "stream-lavf-o"}) {
    const QString value = player->engineOption(name);
    EXPECT_TRUE(value.startsWith("protocol_whitelist=")) << name << ": " << value.toStdString();
    const QStringList protocols = value.section('=', 1).remove('[').remove(']').remove('"').split(',');
    EXPECT_TRUE(protocols.contains("http") && protocols.contains("https")) << value.toStdString();
    for (const char* local : {"file", "fd", "pipe", "data", "subfile", "concat", "cache", "unix", "httpproxy"})
      EXPECT_FALSE(protocols.contains(local)) << name << ": " << value.toStdString();
  }
  EXPECT_TRUE(player->engineOption("no-such-option").isNull());
}

}  // namespace

namespace {

// A playlist whose first entry fails is reported as not available, and the engine does not
// go on to its next entry behind that report (a refused local entry followed by a web one).
TEST_F(MpvPlayerTest, PlaylistWhoseFirstEntryFailsDoesNotPlayOn) {
  serveWav("/song.wav", 30);
  const LocalTraps traps;
  const QByteArray song = server.url("/song.wav").toUtf8();
  const struct {
    const char* what;
    QByteArray first;
  } cases[] = {
      {"missing song", server.url("/missing.mp3").toUtf8()},
      {"local file", "file://" + traps.pipe().toUtf8()},
      {"filter graph", traps.graph("graph").toUtf8()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.route("/tune.pls",
                 LoopbackServer::html("[playlist]\nNumberOfEntries=2\nFile1=" + c.first + "\nFile2=" + song + "\n",
                                      "audio/x-scpls"));
    log->events.clear();
    player->setURL(server.url("/tune.pls"));
    ASSERT_TRUE(log->waitFor("open 6")) << log->events.join(", ").toStdString();
    QTest::qWait(1000);
    EXPECT_FALSE(log->events.contains("open 13") || log->events.contains("play 3"))
        << log->events.join(", ").toStdString();
    EXPECT_EQ(player->engineOption("idle-active"), "yes");
    EXPECT_EQ(player->engineOption("playlist-count"), "0");
  }
  EXPECT_EQ(traps.written(), QStringList());
  EXPECT_FALSE(traps.pipeOpened());
}

}  // namespace
