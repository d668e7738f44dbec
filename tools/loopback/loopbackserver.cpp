#include "loopback/loopbackserver.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// Pipelined requests read ahead of their answers; a client that sends more is cut off.
constexpr std::size_t kMaxWaiting = 64;
// A producer is asked for more only while less than this waits in the socket.
constexpr qint64 kProducerWatermark = 256 * 1024;
// A plain body is framed in chunks of this size when chunked.
constexpr qsizetype kChunkSize = 16 * 1024;
// What the socket takes in ahead of us: an upload waits in the peer's kernel, not in our
// memory, however long the event loop is busy elsewhere.
constexpr qint64 kSocketReadBuffer = 256 * 1024;

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

bool hasHeader(const LoopbackServer::Reply& reply, const QByteArray& lower_name) {
  for (const auto& [name, value] : reply.headers)
    if (name.toLower() == lower_name) return true;
  return false;
}

}  // namespace

// One accepted connection: parses requests one after the other and answers each in turn.
class LoopbackConnection : public QObject {
 public:
  LoopbackConnection(LoopbackServer* server, QTcpSocket* socket) : QObject(server), server_(server), socket_(socket) {
    socket_->setParent(this);
    socket_->setReadBufferSize(kSocketReadBuffer);
    connect(socket_, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] { produce(); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { onDisconnected(); });
  }

 private:
  enum class Framing { Length, Chunked, Close };

  // A request read whole (its body dropped), waiting for its answer; or one refused before
  // its body was read, after which the connection reads nothing more.
  struct Waiting {
    LoopbackServer::Request request;
    bool keep_alive = true;
    int refusal = 0;  // 400, 411 or 413
  };

  void onReadyRead() {
    if (closed_) return;
    const QByteArray data = socket_->readAll();
    if (reading_done_) return;
    buffer_ += data;
    // Read on while a reply is under way too, so a body never piles up behind it.
    if (!readRequests()) {
      closeNow();
      return;
    }
    serveNext();
  }

  // Takes complete requests out of the buffer, dropping their bodies as they arrive, so
  // what is kept is a request's head at most. False when the peer sent no HTTP.
  bool readRequests() {
    while (!reading_done_) {
      if (body_left_ > 0) {
        const qint64 take = std::min<qint64>(body_left_, buffer_.size());
        buffer_.remove(0, qsizetype(take));
        body_left_ -= take;
        if (body_left_ > 0) return true;
        waiting_.push_back(std::move(body_of_));
        continue;
      }
      const qsizetype end = buffer_.indexOf("\r\n\r\n");
      if (end < 0 || waiting_.size() >= kMaxWaiting) return buffer_.size() <= LoopbackServer::kMaxHeadSize;
      if (end > LoopbackServer::kMaxHeadSize) return false;
      Waiting next;
      LoopbackServer::Request& request = next.request;
      const QList<QByteArray> lines = buffer_.left(end).split('\n');
      buffer_.remove(0, end + 4);
      const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
      if (first.size() < 2) return false;
      request.method = first.value(0);
      request.target = first.value(1);
      const QByteArray version = first.value(2);
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (request.headers.contains(name))
          request.headers[name] += (name == "cookie" ? "; " : ", ") + value;
        else
          request.headers.insert(name, value);
      }
      next.keep_alive = version == "HTTP/1.1" && request.headers.value("connection").toLower() != "close";
      bool numeric = true;
      const qint64 length = request.headers.value("content-length", "0").toLongLong(&numeric);
      if (!numeric || length < 0)
        next.refusal = 400;
      else if (request.headers.contains("transfer-encoding"))
        next.refusal = 411;
      else if (length > LoopbackServer::kMaxBodySize)
        next.refusal = 413;
      if (next.refusal != 0) {
        // Whatever follows is the body we will not read: the answer ends the connection.
        next.keep_alive = false;
        reading_done_ = true;
        buffer_.clear();
        waiting_.push_back(std::move(next));
        return true;
      }
      request.body_size = length;
      if (length > 0) {
        body_of_ = std::move(next);
        body_left_ = length;
        continue;
      }
      waiting_.push_back(std::move(next));
    }
    return true;
  }

  // Answers the next request read, unless a reply is still on its way (a delay or a
  // producer); requests wait their turn, as HTTP/1.1 says.
  void serveNext() {
    while (!busy_ && !closed_) {
      // Requests held back while many waited are read now.
      if (!readRequests()) {
        closeNow();
        return;
      }
      if (waiting_.empty()) return;
      Waiting next = std::move(waiting_.front());
      waiting_.pop_front();
      const LoopbackServer::Request& request = next.request;
      keep_alive_ = next.keep_alive;
      head_only_ = request.method == "HEAD";
      server_->log(request);
      LoopbackServer::Reply reply = next.refusal != 0 ? refusal(next.refusal) : server_->answer(request);
      emit server_->requestReceived(request);
      if (closed_) return;  // a slot of the test closed us

      busy_ = true;
      if (reply.delay_ms > 0) {
        QTimer::singleShot(reply.delay_ms, this, [this, reply] { send(reply); });
        return;
      }
      send(reply);
    }
  }

  static LoopbackServer::Reply refusal(int status) {
    LoopbackServer::Reply reply = LoopbackServer::html("<html><body>" + reasonPhrase(status) + "</body></html>");
    reply.status = status;
    return reply;
  }

  void send(const LoopbackServer::Reply& reply) {
    if (closed_) return;
    if (reply.drop) {
      closeNow();
      return;
    }
    if (reply.silent) return;  // busy for good: this connection answers nothing more
    reply_ = reply;
    sent_ = 0;
    stalled_ = false;
    const bool custom_length = hasHeader(reply, "content-length");
    if (reply.chunked)
      framing_ = Framing::Chunked;
    else if (reply.no_length || (reply.producer && !custom_length))
      framing_ = Framing::Close;
    else
      framing_ = Framing::Length;
    if (framing_ == Framing::Close) keep_alive_ = false;
    const bool no_body = head_only_ || reply.status == 204 || reply.status == 304 || reply.status / 100 == 1;

    QByteArray head = reply.status_line.isEmpty()
                          ? "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status)
                          : reply.status_line;
    head += "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    if (framing_ == Framing::Length && !custom_length && !no_body)
      head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (framing_ == Framing::Chunked && !no_body) head += "Transfer-Encoding: chunked\r\n";
    if (!keep_alive_ && !hasHeader(reply, "connection")) head += "Connection: close\r\n";
    head += "\r\n";
    socket_->write(head);

    if (no_body) {
      finish();
      return;
    }
    if (reply_.stall_after == 0) {
      stalled_ = true;
      return;
    }
    if (reply_.close_after_ms > 0) {
      const int serial = ++reply_serial_;
      QTimer::singleShot(reply_.close_after_ms, this, [this, serial] {
        if (serial != reply_serial_ || closed_) return;
        producing_ = false;
        closeAfterWriting();
      });
    }
    if (reply_.producer) {
      producing_ = true;
      if (reply_.pace_bytes_per_second > 0 || reply_.ready) {
        // A paced stream is also fed on a clock, as the socket may stay empty while it waits.
        paced_since_.start();
        auto* pacer = new QTimer(this);
        connect(pacer, &QTimer::timeout, this, [this, pacer] {
          if (!producing_ || closed_) {
            pacer->stop();
            pacer->deleteLater();
            return;
          }
          produce();
        });
        pacer->start(50);
      }
      produce();
      return;
    }
    if (reply_.trickle_bytes > 0 && reply_.trickle_ms > 0) {
      trickle();
      return;
    }
    if (framing_ == Framing::Chunked) {
      for (qsizetype at = 0; at < reply_.body.size() && !closed_ && !stalled_; at += kChunkSize)
        writeBody(reply_.body.mid(at, kChunkSize));
    } else {
      writeBody(reply_.body);
    }
    if (!closed_ && !stalled_) finish();
  }

  // Sends the body a piece at a time on a timer, then ends the reply.
  void trickle() {
    auto* timer = new QTimer(this);
    qsizetype at = 0;
    connect(timer, &QTimer::timeout, this, [this, timer, at]() mutable {
      writeBody(reply_.body.mid(at, reply_.trickle_bytes));
      at += reply_.trickle_bytes;
      if (closed_ || stalled_ || at >= reply_.body.size()) {
        const bool done = !closed_ && !stalled_;
        timer->deleteLater();
        timer->stop();
        if (done) finish();
      }
    });
    timer->start(reply_.trickle_ms);
  }

  // Writes body bytes in the reply's framing; stops at drop_after and closes, or at
  // stall_after and goes quiet.
  void writeBody(QByteArray data) {
    if (closed_ || stalled_ || data.isEmpty()) return;
    const bool dropping = reply_.drop_after >= 0 && sent_ + data.size() >= reply_.drop_after;
    if (dropping) data.truncate(reply_.drop_after - sent_);
    const bool stalling = !dropping && reply_.stall_after >= 0 && sent_ + data.size() >= reply_.stall_after;
    if (stalling) data.truncate(reply_.stall_after - sent_);
    if (!data.isEmpty()) {
      if (framing_ == Framing::Chunked)
        socket_->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
      else
        socket_->write(data);
      sent_ += data.size();
    }
    if (dropping) {
      producing_ = false;
      closeAfterWriting();
    }
    if (stalling) {
      producing_ = false;
      stalled_ = true;
    }
  }

  // Feeds the socket from the producer while it has room; runs again on bytesWritten.
  void produce() {
    if (!producing_ || closed_ || in_produce_) return;
    in_produce_ = true;
    while (producing_ && !closed_ && socket_->bytesToWrite() < kProducerWatermark && withinPace()) {
      const QByteArray chunk = reply_.producer();
      if (chunk.isEmpty()) {
        producing_ = false;
        finish();
        break;
      }
      writeBody(chunk);
    }
    in_produce_ = false;
  }

  // Whether a paced producer may send more now.
  bool withinPace() const {
    if (reply_.ready && !reply_.ready()) return false;
    if (reply_.pace_bytes_per_second <= 0) return true;
    return sent_ < reply_.pace_burst + paced_since_.elapsed() * reply_.pace_bytes_per_second / 1000;
  }

  // The reply is complete: end the framing, then close or serve the next request.
  void finish() {
    if (closed_) return;
    ++reply_serial_;  // a close timer of this reply no longer applies
    if (framing_ == Framing::Chunked && !head_only_) socket_->write("0\r\n\r\n");
    reply_ = {};
    if (!keep_alive_) {
      closeAfterWriting();
      return;
    }
    busy_ = false;
    QTimer::singleShot(0, this, [this] { serveNext(); });
  }

  void closeAfterWriting() {
    if (closed_) return;
    closed_ = true;
    reply_ = {};
    socket_->disconnectFromHost();  // sends what is queued, then closes
  }

  void closeNow() {
    if (closed_) return;
    closed_ = true;
    reply_ = {};
    socket_->abort();
    over();
    deleteLater();
  }

  void onDisconnected() {
    closed_ = true;
    producing_ = false;
    reply_ = {};
    over();
    deleteLater();
  }

  // The connection is over, whichever side ended it: counted once.
  void over() {
    if (std::exchange(over_, true)) return;
    ++server_->closed_connections_;
  }

  LoopbackServer* server_;
  QTcpSocket* socket_;
  QByteArray buffer_;
  std::deque<Waiting> waiting_;
  Waiting body_of_;       // the request whose body is being read
  qint64 body_left_ = 0;  // bytes of that body still to drop
  bool reading_done_ = false;
  LoopbackServer::Reply reply_;
  Framing framing_ = Framing::Length;
  qint64 sent_ = 0;
  bool busy_ = false;
  bool closed_ = false;
  bool over_ = false;
  bool keep_alive_ = true;
  bool head_only_ = false;
  bool producing_ = false;
  bool in_produce_ = false;
  bool stalled_ = false;
  int reply_serial_ = 0;  // which reply a close timer belongs to
  QElapsedTimer paced_since_;
};

LoopbackServer::LoopbackServer(QObject* parent) : LoopbackServer(0, parent) {}

LoopbackServer::LoopbackServer(quint16 port, QObject* parent) : QObject(parent), server_(new QTcpServer(this)) {
  if (!server_->listen(QHostAddress::LocalHost, port) && server_->serverError() == QAbstractSocket::AddressInUseError)
    throw PortTaken("loopback server: port " + std::to_string(port) + " is taken");
  if (!server_->isListening())
    throw std::runtime_error("loopback server: cannot listen: " + server_->errorString().toStdString());
  connect(server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
      ++connections_;
      new LoopbackConnection(this, socket);
    }
  });
}

LoopbackServer::~LoopbackServer() = default;

quint16 LoopbackServer::port() const { return server_->serverPort(); }

QString LoopbackServer::host() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

QString LoopbackServer::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void LoopbackServer::route(const QByteArray& target, Reply reply) { routes_.insert(target, std::move(reply)); }

void LoopbackServer::setFallback(Handler handler) { fallback_ = std::move(handler); }

LoopbackServer::Reply LoopbackServer::html(const QByteArray& body, const QByteArray& content_type) {
  Reply reply;
  reply.body = body;
  reply.addHeader("Content-Type", content_type);
  return reply;
}

LoopbackServer::Reply LoopbackServer::redirect(const QByteArray& location, int status) {
  Reply reply;
  reply.status = status;
  reply.addHeader("Location", location);
  return reply;
}

namespace {

// What a logged request costs, near enough.
qint64 loggedSize(const LoopbackServer::Request& request) {
  qint64 size = 64 + request.method.size() + request.target.size();
  for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
    size += 32 + it.key().size() + it.value().size();
  return size;
}

}  // namespace

void LoopbackServer::log(const Request& request) {
  ++request_count_;
  requests_.append(request);
  logged_bytes_ += loggedSize(request);
  while (!requests_.isEmpty() && (requests_.size() > kMaxLoggedRequests || logged_bytes_ > kMaxLoggedBytes)) {
    logged_bytes_ -= loggedSize(requests_.front());
    requests_.removeFirst();
  }
}

LoopbackServer::Reply LoopbackServer::answer(const Request& request) {
  const auto found = routes_.constFind(request.target);
  if (found != routes_.constEnd()) return found.value();
  if (fallback_) return fallback_(request);
  Reply reply;
  reply.status = 404;
  reply.body = "<html><body>Not Found</body></html>";
  reply.addHeader("Content-Type", "text/html");
  return reply;
}
