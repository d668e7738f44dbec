#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <ostream>

#include "localtraps.h"
#include "loopback/loopbackserver.h"
#include "playback/mpvplayer.h"
#include "statelog.h"
#include "support/flac.h"
#include "support/paramnames.h"
#include "support/printers.h"
#include "support/waits.h"
#include "support/wav.h"

// The engine follows what a web address leads to (a playlist, an HLS list, an edit list) and
// opens nothing in it but http and https. Every other protocol the engine or the libraries
// under it know is named here with a port that must hear nothing; the address that led
// there is not available, as an address that cannot be loaded is.
namespace {

struct Entry {
  const char* what;
  QString address;
  // The connections under https, named on their own: the HLS reader opens a nested playlist
  // (a variant or a rendition) by name, and https needs these very protocols below it, so
  // that reader reaches them (see MpvPlayer). Everywhere else they are refused.
  bool https_transport = false;
};

// Addresses of every network protocol besides http and https, each at the forbidden port.
// Each ends in the name of a segment like the tests' own (the HLS reader takes a list only
// when every segment is named like the format of the first).
QList<Entry> hostile_entries(const QString& at) {
  const QString path = QStringLiteral("/live.flac");
  QList<Entry> entries;
  for (const char* scheme : {"rtsp", "rtsps", "mms", "mmsh", "mmst", "ftp", "sftp", "gopher", "gophers", "srt", "rist",
                             "udp", "udplite", "rtp", "srtp", "sctp", "amqp"})
    entries.append({scheme, QString::fromLatin1(scheme) + "://" + at + path});
  // The streaming servers' protocols name an application before the stream.
  for (const char* scheme : {"rtmp", "rtmps", "rtmpt", "rtmpe", "rtmpte", "rtmpts"})
    entries.append({scheme, QString::fromLatin1(scheme) + "://" + at + "/app" + path});
  for (const char* scheme : {"tcp", "tls"})
    entries.append({scheme, QString::fromLatin1(scheme) + "://" + at + path, true});
  entries += {
      {"http proxy", "httpproxy://" + at + path},
      {"rtmp over http", "ffrtmphttp://" + at + "/app" + path},
      {"smb", "smb://" + at + "/share" + path},
      {"zmq", "zmq:tcp://" + at + path},
      {"ipfs through its gateway", "ipfs://QmNarlo" + path},
      {"ipns through its gateway", "ipns://narlo.example" + path},
      {"hls over http", "hls+http://" + at + path},
      {"decryption over tcp", "crypto+tcp://" + at + path, true},
      {"decryption over tls", "crypto:tls://" + at + path, true},
      {"async over tcp", "async:tcp://" + at + path},
      {"cache over tcp", "cache:tcp://" + at + path},
      {"part of a tcp stream", "subfile,,start,0,end,100,,:tcp://" + at + path},
      {"concatenation over tcp", "concat:tcp://" + at + path},
      {"ffmpeg prefix", "ffmpeg://tcp://" + at + path},
      {"lavf prefix", "lavf://rtsp://" + at + path},
  };
  return entries;
}

// An HLS segment's length line: one FLAC frame of tone.
const QByteArray kSegmentLength = "#EXTINF:" + QByteArray::number(double(kFlacBlock) / kFlacRate) + ",\n";

// The kinds of list that name an address for the engine to open next, each holding one entry.
struct ListKind {
  const char* what;
  const char* content_type;
  QByteArray (*make)(const QByteArray& entry);
  bool nested_playlist = false;  // the entry is opened as a playlist of the HLS reader
};

void PrintTo(const ListKind& kind, std::ostream* os) { *os << kind.what; }

const ListKind kLists[] = {
    {"m3u", "audio/x-mpegurl", [](const QByteArray& entry) { return "#EXTM3U\n#EXTINF:-1,Station\n" + entry + "\n"; }},
    {"PLS", "audio/x-scpls",
     [](const QByteArray& entry) {
       return "[playlist]\nNumberOfEntries=1\nFile1=" + entry + "\nTitle1=Station\nLength1=-1\nVersion=2\n";
     }},
    {"HLS master playlist", "application/vnd.apple.mpegurl",
     [](const QByteArray& entry) { return "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000\n" + entry + "\n"; }, true},
    {"HLS media playlist", "application/vnd.apple.mpegurl",
     [](const QByteArray& entry) {
       return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n" + kSegmentLength + entry +
              "\n#EXT-X-ENDLIST\n";
     }},
    // A reference file of the engine's own, which it reads from the web like any other.
    {"edit list", "text/plain", [](const QByteArray& entry) { return "# mpv EDL v0\n" + entry + "\n"; }},
};

class EngineNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    // The IPFS protocol would reach its content through this gateway.
    qputenv("IPFS_GATEWAY", ("http://" + port.hostPort()).toUtf8());
    player = std::make_unique<MpvPlayer>();
    log = std::make_unique<StateLog>(*player);
  }
  void TearDown() override { qunsetenv("IPFS_GATEWAY"); }

  // Serves a list under a target of its own and hands its address to the player.
  void playList(const ListKind& kind, const QByteArray& body) {
    const QByteArray target = "/list/" + QByteArray::number(++lists_);
    server.route(target, LoopbackServer::html(body, kind.content_type));
    log->events.clear();
    player->setURL(server.url(QString::fromLatin1(target)));
  }

  void serveWav() {
    LoopbackServer::Reply song = LoopbackServer::html(make_wav(30), "audio/x-wav");
    server.route("/song.wav", song);
  }

  // A moment of tone per HLS segment, one FLAC frame each (the HLS reader takes only
  // formats it knows by the segment's extension): the first opens the stream.
  QByteArray serveSegment(int index) {
    const QByteArray target = "/segment/" + QByteArray::number(index) + ".flac";
    QByteArray body = flac_frame(index);
    if (index == 0) body.prepend(flac_header());
    server.route(target, LoopbackServer::html(body, "audio/flac"));
    return server.url(QString::fromLatin1(target)).toUtf8();
  }

  QByteArrayList targets() const {
    QByteArrayList out;
    for (const auto& request : server.requests()) out.append(request.target);
    return out;
  }

  ForbiddenPort port;
  LoopbackServer server;
  std::unique_ptr<MpvPlayer> player;
  std::unique_ptr<StateLog> log;
  int lists_ = 0;
};

// Each protocol through each kind of list: not available, and the port hears nothing.
class EngineNetworkList : public EngineNetwork, public ::testing::WithParamInterface<ListKind> {};

TEST_P(EngineNetworkList, EntriesOfOtherProtocolsAreNotAvailableAndConnectNowhere) {
  const ListKind& kind = GetParam();
  for (const Entry& entry : hostile_entries(port.hostPort())) {
    if (kind.nested_playlist && entry.https_transport) continue;
    SCOPED_TRACE(entry.what);
    playList(kind, kind.make(entry.address.toUtf8()));
    ASSERT_TRUE(log->waitFor(QStringLiteral("open 6")))
        << log->events.join(", ").toStdString() << "; heard: " << port.heard().join(" | ").toStdString();
    EXPECT_EQ(player->playState(), MediaPlayer::Stopped);
    EXPECT_EQ(port.heard(), QStringList());
  }
  // Time for anything started late.
  QTest::qWait(1000);
  EXPECT_EQ(port.heard(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(EveryList, EngineNetworkList, ::testing::ValuesIn(kLists), RowNames());

// A redirect's target is requested as plain http, whatever its scheme says: the port hears
// at most an HTTP request, never another protocol's greeting.
TEST_F(EngineNetwork, RedirectsToOtherProtocolsAreFollowedAsHttpOnly) {
  for (const Entry& entry : hostile_entries(port.hostPort())) {
    SCOPED_TRACE(entry.what);
    const QByteArray target = "/moved/" + QByteArray::number(++lists_);
    server.route(target, LoopbackServer::redirect(entry.address.toUtf8()));
    log->events.clear();
    player->setURL(server.url(QString::fromLatin1(target)));
    // Each connection is cut as soon as it is heard, so that a request ends at once.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          port.heard();
          return log->events.contains(QStringLiteral("open 6"));
        },
        kEventuallyMs))
        << log->events.join(", ").toStdString();
  }
  for (const QString& heard : port.heard())
    EXPECT_TRUE(heard.startsWith(QStringLiteral("tcp: GET "))) << heard.toStdString();
}

// An HLS list names further addresses besides its variants and segments: the key of
// encrypted segments, the initialisation section of the segments, and the playlists of
// alternative renditions. None of them opens.
struct HlsForm {
  const char* what;
  // The list naming `address` as its form says, with `segment` to play or the `media` list of
  // the variant beside the rendition.
  QByteArray (*make)(const QByteArray& address, const QByteArray& segment, const QByteArray& media);
  bool nested_playlist;
};

void PrintTo(const HlsForm& form, std::ostream* os) { *os << form.what; }

const HlsForm kHlsForms[] = {
    {"key",
     [](const QByteArray& address, const QByteArray& first, const QByteArray&) {
       return "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + address + "\"\n" + kSegmentLength +
              first + "\n#EXT-X-ENDLIST\n";
     },
     false},
    {"initialisation section",
     [](const QByteArray& address, const QByteArray& first, const QByteArray&) {
       return "#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-TARGETDURATION:1\n#EXT-X-MAP:URI=\"" + address + "\"\n" +
              kSegmentLength + first + "\n#EXT-X-ENDLIST\n";
     },
     false},
    {"rendition",
     [](const QByteArray& address, const QByteArray&, const QByteArray& media) {
       return "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"other\",DEFAULT=YES,URI=\"" + address +
              "\"\n#EXT-X-STREAM-INF:BANDWIDTH=64000,AUDIO=\"a\"\n" + media + "\n";
     },
     true},
};

class EngineNetworkHls : public EngineNetwork, public ::testing::WithParamInterface<HlsForm> {};

TEST_P(EngineNetworkHls, AddressesOfOtherProtocolsConnectNowhere) {
  const HlsForm& form = GetParam();
  const QByteArray segment = serveSegment(0);
  const QByteArray rendition = "/rendition-media.m3u8";
  server.route(rendition, LoopbackServer::html(
                              "#EXTM3U\n#EXT-X-TARGETDURATION:1\n" + kSegmentLength + segment + "\n#EXT-X-ENDLIST\n",
                              "application/vnd.apple.mpegurl"));
  const QByteArray media_url = server.url(QString::fromLatin1(rendition)).toUtf8();
  for (const Entry& entry : hostile_entries(port.hostPort())) {
    if (form.nested_playlist && entry.https_transport) continue;
    SCOPED_TRACE(entry.what);
    playList(kLists[3], form.make(entry.address.toUtf8(), segment, media_url));
    // Whether the rest plays or not, it ends.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return log->events.contains(QStringLiteral("open 6")) || log->events.contains(QStringLiteral("play 8"));
        },
        kEventuallyMs))
        << log->events.join(", ").toStdString();
    EXPECT_EQ(port.heard(), QStringList());
  }
  QTest::qWait(1000);
  EXPECT_EQ(port.heard(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(EveryForm, EngineNetworkHls, ::testing::ValuesIn(kHlsForms), RowNames());

// Good entries in the same lists still play: the web address first in an m3u or PLS list,
// the one web variant of a master playlist, the web segments between the others.
TEST_F(EngineNetwork, WebEntriesBesideThemStillPlay) {
  serveWav();
  const QList<Entry> hostile = hostile_entries(port.hostPort());
  const QByteArray song = server.url(QStringLiteral("/song.wav")).toUtf8();

  QByteArray m3u = "#EXTM3U\n#EXTINF:-1,Song\n" + song + "\n";
  QByteArray pls = "[playlist]\nNumberOfEntries=" + QByteArray::number(hostile.size() + 1) + "\nFile1=" + song + "\n";
  QByteArray master = "#EXTM3U\n";
  QByteArray media = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n";
  int segments = 0;
  media += kSegmentLength + serveSegment(segments++) + "\n";
  for (qsizetype i = 0; i < hostile.size(); ++i) {
    const QByteArray address = hostile[i].address.toUtf8();
    m3u += "#EXTINF:-1,Other\n" + address + "\n";
    pls += "File" + QByteArray::number(i + 2) + "=" + address + "\n";
    if (!hostile[i].https_transport)
      master += "#EXT-X-STREAM-INF:BANDWIDTH=" + QByteArray::number(128000 + i) + "\n" + address + "\n";
    media += kSegmentLength + address + "\n" + kSegmentLength + serveSegment(segments++) + "\n";
  }
  // The web variant has the lowest bandwidth, so any choice among the others comes first.
  const QByteArray variant = "/variant.m3u8";
  server.route(variant, LoopbackServer::html("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n" + kSegmentLength +
                                                 serveSegment(0) + "\n#EXT-X-ENDLIST\n",
                                             "application/vnd.apple.mpegurl"));
  master += "#EXT-X-STREAM-INF:BANDWIDTH=64000\n" + server.url(QString::fromLatin1(variant)).toUtf8() + "\n";
  media += "#EXT-X-ENDLIST\n";
  const QByteArray last_segment = "/segment/" + QByteArray::number(segments - 1) + ".flac";

  const struct {
    const ListKind& kind;
    QByteArray body;
    QByteArray reached;  // a target the engine asks for once it went past every other entry
  } cases[] = {
      {kLists[0], m3u, "/song.wav"},
      {kLists[1], pls, "/song.wav"},
      {kLists[2], master, "/segment/0.flac"},
      {kLists[3], media, last_segment},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind.what);
    server.clearRequests();
    playList(c.kind, c.body);
    ASSERT_TRUE(log->waitFor(QStringLiteral("play 3"))) << log->events.join(", ").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return targets().contains(c.reached); }, kEventuallyMs))
        << targets().join(' ').toStdString();
    EXPECT_EQ(port.heard(), QStringList());
    player->stop();
  }
}

}  // namespace
