#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <stdexcept>

class QTcpServer;

// A small HTTP/1.1 server on 127.0.0.1 inside the process, playing the outside sites for the
// tests, the benchmarks and the demo sites. It serves what it is given, misbehaves on
// request, and logs the latest requests (without their bodies, which it reads and drops, so
// a long run or a flood of uploads leaves its memory flat).
// Everything is event-driven on the thread that created it, so it keeps answering while the
// code under test runs a nested event loop. Connections are kept alive (HTTP/1.1) and any
// number of them are served at once.
class LoopbackServer : public QObject {
  Q_OBJECT

 public:
  struct Request {
    QByteArray method;
    QByteArray target;                     // path with query, as sent
    QMap<QByteArray, QByteArray> headers;  // names lower-cased
    qint64 body_size = 0;                  // bytes of body read and dropped (a Content-Length body)
  };

  // The log keeps the latest requests only: this many, and at most kMaxLoggedBytes of
  // methods, targets and headers.
  static constexpr int kMaxLoggedRequests = 4096;
  static constexpr qint64 kMaxLoggedBytes = 16 * 1024 * 1024;
  // A request line with its headers may be this long; a body this long (larger ones are
  // answered 413 and the connection closes; a chunked request body is answered 411).
  static constexpr qsizetype kMaxHeadSize = 1024 * 1024;
  static constexpr qint64 kMaxBodySize = 64 * 1024 * 1024;

  struct Reply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;  // e.g. {"Content-Type", "text/html; charset=utf-8"}
    int delay_ms = 0;                              // wait before answering
    bool drop = false;                             // close the connection without answering
    qint64 drop_after = -1;                        // close after this many body bytes (announcing the full size)
    bool chunked = false;                          // no Content-Length, chunked transfer
    bool no_length = false;                        // no Content-Length, body ends when the connection closes
    QByteArray status_line;                        // overrides "HTTP/1.1 <status> <reason>" (e.g. "ICY 200 OK")
    bool silent = false;                           // read the request, never answer, keep the connection open
    qint64 stall_after = -1;  // after this many body bytes (0: right after the head) send nothing more, stay open
    // A slow but steady body: trickle_bytes at a time, one piece every trickle_ms.
    qint64 trickle_bytes = 0;
    int trickle_ms = 0;
    // For huge or endless bodies: called whenever the socket has room; returns the next
    // chunk, or an empty array at the end. With a producer, body is ignored. Each request
    // gets its own copy of the function. Without chunked and without a Content-Length
    // header of the test's own, the body ends when the connection closes.
    std::function<QByteArray()> producer;
    // With a producer: send at most pace_burst bytes at once, then no faster than
    // pace_bytes_per_second (0: as fast as the client reads), as a live stream arrives.
    qint64 pace_bytes_per_second = 0;
    qint64 pace_burst = 0;
    // With a producer: whether it may give more now (asked before each call; while it says
    // no, asked again every 50 ms). A stream paced by its own clock says no while ahead.
    std::function<bool()> ready;
    // Close the connection this long after the head was sent, whatever is under way (a
    // station that drops its listeners).
    int close_after_ms = 0;

    Reply& addHeader(const QByteArray& name, const QByteArray& value) {
      headers.append(qMakePair(name, value));
      return *this;
    }
  };

  using Handler = std::function<Reply(const Request&)>;

  // Thrown when the port asked for is taken by another program.
  struct PortTaken : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  explicit LoopbackServer(QObject* parent = nullptr);
  // Listens on this port (0: a free one); throws PortTaken when another program listens
  // there, std::runtime_error when it cannot for another reason.
  explicit LoopbackServer(quint16 port, QObject* parent = nullptr);
  ~LoopbackServer() override;

  // The port it listens on.
  quint16 port() const;
  // "127.0.0.1:<port>", as a host setting.
  QString host() const;
  // "http://127.0.0.1:<port>".
  QString base() const;
  // base() + target, e.g. url("/a") is "http://127.0.0.1:<port>/a".
  QString url(const QString& target) const { return base() + target; }

  // Answers requests whose target (path and query) is exactly this.
  void route(const QByteArray& target, Reply reply);
  // Answers every request without an exact route; the default answers 404.
  void setFallback(Handler handler);

  // Replies built for the common cases.
  static Reply html(const QByteArray& body, const QByteArray& content_type = "text/html");
  static Reply redirect(const QByteArray& location, int status = 302);

  // The latest requests, oldest first (see kMaxLoggedRequests).
  QList<Request> requests() const { return requests_; }
  void clearRequests() {
    requests_.clear();
    logged_bytes_ = 0;
  }
  // Requests received since the start, also those the log no longer holds.
  qint64 requestCount() const { return request_count_; }
  // TCP connections accepted so far (keep-alive makes this smaller than the request count).
  int connectionCount() const { return connections_; }
  // Those of them that are over, closed by either side.
  int closedConnectionCount() const { return closed_connections_; }

 signals:
  // A complete request arrived (already in the log).
  void requestReceived(const LoopbackServer::Request& request);

 private:
  friend class LoopbackConnection;
  Reply answer(const Request& request);
  void log(const Request& request);

  QTcpServer* server_;
  QMap<QByteArray, Reply> routes_;
  Handler fallback_;
  QList<Request> requests_;
  qint64 logged_bytes_ = 0;
  qint64 request_count_ = 0;
  int connections_ = 0;
  int closed_connections_ = 0;
};
