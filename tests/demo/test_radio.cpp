#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTcpSocket>
#include <QTest>
#include <QXmlStreamReader>
#include <algorithm>
#include <memory>

#include "catalogue.h"
#include "demofetch.h"
#include "demosites.h"
#include "encoder.h"
#include "icy.h"
#include "music.h"
#include "playback/mpvplayer.h"
#include "radiostream.h"
#include "streamclient.h"
#include "support/waits.h"

// What the demo sites' stations offer a recorder and a reconnecting player: streams in MP3,
// AAC and Ogg Vorbis, the pieces each listener got and where they began, the connections
// per station, a station that drops its listeners; and the two more station directories.
namespace {

using demo::StreamFormat;

// Whether the bytes at `at` begin a frame (MP3, ADTS) or a logical stream (Ogg) of the format.
bool starts_unit(const QByteArray& data, qint64 at, StreamFormat format) {
  if (at < 0 || at + 6 > data.size()) return false;
  const auto byte = [&](qint64 i) { return uchar(data[at + i]); };
  switch (format) {
    case StreamFormat::Mp3:  // frame sync, layer III
      return byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0 && ((byte(1) >> 1) & 3) == 1;
    case StreamFormat::Aac:  // ADTS sync, layer 0
      return byte(0) == 0xFF && (byte(1) & 0xF0) == 0xF0 && ((byte(1) >> 1) & 3) == 0;
    case StreamFormat::Ogg:  // a page that begins a logical stream
      return data.mid(at, 4) == "OggS" && (byte(5) & 0x02) != 0;
    case StreamFormat::Wav:
      return true;
  }
  return false;
}

TEST(DemoRecorderStreams, EachPieceStartsWhereTheLogSays) {
  const int station = 102;
  struct Case {
    StreamFormat format;
    int metaint;
  };
  const QList<Case> cases = {{StreamFormat::Mp3, 16000},
                             {StreamFormat::Aac, 16000},
                             {StreamFormat::Ogg, 0},
                             {StreamFormat::Wav, 16000},
                             {StreamFormat::Mp3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(demo::format_name(c.format)) + (c.metaint ? " with metadata" : " plain"));
    auto log = std::make_shared<demo::ListenerLog>();
    demo::RadioStream stream(station, c.metaint, c.format, log);
    QByteArray data;
    // Three whole pieces and the start of a fourth.
    while (log->pieces.size() < 4) {
      const QByteArray chunk = stream.next();
      ASSERT_FALSE(chunk.isEmpty());
      data += chunk;
    }
    IcyStream icy;
    icy.audio = data;
    if (c.metaint > 0) icy = split_icy(data, c.metaint);
    ASSERT_TRUE(icy.ok);
    EXPECT_EQ(log->stream_bytes, data.size());
    EXPECT_EQ(log->audio_bytes, icy.audio.size());
    // The first piece starts the body (WAV: after its header).
    EXPECT_EQ(log->pieces[0].audio_offset, c.format == StreamFormat::Wav ? 44 : 0);

    for (int n = 0; n < 4; ++n) {
      SCOPED_TRACE(n);
      const demo::PieceLog& piece = log->pieces[n];
      EXPECT_EQ(piece.index, n);
      EXPECT_EQ(piece.title.toUtf8(), track_title(station, n));
      // The same byte, counted in the audio and in the body as sent.
      EXPECT_EQ(icy.audio.mid(piece.audio_offset, 4), data.mid(piece.stream_offset, 4));
      EXPECT_TRUE(starts_unit(icy.audio, piece.audio_offset, c.format));
      if (n > 0) {
        const double seconds = piece.start_seconds - log->pieces[n - 1].start_seconds;
        EXPECT_GE(seconds, 19.9);
        EXPECT_LE(seconds, 30.6);
        EXPECT_GE(piece.sent_ms, log->pieces[n - 1].sent_ms);
      }
      if (c.format == StreamFormat::Wav) {  // two bytes a sample
        EXPECT_DOUBLE_EQ(piece.start_seconds, double(piece.audio_offset - 44) / 2 / demo::kSampleRate);
      }
      if (c.metaint == 0) {
        EXPECT_EQ(piece.announced_audio_offset, -1);
        continue;
      }
      // The first block that names the piece: within one interval of its start.
      qint64 named_at = -1;
      for (const auto& [at, title] : icy.titles)
        if (title == track_title(station, n) && named_at < 0) named_at = at;
      if (n == 3 && named_at < 0) continue;  // the fourth piece may not be named yet
      EXPECT_EQ(piece.announced_audio_offset, named_at);
      EXPECT_GE(named_at, piece.audio_offset);
      EXPECT_LE(named_at, piece.audio_offset + c.metaint);
      EXPECT_EQ(data.mid(piece.announced_stream_offset + 1, 13), QByteArray("StreamTitle='"));
    }

    if (c.format != StreamFormat::Ogg) continue;
    // Chained Ogg: one logical stream per piece, its comment header naming title and artist.
    EXPECT_EQ(data.count(QByteArray("OggS\x00\x02", 6)), 4);
    for (int n = 0; n < 3; ++n) {
      const demo::Song song = demo::station_track(station, n);
      const QByteArray link =
          data.mid(log->pieces[n].stream_offset, log->pieces[n + 1].stream_offset - log->pieces[n].stream_offset);
      EXPECT_TRUE(link.left(8192).contains("\x03vorbis")) << n;
      EXPECT_TRUE(link.left(8192).contains("TITLE=" + demo::plain_text(song.title).toUtf8())) << n;
      EXPECT_TRUE(link.left(8192).contains("ARTIST=" + demo::plain_text(song.artist).toUtf8())) << n;
    }
  }
}

// A recorder's test asks for short pieces, to see many title changes in a few seconds; each
// announcement is timed in the decoded audio.
TEST(DemoRecorderStreams, ShortPiecesLastWhatIsAskedAndTheirAnnouncementsAreTimed) {
  const int station = 105;
  const int metaint = 4000;
  for (const StreamFormat format : {StreamFormat::Wav, StreamFormat::Mp3, StreamFormat::Aac}) {
    SCOPED_TRACE(demo::format_name(format));
    auto log = std::make_shared<demo::ListenerLog>();
    demo::RadioStream stream(station, metaint, format, log, 3.5);
    while (log->pieces.size() < 5) ASSERT_FALSE(stream.next().isEmpty());
    for (int n = 1; n < 4; ++n) {
      SCOPED_TRACE(n);
      const demo::PieceLog& piece = log->pieces[n];
      const double length = log->pieces[n + 1].start_seconds - piece.start_seconds;
      // An encoder adds a few frames of start-up silence and padding to each piece.
      EXPECT_GE(length, 3.5);
      EXPECT_LE(length, 3.5 + (format == StreamFormat::Wav ? 0.0 : 0.2));
      ASSERT_GE(piece.announced_seconds, piece.start_seconds);
      // A block follows every metaint audio bytes: 4000 bytes are 0.09 s of WAV, 0.5 s at 64 kbit/s.
      EXPECT_LE(piece.announced_seconds, piece.start_seconds + (format == StreamFormat::Wav ? 0.1 : 0.6));
      // Two bytes a sample.
      if (format == StreamFormat::Wav) {
        EXPECT_DOUBLE_EQ(piece.announced_seconds, double(piece.announced_audio_offset - 44) / 2 / demo::kSampleRate);
      }
    }
  }
  DemoSites sites;
  for (const char* bad : {"?piece_seconds=0", "?piece_seconds=0.5", "?piece_seconds=61", "?piece_seconds=x",
                          "?piece_seconds=", "?piece_seconds=nan", "?drop_after=1&piece_seconds=-3"}) {
    EXPECT_EQ(fetch(sites.base() + QStringLiteral("/stream/105.mp3") + QLatin1String(bad)).status, 400) << bad;
  }
  EXPECT_EQ(status_of(sites, "/stream/105.mp3?piece_seconds=4"), "ICY 200 OK");
}

// A player's cache reads ahead as fast as it is fed; compressed streams too come at the pace
// they play, after a start of a few seconds.
TEST(DemoRecorderStreams, CompressedStreamsComeAtThePaceTheyPlay) {
  for (const StreamFormat format : {StreamFormat::Mp3, StreamFormat::Aac, StreamFormat::Ogg}) {
    SCOPED_TRACE(demo::format_name(format));
    QElapsedTimer clock;
    clock.start();
    demo::RadioStream stream(101, 0, format);
    while ((clock.elapsed() < 1500 || stream.secondsSent() < 1) && clock.elapsed() < kEventuallyMs) {
      if (stream.due(1.0))
        ASSERT_FALSE(stream.next().isEmpty());
      else
        QTest::qWait(20);
    }
    // Ahead by the start and at most what one call hands out (a fifth of a second, and the
    // frames an encoder held back).
    EXPECT_LE(stream.secondsSent(), double(clock.elapsed()) / 1000 + 1.0 + 1.0);
    EXPECT_GE(stream.secondsSent(), 1.0);
  }
}

// ---- over the network ----

TEST(DemoRecorderStreams, ListenersAreCountedAndTheirPiecesTold) {
  DemoSites sites;
  const QString base = sites.base();
  Listener listeners[3];
  listeners[0].open(sites, "/stream/103.mp3", true);
  listeners[1].open(sites, "/stream/103.aac", true);
  listeners[2].open(sites, "/stream/103.ogg", true);
  ASSERT_TRUE(listeners[0].read(2 * DemoSites::kMetaInt + 4096));
  for (Listener& l : listeners) ASSERT_TRUE(l.read(1));
  QList<int> ids;
  for (const Listener& l : listeners) ids.append(l.header(DemoSites::kListenerHeader).toInt());
  EXPECT_TRUE(ids[0] > 0 && ids[1] > 0 && ids[2] > 0 && ids[0] != ids[1] && ids[1] != ids[2] && ids[0] != ids[2]);
  EXPECT_EQ(listeners[0].header("Content-Type"), "audio/mpeg");
  EXPECT_EQ(listeners[1].header("Content-Type"), "audio/aac");
  EXPECT_EQ(listeners[2].header("Content-Type"), "application/ogg");
  EXPECT_EQ(listeners[0].header("icy-metaint"), "16000");
  EXPECT_EQ(listeners[2].header("icy-metaint"), "");  // Ogg names its pieces itself

  QJsonObject counts = json_of(base + QStringLiteral("/stations/103/listeners"));
  EXPECT_EQ(counts.value(QStringLiteral("listening")).toInt(), 3);
  EXPECT_EQ(counts.value(QStringLiteral("connections")).toInt(), 3);

  // The mp3 listener's first piece is named by the block the log points at, in what it got.
  const QJsonObject mp3 = json_of(base + QStringLiteral("/stations/103/pieces?listener=%1").arg(ids[0]));
  EXPECT_EQ(mp3.value(QStringLiteral("format")).toString(), QStringLiteral("mp3"));
  EXPECT_EQ(mp3.value(QStringLiteral("metaint")).toInt(), 16000);
  EXPECT_TRUE(mp3.value(QStringLiteral("connected")).toBool());
  const QJsonObject first = mp3.value(QStringLiteral("pieces")).toArray().at(0).toObject();
  EXPECT_EQ(first.value(QStringLiteral("title")).toString().toUtf8(), track_title(103, 0));
  EXPECT_EQ(first.value(QStringLiteral("audio_offset")).toInteger(), 0);
  const qint64 named = first.value(QStringLiteral("announced_stream_offset")).toInteger();
  EXPECT_EQ(named, 16000);
  EXPECT_EQ(listeners[0].body.mid(named + 1, 13 + track_title(103, 0).size()), "StreamTitle='" + track_title(103, 0));
  const QJsonObject ogg = json_of(base + QStringLiteral("/stations/103/pieces?listener=%1").arg(ids[2]));
  EXPECT_EQ(ogg.value(QStringLiteral("format")).toString(), QStringLiteral("ogg"));
  EXPECT_EQ(ogg.value(QStringLiteral("metaint")).toInt(), 0);
  // Without a number: the station's latest listener.
  EXPECT_EQ(json_of(base + QStringLiteral("/stations/103/pieces")).value(QStringLiteral("listener")).toInt(), ids[2]);

  // One goes: it is no longer counted as listening, but still as a connection made.
  listeners[1].socket.abort();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        counts = json_of(base + QStringLiteral("/stations/103/listeners"));
        return counts.value(QStringLiteral("listening")).toInt() == 2;
      },
      kEventuallyMs));
  EXPECT_EQ(counts.value(QStringLiteral("connections")).toInt(), 3);
  EXPECT_FALSE(json_of(base + QStringLiteral("/stations/103/pieces?listener=%1").arg(ids[1]))
                   .value(QStringLiteral("connected"))
                   .toBool());

  for (const char* bad :
       {"/stations/999/pieces", "/stations/103/pieces?listener=abc", "/stations/103/pieces?listener=99999",
        "/stations/103/other", "/stations/104/pieces", "/stations/", "/stations/103"}) {
    EXPECT_EQ(fetch(base + QLatin1String(bad)).status, 404) << bad;
  }
}

TEST(DemoRecorderStreams, ADroppingStreamClosesRefusesThenServesAgain) {
  DemoSites sites;
  const QByteArray target = "/stream/104.aac?drop_after=1&down_for=2";
  QElapsedTimer clock;
  clock.start();
  Listener dropped;
  dropped.open(sites, target, true);
  ASSERT_TRUE(dropped.read(1 << 30));  // until the station closes it
  const qint64 dropped_at = clock.elapsed();
  EXPECT_TRUE(dropped.head.startsWith("ICY 200 OK\r\n"));
  EXPECT_GE(dropped_at, 950);
  EXPECT_GT(dropped.body.size(), 1000);

  Listener refused;
  refused.open(sites, target, false);
  ASSERT_TRUE(refused.read(0));
  if (clock.elapsed() < 2900) {  // still within the outage, as on any machine but a stalled one
    EXPECT_TRUE(refused.head.startsWith("HTTP/1.1 503 Service Unavailable\r\n")) << refused.head.constData();
    EXPECT_FALSE(refused.header("Retry-After").isEmpty());
  }
  // The station's other addresses play on.
  EXPECT_EQ(status_of(sites, "/stream/104.aac"), "ICY 200 OK");

  QByteArray status;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        status = status_of(sites, target);
        return status == "ICY 200 OK";
      },
      kEventuallyMs))
      << status.constData();
  EXPECT_GE(clock.elapsed(), 2950);  // one second on the air, two off

  for (const char* bad :
       {"?drop_after=0", "?drop_after=-1", "?drop_after=abc", "?drop_after=4000", "?drop_after=1&down_for=-2",
        "?drop_after=1&down_for=x", "?drop_after=nan", "?drop_after=1&down_for=nan"}) {
    EXPECT_EQ(fetch(sites.base() + QStringLiteral("/stream/104.mp3") + QLatin1String(bad)).status, 400) << bad;
  }
}

// ---- the real player ----

TEST(DemoRecorderStreams, ThePlayerPlaysEachFormatAndNamesThePiece) {
  DemoSites sites;
  for (const StreamFormat format : {StreamFormat::Mp3, StreamFormat::Aac, StreamFormat::Ogg}) {
    SCOPED_TRACE(demo::format_name(format));
    MpvPlayer player;
    player.setURL(sites.base() + QStringLiteral("/stream/106.") + QLatin1String(demo::format_name(format)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.playState() == MediaPlayer::Playing; }, kEventuallyMs));
    const QString song = demo::plain_text(demo::station_track(106, 0).title);
    EXPECT_TRUE(QTest::qWaitFor([&] { return player.currentMediaName().contains(song); }, kEventuallyMs))
        << player.currentMediaName().toStdString();
    // The song on the air with its artist, from the ICY title or from Ogg's own tags.
    EXPECT_EQ(stream_title(player.mediaTags()).toUtf8(), track_title(106, 0));
    player.stop();
  }
}

}  // namespace
