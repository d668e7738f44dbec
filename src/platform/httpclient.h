#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QIODevice;
class QNetworkAccessManager;
class QNetworkCookieJar;
class QNetworkReply;

// A failed request: transport error, redirect loop, or a final status outside 2xx.
class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One HTTP client with its own cookie jar. Its "blocking" calls run a local event loop
// until the reply ends, so the window keeps painting and other handlers run meanwhile.
// Every request: HTTP/1.1, no proxy, redirects followed up to 15 (each ended at its head,
// its body never read), the fixed Accept and User-Agent headers, at most 120 s to go out
// (to connect, or to wait for a free connection to the host), and once the request went out,
// at most 60 s without a byte (a slow but steady transfer takes as long as it needs). A page
// holds at most 32 MiB. Only http and https addresses are fetched. When the application
// quits, a waiting call fails.
// A server may see a plain http GET twice: when an answer without a length (it ends where
// the server closes) is in whole, close included, before Qt's network thread has done sending
// the request, Qt reads it while it still counts itself waiting, takes the close for a
// connection lost before the answer and sends the request again on a new connection. The
// call reads the first answer; the second connection is closed once the call returns. Qt's
// API has no switch for it; in practice only a server on this machine answers that fast.
class HttpClient : public QObject {
  Q_OBJECT

 public:
  enum class Direction { Receive, Send };

  static constexpr int kMaxRedirects = 15;
  static constexpr int kDefaultConnectTimeoutMs = 120 * 1000;
  static constexpr int kDefaultInactivityTimeoutMs = 60 * 1000;
  static constexpr qint64 kDefaultPageLimit = 32 * 1024 * 1024;
  // The most bytes read (and dropped) from the reply of a request nobody waits for.
  static constexpr qint64 kForgottenBodyLimit = 64 * 1024;
  static constexpr const char* kAccept = "text/html, */*";
  static constexpr const char* kUserAgent =
      "Mozilla/5.0 (X11; U; Linux i686; en-US; rv:1.9.2.1) Gecko/20100122 firefox/3.6.1";

  explicit HttpClient(QObject* parent = nullptr);
  ~HttpClient() override;

  // GET of a page as text, decoded by the reply's Content-Type charset, else the page's
  // meta declaration, else byte for byte as Latin-1. Throws HttpError, also for a page
  // larger than the page limit (checked as the bytes arrive). A limit above 0 is this call's
  // page limit instead of the client's, leaving other calls running meanwhile as they are.
  QString get(const QString& url, qint64 limit = 0);

  // GETs of all the addresses at once; each page's text goes to take(index, text)
  // strictly in the order given, as soon as it and every page before it have arrived.
  // Events are pumped while waiting. The first failed address (in order) throws HttpError
  // after the pages before it were handed over; the replies still running are aborted.
  // take may pump events and may even call this client again. limit: as for get().
  void getInOrder(const QStringList& urls, const std::function<void(int, const QString&)>& take, qint64 limit = 0);

  // One reply of getEachInOrder: the body's bytes as they came and the reply's
  // Content-Type, or (when failure is not empty) why the request failed.
  struct PageBytes {
    QByteArray body;
    QByteArray content_type;
    QString failure;
  };
  // Like getInOrder, but a failed address does not end the call: it is handed to take in
  // its turn with its failure, and the others go on. Bodies are bytes, for replies whose
  // encoding the caller knows (JSON is UTF-8 whatever the headers say). Never throws for
  // a request; take may throw, which aborts the replies still running. A reply past the
  // page limit (limit above 0: this call's own, as for get()) is a failed one.
  void getEachInOrder(const QStringList& urls, const std::function<void(int, const PageBytes&)>& take,
                      qint64 limit = 0);

  // What a download sees of its reply before the body: the last reply once its head is in,
  // or once it ended without one, before a byte is written. It may throw to refuse the
  // reply: nothing is written and getToFile ends with that exception.
  using HeadCheck = std::function<void(const QNetworkReply&)>;
  // GET streamed into an open device as the body arrives, with workBegin / work /
  // workEnd events. An error reply writes nothing. No size limit. Throws HttpError (also
  // when the device refuses a write).
  void getToFile(const QString& url, QIODevice& file, const HeadCheck& check = {});

  // A GET that nobody waits for: the request goes out and the call returns at once, with no
  // event loop run. No redirect is followed (a redirect ends at its head); the reply's body is
  // read and dropped as it arrives, and past kForgottenBodyLimit bytes the request is ended.
  // It ends like any request, by the time limits, Disconnect() or shutDown(), and is deleted
  // once it has ended. Returns the request while it runs, for a caller that ends it sooner
  // (abort()); null when nothing was sent (not an http or https address, or the program is
  // closing). Never throws.
  QPointer<QNetworkReply> getAndForget(const QString& url);

  // Closes the client's connections: every waiting call then throws HttpError.
  // (Named apart from QObject::disconnect, which drops signal connections.)
  void Disconnect();
  // The program is closing: every waiting call throws HttpError at once, and every call
  // made afterwards throws without sending anything.
  void shutDown();

  // How long a request may take to go out before it fails (120 s by default): to connect,
  // or to wait for any other reason, also its turn behind six requests of this client to the
  // same host that went out (the most connections to a host). Applies to requests started
  // afterwards.
  void setConnectTimeout(int ms) { connect_timeout_ms_ = ms; }
  // How long a request that went out may go without receiving a byte (60 s by default).
  // Applies to requests started afterwards.
  void setInactivityTimeout(int ms) { inactivity_timeout_ms_ = ms; }
  // The most bytes a page may hold (32 MiB by default) where a call sets no limit of its own;
  // get(), getInOrder() and getEachInOrder() fail a page past it.
  void setPageLimit(qint64 bytes) { page_limit_ = bytes; }
  // The User-Agent header of this client's requests (kUserAgent by default), for a service
  // that asks its clients to name themselves. Applies to requests started afterwards.
  void setUserAgent(const QByteArray& agent) { user_agent_ = agent; }
  // The charset of a page whose Content-Type names none, before any other rule of get()
  // (none by default): for a service whose replies are UTF-8 by definition, as JSON is.
  void setDefaultCharset(const QByteArray& charset) { default_charset_ = charset; }

  // The targets of the DNS SRV records of a service name ("_api._tcp.example.org"), in the
  // order of their priority and weight, waited for like a GET: events are pumped and the
  // connect limit bounds the wait. None when the lookup fails, times out or finds nothing;
  // throws HttpError when Disconnect() or quitting ended it, as a GET would.
  QStringList lookupService(const QString& name);

  // The page text of a body by the charset rules of get(): the charset of the Content-Type
  // value, else a byte-order mark or the page's meta declaration, else Latin-1. A charset
  // that is unknown falls through to the next rule; bytes invalid in the chosen charset
  // become U+FFFD.
  static QString decodeBody(const QByteArray& body, const QByteArray& content_type);

  // Where a reply leads when it is a redirect: the Location value (trimmed) resolved against
  // the reply's address, or the text of the failure when the redirect is refused (hops, the
  // count of redirects including this one, past 15; a target that is not http or https with
  // a host; https to http). Nothing when the reply is no redirect (status 301, 302, 303, 307
  // or 308 with a Location). url is the address first asked for, named in the failure.
  struct Redirect {
    QUrl target;
    QString refusal;
  };
  static std::optional<Redirect> redirectOf(const QUrl& from, int status, const QByteArray& location, int hops,
                                            const QString& url);

 signals:
  // Expected byte count, 0 when the size is not announced.
  void workBegin(HttpClient::Direction direction, qint64 expected);
  // Bytes moved so far in this transfer (a running total).
  void work(HttpClient::Direction direction, qint64 so_far);
  // Also sent when a transfer fails after it began.
  void workEnd(HttpClient::Direction direction);

 private:
  static bool isWebAddress(const QUrl& address);
  // A Content-Type value with the default charset added where it names none.
  QByteArray withDefaultCharset(const QByteArray& content_type) const;

  struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const;
  };
  using ReplyHolder = std::unique_ptr<QNetworkReply, ReplyDeleter>;

  enum class Body { Page, Stream };
  // Whether a request may share the connections of the client's other requests, or opens
  // one of its own (on a manager made for it alone, which goes with its reply).
  enum class Connection { Shared, Fresh };

  // A GET of a web address with the common settings; any other address throws HttpError.
  // A page's body is taken from the reply as it arrives and held to the page limit; a
  // redirect ends as soon as its head is in. page_limit: the call's own (above 0) or the
  // client's.
  QNetworkReply* start(const QString& url, Body body, qint64 page_limit);
  QNetworkReply* start(const QUrl& address, Body body, qint64 page_limit, Connection connection);
  // Waits for the reply's head and follows its redirects (at most 15, never from https to
  // http, only to http and https), each hop ended at its head before the next starts on a
  // connection of its own; the holder then owns the last reply.
  void followRedirects(ReplyHolder& holder, const QString& url, Body body, qint64 page_limit);
  // The reply's Content-Type, with the default charset added where it names none.
  QByteArray contentTypeOf(QNetworkReply* reply) const;

  // The manager of new requests, made with the common settings on the first request: a
  // client that is never used costs nothing at start. One that held a request back past the
  // connect limit is set aside (its requests run on) and the next request makes a new one.
  QNetworkAccessManager* manager();
  // A manager with the common settings and the client's cookie jar.
  QNetworkAccessManager* newManager();
  QNetworkAccessManager* manager_ = nullptr;
  QNetworkCookieJar* cookies_ = nullptr;
  int connect_timeout_ms_ = kDefaultConnectTimeoutMs;
  int inactivity_timeout_ms_ = kDefaultInactivityTimeoutMs;
  qint64 page_limit_ = kDefaultPageLimit;
  QByteArray user_agent_ = kUserAgent;
  QByteArray default_charset_;
  bool shut_down_ = false;
};
