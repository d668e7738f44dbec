#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <functional>
#include <memory>

#include "loopback/loopbackserver.h"
#include "support/wav.h"

// The real program in a real X window: an Xvfb server of the test's own, the narlo binary
// pointed at sites served from this process, driven by xdotool like a user. Waits are
// generous polls (the machine may be slow and busy); nothing here measures speed.

#ifndef NARLO_PROGRAM
#error "NARLO_PROGRAM must name the narlo binary"
#endif

namespace {

constexpr int kWaitMs = 20000;

// Children end with this process, however it ends: they get the signal when it is gone.
void dieWithParent(QProcess& process, int signal = SIGKILL) {
  process.setChildProcessModifier([signal] { ::prctl(PR_SET_PDEATHSIG, signal); });
}

void stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.kill();
  process.waitForFinished(5000);
}

// Polls until the condition holds, keeping this process's event loop (and so the loopback
// server) running.
bool waitUntil(const std::function<bool()>& condition, int timeout_ms = kWaitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeout_ms) return false;
    QTest::qWait(50);
  }
  return true;
}

// The process that holds display n, or 0 when none does (no lock file, or one left behind
// by a server that is gone: Xvfb takes such a display over).
qint64 displayHolder(int n) {
  QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(n));
  if (!lock.open(QIODevice::ReadOnly)) {
    // A socket without a lock: someone else's doing; leave that display alone.
    return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ? -1 : 0;
  }
  const qint64 pid = lock.readAll().trimmed().toLongLong();
  if (pid <= 0) return -1;
  return QFile::exists(QStringLiteral("/proc/%1").arg(pid)) ? pid : 0;
}

// An X server of our own on the first free display from :90 up.
class Display {
 public:
  ~Display() {
    // Asked to end, Xvfb removes its lock file and socket; killed, it would leave them.
    if (xvfb_.state() == QProcess::NotRunning) return;
    xvfb_.terminate();
    if (!xvfb_.waitForFinished(5000)) stop(xvfb_);
  }

  bool start(QString* why) {
    for (int n = 90; n < 190; ++n) {
      if (displayHolder(n) != 0) continue;
      xvfb_.setProcessChannelMode(QProcess::MergedChannels);
      dieWithParent(xvfb_, SIGTERM);  // so that it still removes its lock file
      xvfb_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
      if (!xvfb_.waitForStarted(10000)) {
        *why = QStringLiteral("Xvfb did not start: ") + xvfb_.errorString();
        return false;
      }
      // Ready once it holds the display and answers; another server may have taken the
      // display meanwhile, and then ours ends and we go on to the next.
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(n));
      const bool ready = waitUntil(
          [&] {
            if (xvfb_.state() == QProcess::NotRunning) return true;
            if (displayHolder(n) != xvfb_.processId()) return false;
            QProcess probe;
            probe.setProcessEnvironment(env);
            probe.start(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")});
            return probe.waitForFinished(5000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
          },
          10000);
      if (ready && xvfb_.state() == QProcess::Running) {
        name_ = QStringLiteral(":%1").arg(n);
        return true;
      }
      *why = QString::fromLocal8Bit(xvfb_.readAll());
      stop(xvfb_);
    }
    *why = QStringLiteral("no free display between :90 and :189 (%1)").arg(*why);
    return false;
  }

  QString name() const { return name_; }

 private:
  QProcess xvfb_;
  QString name_;
};

// A Dilandau result page: the entries of its script playlist, one page only.
QByteArray dilandauPage(const QList<std::array<QString, 3>>& entries) {
  QByteArray page =
      "<!DOCTYPE html><html><head><title>Results</title></head><body>\n"
      "<script type=\"text/javascript\">\nvar playlist = [";
  for (const auto& [artist, title, file] : entries)
    page += "{ id : \"1\", artist : \"" + artist.toUtf8() + "\", title : \"" + title.toUtf8() + "\", file : \"" +
            file.toUtf8() + "\" },";
  return page + "];\n</script>\n</body></html>\n";
}

// An MP3Skull result page: one block per entry.
QByteArray mp3skullPage(const QList<std::array<QString, 2>>& entries) {
  QByteArray page = "<!DOCTYPE html><html><body><div id=\"content\">\n";
  for (const auto& [name, file] : entries)
    page +=
        "<div id=\"song_html\" class=\"show1\">\n<!-- info mp3 here -->\n<div class=\"left\">192 kbps<br />3:45</div>\n"
        "<div style=\"font-size:15px;\"><b>" +
        name.toUtf8() + "</b></div>\n<div style=\"float:left;\"><a href=\"" + file.toUtf8() +
        "\" rel=\"nofollow\" target=\"_blank\">Download</a></div>\n</div>\n";
  return page + "</div></body></html>\n";
}

LoopbackServer::Reply audio(const QByteArray& body) {
  LoopbackServer::Reply reply;
  reply.body = body;
  reply.addHeader("Content-Type", "audio/x-wav");
  return reply;
}

class RealWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    skip_.clear();
    for (const char* tool : {"Xvfb", "xdotool"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
        skip_ += QStringLiteral("%1 is not installed (scripts/deps.sh installs it). ").arg(QLatin1String(tool));
    if (!skip_.isEmpty()) return;
    display_ = std::make_unique<Display>();
    QString why;
    if (!display_->start(&why)) {
      skip_ = QStringLiteral("no X server for the window: ") + why;
      display_.reset();
    }
  }
  static void TearDownTestSuite() { display_.reset(); }

  void SetUp() override {
    if (!skip_.isEmpty()) GTEST_SKIP() << skip_.toStdString();
    ASSERT_TRUE(home_.isValid());
    servePages();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_->name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
    for (const char* setting :
         {"NARLO_DILANDAU_HOST", "NARLO_MP3SKULL_HOST", "NARLO_SHOUTCAST_HOST", "NARLO_TUNEIN_HOST"})
      env.insert(QString::fromLatin1(setting), server_.host());
    env.insert(QStringLiteral("NARLO_AUDIO_OUTPUT"), QStringLiteral("null"));
    tools_env_ = QProcessEnvironment::systemEnvironment();
    tools_env_.insert(QStringLiteral("DISPLAY"), display_->name());

    narlo_.setProcessEnvironment(env);
    narlo_.setWorkingDirectory(home_.path());
    narlo_.setProcessChannelMode(QProcess::MergedChannels);
    dieWithParent(narlo_);
    narlo_.start(QStringLiteral(NARLO_PROGRAM), {});
    ASSERT_TRUE(narlo_.waitForStarted(10000)) << narlo_.errorString().toStdString();

    ASSERT_TRUE(waitUntil([&] {
      window_ = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         QStringLiteral("^narlo")})
                    .split('\n')
                    .value(0);
      return !window_.isEmpty() || narlo_.state() == QProcess::NotRunning;
    })) << "the narlo window did not appear";
    ASSERT_FALSE(window_.isEmpty()) << "narlo ended: " << narlo_.readAll().toStdString();

    // Without a window manager the window stays where the program put it.
    for (const QByteArray& line :
         xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window_}).split('\n')) {
      if (line.startsWith("X=")) origin_.setX(line.mid(2).toInt());
      if (line.startsWith("Y=")) origin_.setY(line.mid(2).toInt());
    }
    xdotool({QStringLiteral("windowfocus"), window_});
  }

  void TearDown() override {
    if (HasFailure()) {
      std::string log;
      for (const LoopbackServer::Request& r : server_.requests()) log += "  " + r.target.toStdString() + "\n";
      std::fprintf(stderr, "requests seen:\n%snarlo said:\n%s\n", log.c_str(), narlo_.readAll().constData());
    }
    stop(narlo_);
  }

  // The pages and songs of the outside sites, all on the one loopback server.
  void servePages() {
    const QString songs = server_.url(QStringLiteral("/songs/"));
    server_.route(
        "/download_music/blue-moon-1.html",
        LoopbackServer::html(dilandauPage(
            {{QStringLiteral("First Artist"), QStringLiteral("First Song"), songs + QStringLiteral("first.wav")},
             {QStringLiteral("Second Artist"), QStringLiteral("Second Song"), songs + QStringLiteral("second.wav")}})));
    server_.route("/mp3/blue_moon.html",
                  LoopbackServer::html(mp3skullPage(
                      {{QStringLiteral("Third Artist - Third Song mp3"), songs + QStringLiteral("third.wav")}})));
    for (const char* name : {"first", "second", "third"})
      server_.route("/songs/" + QByteArray(name) + ".wav", audio(make_wav(60)));

    const QByteArray tunein = "http://" + server_.host().toUtf8() + "/sbin/tunein-station.pls";
    server_.route("/Internet-Radio/jazz",
                  LoopbackServer::html("<html><body><ul>\n<li><a href=\"" + tunein +
                                       "?id=4242\" title=\"Smooth Jazz Loop\">Smooth Jazz Loop</a></li>\n"
                                       "</ul><div class=\"\"></div></body></html>\n"));
    server_.route("/radio/jazz", LoopbackServer::html("<html><body><p>No more stations.</p></body></html>\n"));
    server_.route("/sbin/tunein-station.pls?id=4242",
                  LoopbackServer::html("[playlist]\nNumberOfEntries=1\nFile1=" +
                                           server_.url(QStringLiteral("/streams/jazz.wav")).toUtf8() +
                                           "\nTitle1=Smooth Jazz Loop\nLength1=-1\nVersion=2\n",
                                       "audio/x-scpls"));
    LoopbackServer::Reply stream;
    stream.addHeader("Content-Type", "audio/x-wav");
    stream.producer = endless_wav_producer();
    server_.route("/streams/jazz.wav", stream);
  }

  // Runs xdotool to its end and gives what it printed, trimmed.
  QByteArray xdotool(const QStringList& args) { return runTool(QStringLiteral("xdotool"), args); }

  QByteArray runTool(const QString& program, const QStringList& args) {
    QProcess tool;
    tool.setProcessEnvironment(tools_env_);
    dieWithParent(tool);
    tool.start(program, args);
    // The server keeps answering while the tool runs.
    if (!waitUntil([&] { return tool.state() == QProcess::NotRunning; }, 15000)) {
      stop(tool);
      ADD_FAILURE() << program.toStdString() << " " << args.join(u' ').toStdString() << " did not end";
      return {};
    }
    return tool.readAllStandardOutput().trimmed();
  }

  QString title() { return QString::fromUtf8(xdotool({QStringLiteral("getwindowname"), window_})); }

  // Clicks (or double-clicks) at a point of the window's client area.
  void click(int x, int y, int times = 1) {
    xdotool({QStringLiteral("mousemove"), QString::number(origin_.x() + x), QString::number(origin_.y() + y),
             QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(times), QStringLiteral("--delay"),
             QStringLiteral("120"), QStringLiteral("1")});
    QTest::qWait(150);
  }

  // Clicks into the query box at the top (the song or the radio one, whichever is shown),
  // types the text and presses Enter.
  void typeQuery(const QString& text) {
    click(225, 7);
    xdotool({QStringLiteral("windowfocus"), window_});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
  }

  // The middle of row `row` of the list shown below the query box.
  static int rowY(int row) { return 16 + 13 * row + 6; }

  // Double-clicks a list row until the program asks for the address (the list may still be
  // filling when the first attempt lands).
  bool playRow(int row, const QByteArray& expected_request) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      click(120, rowY(row), 2);
      if (waitUntil([&] { return requested(expected_request); }, 5000)) return true;
    }
    return false;
  }

  bool requested(const QByteArray& target) const { return count(target) > 0; }
  int count(const QByteArray& target) const {
    int n = 0;
    for (const LoopbackServer::Request& r : server_.requests()) n += r.target == target;
    return n;
  }
  qsizetype firstIndexOf(const QByteArray& target) const {
    const QList<LoopbackServer::Request> all = server_.requests();
    for (qsizetype i = 0; i < all.size(); ++i)
      if (all[i].target == target) return i;
    return -1;
  }

  bool titleBecomes(const QString& expected) {
    return waitUntil([&] { return title() == expected; });
  }

  static QString skip_;
  static std::unique_ptr<Display> display_;

  QTemporaryDir home_;
  LoopbackServer server_;
  QProcess narlo_;
  QProcessEnvironment tools_env_;
  QByteArray window_;
  QPoint origin_;
};

QString RealWindow::skip_;
std::unique_ptr<Display> RealWindow::display_;

}  // namespace

TEST_F(RealWindow, SearchBothSitesThenPlayResultsByDoubleClick) {
  EXPECT_EQ(title(), QStringLiteral("narlo"));
  typeQuery(QStringLiteral("blue moon"));

  // "All" is the engine at start: Dilandau (probe and page 1), then MP3Skull.
  ASSERT_TRUE(waitUntil([&] { return requested("/mp3/blue_moon.html"); })) << "no MP3Skull search";
  EXPECT_EQ(count("/download_music/blue-moon-1.html"), 2);
  EXPECT_LT(firstIndexOf("/download_music/blue-moon-1.html"), firstIndexOf("/mp3/blue_moon.html"));

  // Row 0 is the first Dilandau entry.
  ASSERT_TRUE(playRow(0, "/songs/first.wav")) << "a double-click on the first result fetched nothing";
  EXPECT_TRUE(titleBecomes(QStringLiteral("narlo [Playing]"))) << "title: " << title().toStdString();
  EXPECT_FALSE(requested("/songs/second.wav"));

  // The stop button ends it; row 2, the MP3Skull entry listed after the two Dilandau ones,
  // plays again.
  click(65 + 15, 392 + 16);
  EXPECT_TRUE(titleBecomes(QStringLiteral("narlo"))) << "title after Stop: " << title().toStdString();
  ASSERT_TRUE(playRow(2, "/songs/third.wav")) << "a double-click on the MP3Skull result fetched nothing";
  EXPECT_TRUE(titleBecomes(QStringLiteral("narlo [Playing]"))) << "title: " << title().toStdString();

  if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()) {
    std::fprintf(stderr, "no screenshot: import (imagemagick) is not installed\n");
    return;
  }
  const QString shot = home_.filePath(QStringLiteral("screen.png"));
  runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
  QImage image(shot);
  ASSERT_FALSE(image.isNull()) << "no screenshot";
  // The window with its pictures, list text and status line: many colours, not a blank screen.
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 32) << "the screen looks blank";
}

TEST_F(RealWindow, RadioViewSearchesAndTunesInThenSearchViewReturns) {
  // The radio button at the bottom swaps the query box and the list for the radio ones.
  click(353 + 15, 392 + 16);
  typeQuery(QStringLiteral("jazz"));
  ASSERT_TRUE(waitUntil([&] { return requested("/radio/jazz"); })) << "no station search";
  EXPECT_TRUE(requested("/Internet-Radio/jazz"));
  EXPECT_FALSE(requested("/download_music/jazz-1.html"));
  EXPECT_FALSE(requested("/mp3/jazz.html"));

  ASSERT_TRUE(playRow(0, "/sbin/tunein-station.pls?id=4242")) << "a double-click on the station did not tune in";
  EXPECT_TRUE(waitUntil([&] { return requested("/streams/jazz.wav"); })) << "the stream was not fetched";
  EXPECT_TRUE(titleBecomes(QStringLiteral("narlo [Playing]"))) << "title: " << title().toStdString();

  // The search button brings the song search back: the query box searches songs again.
  click(293 + 15, 392 + 16);
  typeQuery(QStringLiteral("blue moon"));
  EXPECT_TRUE(waitUntil([&] { return requested("/mp3/blue_moon.html"); })) << "no song search after going back";
  EXPECT_TRUE(requested("/download_music/blue-moon-1.html"));
  EXPECT_EQ(count("/Internet-Radio/jazz"), 1);
  EXPECT_FALSE(requested("/Internet-Radio/blue%20moon"));
}
