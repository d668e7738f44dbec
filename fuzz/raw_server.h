#pragma once

// What the HTTP reply target runs against: a server on 127.0.0.1 inside the fuzzing process
// that answers each request with raw bytes from the input, in slices and with pauses, and a
// network of the process's own, so that no redirect the input names reaches another machine.

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstring>
#include <memory>
#include <vector>

// Moves the process into a network namespace of its own, in which only the loopback
// interface exists and is up: connections to any other address fail at once and no name
// can be looked up on a server. As root a network namespace is enough; otherwise a user
// namespace of our own grants the right to make one (it needs a process without threads
// yet, as at start-up). False when neither is allowed here.
inline bool isolate_network() {
  if (::unshare(CLONE_NEWNET) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    auto write_file = [](const char* path, const QByteArray& text) {
      const int fd = ::open(path, O_WRONLY);
      if (fd < 0) return false;
      const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
      ::close(fd);
      return written;
    };
    write_file("/proc/self/setgroups", "deny");
    if (!write_file("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
        !write_file("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
      return false;
  }
  // A new namespace's loopback interface is down.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags |= IFF_UP | IFF_RUNNING;
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up;
}

// Answers request n (counted over every connection) with reply n, the last reply answering
// every later request. A reply goes out `slice` bytes at a time (0: whole; the first 64
// slices, then the rest) with `pause_ms` between slices while the pause budget lasts; then the connection closes, or
// stays open for the next request when keep_open. A request is read up to its blank line; a connection that sends more
// than 64 KiB without one is dropped.
class RawServer : public QObject {
 public:
  struct Script {
    QList<QByteArray> replies;
    bool keep_open = false;
    int slice = 0;
    int pause_ms = 0;
    int pause_budget_ms = 0;
  };

  RawServer() {
    server_.listen(QHostAddress(QHostAddress::LocalHost), 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
  }

  bool listening() const { return server_.isListening(); }
  QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(server_.serverPort()); }

  // Starts over with a new script: every connection of the last one is closed.
  void start(Script script) {
    finish();
    script_ = std::move(script);
    budget_ms_ = script_.pause_budget_ms;
    served_.clear();
    connection_count_ = 0;
  }

  // Closes every connection; what the client left is gone.
  void finish() {
    for (auto& connection : connections_) {
      connection->pacer.stop();
      connection->socket->disconnect(this);
      connection->socket->abort();
    }
    connections_.clear();
  }

  // The reply index served to each request, in the order the requests came.
  const QList<int>& served() const { return served_; }
  int connectionCount() const { return connection_count_; }
  // The pauses the server made, which the client's calls had to wait out.
  int pausedMs() const { return script_.pause_budget_ms - budget_ms_; }

 private:
  static constexpr int kMaxSlices = 64;

  struct Connection {
    std::unique_ptr<QTcpSocket> socket;
    QByteArray in;
    QByteArray out;  // the rest of the reply being sent
    bool sending = false;
    bool closing = false;
    int slices = 0;  // sent of the current reply
    QTimer pacer;
  };

  void accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      ++connection_count_;
      auto connection = std::make_unique<Connection>();
      connection->socket.reset(socket);
      socket->setParent(nullptr);
      socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      Connection* c = connection.get();
      c->pacer.setSingleShot(true);
      QObject::connect(&c->pacer, &QTimer::timeout, this, [this, c] { sendSlice(*c); });
      QObject::connect(socket, &QTcpSocket::readyRead, this, [this, c] { read(*c); });
      connections_.push_back(std::move(connection));
      read(*c);
    }
  }

  void read(Connection& c) {
    if (!c.socket->isOpen()) return;
    if (c.closing) {
      c.socket->readAll();
      return;
    }
    c.in += c.socket->readAll();
    if (c.sending) return;
    const qsizetype end = c.in.indexOf("\r\n\r\n");
    if (end < 0) {
      if (c.in.size() > 64 * 1024) c.socket->abort();
      return;
    }
    c.in.remove(0, end + 4);
    const int index = int(qMin<qsizetype>(served_.size(), script_.replies.size() - 1));
    served_.append(index);
    c.out = index >= 0 ? script_.replies[index] : QByteArray();
    c.sending = true;
    c.slices = 0;
    sendSlice(c);
  }

  void sendSlice(Connection& c) {
    if (c.socket->state() != QAbstractSocket::ConnectedState) return;
    // Past kMaxSlices the rest goes at once: a long reply in single bytes would take the
    // event loop a turn per byte.
    const bool sliced = script_.slice > 0 && c.slices++ < kMaxSlices;
    const qsizetype n = sliced ? qMin<qsizetype>(script_.slice, c.out.size()) : c.out.size();
    c.socket->write(c.out.first(n));
    c.socket->flush();
    c.out.remove(0, n);
    if (!c.out.isEmpty()) {
      const int pause = qMin(script_.pause_ms, budget_ms_);
      budget_ms_ -= pause;
      c.pacer.start(pause);
      return;
    }
    c.sending = false;
    if (!script_.keep_open) {
      c.closing = true;
      c.socket->disconnectFromHost();
      return;
    }
    // The next request may have come already.
    read(c);
  }

  QTcpServer server_;
  Script script_;
  int budget_ms_ = 0;
  QList<int> served_;
  int connection_count_ = 0;
  std::vector<std::unique_ptr<Connection>> connections_;
};
