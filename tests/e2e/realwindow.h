#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "loopback/loopbackserver.h"
#include "support/waits.h"
#include "support/xvfb.h"

// The real program in a real X window: an Xvfb server of the test's own, the narlo binary
// pointed at sites served from this process, driven by xdotool like a user. Waits are
// generous polls (the machine may be slow and busy); nothing here measures speed.

#ifndef NARLO_PROGRAM
#error "NARLO_PROGRAM must name the narlo binary"
#endif

// Children end with this process, however it ends: they get the signal when it is gone.
inline void dieWithParent(QProcess& process, int signal = SIGKILL) {
  process.setChildProcessModifier([signal] { ::prctl(PR_SET_PDEATHSIG, signal); });
}

inline void stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.kill();
  process.waitForFinished(5000);
}

class RealWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    skip_.clear();
    for (const char* tool : {"Xvfb", "xdotool"})
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
        skip_ += QStringLiteral("%1 is not installed (scripts/deps.sh installs it). ").arg(QLatin1String(tool));
    if (!skip_.isEmpty()) return;
    display_ = std::make_unique<Xvfb>();
    std::string why;
    display_name_ = QString::fromStdString(display_->start(&why));
    if (display_name_.isEmpty()) {
      skip_ = QStringLiteral("no X server for the window: ") + QString::fromStdString(why);
      display_.reset();
    }
  }
  static void TearDownTestSuite() { display_.reset(); }

  void SetUp() override {
    if (!skip_.isEmpty()) GTEST_SKIP() << skip_.toStdString();
    ASSERT_TRUE(home_.isValid());
    servePages();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_name_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
    for (const char* setting :
         {"NARLO_DILANDAU_HOST", "NARLO_MP3SKULL_HOST", "NARLO_SHOUTCAST_HOST", "NARLO_TUNEIN_HOST"})
      env.insert(QString::fromLatin1(setting), sitesHost());
    // Never the directory's real server pool, nor any other real site.
    for (const char* setting :
         {"NARLO_RADIOBROWSER_URL", "NARLO_ARCHIVE_URL", "NARLO_ICECAST_DIRECTORY_URL", "NARLO_SOMAFM_URL"})
      env.insert(QString::fromLatin1(setting), QStringLiteral("http://") + sitesHost());
    tools_env_ = QProcessEnvironment::systemEnvironment();
    tools_env_.insert(QStringLiteral("DISPLAY"), display_name_);

    prepareEnvironment(env);
    narlo_.setProcessEnvironment(env);
    narlo_.setWorkingDirectory(home_.path());
    narlo_.setProcessChannelMode(QProcess::MergedChannels);
    dieWithParent(narlo_);
    narlo_.start(QStringLiteral(NARLO_PROGRAM), programArguments());
    ASSERT_TRUE(narlo_.waitForStarted(10000)) << narlo_.errorString().toStdString();

    ASSERT_TRUE(wait_until([&] {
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
      if (narlo_.state() == QProcess::NotRunning)
        std::fprintf(stderr, "narlo %s %d\n",
                     narlo_.exitStatus() == QProcess::CrashExit ? "died of signal" : "ended with", narlo_.exitCode());
    }
    stop(narlo_);
  }

  // Serves what the test's sites answer, before the program starts.
  virtual void servePages() {}
  // Last changes to the program's environment before it starts.
  virtual void prepareEnvironment(QProcessEnvironment&) {}
  // The program's command line.
  virtual QStringList programArguments() const { return {}; }
  // The host of every site the program is pointed at.
  virtual QString sitesHost() const { return server_.host(); }

  // Runs xdotool to its end and gives what it printed, trimmed.
  QByteArray xdotool(const QStringList& args) { return runTool(QStringLiteral("xdotool"), args); }

  QByteArray runTool(const QString& program, const QStringList& args) {
    QProcess tool;
    tool.setProcessEnvironment(tools_env_);
    dieWithParent(tool);
    tool.start(program, args);
    // The server keeps answering while the tool runs.
    if (!wait_until([&] { return tool.state() == QProcess::NotRunning; }, 15000)) {
      stop(tool);
      ADD_FAILURE() << program.toStdString() << " " << args.join(u' ').toStdString() << " did not end";
      return {};
    }
    return tool.readAllStandardOutput().trimmed();
  }

  QString title() { return QString::fromUtf8(xdotool({QStringLiteral("getwindowname"), window_})); }

  // Clicks (or double-clicks) at a point of the window's client area. The program takes
  // what comes from the X server in order, so what the test does next comes after it.
  void click(int x, int y, int times = 1) { press(x, y, 1, times); }

  // Turns the mouse wheel one notch down (to the next choice of a box) over a point of the
  // window's client area: a list that drops down would take the next click for its own.
  void wheelDown(int x, int y) { press(x, y, 5, 1); }

  void press(int x, int y, int button, int times) {
    xdotool({QStringLiteral("mousemove"), QString::number(origin_.x() + x), QString::number(origin_.y() + y),
             QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(times), QStringLiteral("--delay"),
             QStringLiteral("120"), QString::number(button)});
  }

  // Clicks into the query box at the top (the song or the radio one, whichever is shown),
  // types the text over what it held and presses Enter.
  void typeQuery(const QString& text) {
    click(225, 7);
    xdotool({QStringLiteral("windowfocus"), window_});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
  }

  // Opens the context menu of a point of the window with a right press, and chooses its
  // `item`-th enabled item (from 0) with the keys, as a user who reads the menu does. False
  // when no menu opened or it did not close.
  bool chooseFromMenu(int x, int y, int item) {
    press(x, y, 3, 1);
    // The menu opens where the pointer is: the window under it is the menu's.
    QByteArray menu;
    if (!wait_until([&] {
          menu = windowUnderPointer();
          return !menu.isEmpty() && menu != window_;
        }))
      return false;
    QStringList keys{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")};
    for (int i = 0; i <= item; ++i) keys.append(QStringLiteral("Down"));
    xdotool(keys << QStringLiteral("Return"));
    return wait_until([&] { return windowUnderPointer() != menu; });
  }

  // The top-level window under the pointer (empty for none).

  QByteArray windowUnderPointer() {
    for (const QByteArray& line : xdotool({QStringLiteral("getmouselocation"), QStringLiteral("--shell")}).split('\n'))
      if (line.startsWith("WINDOW=")) return line.mid(7);
    return {};
  }

  // The middle of row `row` of the list shown below the query box.
  static int rowY(int row) { return 16 + 13 * row + 6; }

  // Double-clicks a list row until `played` holds (the list may still be filling when the
  // first attempt lands).
  bool playRow(int row, const std::function<bool()>& played) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      click(120, rowY(row), 2);
      if (wait_until(played, 5000)) return true;
    }
    return false;
  }
  // Double-clicks a list row until the program asks for the address.
  bool playRow(int row, const QByteArray& expected_request) {
    return playRow(row, [&] { return requested(expected_request); });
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
    return wait_until([&] { return title() == expected; });
  }

  static inline QString skip_;
  static inline std::unique_ptr<Xvfb> display_;
  static inline QString display_name_;

  QTemporaryDir home_;
  LoopbackServer server_;
  QProcess narlo_;
  QProcessEnvironment tools_env_;
  QByteArray window_;
  QPoint origin_;
};
