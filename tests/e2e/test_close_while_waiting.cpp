#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "loopback/loopbackserver.h"
#include "realwindow.h"
#include "support/replygate.h"
#include "xconnection.h"

namespace {

// The song search's first site answers once the test lets it; every other request is
// answered at once with a 404.
class CloseWhileWaiting : public RealWindowTest {
 protected:
  void servePages() override {
    server_.setFallback([this](const LoopbackServer::Request& request) {
      LoopbackServer::Reply reply;
      reply.status = 404;
      return request.target.startsWith("/download_music/") ? late_.hold(reply) : reply;
    });
  }

  ReplyGate late_;
};

// Closed while a search waits for its site, the window stays up and works (a station search
// runs), and the program ends once the search has returned.
TEST_F(CloseWhileWaiting, ClosingTheWindowDuringASearchWaitsForIt) {
  typeQuery(QStringLiteral("late"));
  ASSERT_TRUE(wait_until([&] { return !server_.requests().isEmpty(); })) << "no search request";
  XConnection x(display_name_);
  ASSERT_TRUE(x.ok()) << "no connection to the X server";
  ASSERT_TRUE(x.askToClose(window_.toUInt()));

  click(353 + 15, 392 + 16);  // radio view
  typeQuery(QStringLiteral("jazz"));
  EXPECT_TRUE(wait_until([&] { return requested("/Internet-Radio/jazz"); })) << "the window took no command";
  EXPECT_EQ(narlo_.state(), QProcess::Running);
  EXPECT_FALSE(xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^narlo")})
                   .isEmpty());

  late_.open();
  EXPECT_TRUE(wait_until([&] { return narlo_.state() == QProcess::NotRunning; }))
      << "narlo still runs after the search returned";
  EXPECT_EQ(narlo_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(narlo_.exitCode(), 0);
}

// A playlist of one song, given on the command line; the song's site sends part of it and
// then nothing more.
class SigtermWhileDownloading : public RealWindowTest {
 protected:
  void servePages() override {
    LoopbackServer::Reply song = LoopbackServer::html(QByteArray(100000, 's'), "audio/mpeg");
    song.stall_after = 20000;
    server_.route("/song.mp3", song);
  }
  void prepareEnvironment(QProcessEnvironment&) override {
    QFile list(home_.filePath(QStringLiteral("list.narlo")));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(
        "\xEF\xBB\xBF"
        "First\r\n" +
        server_.url(QStringLiteral("/song.mp3")).toUtf8() + "\r\n");
  }
  QStringList programArguments() const override { return {home_.filePath(QStringLiteral("list.narlo"))}; }

  QStringList files() const { return QDir(home_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

  // Whether the program holds a file of its folder with bytes in it that is not the
  // playlist: the part file of the download (which may have no name until it is complete).
  bool partWritten() const {
    const QString open = QStringLiteral("/proc/%1/fd").arg(narlo_.processId());
    for (const QFileInfo& fd : QDir(open).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
      const QString target = fd.symLinkTarget();
      if (target.startsWith(home_.path() + u'/') && !target.endsWith(QStringLiteral("list.narlo")) && fd.size() > 0)
        return true;
    }
    return false;
  }
};

// SIGTERM (the session ending) while a download waits for the rest of its song: the program
// ends at once, and neither the song nor a part of it stays.
TEST_F(SigtermWhileDownloading, TheProgramEndsAtOnceAndLeavesNoPartialFile) {
  click(413 + 15, 392 + 16);  // download, in the playlist view the file opened
  ASSERT_TRUE(wait_until([&] { return requested("/song.mp3"); })) << "no download";
  ASSERT_TRUE(wait_until([&] { return partWritten(); })) << "no part of the song was written";
  ::kill(pid_t(narlo_.processId()), SIGTERM);
  // Far below the minute the site could hold the download.
  EXPECT_TRUE(wait_until([&] { return narlo_.state() == QProcess::NotRunning; }, 10000))
      << "narlo still runs after SIGTERM";
  EXPECT_EQ(narlo_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(narlo_.exitCode(), 0);
  EXPECT_EQ(files(), QStringList{QStringLiteral("list.narlo")});
}

}  // namespace
