#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <optional>
#include <ostream>

#include "demosites.h"
#include "realwindow.h"
#include "support/sessionbus.h"

// The real program on the demo sites, as a new user meets it: search both sites, play a
// result, keep it in a playlist, save and load the playlist, download the song, tune in to
// a station. The demo sites run in this process, so every request they answer is seen here.

namespace {

class DemoJourney : public RealWindowTest {
 protected:
  QString sitesHost() const override { return demo_.host(); }
  void servePages() override {
    demo_.setLog([this](const QString& line) { log_.append(line); });
  }

  // Whether the demo sites answered a GET of a path matching the pattern, and the first
  // path that did.
  QString answered(const QString& pattern) const {
    const QRegularExpression re(QStringLiteral("^GET (%1) 20[06] ").arg(pattern));
    for (const QString& line : log_) {
      const QRegularExpressionMatch m = re.match(line);
      if (m.hasMatch()) return m.captured(1);
    }
    return {};
  }
  int answeredCount(const QString& pattern) const {
    const QRegularExpression re(QStringLiteral("^GET (%1) 20[06] ").arg(pattern));
    int n = 0;
    for (const QString& line : log_) n += re.match(line).hasMatch();
    return n;
  }
  bool waitAnswered(const QString& pattern) {
    return wait_until([&] { return !answered(pattern).isEmpty(); });
  }

  // Double-clicks the list's first line until the demo sites answer a request matching the
  // pattern; the path, or empty.
  QString playFirstLine(const QString& pattern) {
    playRow(0, [&] { return !answered(pattern).isEmpty(); });
    return answered(pattern);
  }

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

  // A session bus of the test's own, so the playing title can be read the way desktop
  // panels read it (it is the status line's text).
  void prepareEnvironment(QProcessEnvironment& env) override {
    if (bus_.running()) env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
  }

  // The media-player service's metadata of the playing track; empty without a bus.
  QVariantMap playingTrack() {
    if (!bus_.running()) return {};
    if (!panel_) panel_ = bus_.connect();
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.mpris.MediaPlayer2.narlo"), QStringLiteral("/org/mpris/MediaPlayer2"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("Metadata");
    const QDBusMessage reply = panel_->call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    const QVariant value = reply.arguments().front().value<QDBusVariant>().variant();
    return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
  }

  QStringList log_;
  DemoSites demo_;
  SessionBus bus_;
  std::optional<QDBusConnection> panel_;
};

TEST_F(DemoJourney, SearchPlayKeepSaveLoadAndDownload) {
  typeQuery(QStringLiteral("daft punk"));
  // "All": both sites are searched.
  ASSERT_TRUE(waitAnswered(QStringLiteral("/mp3/daft_punk\\.html"))) << log_.join(u'\n').toStdString();
  EXPECT_FALSE(answered(QStringLiteral("/download_music/daft-punk-1\\.html")).isEmpty());

  // The first line plays.
  const QString song = playFirstLine(QStringLiteral("/songs/[0-9]+\\.wav"));
  ASSERT_FALSE(song.isEmpty()) << "a double-click on the first result played nothing";
  ASSERT_TRUE(titleBecomes(QStringLiteral("narlo [Playing]"))) << "title: " << title().toStdString();
  const QString address = demo_.base() + song;

  // Kept in the playlist under a name of our own, saved, the file's bytes as written.
  click(383 + 15, 392 + 16);
  ASSERT_TRUE(answer(QStringLiteral("Add to playlist"), QStringLiteral("Kept song")));
  click(323 + 15, 392 + 16);  // playlist view
  click(77 + 18, 1 + 7);      // Save
  ASSERT_TRUE(answer(QStringLiteral("Save playlist"), QStringLiteral("mix")));
  ASSERT_TRUE(answer(QStringLiteral("narlo"), QString()));  // "playlist saved"
  EXPECT_EQ(fileHere(QStringLiteral("mix.narlo")),
            QByteArray("\xEF\xBB\xBF") + "Kept song\r\n" + address.toUtf8() + "\r\n");

  // Loaded back from the directory view, and played from the playlist.
  click(1 + 18, 1 + 7);  // Dir
  click(120, rowY(0));
  click(39 + 18, 1 + 7);  // Load
  ASSERT_TRUE(titleBecomes(QStringLiteral("narlo"))) << "Load stops the player; title: " << title().toStdString();
  const int played = answeredCount(QRegularExpression::escape(song));
  click(120, rowY(0), 2);
  EXPECT_TRUE(wait_until([&] { return answeredCount(QRegularExpression::escape(song)) > played; }))
      << "the loaded entry did not play";
  ASSERT_TRUE(titleBecomes(QStringLiteral("narlo [Playing]"))) << "title: " << title().toStdString();

  // The playing song downloads, in the search view, under the name offered.
  click(293 + 15, 392 + 16);  // search view
  click(413 + 15, 392 + 16);  // download
  const QString offered = song.mid(song.lastIndexOf(u'/') + 1);
  ASSERT_TRUE(answer(QStringLiteral("Download"), QString()));
  LoopbackServer::Request request;
  request.method = "GET";
  request.target = song.toUtf8();
  const QByteArray served = demo_.answer(request).body;
  ASSERT_FALSE(served.isEmpty());
  EXPECT_TRUE(wait_until([&] { return fileHere(offered) == served; })) << "no download of " << offered.toStdString();
}

// The fourth search choice: tracks of the archive's items play, go to the playlist and
// download like any other result.
TEST_F(DemoJourney, ArchiveSearchPlayKeepAndDownload) {
  wheelDown(179 + 45, 397 + 11);  // the search choice after "All"
  typeQuery(QStringLiteral("live"));
  ASSERT_TRUE(waitAnswered(QStringLiteral("/advancedsearch\\.php\\?\\S+"))) << log_.join(u'\n').toStdString();
  ASSERT_TRUE(waitAnswered(QStringLiteral("/metadata/narlo-demo-[0-9]+"))) << log_.join(u'\n').toStdString();
  EXPECT_TRUE(answered(QStringLiteral("/download_music/\\S+")).isEmpty());

  const QString track = playFirstLine(QStringLiteral("/download/narlo-demo-[0-9]+/\\S+\\.mp3"));
  ASSERT_FALSE(track.isEmpty()) << "a double-click on the first track played nothing";
  ASSERT_TRUE(titleBecomes(QStringLiteral("narlo [Playing]"))) << "title: " << title().toStdString();

  click(383 + 15, 392 + 16);  // love
  ASSERT_TRUE(answer(QStringLiteral("Add to playlist"), QStringLiteral("Archive song")));

  click(413 + 15, 392 + 16);  // download, under the name offered, its escapes decoded
  const QString offered = QUrl::fromPercentEncoding(track.mid(track.lastIndexOf(u'/') + 1).toUtf8());
  ASSERT_TRUE(answer(QStringLiteral("Download"), QString()));
  LoopbackServer::Request request;
  request.method = "GET";
  request.target = track.toUtf8();
  const QByteArray served = demo_.answer(request).body;
  ASSERT_TRUE(served.startsWith("RIFF"));
  EXPECT_TRUE(wait_until([&] { return fileHere(offered) == served; })) << "no download of " << offered.toStdString();

  // The kept track is in the playlist under its address.
  click(323 + 15, 392 + 16);  // playlist view
  click(77 + 18, 1 + 7);      // Save
  ASSERT_TRUE(answer(QStringLiteral("Save playlist"), QStringLiteral("archive")));
  ASSERT_TRUE(answer(QStringLiteral("narlo"), QString()));
  EXPECT_EQ(fileHere(QStringLiteral("archive.narlo")),
            QByteArray("\xEF\xBB\xBF") + "Archive song\r\n" + (demo_.base() + track).toUtf8() + "\r\n");
}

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

class DemoRadio : public DemoJourney, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(DemoRadio, SearchTuneInAndPlay) {
  const DirectoryCase& c = GetParam();
  click(353 + 15, 392 + 16);  // radio view
  for (int i = 0; i < c.notches; ++i) wheelDown(179 + 45, 397 + 11);
  typeQuery(c.query);
  for (const QString& pattern : c.searched)
    ASSERT_TRUE(waitAnswered(pattern)) << pattern.toStdString() << "\n" << log_.join(u'\n').toStdString();
  ASSERT_FALSE(playFirstLine(QStringLiteral("/stream/[0-9]+\\S*")).isEmpty())
      << "the station's stream was not fetched\n"
      << log_.join(u'\n').toStdString();
  if (!c.tuned.isEmpty()) {
    EXPECT_FALSE(answered(c.tuned).isEmpty()) << "no tune-in";
  }
  EXPECT_TRUE(answered(c.never).isEmpty()) << answered(c.never).toStdString();
  EXPECT_TRUE(titleBecomes(QStringLiteral("narlo [Playing]"))) << "title: " << title().toStdString();

  // The media-player service names the station and, once the stream names it, the song on
  // air, its artist and title apart.
  if (!bus_.running()) {
    std::fprintf(stderr, "no session bus (dbus-daemon): the playing track is not checked\n");
    return;
  }
  QString playing;
  EXPECT_TRUE(wait_until([&] {
    const QVariantMap track = playingTrack();
    const QString artist = track.value(QStringLiteral("xesam:artist")).toStringList().value(0);
    playing = artist + QStringLiteral(" / ") + track.value(QStringLiteral("xesam:title")).toString() +
              QStringLiteral(" / ") + track.value(QStringLiteral("xesam:album")).toString();
    return !artist.isEmpty() && !playing.contains(QStringLiteral(" /  / ")) && !playing.endsWith(QStringLiteral(" / "));
  })) << "playing track: "
      << playing.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Directories, DemoRadio,
    ::testing::Values(DirectoryCase{"Shoutcast",
                                    0,
                                    QStringLiteral("jazz"),
                                    {QStringLiteral("/Internet-Radio/jazz"), QStringLiteral("/radio/jazz")},
                                    QStringLiteral("/sbin/tunein-station\\.pls\\?id=[0-9]+"),
                                    QStringLiteral("/json/\\S*")},
                      // The community directory: its two searches, and a click counted.
                      DirectoryCase{"RadioBrowser",
                                    1,
                                    QStringLiteral("jazz"),
                                    {QStringLiteral("/json/stations/search\\?tag=jazz&\\S*"),
                                     QStringLiteral("/json/stations/search\\?name=jazz&\\S*")},
                                    QStringLiteral("/json/url/[0-9a-f-]+"),
                                    QStringLiteral("/sbin/tunein-station\\.pls\\S*")},
                      // The Icecast directory's stations play at once, without a playlist.
                      DirectoryCase{"Icecast",
                                    2,
                                    QStringLiteral("late"),
                                    {QStringLiteral("/yp\\.xml")},
                                    QString(),
                                    QStringLiteral("/sbin/tunein-station\\.pls\\S*|/[a-z]+\\.pls")},
                      // SomaFM's channels play through their playlist.
                      DirectoryCase{"SomaFm",
                                    3,
                                    QStringLiteral("late"),
                                    {QStringLiteral("/channels\\.json")},
                                    QStringLiteral("/[a-z]+\\.pls"),
                                    QStringLiteral("/sbin/tunein-station\\.pls\\S*")}),
    [](const auto& param) { return std::string(param.param.what); });

}  // namespace
