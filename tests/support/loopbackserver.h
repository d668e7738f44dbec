#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>

class QTcpServer;

// A small HTTP/1.1 server on 127.0.0.1 inside the test process, playing the outside sites.
// It serves what the test gives it, misbehaves on request, and logs every request.
class LoopbackServer : public QObject {
  Q_OBJECT

 public:
  struct Request {
    QByteArray method;
    QByteArray target;  // path with query, as sent
    QMap<QByteArray, QByteArray> headers;  // names lower-cased
  };

  struct Reply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;  // e.g. {"Content-Type", "text/html; charset=utf-8"}
    int delay_ms = 0;            // wait before answering
    bool drop = false;           // close the connection without answering
    qint64 drop_after = -1;      // close after this many body bytes (announcing the full size)
    bool chunked = false;        // no Content-Length, chunked transfer
    bool no_length = false;      // no Content-Length, body ends when the connection closes
    QByteArray status_line;      // overrides "HTTP/1.1 <status> <reason>" (e.g. "ICY 200 OK")
    // For huge or endless bodies: called whenever the socket has room; returns the next
    // chunk, or an empty array at the end. With a producer, body is ignored.
    std::function<QByteArray()> producer;
  };

  using Handler = std::function<Reply(const Request&)>;

  explicit LoopbackServer(QObject* parent = nullptr);
  ~LoopbackServer() override;

  // The port it listens on (chosen at construction).
  quint16 port() const;
  // "127.0.0.1:<port>", as a host setting.
  QString host() const;
  // "http://127.0.0.1:<port>".
  QString base() const;

  // Answers requests whose target (path and query) is exactly this.
  void route(const QByteArray& target, Reply reply);
  // Answers every request without an exact route; the default answers 404.
  void setFallback(Handler handler);

  QList<Request> requests() const { return requests_; }
  void clearRequests() { requests_.clear(); }

 private:
  QTcpServer* server_;
  QMap<QByteArray, Reply> routes_;
  Handler fallback_;
  QList<Request> requests_;
};
