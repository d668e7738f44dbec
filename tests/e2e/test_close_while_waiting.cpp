#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QtEndian>

#include "loopback/loopbackserver.h"
#include "realwindow.h"

namespace {

// A few requests of the X protocol, spoken directly over the display's local socket: the
// fixture runs no window manager, and xdotool's windowclose destroys the window, which a
// program does not take as a close. A window manager closes a window by sending it the
// WM_DELETE_WINDOW message of its WM_PROTOCOLS, as here.
class XConnection {
 public:
  explicit XConnection(const QString& display) {
    socket_.connectToServer(QStringLiteral("/tmp/.X11-unix/X") + display.mid(display.indexOf(u':') + 1));
    if (!socket_.waitForConnected(5000)) return;
    // Little-endian, protocol 11.0, no authorisation (the test's own Xvfb asks for none).
    QByteArray setup(12, '\0');
    setup[0] = 'l';
    qToLittleEndian<quint16>(11, setup.data() + 2);
    if (!send(setup)) return;
    const QByteArray head = read(8);
    if (head.size() != 8 || head[0] != 1) return;
    ok_ = read(4 * qFromLittleEndian<quint16>(head.constData() + 6)).size() ==
          4 * qFromLittleEndian<quint16>(head.constData() + 6);
  }

  bool ok() const { return ok_; }

  // The atom of a name (InternAtom), 0 on failure.
  quint32 atom(const QByteArray& name) {
    QByteArray request(8, '\0');
    request[0] = 16;
    request += name;
    request += QByteArray((4 - name.size() % 4) % 4, '\0');
    qToLittleEndian<quint16>(quint16(request.size() / 4), request.data() + 2);
    qToLittleEndian<quint16>(quint16(name.size()), request.data() + 4);
    if (!send(request)) return 0;
    const QByteArray reply = read(32);
    return reply.size() == 32 && reply[0] == 1 ? qFromLittleEndian<quint32>(reply.constData() + 8) : 0;
  }

  // Sends the window's owner the close request of a window manager (a ClientMessage of type
  // WM_PROTOCOLS holding WM_DELETE_WINDOW), then waits until the server has handled it.
  bool askToClose(quint32 window) {
    const quint32 protocols = atom("WM_PROTOCOLS");
    const quint32 remove = atom("WM_DELETE_WINDOW");
    if (protocols == 0 || remove == 0) return false;
    QByteArray event(32, '\0');
    event[0] = 33;  // ClientMessage
    event[1] = 32;  // format: 32-bit values
    qToLittleEndian<quint32>(window, event.data() + 4);
    qToLittleEndian<quint32>(protocols, event.data() + 8);
    qToLittleEndian<quint32>(remove, event.data() + 12);
    // SendEvent with no event mask: delivered to the client that created the window.
    QByteArray request(12, '\0');
    request[0] = 25;
    qToLittleEndian<quint16>(11, request.data() + 2);
    qToLittleEndian<quint32>(window, request.data() + 4);
    if (!send(request + event)) return false;
    // GetInputFocus: its reply comes after the event went out, and errors come first.
    QByteArray sync(4, '\0');
    sync[0] = 43;
    qToLittleEndian<quint16>(1, sync.data() + 2);
    if (!send(sync)) return false;
    const QByteArray reply = read(32);
    return reply.size() == 32 && reply[0] == 1;
  }

 private:
  bool send(const QByteArray& bytes) {
    socket_.write(bytes);
    while (socket_.bytesToWrite() > 0)
      if (!socket_.waitForBytesWritten(5000)) return false;
    return true;
  }
  QByteArray read(qint64 size) {
    QByteArray bytes;
    while (bytes.size() < size) {
      if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(5000)) break;
      bytes += socket_.read(size - bytes.size());
    }
    return bytes;
  }

  QLocalSocket socket_;
  bool ok_ = false;
};

// The song search's first site answers late; every other request is answered at once with
// a 404.
class CloseWhileWaiting : public RealWindowTest {
 protected:
  // Far longer than the steps below take on a busy machine: the search still waits when the
  // window has been closed and used.
  static constexpr int kLateMs = 15000;

  void servePages() override {
    server_.setFallback([](const LoopbackServer::Request& request) {
      LoopbackServer::Reply reply;
      reply.status = 404;
      if (request.target.startsWith("/download_music/")) reply.delay_ms = kLateMs;
      return reply;
    });
  }
};

// Closed while a search waits for its site, the window stays up and works (a station search
// runs), and the program ends once the search has returned.
TEST_F(CloseWhileWaiting, ClosingTheWindowDuringASearchWaitsForIt) {
  typeQuery(QStringLiteral("late"));
  ASSERT_TRUE(waitUntil([&] { return !server_.requests().isEmpty(); })) << "no search request";
  XConnection x(display_name_);
  ASSERT_TRUE(x.ok()) << "no connection to the X server";
  ASSERT_TRUE(x.askToClose(window_.toUInt()));

  click(353 + 15, 392 + 16);  // radio view
  typeQuery(QStringLiteral("jazz"));
  EXPECT_TRUE(waitUntil([&] { return requested("/Internet-Radio/jazz"); })) << "the window took no command";
  EXPECT_EQ(narlo_.state(), QProcess::Running);
  EXPECT_FALSE(xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^narlo")})
                   .isEmpty());

  EXPECT_TRUE(waitUntil([&] { return narlo_.state() == QProcess::NotRunning; }, kLateMs + kWaitMs))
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
  ASSERT_TRUE(waitUntil([&] { return requested("/song.mp3"); })) << "no download";
  ASSERT_TRUE(waitUntil([&] { return partWritten(); })) << "no part of the song was written";
  ::kill(pid_t(narlo_.processId()), SIGTERM);
  // Far below the minute the site could hold the download.
  EXPECT_TRUE(waitUntil([&] { return narlo_.state() == QProcess::NotRunning; }, 10000))
      << "narlo still runs after SIGTERM";
  EXPECT_EQ(narlo_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(narlo_.exitCode(), 0);
  EXPECT_EQ(files(), QStringList{QStringLiteral("list.narlo")});
}

}  // namespace
