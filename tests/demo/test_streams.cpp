/*
 * Checks the demo radio streams, songs and pages at growing distance from the code that makes
 * them. The first tests build streams and metadata blocks directly, the next read them from
 * DemoSites over plain sockets, and the later ones play them through MpvPlayer, alone or inside
 * TForm1. The last tests start the demo program as a process of its own and judge its output, log
 * and exit code. Streams have no end, so each test reads up to a byte count or waits for a
 * condition with a time limit.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <memory>

#include "app/form1.h"
#include "catalogue.h"
#include "demofetch.h"
#include "demoprocess.h"
#include "demosites.h"
#include "icy.h"
#include "music.h"
#include "platform/paintedlistbox.h"
#include "playback/mpvplayer.h"
#include "radiostream.h"
#include "search/archiveurls.h"
#include "stationdirectory.h"
#include "support/fakes.h"
#include "support/printers.h"
#include "support/rawexchange.h"
#include "support/waits.h"
#include "support/windowcommands.h"

// The demo sites' radio streams and songs as players receive them, and the program itself.
namespace {

// Two bytes for each sample, which turns a byte offset in the audio into seconds: an offset of 20
// * kAudioBytesPerSecond lies 20 seconds in.
constexpr int kAudioBytesPerSecond = demo::kSampleRate * 2;

// Pieces last at most about 30 seconds, so the third title is due some 60 seconds after the first;
// 75 seconds of data leave room for it.
TEST(DemoRadio, TitlesChangeWithEachPieceEveryTwentyToThirtySeconds) {
  const int station = demo::directory_page(QStringLiteral("radio"), 1).value(0).id;
  demo::RadioStream stream(station, DemoSites::kMetaInt);
  QByteArray data;
  while (data.size() < 75 * kAudioBytesPerSecond) data += stream.next();
  // Takes the metadata out again: the audio comes back in one run, and each title with its
  // position, which is compared with kMetaInt and measured in audio bytes below.
  const IcyStream icy = split_icy(data, DemoSites::kMetaInt);
  ASSERT_TRUE(icy.ok);
  EXPECT_TRUE(icy.audio.startsWith("RIFF"));
  // In a plain 44-byte WAV header, bytes 40 to 43 hold the size of the data. A real size here
  // would let a player stop once it had read that much.
  EXPECT_EQ(icy.audio.mid(40, 4), QByteArray("\xff\xff\xff\xff", 4));  // an endless data chunk

  // Announced once per piece, the first at the first block.
  ASSERT_GE(icy.titles.size(), 3);
  EXPECT_EQ(icy.titles[0].first, DemoSites::kMetaInt);
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(icy.titles[n].second, track_title(station, n)) << n;
    if (n == 0) continue;
    // A title can only go out at a block boundary, not at the exact moment its piece starts, so
    // the limits are half a second wider than 20 to 30.
    const double gap = double(icy.titles[n].first - icy.titles[n - 1].first) / kAudioBytesPerSecond;
    EXPECT_GE(gap, 19.5) << n;
    EXPECT_LE(gap, 30.5) << n;
  }

  // Without metadata: the same audio, nothing in between.
  demo::RadioStream plain(station, 0);
  // next() hands out whole chunks, so this stream may run past the length wanted; only the common
  // length is compared.
  QByteArray plain_data;
  while (plain_data.size() < icy.audio.size()) plain_data += plain.next();
  EXPECT_EQ(plain_data.left(icy.audio.size()), icy.audio);
}

// The 5000-character title is there for the upper bound: one length byte can announce at most 255
// * 16 = 4080 bytes, so such a title has to be cut.
TEST(DemoRadio, MetadataBlocksArePaddedAndBounded) {
  for (const QString& title :
       {QString(), QStringLiteral("A - B"), QStringLiteral(u"Кино - Звезда"), QString(5000, 'x')}) {
    const QByteArray block = demo::icy_metadata_block(title);
    SCOPED_TRACE(title.left(20).toStdString());
    ASSERT_FALSE(block.isEmpty());
    // The first byte counts units of 16 bytes, and the text is padded to fill them. "A - B" needs
    // at least 13 + 5 + 2 = 20 bytes, so at least two units and a block of 33 bytes. The cast
    // matters where char is signed: a count above 127 would turn negative.
    EXPECT_EQ(block.size(), 1 + uchar(block[0]) * 16);
    EXPECT_TRUE(block.mid(1).startsWith("StreamTitle='"));
    // Only a short title must appear whole with its closing quote; the long one is cut.
    if (title.size() < 100) {
      EXPECT_TRUE(block.contains("StreamTitle='" + title.toUtf8() + "';"));
    }
  }
}

// Reads a stream for a while over a plain socket: the server answers "ICY 200 OK", which is
// no HTTP status line.
QByteArray read_raw(const DemoSites& sites, const QByteArray& request, qsizetype enough) {
  // The server never ends a stream, so the byte count is what ends the exchange.
  return exchange_raw(
      sites.port(), request, [&](const QByteArray& data) { return data.size() >= enough; }, kEventuallyMs);
}

// Asks for one stream with and without the Icy-MetaData header. Only the listener who asked may
// get icy-metaint and titles, as any other would play the blocks as noise.
TEST(DemoRadio, StreamsAnswerAsRadioServersDo) {
  DemoSites sites;
  const int station = demo::directory_page(QStringLiteral("radio"), 1).value(1).id;
  const QByteArray target = "/stream/" + QByteArray::number(station);
  for (bool metadata : {true, false}) {
    SCOPED_TRACE(metadata ? "with metadata" : "plain");
    const QByteArray request =
        "GET " + target + " HTTP/1.0\r\nHost: x\r\n" + (metadata ? "Icy-MetaData: 1\r\n" : "") + "\r\n";
    // Three intervals are 48000 bytes. The first title follows 16000 bytes of audio, so it is
    // surely included, with ample room for the head.
    const QByteArray data = read_raw(sites, request, 3 * DemoSites::kMetaInt);
    const qsizetype end = data.indexOf("\r\n\r\n");
    ASSERT_GT(end, 0);
    // The cut drops the line end of the last header, so a check that ends in "\r\n" also needs
    // another header to follow.
    const QByteArray head = data.left(end);
    EXPECT_TRUE(head.startsWith("ICY 200 OK\r\n"));
    EXPECT_TRUE(head.contains("\r\nicy-name: " + demo::plain_text(demo::station(station).name).toUtf8() + "\r\n"));
    EXPECT_TRUE(head.contains("\r\nicy-br: "));
    EXPECT_FALSE(head.contains("Content-Length"));
    EXPECT_EQ(head.contains("\r\nicy-metaint: 16000"), metadata);
    const QByteArray body = data.mid(end + 4);
    EXPECT_TRUE(body.startsWith("RIFF"));
    EXPECT_EQ(body.contains("StreamTitle="), metadata);
    if (metadata) {
      const IcyStream icy = split_icy(body, DemoSites::kMetaInt);
      EXPECT_TRUE(icy.ok);
      ASSERT_FALSE(icy.titles.isEmpty());
      EXPECT_EQ(icy.titles[0].second, track_title(station, 0));
    }
  }
}

// A player reads ahead as fast as it is fed: unpaced, it would hear titles minutes before
// their music. After a start of a few seconds, the stream comes at the pace it plays.
TEST(DemoRadio, StreamsComeAtThePaceTheyPlay) {
  // The clock starts before the connection does, so the time measured is never shorter than the
  // time the server had for sending.
  DemoSites sites;
  QElapsedTimer clock;
  clock.start();
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), sites.port());
  socket.write("GET /stream/102 HTTP/1.0\r\nIcy-MetaData: 1\r\n\r\n");
  qint64 received = 0;
  const qint64 start = 2 * kAudioBytesPerSecond;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Reading empties the socket, so the total is kept by hand over the repeated calls of this
        // condition.
        received += socket.readAll().size();
        return received >= start;
      },
      kEventuallyMs));
  // qWait goes on handling events, so the socket keeps receiving meanwhile.
  QTest::qWait(1500);
  received += socket.readAll().size();
  // Allowed: the start, the audio and metadata of the time passed, and one piece in flight.
  const double seconds = clock.nsecsElapsed() / 1e9;
  // After 2 seconds, say, this allows 4 + 2.06 seconds' worth of audio and 16384 bytes more. The 3
  // percent make room for the metadata. An unpaced local server would exceed this many times over.
  EXPECT_LE(received, 4 * kAudioBytesPerSecond + qint64(seconds * kAudioBytesPerSecond * 1.03) + 16384);
  EXPECT_GT(received, start);
}

TEST(DemoRadio, PagesAnswerWhileStreamsPlay) {
  DemoSites sites;
  QTcpSocket listeners[2];
  for (QTcpSocket& socket : listeners) {
    socket.connectToHost(QStringLiteral("127.0.0.1"), sites.port());
    socket.write("GET /stream/101 HTTP/1.0\r\nIcy-MetaData: 1\r\n\r\n");
  }
  // Both streams must be well under way before the page is asked for, or the test would not show
  // that they run side by side.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return listeners[0].bytesAvailable() > 100000 && listeners[1].bytesAvailable() > 100000; }, kEventuallyMs));
  const Fetched page = fetch(sites.base() + QStringLiteral("/mp3/abba.html"));
  EXPECT_EQ(page.status, 200);
  EXPECT_TRUE(page.body.contains("<!-- info mp3 here -->"));
  for (QTcpSocket& socket : listeners) EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
}

// ---- the real player ----

class DemoPlayerTest : public ::testing::Test {
 protected:
  // Each test gets a server of its own. As a member it outlives the players and windows, which are
  // local to the test bodies.
  DemoSites sites;
};

TEST_F(DemoPlayerTest, PlaysASongAndNamesItByItsTag) {
  MpvPlayer player;
  const demo::Song song = demo::song(42);
  player.setURL(sites.songUrl(song.id));
  EXPECT_TRUE(QTest::qWaitFor([&] { return player.playState() == MediaPlayer::Playing; }, kEventuallyMs));
  // The name is waited for separately, since the player may report that it plays before it has
  // read the tag.
  EXPECT_TRUE(QTest::qWaitFor([&] { return player.currentMediaName() == demo::plain_text(song.title); }, kEventuallyMs))
      << player.currentMediaName().toStdString();
  player.stop();
}

// An archive track named as an MP3 plays in the real player, whatever the demo serves.
TEST_F(DemoPlayerTest, PlaysAnArchiveTrackFromItsDownloadAddress) {
  const demo::ArchiveItem item = demo::archive_item(QStringLiteral("narlo-demo-1"));
  ASSERT_FALSE(item.tracks.isEmpty());
  // The address must lead through a folder, so an item without one would leave that part untested.
  ASSERT_FALSE(item.folder.isEmpty());
  MpvPlayer player;
  player.setURL(
      archive_download_url(sites.base(), item.identifier, demo::archive_track_stem(item, 0) + QStringLiteral(".mp3")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return player.playState() == MediaPlayer::Playing; }, kEventuallyMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return player.currentMediaName() == demo::plain_text(item.tracks[0].title); },
                              kEventuallyMs))
      << player.currentMediaName().toStdString();
  player.stop();
}

TEST_F(DemoPlayerTest, TuningInPlaysTheStationAndShowsItsStreamTitle) {
  // A real window with the real player: only the dialogs are scripted.
  TForm1 form(sites_at(sites.host()), std::make_unique<MpvPlayer>(), std::make_shared<ScriptedDialogs>());
  form.show();
  search_stations(form, TForm1::kShoutcastDirectory, QStringLiteral("late night"));
  ASSERT_EQ(form.radiobox->count(), demo::station_count());

  form.radiobox->selectIndex(2);
  form.radioboxDblClick();
  // The rows of radiobox and the entries of station_ids run in parallel, so row 2 of the list is
  // station_ids[2].
  const int station = form.station_ids.value(2).toInt();
  // The address reaches the player with the line end still on it, and has to play all the same.
  // The Radio Browser address in the next test has none.
  EXPECT_EQ(form.player->URL(), sites.base() + QStringLiteral("/stream/%1\r\n").arg(station));
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.player->playState() == MediaPlayer::Playing; }, kEventuallyMs));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("narlo [Playing]"));
  const QString title = QString::fromUtf8(track_title(station, 0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.player->currentMediaName() == title; }, kEventuallyMs))
      << form.player->currentMediaName().toStdString();
  form.player->stop();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.player->playState() == MediaPlayer::Stopped; }, kEventuallyMs));
}

TEST_F(DemoPlayerTest, RadioBrowserTuneInCountsTheClickAndPlays) {
  TForm1 form(sites_at(sites.host()), std::make_unique<MpvPlayer>(), std::make_shared<ScriptedDialogs>());
  QStringList log;
  // The callback holds a reference to the local log, while sites lives on after the test body;
  // hence the empty callback set at the end.
  sites.setLog([&](const QString& line) { log.append(line); });
  form.show();
  search_stations(form, TForm1::kRadioBrowserDirectory, QStringLiteral("late night"));
  // The same search finds one station fewer here than in the SHOUTcast directory.
  ASSERT_EQ(form.radiobox->count(), demo::station_count() - 1);

  // Drops the requests of the search, so that what follows comes from tuning in.
  log.clear();
  form.radiobox->selectIndex(2);
  form.radioboxDblClick();
  const int station = demo::station_of_uuid(form.station_ids.value(2).toLatin1());
  ASSERT_GT(station, 0);
  EXPECT_EQ(form.player->URL(), sites.base() + QStringLiteral("/stream/%1").arg(station));
  // The count goes out beside the play, which does not wait for it.
  const QString counted = QStringLiteral("GET /json/url/%1 200").arg(form.station_ids.value(2));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return std::any_of(log.begin(), log.end(), [&](const QString& line) { return line.startsWith(counted); });
      },
      kEventuallyMs))
      << log.join(u'|').toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.player->playState() == MediaPlayer::Playing; }, kEventuallyMs));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("narlo [Playing]"));
  form.player->stop();
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.player->playState() == MediaPlayer::Stopped; }, kEventuallyMs));
  sites.setLog({});
}

// ---- the program ----

TEST(DemoProgram, PrintsTheSettingsServesAndStopsOnSignals) {
  // Each signal ends the process, so each round starts a new one.
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    DemoProcess sites({QStringLiteral("--port"), QStringLiteral("0")});
    ASSERT_TRUE(sites.started()) << sites.output().toStdString();
    QProcess& program = sites.process();
    const QStringList lines = sites.lines();
    // The port is chosen at the start, so the address is taken from the first setting printed. A
    // setting that held a URL would fail the next check.
    const QString host = lines[0].section(QLatin1Char('='), 1);
    EXPECT_TRUE(host.startsWith(QStringLiteral("127.0.0.1:")));
    // The settings, one shell line each, before the line that says the sites serve.
    const QStringList settings = lines.mid(0, lines.size() - 1);
    for (const QString& expected :
         {QStringLiteral("NARLO_DILANDAU_HOST=") + host, QStringLiteral("NARLO_MP3SKULL_HOST=") + host,
          QStringLiteral("NARLO_SHOUTCAST_HOST=") + host, QStringLiteral("NARLO_TUNEIN_HOST=") + host,
          QStringLiteral("NARLO_RADIOBROWSER_URL=http://") + host, QStringLiteral("NARLO_ARCHIVE_URL=http://") + host,
          QStringLiteral("NARLO_ICECAST_DIRECTORY_URL=http://") + host,
          QStringLiteral("NARLO_SOMAFM_URL=http://") + host})
      EXPECT_TRUE(settings.contains(expected)) << expected.toStdString();
    for (const QString& line : settings)
      EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("^NARLO_[A-Z0-9_]+=[^ ]+$")))) << line.toStdString();
    EXPECT_TRUE(lines.last().contains(QStringLiteral("\"nothing\"")));

    const Fetched page = fetch(QStringLiteral("http://%1/download_music/abba-1.html").arg(host));
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("var playlist = ["));
    QByteArray log;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          // The log may arrive in pieces, so it is gathered until a whole line is there.
          log += program.readAllStandardError();
          return log.contains('\n');
        },
        kEventuallyMs));
    EXPECT_TRUE(log.startsWith("GET /download_music/abba-1.html 200 ")) << log.toStdString();

    ::kill(pid_t(program.processId()), sig);
    ASSERT_TRUE(program.waitForFinished(kEventuallyMs));
    // Without a handler either signal would kill the process, which QProcess reports as CrashExit;
    // a normal exit with code 0 means the program ended by itself.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
  }
}

TEST(DemoProgram, RefusesABadPort) {
  // The first two lie just outside the range 0 to 65535. Port 0 itself is accepted, as the tests
  // above use it.
  for (const char* port : {"-1", "65536", "http", ""}) {
    QProcess program;
    program.start(QStringLiteral(NARLO_DEMO_SITES), {QStringLiteral("--port"), QString::fromLatin1(port)});
    // A program that took the port would go on serving, and this wait would run out.
    ASSERT_TRUE(program.waitForFinished(kEventuallyMs));
    EXPECT_NE(program.exitCode(), 0) << port;
  }
}

}  // namespace
