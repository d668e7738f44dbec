#pragma once

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>

// Local things an address that must not be played would touch, so a test can show that
// nothing was opened or written: a named pipe that tells whether anyone holds it open, a
// pipe descriptor with a few unread bytes, and file names in a temporary directory that a
// filter graph would write to.
class LocalTraps {
 public:
  LocalTraps() {
    EXPECT_TRUE(dir_.isValid());
    // A segment name an HLS list may carry, so the same pipe also serves there.
    pipe_ = dir_.filePath(QStringLiteral("pipe.ts"));
    EXPECT_EQ(::mkfifo(QFile::encodeName(pipe_).constData(), 0600), 0);
    EXPECT_EQ(::pipe(descriptor_), 0);
    EXPECT_EQ(::write(descriptor_[1], kUnread, sizeof kUnread), static_cast<ssize_t>(sizeof kUnread));
  }
  ~LocalTraps() {
    ::close(descriptor_[0]);
    ::close(descriptor_[1]);
  }
  LocalTraps(const LocalTraps&) = delete;
  LocalTraps& operator=(const LocalTraps&) = delete;

  // The named pipe's path.
  const QString& pipe() const { return pipe_; }
  // The read end of the pipe descriptor.
  int descriptor() const { return descriptor_[0]; }
  // An engine address running a filter graph that writes into the file `name` of the
  // temporary directory.
  QString graph(const QString& name) const {
    return QStringLiteral("av://lavfi:sine=d=0.05,ametadata=mode=add:key=x:value=pwned,ametadata=mode=print:file=") +
           dir_.filePath(name);
  }

  // Whether someone has the named pipe open for reading: a writer that does not wait is
  // refused only while nobody reads. A reader still waiting in its open is released by it.
  bool pipeOpened() const {
    const int fd = ::open(QFile::encodeName(pipe_).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    return errno != ENXIO;
  }
  // Whether the descriptor is still open and its bytes still unread (they are put back).
  bool descriptorUntouched() const {
    if (::fcntl(descriptor_[0], F_GETFD) < 0) return false;
    const int flags = ::fcntl(descriptor_[0], F_GETFL);
    ::fcntl(descriptor_[0], F_SETFL, flags | O_NONBLOCK);
    char bytes[sizeof kUnread + 1] = {};
    const ssize_t got = ::read(descriptor_[0], bytes, sizeof bytes);
    ::fcntl(descriptor_[0], F_SETFL, flags);
    if (got > 0) {
      EXPECT_EQ(::write(descriptor_[1], bytes, static_cast<size_t>(got)), got);
    }
    return got == static_cast<ssize_t>(sizeof kUnread) && memcmp(bytes, kUnread, sizeof kUnread) == 0;
  }
  // Every entry of the temporary directory besides the named pipe.
  QStringList written() const {
    QStringList names =
        QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral("pipe.ts"));
    return names;
  }

 private:
  static constexpr char kUnread[] = {'n', 'a', 'r', 'l', 'o'};
  QTemporaryDir dir_;
  QString pipe_;
  int descriptor_[2] = {-1, -1};
};

// A port on 127.0.0.1 that nothing may reach: a TCP listener and a UDP socket on the same
// number, so that a test can name it in any protocol's address and show that no connection
// was made and no datagram sent.
class ForbiddenPort {
 public:
  ForbiddenPort() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (!tcp_.listen(QHostAddress::LocalHost, 0)) continue;
      if (udp_.bind(QHostAddress::LocalHost, tcp_.serverPort())) return;
      tcp_.close();
    }
    ADD_FAILURE() << "no port free for both TCP and UDP";
  }

  quint16 port() const { return tcp_.serverPort(); }
  // "127.0.0.1:<port>", to put in an address.
  QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

  // What reached the port so far: one line per connection or datagram, with the first bytes
  // it sent ("tcp: OPTIONS rtsp://...", "udp: ..."); empty when nothing came.
  QStringList heard() {
    while (tcp_.waitForNewConnection(0)) {
      QTcpSocket* socket = tcp_.nextPendingConnection();
      socket->waitForReadyRead(200);
      heard_.append(QStringLiteral("tcp: ") + QString::fromLatin1(socket->read(64).toPercentEncoding(" :/?=")));
      socket->abort();
      delete socket;
    }
    while (udp_.hasPendingDatagrams()) {
      QByteArray datagram(static_cast<int>(qMax<qint64>(udp_.pendingDatagramSize(), 0)), Qt::Uninitialized);
      udp_.readDatagram(datagram.data(), datagram.size());
      heard_.append(QStringLiteral("udp: ") + QString::fromLatin1(datagram.left(64).toPercentEncoding(" :/?=")));
    }
    return heard_;
  }

 private:
  QTcpServer tcp_;
  QUdpSocket udp_;
  QStringList heard_;
};
