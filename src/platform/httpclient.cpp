#include "platform/httpclient.h"

#include <QDnsLookup>
#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "platform/codepage.h"

namespace {

// The meta declaration of a page is looked for in its first bytes only.
constexpr qsizetype kMetaScanLimit = 64 * 1024;

// The charset parameter of a Content-Type value ("text/html; charset=utf-8"), lower-cased.
QByteArray charsetParameter(const QByteArray& content_type) {
  const QByteArray lower = content_type.toLower();
  qsizetype at = 0;
  while ((at = lower.indexOf("charset", at)) >= 0) {
    qsizetype i = at + 7;
    while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t')) ++i;
    if (i >= lower.size() || lower[i] != '=') {
      at = i;
      continue;
    }
    ++i;
    while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t' || lower[i] == '"' || lower[i] == '\'')) ++i;
    qsizetype end = i;
    while (end < lower.size() && lower[end] != ';' && lower[end] != '"' && lower[end] != '\'' && lower[end] != ' ' &&
           lower[end] != ',')
      ++end;
    return lower.mid(i, end - i);
  }
  return {};
}

// The attributes of one tag, names lower-cased: `text` is what follows the tag name.
QList<QPair<QByteArray, QByteArray>> tagAttributes(const QByteArray& text) {
  QList<QPair<QByteArray, QByteArray>> attributes;
  qsizetype i = 0;
  const qsizetype n = text.size();
  auto space = [&](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '/'; };
  while (i < n) {
    while (i < n && space(text[i])) ++i;
    const qsizetype name_at = i;
    while (i < n && !space(text[i]) && text[i] != '=') ++i;
    const QByteArray name = text.mid(name_at, i - name_at).toLower();
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    QByteArray value;
    if (i < n && text[i] == '=') {
      ++i;
      while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
      if (i < n && (text[i] == '"' || text[i] == '\'')) {
        const char quote = text[i++];
        const qsizetype end = text.indexOf(quote, i);
        const qsizetype stop = end < 0 ? n : end;
        value = text.mid(i, stop - i);
        i = stop + 1;
      } else {
        const qsizetype value_at = i;
        while (i < n && !space(text[i]) && text[i] != '/') ++i;
        value = text.mid(value_at, i - value_at);
      }
    }
    if (!name.isEmpty()) attributes.append({name, value});
  }
  return attributes;
}

// The charset a page declares in a <meta charset=...> or <meta http-equiv="Content-Type"
// content="...; charset=..."> tag near its start.
QByteArray metaCharset(const QByteArray& body) {
  const QByteArray head = body.left(kMetaScanLimit).toLower();
  qsizetype at = 0;
  while ((at = head.indexOf("<meta", at)) >= 0) {
    at += 5;
    if (at >= head.size()) break;
    const char next = head[at];
    if (next != ' ' && next != '\t' && next != '\n' && next != '\r' && next != '\f' && next != '/') continue;
    const qsizetype end = head.indexOf('>', at);
    if (end < 0) break;
    QByteArray charset, content;
    bool content_type = false;
    for (const auto& [name, value] : tagAttributes(head.mid(at, end - at))) {
      if (name == "charset") charset = value.trimmed();
      if (name == "http-equiv") content_type = value.trimmed() == "content-type";
      if (name == "content") content = value;
    }
    if (!charset.isEmpty()) return charset;
    if (content_type) {
      charset = charsetParameter(content);
      if (!charset.isEmpty()) return charset;
    }
    at = end;
  }
  return {};
}

// The text of bytes in the named charset, or nothing when the name is unknown.
std::optional<QString> decodeAs(QByteArray charset, const QByteArray& bytes) {
  charset = charset.trimmed().toLower();
  if (charset.isEmpty() || charset.size() > 40) return std::nullopt;
  for (const char c : charset) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':' || c == '+';
    if (!allowed) return std::nullopt;
  }
  if (charset == "windows-1252" || charset == "cp1252" || charset == "x-cp1252") return from_ansi(bytes);
  if (charset == "system" || charset == "locale") return std::nullopt;
  if (const auto encoding = QStringConverter::encodingForName(charset.constData())) {
    QStringDecoder decoder(*encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
  }
  // The charsets Qt has no table of (windows-1251, koi8-r, shift_jis, ...).
  return decode_named(charset.constData(), bytes);
}

// Why a reply was cancelled by us rather than by the network: a property on the reply, so
// Disconnect() reaches the replies of every waiting call without shared state. A Qt abort
// looks the same whatever its cause; this tells them apart.
constexpr const char* kCancelReason = "narlo_cancel_reason";
constexpr const char* kByDisconnect = "disconnect";
constexpr const char* kByConnectTimeout = "connect";
constexpr const char* kByQueueTimeout = "queue";
constexpr const char* kByInactivity = "inactivity";
constexpr const char* kByPageLimit = "page limit";
constexpr const char* kByQuit = "quit";
// The limit that a time-out or the page limit stood at, for the failure text.
constexpr const char* kCancelLimit = "narlo_cancel_limit";
// A failure found by us (a redirect refused, a body cut short): its text, on the reply.
constexpr const char* kFailure = "narlo_failure";

// A download reads at most this much at a time; the reply buffers at most kReadBuffer
// ahead of us, so a slow disk or a busy window never grows the memory use. Pages are
// buffered the same way and taken as they arrive.
constexpr qint64 kReadChunk = 256 * 1024;
constexpr qint64 kReadBuffer = 4 * 1024 * 1024;

// The names of a reply's timers, and the mark of a request that went out.
constexpr const char* kConnectTimer = "narlo_connect_timer";
constexpr const char* kIdleTimer = "narlo_idle_timer";
constexpr const char* kSent = "narlo_sent";
// The mark of a manager made for one request alone, which goes when its reply goes.
constexpr const char* kOneRequest = "narlo_one_request";

// The program has just taken bytes out of the reply: the clock of its inactivity limit starts
// over, as it would for arriving bytes. After a pause in which the program read nothing (and
// Qt, its buffer full, took nothing from the network) the transfer gets its full time to pick
// up again.
void tookFrom(QNetworkReply* reply) {
  if (auto* idle = reply->findChild<QTimer*>(kIdleTimer, Qt::FindDirectChildrenOnly); idle && idle->isActive())
    idle->start();
}

// Qt queues requests per scheme, host and port, for the connections to that origin.
QString originOf(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return QStringLiteral("%1://%2:%3").arg(scheme, url.host().toLower()).arg(url.port(scheme == u"https" ? 443 : 80));
}

// Qt makes at most six connections to one host (HTTP/1.1, no pipelining): further requests to
// it wait inside Qt until one of the six is free.
constexpr int kConnectionsPerHost = 6;

// How many of the manager's requests to origin went out and still run, each holding one of
// the host's connections.
int requestsOut(QNetworkAccessManager* manager, const QString& origin) {
  int out = 0;
  for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
    out += !reply->isFinished() && reply->property(kSent).toBool() && originOf(reply->url()) == origin;
  return out;
}

// Whether a reply with this status and Location value is a redirect (which the client
// follows or refuses, and never reads the body of).
bool isRedirect(int status, const QByteArray& location) {
  const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  return redirect && !location.trimmed().isEmpty();
}

// Ends a redirect as soon as its head is in: its body, endless, trickling or huge, is never
// read, and its connection is closed at once instead of held until the body ends.
void endRedirectAtHead(QNetworkReply* reply) {
  if (reply->isFinished()) return;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (!isRedirect(status, reply->rawHeader("Location"))) return;
  reply->abort();
}

// Ends a reply on our own account; the reason decides the failure text.
void cancel(QNetworkReply* reply, const char* reason, qint64 limit = 0) {
  if (reply->isFinished()) return;
  reply->setProperty(kCancelReason, reason);
  reply->setProperty(kCancelLimit, limit);
  reply->abort();
}

// Ends every running request of the manager and closes its connections. An abort can run
// handlers that delete other replies, hence the guarded pointers.
void cancelAll(QNetworkAccessManager* manager, const char* reason) {
  for (QDnsLookup* lookup : manager->findChildren<QDnsLookup*>(Qt::FindDirectChildrenOnly)) lookup->abort();
  QList<QPointer<QNetworkReply>> running;
  for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
    if (reply->isRunning()) running.append(reply);
  for (const QPointer<QNetworkReply>& reply : running) {
    if (reply) cancel(reply, reason);
  }
  manager->clearConnectionCache();
}

// The body of a page, taken from its reply as it arrives so that Qt holds little of it, and
// held to a limit: an announced length past it fails at once, a body that grows past it
// fails as soon as it does.
class PageBody : public QObject {
 public:
  PageBody(QNetworkReply* reply, qint64 limit) : QObject(reply), reply_(reply), limit_(limit) {
    reply->setReadBufferSize(kReadBuffer);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { checkAnnounced(); });
    connect(reply, &QNetworkReply::readyRead, this, [this] { take(); });
  }

  // The page body of a reply started for a page.
  static PageBody* of(QNetworkReply* reply) { return static_cast<PageBody*>(reply->property(kKey).value<QObject*>()); }
  static void attach(QNetworkReply* reply, qint64 limit) {
    reply->setProperty(kKey, QVariant::fromValue<QObject*>(new PageBody(reply, limit)));
  }

  // Takes what the reply holds; also called once it finished, for what is left.
  void take() {
    if (reply_->property(kCancelReason).isValid() || !reply_->isOpen()) return;
    bytes_ += reply_->readAll();
    tookFrom(reply_);
    if (bytes_.size() > limit_) {
      bytes_.clear();
      cancel(reply_, kByPageLimit, limit_);
    }
  }

  QByteArray bytes() && { return std::move(bytes_); }

 private:
  static constexpr const char* kKey = "narlo_page_body";

  void checkAnnounced() {
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > limit_) cancel(reply_, kByPageLimit, limit_);
  }

  QNetworkReply* reply_;
  qint64 limit_;
  QByteArray bytes_;
};

// Runs a local event loop until ready() holds, woken by the reply's own signals. When the
// application quits, every event loop ends: the reply is then aborted and marked, so the
// call fails.
template <typename Ready>
void waitUntil(QNetworkReply* reply, Ready ready) {
  if (ready()) return;
  QEventLoop loop;
  bool woken = false;
  auto wake = [&] {
    woken = true;
    loop.quit();
  };
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, wake);
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, wake);
  QObject::connect(reply, &QNetworkReply::finished, &loop, wake);
  QObject::connect(reply, &QNetworkReply::errorOccurred, &loop, wake);
  while (!ready()) {
    woken = false;
    loop.exec();
    if (!woken && !reply->isFinished()) {
      cancel(reply, kByQuit);
    }
  }
}

// Waits until the reply has finished.
void waitFor(QNetworkReply* reply) {
  waitUntil(reply, [reply] { return reply->isFinished(); });
}

// Waits until the reply's status line and headers are in, or it has finished.
void waitForHead(QNetworkReply* reply) {
  waitUntil(reply, [reply] {
    return reply->isFinished() || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
  });
}

// Marks a reply whose body ended before the announced length (Qt may report such a
// connection drop as a success). A compressed body is counted after decompression, so
// only an unencoded one can be checked.
void checkComplete(QNetworkReply* reply, qint64 received, const QString& url) {
  if (reply->error() != QNetworkReply::NoError || reply->property(kCancelReason).isValid()) return;
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
  if (!length.isValid() || !(encoding.isEmpty() || encoding == "identity")) return;
  if (received < length.toLongLong())
    reply->setProperty(kFailure, QStringLiteral("The connection for %1 was closed after %2 of %3 bytes")
                                     .arg(url)
                                     .arg(received)
                                     .arg(length.toLongLong()));
}

// "32 MiB", or the exact count of bytes for a limit that is no whole number of MiB.
QString sizeText(qint64 bytes) {
  constexpr qint64 kMiB = 1024 * 1024;
  if (bytes > 0 && bytes % kMiB == 0) return QStringLiteral("%1 MiB").arg(bytes / kMiB);
  return QStringLiteral("%1 bytes").arg(bytes);
}

// The text of a failure, or an empty text when the reply succeeded (2xx, no error).
QString failureOf(QNetworkReply* reply, const QString& url) {
  const QByteArray reason = reply->property(kCancelReason).toByteArray();
  const qint64 limit = reply->property(kCancelLimit).toLongLong();
  if (reason == kByQuit) return QStringLiteral("The request for %1 was cancelled: the program is closing").arg(url);
  if (reason == kByDisconnect) return QStringLiteral("The connection for %1 was closed").arg(url);
  if (reason == kByConnectTimeout)
    return QStringLiteral("Could not connect to %1 within %2 seconds").arg(url).arg(limit / 1000.0);
  if (reason == kByQueueTimeout)
    return QStringLiteral("No connection to the host of %1 came free within %2 seconds").arg(url).arg(limit / 1000.0);
  if (reason == kByInactivity) return QStringLiteral("No data from %1 for %2 seconds").arg(url).arg(limit / 1000.0);
  if (reason == kByPageLimit) return QStringLiteral("The page %1 is larger than %2").arg(url, sizeText(limit));
  const QString failure = reply->property(kFailure).toString();
  if (!failure.isEmpty()) return failure;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status != 0 && (status < 200 || status > 299)) {
    const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    return QStringLiteral("HTTP/1.1 %1 %2").arg(status).arg(phrase).trimmed();
  }
  if (reply->error() != QNetworkReply::NoError) return QStringLiteral("%1: %2").arg(url, reply->errorString());
  if (status == 0) return QStringLiteral("%1: no HTTP reply").arg(url);
  return {};
}

void throwIfFailed(QNetworkReply* reply, const QString& url) {
  const QString failure = failureOf(reply, url);
  if (!failure.isEmpty()) throw HttpError(failure.toStdString());
}

// The body of a finished page reply; throws HttpError when the reply failed.
QByteArray pageOf(QNetworkReply* reply, const QString& url) {
  PageBody* page = PageBody::of(reply);
  page->take();
  QByteArray body = std::move(*page).bytes();
  checkComplete(reply, body.size(), url);
  throwIfFailed(reply, url);
  return body;
}

}  // namespace

HttpClient::HttpClient(QObject* parent) : QObject(parent) {}

HttpClient::~HttpClient() = default;

void HttpClient::Disconnect() {
  // A client that never sent a request has nothing to close.
  for (QNetworkAccessManager* manager : findChildren<QNetworkAccessManager*>(Qt::FindDirectChildrenOnly))
    cancelAll(manager, kByDisconnect);
}

void HttpClient::shutDown() {
  shut_down_ = true;
  for (QNetworkAccessManager* manager : findChildren<QNetworkAccessManager*>(Qt::FindDirectChildrenOnly))
    cancelAll(manager, kByQuit);
}

QByteArray HttpClient::withDefaultCharset(const QByteArray& content_type) const {
  if (default_charset_.isEmpty() || !charsetParameter(content_type).isEmpty()) return content_type;
  return content_type + "; charset=" + default_charset_;
}

bool HttpClient::isWebAddress(const QUrl& address) {
  const QString scheme = address.scheme().toLower();
  return address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !address.host().isEmpty();
}

std::optional<HttpClient::Redirect> HttpClient::redirectOf(const QUrl& from, int status, const QByteArray& location,
                                                           int hops, const QString& url) {
  if (!isRedirect(status, location)) return std::nullopt;
  Redirect next;
  next.target = from.resolved(QUrl(QString::fromUtf8(location.trimmed())));
  if (hops > kMaxRedirects)
    next.refusal = QStringLiteral("Too many redirects (more than %1) for %2").arg(kMaxRedirects).arg(url);
  else if (!isWebAddress(next.target))
    next.refusal = QStringLiteral("Refused a redirect of %1 to %2").arg(url, next.target.toString());
  else if (from.scheme().toLower() == QLatin1String("https") && next.target.scheme().toLower() == QLatin1String("http"))
    next.refusal = QStringLiteral("Refused a redirect from https to http for %1").arg(url);
  return next;
}

QString HttpClient::decodeBody(const QByteArray& body, const QByteArray& content_type) {
  if (auto text = decodeAs(charsetParameter(content_type), body)) return *std::move(text);
  // A byte-order mark, then the page's own declaration.
  if (body.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(body.mid(3));
  if (body.startsWith("\xFF\xFE")) return QStringDecoder(QStringConverter::Utf16LE).decode(body.mid(2));
  if (body.startsWith("\xFE\xFF")) return QStringDecoder(QStringConverter::Utf16BE).decode(body.mid(2));
  QByteArray declared = metaCharset(body);
  // A page that can declare itself in ASCII is not UTF-16, whatever it says.
  if (declared.startsWith("utf-16")) declared = "utf-8";
  if (auto text = decodeAs(declared, body)) return *std::move(text);
  return QString::fromLatin1(body);
}

// Replies are owned by one call and deleted here, never with deleteLater(), which a
// nested event loop would not carry out. A manager made for the reply alone goes with it.
void HttpClient::ReplyDeleter::operator()(QNetworkReply* reply) const {
  if (!reply->isFinished()) reply->abort();
  QNetworkAccessManager* const manager = reply->manager();
  delete reply;
  if (manager && manager->property(kOneRequest).toBool()) delete manager;
}

QNetworkAccessManager* HttpClient::newManager() {
  auto* manager = new QNetworkAccessManager(this);
  // One cookie jar for the client, whichever manager carries its requests.
  if (!cookies_) cookies_ = new QNetworkCookieJar(this);
  manager->setCookieJar(cookies_);
  cookies_->setParent(this);
  manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  // Qt's own transfer time-out stays off: ours (see start()) tell a request that never went
  // out from a server gone quiet.
  manager->setTransferTimeout(0);
  return manager;
}

QNetworkAccessManager* HttpClient::manager() {
  if (manager_) return manager_;
  // Managers set aside earlier go once nothing of theirs runs any more.
  for (QNetworkAccessManager* old : findChildren<QNetworkAccessManager*>(Qt::FindDirectChildrenOnly)) {
    if (old->findChild<QNetworkReply*>(QString(), Qt::FindDirectChildrenOnly) == nullptr &&
        old->findChild<QDnsLookup*>(QString(), Qt::FindDirectChildrenOnly) == nullptr)
      delete old;
  }
  manager_ = newManager();
  return manager_;
}

QNetworkReply* HttpClient::start(const QString& url, Body body, qint64 page_limit) {
  const QUrl address(url.trimmed());
  if (!HttpClient::isWebAddress(address))
    throw HttpError(QStringLiteral("Not an http or https address: %1").arg(url).toStdString());
  return start(address, body, page_limit, Connection::Shared);
}

QNetworkReply* HttpClient::start(const QUrl& address, Body body, qint64 page_limit, Connection connection) {
  if (shut_down_)
    throw HttpError(QStringLiteral("The request for %1 was cancelled: the program is closing")
                        .arg(address.toString())
                        .toStdString());
  QNetworkRequest request(address);
  request.setRawHeader("Accept", kAccept);
  request.setRawHeader("User-Agent", user_agent_);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  // Redirects are followed by followRedirects(): Qt's own following sends some requests
  // twice on a kept-alive connection and can then mix the headers of two replies.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setTransferTimeout(0);
  // Qt keeps the connections of a manager to a host together and hands a request any of them;
  // a manager of its own has none but the one this request opens.
  QNetworkAccessManager* const manager = connection == Connection::Fresh ? newManager() : this->manager();
  if (connection == Connection::Fresh) manager->setProperty(kOneRequest, true);
  QNetworkReply* reply = manager->get(request);
  // First, so that a redirect ends before anything else looks at its head (the length it
  // announces, say).
  connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] { endRedirectAtHead(reply); });
  // Next, so that the page is taken before anyone waiting on the reply wakes up.
  if (body == Body::Page) PageBody::attach(reply, page_limit > 0 ? page_limit : page_limit_);

  // The connect time-out runs from the start until the request goes out, whatever holds it
  // back: connecting, or waiting for one of the host's connections while six requests of the
  // manager hold them.
  auto* connecting = new QTimer(reply);
  connecting->setObjectName(kConnectTimer);
  connecting->setSingleShot(true);
  connect(connecting, &QTimer::timeout, reply, [this, reply, manager, limit = connect_timeout_ms_] {
    const bool queued = requestsOut(manager, originOf(reply->url())) >= kConnectionsPerHost;
    cancel(reply, queued ? kByQueueTimeout : kByConnectTimeout, limit);
    // Qt can hold a request back for good after another one to the same host was aborted,
    // and then every later one too: the requests started from now on get new connections.
    if (manager == manager_) manager_ = nullptr;
  });
  connecting->start(connect_timeout_ms_);
  // The inactivity time-out runs from when the request went out and starts over with every
  // byte that arrives, so a big but steady transfer takes as long as it needs.
  auto* idle = new QTimer(reply);
  idle->setObjectName(kIdleTimer);
  idle->setSingleShot(true);
  idle->setInterval(inactivity_timeout_ms_);
  connect(idle, &QTimer::timeout, reply, [reply, idle, limit = inactivity_timeout_ms_] {
    // Bytes that wait to be read mean the program is the slow one, not the server.
    if (reply->bytesAvailable() > 0) {
      idle->start();
      return;
    }
    cancel(reply, kByInactivity, limit);
  });
  // The request went out (or its answer began, should Qt not tell of the sending).
  const auto went_out = [reply, connecting, idle] {
    connecting->stop();
    reply->setProperty(kSent, true);
    if (!reply->isFinished()) idle->start();
  };
  connect(reply, &QNetworkReply::requestSent, reply, went_out);
  connect(reply, &QNetworkReply::metaDataChanged, reply, went_out);
  connect(reply, &QNetworkReply::readyRead, idle, qOverload<>(&QTimer::start));
  connect(reply, &QNetworkReply::finished, connecting, &QTimer::stop);
  connect(reply, &QNetworkReply::finished, idle, &QTimer::stop);
  return reply;
}

void HttpClient::followRedirects(ReplyHolder& holder, const QString& url, Body body, qint64 page_limit) {
  for (int hops = 0;;) {
    QNetworkReply* reply = holder.get();
    waitForHead(reply);
    if (reply->property(kCancelReason).isValid()) return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const std::optional<Redirect> next = redirectOf(reply->url(), status, reply->rawHeader("Location"), ++hops, url);
    if (!next) return;
    if (!next->refusal.isEmpty()) {
      reply->setProperty(kFailure, next->refusal);
      if (!reply->isFinished()) reply->abort();
      return;
    }
    // The hop before was ended at its head, its body perhaps still coming: Qt could hand the
    // next request the connection it is closing and leave it waiting there. The next hop
    // opens a connection of its own.
    holder.reset();
    holder.reset(start(next->target, body, page_limit, Connection::Fresh));
  }
}

QString HttpClient::get(const QString& url, qint64 limit) {
  ReplyHolder reply(start(url, Body::Page, limit));
  followRedirects(reply, url, Body::Page, limit);
  waitFor(reply.get());
  const QByteArray body = pageOf(reply.get(), url);
  return decodeBody(body, contentTypeOf(reply.get()));
}

void HttpClient::getInOrder(const QStringList& urls, const std::function<void(int, const QString&)>& take,
                            qint64 limit) {
  // Every reply is owned here, so a nested call (from take) has its own.
  std::vector<ReplyHolder> replies;
  replies.reserve(size_t(urls.size()));
  QString refused;
  for (const QString& url : urls) {
    try {
      replies.emplace_back(start(url, Body::Page, limit));
    } catch (const HttpError& error) {
      // This address fails at its turn; those after it would be dropped anyway.
      refused = QString::fromStdString(error.what());
      break;
    }
  }
  for (qsizetype i = 0; i < urls.size(); ++i) {
    if (size_t(i) >= replies.size()) throw HttpError(refused.toStdString());
    followRedirects(replies[size_t(i)], urls[i], Body::Page, limit);
    QNetworkReply* reply = replies[size_t(i)].get();
    waitFor(reply);
    const QByteArray body = pageOf(reply, urls[i]);
    const QString text = decodeBody(body, contentTypeOf(reply));
    replies[size_t(i)].reset();
    take(int(i), text);
  }
}

void HttpClient::getEachInOrder(const QStringList& urls, const std::function<void(int, const PageBytes&)>& take,
                                qint64 limit) {
  std::vector<ReplyHolder> replies;
  std::vector<QString> refused;
  replies.reserve(size_t(urls.size()));
  refused.reserve(size_t(urls.size()));
  for (const QString& url : urls) {
    try {
      replies.emplace_back(start(url, Body::Page, limit));
      refused.emplace_back();
    } catch (const HttpError& error) {
      replies.emplace_back();
      refused.push_back(QString::fromStdString(error.what()));
    }
  }
  for (qsizetype i = 0; i < urls.size(); ++i) {
    PageBytes page;
    page.failure = refused[size_t(i)];
    if (page.failure.isEmpty()) {
      try {
        followRedirects(replies[size_t(i)], urls[i], Body::Page, limit);
        QNetworkReply* reply = replies[size_t(i)].get();
        waitFor(reply);
        page.body = pageOf(reply, urls[i]);
        page.content_type = reply->rawHeader("Content-Type");
      } catch (const HttpError& error) {
        page.body.clear();
        page.failure = QString::fromStdString(error.what());
      }
      replies[size_t(i)].reset();
    }
    take(int(i), page);
  }
}

QPointer<QNetworkReply> HttpClient::getAndForget(const QString& url) {
  const QUrl address(url);
  if (shut_down_ || !isWebAddress(address)) return nullptr;
  QNetworkReply* reply = start(address, Body::Stream, 0, Connection::Shared);
  reply->setReadBufferSize(kReadChunk);
  auto dropped = std::make_shared<qint64>(0);
  connect(reply, &QNetworkReply::readyRead, reply, [reply, dropped] {
    *dropped += reply->skip(reply->bytesAvailable());
    tookFrom(reply);
    // Nobody reads the answer: a body that keeps coming only costs the network.
    if (*dropped > kForgottenBodyLimit) cancel(reply, kByPageLimit, kForgottenBodyLimit);
  });
  // Deleted by the event loop it ended in (or an outer one), never inside its own signal.
  connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
  return reply;
}

void HttpClient::getToFile(const QString& url, QIODevice& file, const HeadCheck& check) {
  ReplyHolder holder(start(url, Body::Stream, 0));
  holder->setReadBufferSize(kReadBuffer);
  bool begun = false;
  try {
    followRedirects(holder, url, Body::Stream, 0);
    QNetworkReply* reply = holder.get();
    reply->setReadBufferSize(kReadBuffer);
    QEventLoop loop;
    bool woken = false;
    auto wake = [&] {
      woken = true;
      loop.quit();
    };
    connect(reply, &QNetworkReply::readyRead, &loop, wake);
    connect(reply, &QNetworkReply::finished, &loop, wake);
    connect(reply, &QNetworkReply::errorOccurred, &loop, wake);

    qint64 total = 0;
    bool checked = false;
    // The body is read and the progress events sent here, outside any slot, so a handler
    // may pump events or throw without tearing through the network code.
    for (;;) {
      if (!checked && (reply->bytesAvailable() > 0 || reply->isFinished())) {
        checked = true;
        if (check) check(*reply);
        // An error page arrives like any body: look at the status before writing a byte.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool failed_empty = reply->isFinished() && reply->error() != QNetworkReply::NoError;
        if (status < 200 || status > 299 || (failed_empty && reply->bytesAvailable() == 0)) {
          if (!reply->isFinished()) reply->abort();
          break;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        begun = true;
        emit workBegin(Direction::Receive, length.isValid() ? length.toLongLong() : 0);
      }
      if (checked && reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(kReadChunk);
        tookFrom(reply);
        if (file.write(chunk) != chunk.size()) {
          reply->abort();
          throw HttpError(
              QStringLiteral("Could not write the download of %1: %2").arg(url, file.errorString()).toStdString());
        }
        total += chunk.size();
        emit work(Direction::Receive, total);
      }
      const bool more = checked && reply->bytesAvailable() > 0;
      if (reply->isFinished() && !more) break;
      woken = false;
      // One chunk per turn of the event loop: whatever the device does with each chunk
      // (a reader that parses it, say), the window's events run between two of them.
      if (more) QTimer::singleShot(0, &loop, wake);
      loop.exec();
      if (!woken && !reply->isFinished()) {
        cancel(reply, kByQuit);
      }
    }
    if (checked) checkComplete(reply, total, url);
    throwIfFailed(reply, url);
  } catch (...) {
    if (begun) emit workEnd(Direction::Receive);
    throw;
  }
  if (begun) emit workEnd(Direction::Receive);
}

QByteArray HttpClient::contentTypeOf(QNetworkReply* reply) const {
  return withDefaultCharset(reply->rawHeader("Content-Type"));
}

QStringList HttpClient::lookupService(const QString& name) {
  if (shut_down_)
    throw HttpError(QStringLiteral("The lookup of %1 was cancelled: the program is closing").arg(name).toStdString());
  // Owned here and found by Disconnect() as a child of the manager, like the replies.
  QDnsLookup lookup(QDnsLookup::SRV, name, manager());
  QEventLoop loop;
  bool ended = false;
  bool timed_out = false;
  connect(&lookup, &QDnsLookup::finished, &loop, [&] {
    ended = true;
    loop.quit();
  });
  QTimer limit;
  limit.setSingleShot(true);
  connect(&limit, &QTimer::timeout, &loop, [&] {
    timed_out = true;
    lookup.abort();
  });
  limit.start(connect_timeout_ms_);
  lookup.lookup();
  while (!ended) {
    loop.exec();
    // Every event loop ends when the application quits: so does the lookup.
    if (!ended) {
      lookup.abort();
      throw HttpError(QStringLiteral("The lookup of %1 was cancelled: the program is closing").arg(name).toStdString());
    }
  }
  limit.stop();
  if (lookup.error() == QDnsLookup::OperationCancelledError && !timed_out)
    throw HttpError(QStringLiteral("The lookup of %1 was cancelled").arg(name).toStdString());
  if (lookup.error() != QDnsLookup::NoError) return {};
  QList<QDnsServiceRecord> records = lookup.serviceRecords();
  std::stable_sort(records.begin(), records.end(), [](const QDnsServiceRecord& a, const QDnsServiceRecord& b) {
    return a.priority() != b.priority() ? a.priority() < b.priority() : a.weight() > b.weight();
  });
  QStringList targets;
  for (const QDnsServiceRecord& record : records) targets.append(record.target());
  return targets;
}
