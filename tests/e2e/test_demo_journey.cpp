#include <gtest/gtest.h>

#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QUrl>
#include <cstdlib>
#include <optional>
#include <ostream>

#include "demosites.h"
#include "realwindow.h"
#include "support/mprisclient.h"
#include "support/printers.h"
#include "support/replygate.h"
#include "support/sessionbus.h"
#include "xconnection.h"

// The real program on the demo sites, as a user meets it: search both sites, play a result,
// keep it in a playlist, save and load the playlist, download, tune in to stations, record
// one, press media keys, close the window. The demo sites run in this process, so every
// request they answer is seen here.

namespace {

// A point inside each control the journeys use (src/app/form1.cpp, buildControls).
const QPoint kStopButton(65 + 15, 392 + 16);
const QPoint kSearchView(293 + 15, 392 + 16);
const QPoint kPlaylistView(323 + 15, 392 + 16);
const QPoint kRadioView(353 + 15, 392 + 16);
const QPoint kLoveButton(383 + 15, 392 + 16);
const QPoint kDownloadButton(413 + 15, 392 + 16);
const QPoint kDirButton(1 + 18, 1 + 7);
const QPoint kLoadButton(39 + 18, 1 + 7);
const QPoint kSaveButton(77 + 18, 1 + 7);
// The search engine box, and the station directory box in its place in the radio view.
const QPoint kChoiceBox(179 + 45, 397 + 11);

// Each station directory, chosen in the box where the search engine box stands: search,
// tune in to the first station, and its stream plays.
struct DirectoryCase {
  const char* what;
  int notches;           // turns of the wheel over the box, from the first directory
  QString query;         // what the directory finds stations for
  QStringList searched;  // the requests of the search, as patterns
  QString tuned;         // the request of the tune-in before the stream, if any
  QString never;         // what this directory's commands never ask for
};

void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.what; }

const DirectoryCase kDirectories[] = {
    {"Shoutcast",
     0,
     QStringLiteral("jazz"),
     {QStringLiteral("/Internet-Radio/jazz"), QStringLiteral("/radio/jazz")},
     QStringLiteral("/sbin/tunein-station\\.pls\\?id=[0-9]+"),
     QStringLiteral("/json/\\S*")},
    // The community directory: its two searches, and a click counted.
    {"RadioBrowser",
     1,
     QStringLiteral("jazz"),
     {QStringLiteral("/json/stations/search\\?tag=jazz&\\S*"),
      QStringLiteral("/json/stations/search\\?name=jazz&\\S*")},
     QStringLiteral("/json/url/[0-9a-f-]+"),
     QStringLiteral("/sbin/tunein-station\\.pls\\S*")},
    // The Icecast directory's stations play at once, without a playlist.
    {"Icecast",
     2,
     QStringLiteral("late"),
     {QStringLiteral("/yp\\.xml")},
     QString(),
     QStringLiteral("/sbin/tunein-station\\.pls\\S*|/[a-z]+\\.pls")},
    // SomaFM's channels play through their playlist.
    {"SomaFm",
     3,
     QStringLiteral("late"),
     {QStringLiteral("/channels\\.json")},
     QStringLiteral("/[a-z]+\\.pls"),
     QStringLiteral("/sbin/tunein-station\\.pls\\S*")},
};

class DemoJourney : public RealWindowTest {
 protected:
  QString sitesHost() const override { return demo_.host(); }
  void servePages() override {
    demo_.setLog([this](const QString& line) {
      if (!quiet_) log_.append(line);
    });
    // What the program asks of a station's stream, the sites answer as if asked with the
    // options of the test's choice (pieces of 4 s, a station that drops); a request for the
    // held path waits for the gate.
    demo_.setFilter([this](const LoopbackServer::Request& request, const DemoSites::Answer& answer) {
      LoopbackServer::Request asked = request;
      if (!stream_options_.isEmpty() && asked.target.startsWith("/stream/"))
        asked.target += (asked.target.contains('?') ? "&" : "?") + stream_options_;
      const LoopbackServer::Reply reply = answer(asked);
      return !held_.isEmpty() && request.target.startsWith(held_) ? gate_.hold(reply) : reply;
    });
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "the demo sites answered:\n%s\n", qPrintable(log_.join(u'\n')));
    RealWindowTest::TearDown();
  }

  using RealWindowTest::click;
  void click(const QPoint& at) { click(at.x(), at.y()); }

  // Where the log stands now: the requests that come later are answered after it.
  int mark() const { return int(log_.size()); }

  // The paths of the GETs the demo sites answered (200 or 206) from the log's line `from` on
  // that match the pattern, in order.
  QStringList answeredAll(const QString& pattern, int from = 0) const {
    const QRegularExpression re(QStringLiteral("^GET (%1) 20[06] ").arg(pattern));
    QStringList paths;
    for (qsizetype i = from; i < log_.size(); ++i) {
      const QRegularExpressionMatch m = re.match(log_.at(i));
      if (m.hasMatch()) paths.append(m.captured(1));
    }
    return paths;
  }
  // The first of them, or empty.
  QString answered(const QString& pattern, int from = 0) const { return answeredAll(pattern, from).value(0); }
  int answeredCount(const QString& pattern, int from = 0) const { return int(answeredAll(pattern, from).size()); }
  bool waitAnswered(const QString& pattern, int from = 0) {
    return wait_until([&] { return !answered(pattern, from).isEmpty(); });
  }

  // Double-clicks a line of the list shown until the demo sites answer a request matching
  // the pattern (other than `other`); the path, or empty.
  QString playLine(int row, const QString& pattern, const QString& other = QString()) {
    const int from = mark();
    const auto played = [&] {
      for (const QString& path : answeredAll(pattern, from))
        if (path != other) return path;
      return QString();
    };
    playRow(row, [&] { return !played().isEmpty(); });
    return played();
  }
  QString playFirstLine(const QString& pattern) { return playLine(0, pattern); }

  // What the sites serve at a path, asked from here (the log stays the program's own).
  QByteArray served(const QString& path) {
    const QScopedValueRollback<bool> quiet(quiet_, true);
    LoopbackServer::Request request;
    request.method = "GET";
    request.target = path.toUtf8();
    return demo_.answer(request).body;
  }
  QJsonObject servedJson(const QString& path) { return QJsonDocument::fromJson(served(path)).object(); }

  // Answers the question box that shows this caption with the text typed (replacing what
  // the box offered) and Enter.
  bool answer(const QString& caption, const QString& text) {
    QByteArray box;
    if (!wait_until([&] {
          box = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QStringLiteral("^") + caption + QStringLiteral("$")})
                    .split('\n')
                    .value(0);
          return !box.isEmpty();
        }))
      return false;
    // The keys that follow go to the box once it has the focus.
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
    if (!text.isNull()) {
      xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
      xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    }
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    return wait_until([&] {
      return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                      QStringLiteral("^") + caption + QStringLiteral("$")})
          .isEmpty();
    });
  }

  QByteArray fileHere(const QString& name) const {
    QFile file(home_.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // The files of a folder, hidden ones too, by name.
  static QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }

  // A session bus of the test's own, so the program is driven and read the way media keys
  // and desktop panels do it.
  void prepareEnvironment(QProcessEnvironment& env) override {
    if (bus_.running()) env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
  }

  // The program's media-player service, as a panel reaches it.
  MprisClient& media() {
    if (!media_) media_.emplace(bus_.connect(), QStringLiteral("org.mpris.MediaPlayer2.narlo"), kEventuallyMs);
    return *media_;
  }
  QString status() { return media().get(QStringLiteral("PlaybackStatus")).toString(); }
  // In microseconds.
  qlonglong position() { return media().get(QStringLiteral("Position")).toLongLong(); }
  // Whether the player plays this address now.
  bool plays(const QString& url) {
    return status() == u"Playing" && media().metadata().value(QStringLiteral("xesam:url")).toString() == url;
  }
  // What the service says of the player, for a failure's message.
  std::string state() {
    return QStringLiteral("%1, %2, title \"%3\"")
        .arg(status(), media().metadata().value(QStringLiteral("xesam:url")).toString(), title())
        .toStdString();
  }

  // Searches the station directory the box shows, tunes in to its first station and waits
  // until its stream plays and the media-player service names the song on air: the stream's
  // path, or empty when it did not play.
  QString tuneInFirstStation(const DirectoryCase& c) {
    const int from = mark();
    typeQuery(c.query);
    for (const QString& pattern : c.searched) {
      if (waitAnswered(pattern, from)) continue;
      ADD_FAILURE() << "no search " << pattern.toStdString();
      return {};
    }
    const QString stream = playLine(0, QStringLiteral("/stream/[0-9]+\\S*"));
    if (stream.isEmpty()) {
      ADD_FAILURE() << "the station's stream was not fetched";
      return {};
    }
    if (!c.tuned.isEmpty()) {
      EXPECT_FALSE(answered(c.tuned, from).isEmpty()) << "no tune-in";
    }
    EXPECT_TRUE(answered(c.never, from).isEmpty()) << answered(c.never, from).toStdString();
    EXPECT_TRUE(titleBecomes(QStringLiteral("narlo [Playing]"))) << "title: " << title().toStdString();
    if (!bus_.running()) {
      std::fprintf(stderr, "no session bus (dbus-daemon): the playing track is not checked\n");
      return stream;
    }
    EXPECT_TRUE(wait_until([&] { return status() == u"Playing" && !songOnAir().isEmpty(); }))
        << state() << ", the track has only " << media().metadata().keys().join(u',').toStdString();
    return stream;
  }

  // The song on air as the media-player service names it beside the station, its artist and
  // title apart ("artist / title / station"); empty until the stream names one.
  QString songOnAir() {
    if (!bus_.running()) return {};
    const QVariantMap track = media().metadata();
    const QStringList parts{track.value(QStringLiteral("xesam:artist")).toStringList().value(0),
                            track.value(QStringLiteral("xesam:title")).toString(),
                            track.value(QStringLiteral("xesam:album")).toString()};
    return parts.contains(QString()) ? QString() : parts.join(QStringLiteral(" / "));
  }

  QStringList log_;
  bool quiet_ = false;
  QByteArray stream_options_;
  QByteArray held_;
  ReplyGate gate_;
  DemoSites demo_;
  SessionBus bus_;
  std::optional<MprisClient> media_;
};

TEST_F(DemoJourney, SearchPlayKeepSaveLoadAndDownload) {
  typeQuery(QStringLiteral("daft punk"));
  // "All": both sites are searched.
  ASSERT_TRUE(waitAnswered(QStringLiteral("/mp3/daft_punk\\.html")));
  EXPECT_FALSE(answered(QStringLiteral("/download_music/daft-punk-1\\.html")).isEmpty());

  // The first line plays.
  const QString song = playFirstLine(QStringLiteral("/songs/[0-9]+\\.wav"));
  ASSERT_FALSE(song.isEmpty()) << "a double-click on the first result played nothing";
  ASSERT_TRUE(titleBecomes(QStringLiteral("narlo [Playing]"))) << "title: " << title().toStdString();
  const QString address = demo_.base() + song;

  // Kept in the playlist under a name of our own, saved, the file's bytes as written.
  click(kLoveButton);
  ASSERT_TRUE(answer(QStringLiteral("Add to playlist"), QStringLiteral("Kept song")));
  click(kPlaylistView);
  click(kSaveButton);
  ASSERT_TRUE(answer(QStringLiteral("Save playlist"), QStringLiteral("mix")));
  ASSERT_TRUE(answer(QStringLiteral("narlo"), QString()));  // "playlist saved"
  EXPECT_EQ(fileHere(QStringLiteral("mix.narlo")),
            QByteArray("\xEF\xBB\xBF") + "Kept song\r\n" + address.toUtf8() + "\r\n");

  // Loaded back from the directory view, and played from the playlist.
  click(kDirButton);
  click(120, rowY(0));
  click(kLoadButton);
  ASSERT_TRUE(titleBecomes(QStringLiteral("narlo"))) << "Load stops the player; title: " << title().toStdString();
  const int played = answeredCount(QRegularExpression::escape(song));
  click(120, rowY(0), 2);
  EXPECT_TRUE(wait_until([&] { return answeredCount(QRegularExpression::escape(song)) > played; }))
      << "the loaded entry did not play";
  ASSERT_TRUE(titleBecomes(QStringLiteral("narlo [Playing]"))) << "title: " << title().toStdString();

  // The playing song downloads, in the search view, under the name offered.
  click(kSearchView);
  click(kDownloadButton);
  const QString offered = song.mid(song.lastIndexOf(u'/') + 1);
  ASSERT_TRUE(answer(QStringLiteral("Download"), QString()));
  const QByteArray bytes = served(song);
  ASSERT_FALSE(bytes.isEmpty());
  EXPECT_TRUE(wait_until([&] { return fileHere(offered) == bytes; })) << "no download of " << offered.toStdString();
}

// The fourth search choice: tracks of the archive's items play, go to the playlist and
// download like any other result.
TEST_F(DemoJourney, ArchiveSearchPlayKeepAndDownload) {
  wheelDown(kChoiceBox.x(), kChoiceBox.y());  // the search choice after "All"
  typeQuery(QStringLiteral("live"));
  ASSERT_TRUE(waitAnswered(QStringLiteral("/advancedsearch\\.php\\?\\S+")));
  ASSERT_TRUE(waitAnswered(QStringLiteral("/metadata/narlo-demo-[0-9]+")));
  EXPECT_TRUE(answered(QStringLiteral("/download_music/\\S+")).isEmpty());

  const QString track = playFirstLine(QStringLiteral("/download/narlo-demo-[0-9]+/\\S+\\.mp3"));
  ASSERT_FALSE(track.isEmpty()) << "a double-click on the first track played nothing";
  ASSERT_TRUE(titleBecomes(QStringLiteral("narlo [Playing]"))) << "title: " << title().toStdString();

  click(kLoveButton);
  ASSERT_TRUE(answer(QStringLiteral("Add to playlist"), QStringLiteral("Archive song")));

  click(kDownloadButton);  // under the name offered, its escapes decoded
  const QString offered = QUrl::fromPercentEncoding(track.mid(track.lastIndexOf(u'/') + 1).toUtf8());
  ASSERT_TRUE(answer(QStringLiteral("Download"), QString()));
  const QByteArray bytes = served(track);
  ASSERT_TRUE(bytes.startsWith("RIFF"));
  EXPECT_TRUE(wait_until([&] { return fileHere(offered) == bytes; })) << "no download of " << offered.toStdString();

  // The kept track is in the playlist under its address.
  click(kPlaylistView);
  click(kSaveButton);
  ASSERT_TRUE(answer(QStringLiteral("Save playlist"), QStringLiteral("archive")));
  ASSERT_TRUE(answer(QStringLiteral("narlo"), QString()));
  EXPECT_EQ(fileHere(QStringLiteral("archive.narlo")),
            QByteArray("\xEF\xBB\xBF") + "Archive song\r\n" + (demo_.base() + track).toUtf8() + "\r\n");
}

// A listener's evening in one run of the program, every feature in turn, each meeting what
// the ones before left behind: a song that plays while the media keys pause and seek it, a
// playlist kept, saved, loaded and downloaded, every station directory, a station recorded,
// a station that drops while a playlist is loaded, the media keys in each view, and the
// window closed while a download runs.
TEST_F(DemoJourney, AListenersEveningThroughEveryFeature) {
  if (!bus_.running()) GTEST_SKIP() << "no session bus (dbus-daemon): the media keys cannot be pressed";
  const QString kSong = QStringLiteral("/songs/[0-9]+\\.wav");
  const QString kStream = QStringLiteral("/stream/[0-9]+\\S*");
  // Every station names a new song every 4 s.
  stream_options_ = "piece_seconds=4";

  // ---- Search both sites; the first result plays.
  typeQuery(QStringLiteral("daft punk"));
  ASSERT_TRUE(waitAnswered(QStringLiteral("/mp3/daft_punk\\.html")));
  ASSERT_TRUE(waitAnswered(QStringLiteral("/download_music/daft-punk-1\\.html")));
  const QString first = playLine(0, kSong);
  ASSERT_FALSE(first.isEmpty()) << "a double-click on the first result played nothing";
  const QString first_url = demo_.base() + first;
  ASSERT_TRUE(wait_until([&] { return plays(first_url); })) << state();

  // ---- Media keys on the song: pause, move while paused, play on from there.
  ASSERT_TRUE(wait_until([&] { return position() > 0; })) << "the position does not move";
  EXPECT_EQ(media().player(QStringLiteral("PlayPause")), QString());
  ASSERT_TRUE(wait_until([&] { return status() == u"Paused"; })) << state();
  const QVariantMap track = media().metadata();
  const qlonglong length = track.value(QStringLiteral("mpris:length")).toLongLong();
  ASSERT_GT(length, 6'000'000) << "the song's length is not told";
  const auto id = QVariant::fromValue(track.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>());
  const qlonglong middle = length / 2;
  EXPECT_EQ(media().player(QStringLiteral("SetPosition"), {id, middle}), QString());
  EXPECT_TRUE(wait_until([&] { return std::abs(position() - middle) < 500'000; }))
      << position() << " after SetPosition to " << middle;
  EXPECT_EQ(media().player(QStringLiteral("Seek"), {qlonglong(-2'000'000)}), QString());
  EXPECT_TRUE(wait_until([&] { return std::abs(position() - (middle - 2'000'000)) < 500'000; }))
      << position() << " after Seek 2 s back from " << middle;
  EXPECT_EQ(media().player(QStringLiteral("PlayPause")), QString());
  EXPECT_TRUE(wait_until([&] { return status() == u"Playing" && position() > middle - 1'500'000; })) << state();

  // ---- Two songs kept in the playlist, under names of our own.
  click(kLoveButton);
  ASSERT_TRUE(answer(QStringLiteral("Add to playlist"), QStringLiteral("Kept song")));
  const QString second = playLine(1, kSong, first);
  ASSERT_FALSE(second.isEmpty()) << "a double-click on the second result played nothing";
  const QString second_url = demo_.base() + second;
  ASSERT_TRUE(wait_until([&] { return plays(second_url); })) << state();
  click(kLoveButton);
  ASSERT_TRUE(answer(QStringLiteral("Add to playlist"), QStringLiteral("Second song")));

  // ---- Saved, then loaded back from the directory view; its first line plays.
  click(kPlaylistView);
  click(kSaveButton);
  ASSERT_TRUE(answer(QStringLiteral("Save playlist"), QStringLiteral("mix")));
  ASSERT_TRUE(answer(QStringLiteral("narlo"), QString()));  // "playlist saved"
  EXPECT_EQ(fileHere(QStringLiteral("mix.narlo")), QByteArray("\xEF\xBB\xBF") + "Kept song\r\n" + first_url.toUtf8() +
                                                       "\r\nSecond song\r\n" + second_url.toUtf8() + "\r\n");
  click(kDirButton);
  click(120, rowY(0));
  click(kLoadButton);
  ASSERT_TRUE(wait_until([&] { return status() == u"Stopped"; })) << "Load stops the player: " << state();
  ASSERT_FALSE(playLine(0, QRegularExpression::escape(first)).isEmpty()) << "the loaded playlist's first line";
  ASSERT_TRUE(wait_until([&] { return plays(first_url); })) << state();

  // ---- The playing song downloads from the search view, under the name offered.
  const QByteArray first_bytes = served(first);
  const QByteArray second_bytes = served(second);
  ASSERT_TRUE(first_bytes.startsWith("RIFF"));
  ASSERT_TRUE(second_bytes.startsWith("RIFF"));
  const QString first_file = first.mid(first.lastIndexOf(u'/') + 1);
  click(kSearchView);
  click(kDownloadButton);
  ASSERT_TRUE(answer(QStringLiteral("Download"), QString()));
  EXPECT_TRUE(wait_until([&] { return fileHere(first_file) == first_bytes; }))
      << "no download of " << first_file.toStdString();

  // ---- The whole playlist downloads from the playlist view, each song under its line.
  click(kPlaylistView);
  click(kDownloadButton);
  EXPECT_TRUE(wait_until([&] {
    return fileHere(QStringLiteral("Kept song.wav")) == first_bytes &&
           fileHere(QStringLiteral("Second song.wav")) == second_bytes;
  })) << filesIn(home_.path()).join(u' ').toStdString();

  // ---- Each station directory: search, tune in to the first station, its stream plays and
  // the media-player service names the song on air.
  click(kRadioView);
  int chosen = 0;  // the directory the box shows
  QString station;
  for (const DirectoryCase& c : kDirectories) {
    SCOPED_TRACE(c.what);
    for (; chosen < c.notches; ++chosen) wheelDown(kChoiceBox.x(), kChoiceBox.y());
    station = tuneInFirstStation(c);
    ASSERT_FALSE(station.isEmpty());
  }

  // ---- The station that plays (SomaFM's first) is recorded from its menu: the song on the air
  // when the recording began, the next one whole, and the one the stop cut off.
  const QRegularExpressionMatch number = QRegularExpression(QStringLiteral("^/stream/([0-9]+)\\.mp3")).match(station);
  ASSERT_TRUE(number.hasMatch()) << station.toStdString();
  const QString station_url = demo_.base() + station.left(station.indexOf(u'?'));
  ASSERT_TRUE(chooseFromMenu(120, rowY(0), 1)) << "no menu on the station's line";  // Record
  const QString recordings = home_.filePath(QStringLiteral("Recordings"));
  QString folder;
  // The songs kept under their names so far (the one being written has a hidden name).
  const auto songs_kept = [&] {
    const QStringList stations = QDir(recordings).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    folder = stations.size() == 1 ? recordings + u'/' + stations.front() : QString();
    return folder.isEmpty() ? 0 : int(QDir(folder).entryList(QDir::Files).size());
  };
  // Two changes of title, 4 s apart.
  constexpr int kTwoSongsMs = 10 * 2 * 4000;
  ASSERT_TRUE(wait_until([&] { return songs_kept() >= 2; }, kTwoSongsMs))
      << "recorded: " << filesIn(folder).join(u',').toStdString() << " in "
      << QDir(recordings).entryList().join(u',').toStdString();
  // A second into the song being recorded now, so the stop keeps some of it.
  const qlonglong now_recording = position();
  ASSERT_TRUE(wait_until([&] { return position() > now_recording + 1'000'000; })) << state();
  ASSERT_TRUE(chooseFromMenu(120, rowY(0), 2)) << "no menu on the station's line";  // Stop recording
  ASSERT_TRUE(wait_until([&] { return songs_kept() >= 3; })) << "recorded: " << filesIn(folder).join(u',').toStdString();
  const QJsonArray pieces = servedJson(QStringLiteral("/stations/%1/pieces").arg(number.captured(1)))
                                .value(QStringLiteral("pieces"))
                                .toArray();
  QStringList aired;
  for (const QJsonValue& piece : pieces) aired.append(piece.toObject().value(QStringLiteral("title")).toString());
  const QStringList recorded = filesIn(folder);
  // Three songs in a row of the station's. The first is partial, unless so little of it was
  // left that it was not kept and the first is a whole one.
  const auto file = [&](qsizetype i, bool partial) {
    return aired[i] + (partial ? QStringLiteral(" (partial).mp3") : QStringLiteral(".mp3"));
  };
  bool in_a_row = false;
  for (qsizetype i = 0; i + 2 < aired.size() && !in_a_row; ++i) {
    for (const bool first_partial : {true, false}) {
      QStringList three{file(i, first_partial), file(i + 1, false), file(i + 2, true)};
      three.sort();
      in_a_row = in_a_row || three == recorded;
    }
  }
  EXPECT_TRUE(in_a_row) << "recorded: " << recorded.join(u',').toStdString()
                        << "\nthe station played: " << aired.join(u',').toStdString();
  EXPECT_TRUE(wait_until([&] { return plays(station_url); })) << "the station stopped with the recording: " << state();

  // ---- A station drops while a playlist is loaded and one of its songs played last: the
  // station is tuned in again, and the playlist's song does not start meanwhile.
  click(kPlaylistView);
  ASSERT_FALSE(playLine(1, QRegularExpression::escape(second)).isEmpty()) << "the playlist's second line";
  ASSERT_TRUE(wait_until([&] { return plays(second_url); })) << state();
  click(kRadioView);
  // Its stream ends after 2 s, then the station is off the air for 2 s.
  stream_options_ = "drop_after=2&down_for=2";
  const int tuned_at = mark();
  const QString dropping = playLine(1, kStream);
  ASSERT_FALSE(dropping.isEmpty()) << "the second station's stream was not fetched";
  const QString dropping_url = demo_.base() + dropping.left(dropping.indexOf(u'?'));
  // The drop, two tries (one while the station is off the air), then it plays again.
  constexpr int kBackMs = 10 * 5000;
  EXPECT_TRUE(wait_until(
      [&] { return answeredCount(QRegularExpression::escape(dropping), tuned_at) >= 2 && plays(dropping_url); },
      kBackMs))
      << "not tuned in again: " << state();
  EXPECT_EQ(answeredAll(kSong, tuned_at).join(u' ').toStdString(), "")
      << "the playlist went on when the station dropped";
  click(kStopButton);
  ASSERT_TRUE(wait_until([&] { return status() == u"Stopped"; })) << state();
  stream_options_ = "piece_seconds=4";

  // ---- Media keys in each view: PlayPause plays what the view would play, pauses, Play
  // goes on, Stop stops.
  const struct {
    const char* view;
    QPoint button;
    QString url;  // what the view plays: the selected line
  } views[] = {
      {"search", kSearchView, second_url},
      {"playlist", kPlaylistView, first_url},
      {"radio", kRadioView, station_url},
  };
  for (const auto& v : views) {
    SCOPED_TRACE(v.view);
    click(v.button);
    // The search view's selected line is the second song, played last there; the playlist's
    // and the radio's first lines are chosen.
    if (v.button != kSearchView) click(120, rowY(0));
    EXPECT_EQ(media().player(QStringLiteral("PlayPause")), QString());
    EXPECT_TRUE(wait_until([&] { return plays(v.url); })) << "PlayPause did not play: " << state();
    EXPECT_EQ(media().player(QStringLiteral("PlayPause")), QString());
    EXPECT_TRUE(wait_until([&] { return status() == u"Paused"; })) << "PlayPause did not pause: " << state();
    EXPECT_EQ(media().player(QStringLiteral("Play")), QString());
    EXPECT_TRUE(wait_until([&] { return plays(v.url); })) << "Play did not play on: " << state();
    EXPECT_EQ(media().player(QStringLiteral("Stop")), QString());
    EXPECT_TRUE(wait_until([&] { return status() == u"Stopped"; })) << "Stop did not stop: " << state();
  }

  // ---- The window closes while a download runs: the close waits for it, the window works
  // meanwhile, and the program ends by itself once the song is in.
  click(kSearchView);
  held_ = "/songs/";
  const int asked_at = mark();
  ASSERT_TRUE(chooseFromMenu(120, rowY(2), 2)) << "no menu on the third result";  // Download...
  ASSERT_TRUE(answer(QStringLiteral("Download"), QString()));
  ASSERT_TRUE(waitAnswered(kSong, asked_at)) << "the download asked for nothing";
  const QString last = answered(kSong, asked_at);
  XConnection x(display_name_);
  ASSERT_TRUE(x.ok()) << "no connection to the X server";
  ASSERT_TRUE(x.askToClose(window_.toUInt()));
  click(kRadioView);
  const int searched_at = mark();
  typeQuery(QStringLiteral("jazz"));
  EXPECT_TRUE(waitAnswered(QStringLiteral("/channels\\.json"), searched_at)) << "the window took no command";
  EXPECT_EQ(narlo_.state(), QProcess::Running);
  gate_.open();
  EXPECT_TRUE(wait_until([&] { return narlo_.state() == QProcess::NotRunning; }))
      << "narlo still runs after its download ended";
  EXPECT_EQ(narlo_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(narlo_.exitCode(), 0);

  // What the evening left in the working folder: the playlist, the downloads whole, no part
  // of one, and the recording as the stop left it.
  const QString last_file = last.mid(last.lastIndexOf(u'/') + 1);
  EXPECT_EQ(fileHere(last_file), served(last)) << last_file.toStdString();
  QStringList expected{QStringLiteral("mix.narlo"), first_file, QStringLiteral("Kept song.wav"),
                       QStringLiteral("Second song.wav"), last_file};
  expected.removeDuplicates();
  expected.sort();
  EXPECT_EQ(filesIn(home_.path()).join(u'|').toStdString(), expected.join(u'|').toStdString());
  EXPECT_EQ(filesIn(folder).join(u'|').toStdString(), recorded.join(u'|').toStdString());
}

class DemoRadio : public DemoJourney, public ::testing::WithParamInterface<DirectoryCase> {};

// The media-player service names the station and, once the stream names it, the song on
// air, its artist and title apart.
TEST_P(DemoRadio, SearchTuneInAndPlay) {
  click(kRadioView);
  for (int i = 0; i < GetParam().notches; ++i) wheelDown(kChoiceBox.x(), kChoiceBox.y());
  tuneInFirstStation(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Directories, DemoRadio, ::testing::ValuesIn(kDirectories),
                         [](const auto& param) { return std::string(param.param.what); });

}  // namespace
