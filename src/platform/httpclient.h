#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <stdexcept>

class QIODevice;
class QNetworkAccessManager;

// A failed request: transport error, redirect loop, or a final status outside 2xx.
class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One HTTP client with its own cookie jar. Its "blocking" calls run a local event loop
// until the reply ends, so the window keeps painting and other handlers run meanwhile.
// Every request: HTTP/1.1, no proxy, redirects followed up to 15, the fixed Accept and
// User-Agent headers, no read time-out, at most 120 s to connect.
class HttpClient : public QObject {
  Q_OBJECT

 public:
  enum class Direction { Receive, Send };

  explicit HttpClient(QObject* parent = nullptr);
  ~HttpClient() override;

  // GET of a page as text, decoded by the reply's Content-Type charset, else the page's
  // meta declaration, else byte for byte as Latin-1. Throws HttpError.
  QString get(const QString& url);

  // GETs of all the addresses at once; each page's text goes to take(index, text)
  // strictly in the order given, as soon as it and every page before it have arrived.
  // Events are pumped while waiting. The first failed address (in order) throws HttpError
  // after the pages before it were handed over; the replies still running are aborted.
  void getInOrder(const QStringList& urls, const std::function<void(int, const QString&)>& take);

  // GET streamed into an open device as the body arrives, with workBegin / work /
  // workEnd events. An error reply writes nothing. Throws HttpError.
  void getToFile(const QString& url, QIODevice& file);

  // Aborts whatever this client is doing.
  void disconnect();

 signals:
  // Expected byte count, 0 when the size is not announced.
  void workBegin(HttpClient::Direction direction, qint64 expected);
  // Bytes moved so far in this transfer (a running total).
  void work(HttpClient::Direction direction, qint64 so_far);
  // Also sent when a transfer fails after it began.
  void workEnd(HttpClient::Direction direction);

 private:
  QNetworkAccessManager* manager_;
};
