#include "platform/httpclient.h"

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
#include <memory>
#include <optional>
#include <vector>

#include "platform/codepage.h"

namespace {

// Why a reply was cancelled by us rather than by the network: a property on the reply, so
// Disconnect() reaches the replies of every waiting call without shared state.
constexpr const char* kCancelReason = "narlo_cancel_reason";
constexpr const char* kByDisconnect = "disconnect";
constexpr const char* kByTimeout = "timeout";
constexpr const char* kByQuit = "quit";
// A failure found by us (a redirect refused, a body cut short): its text, on the reply.
constexpr const char* kFailure = "narlo_failure";

// A download reads at most this much at a time; the reply buffers at most kReadBuffer
// ahead of us, so a slow disk or a busy window never grows the memory use.
constexpr qint64 kReadChunk = 256 * 1024;
constexpr qint64 kReadBuffer = 4 * 1024 * 1024;
// The meta declaration of a page is looked for in its first bytes only.
constexpr qsizetype kMetaScanLimit = 64 * 1024;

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
      reply->setProperty(kCancelReason, kByQuit);
      reply->abort();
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

bool isWebAddress(const QUrl& address) {
  const QString scheme = address.scheme().toLower();
  return address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !address.host().isEmpty();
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

// The text of a failure, or an empty text when the reply succeeded (2xx, no error).
QString failureOf(QNetworkReply* reply, const QString& url, int connect_timeout_ms) {
  const QByteArray reason = reply->property(kCancelReason).toByteArray();
  if (reason == kByQuit) return QStringLiteral("The request for %1 was cancelled: the program is closing").arg(url);
  if (reason == kByDisconnect) return QStringLiteral("The connection for %1 was closed").arg(url);
  if (reason == kByTimeout)
    return QStringLiteral("Could not connect to %1 within %2 seconds").arg(url).arg(connect_timeout_ms / 1000.0);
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

void throwIfFailed(QNetworkReply* reply, const QString& url, int connect_timeout_ms) {
  const QString failure = failureOf(reply, url, connect_timeout_ms);
  if (!failure.isEmpty()) throw HttpError(failure.toStdString());
}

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

// A decoder by name through ICU, for the charsets Qt has no table of (windows-1251, koi8-r,
// shift_jis, ...). Bytes that are no character become U+FFFD, as with Qt's own decoders;
// for that it reads the converter's own state.
class NamedDecoder : public QStringDecoder {
 public:
  explicit NamedDecoder(const char* name) : QStringDecoder(name) {}

  QString decodeAll(const QByteArray& bytes) {
    QString text = decode(bytes);
    const qsizetype invalid = state.invalidChars;
    // The text ends inside a character: ICU holds the bytes back for more input, and drops
    // them when told that none comes.
    state.flags |= Flag::Stateless;
    text += decode(QByteArrayView());
    if (state.invalidChars > invalid) text += QChar::ReplacementCharacter;
    // ICU stands in U+001A for a byte its table leaves undefined (where the charset's own
    // substitute is 0x1A); the page has no such byte, so each one marks an invalid byte.
    if (invalid > 0 && !bytes.contains('\x1A')) text.replace(QChar(0x1A), QChar::ReplacementCharacter);
    return text;
  }
};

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
  // Built in place and never moved: the converter keeps a pointer to its own state.
  NamedDecoder decoder(charset.constData());
  if (!decoder.isValid()) return std::nullopt;
  return decoder.decodeAll(bytes);
}

}  // namespace

// Replies are owned by one call and deleted here, never with deleteLater(), which a
// nested event loop would not carry out.
void HttpClient::ReplyDeleter::operator()(QNetworkReply* reply) const {
  if (!reply->isFinished()) reply->abort();
  delete reply;
}

HttpClient::HttpClient(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {
  manager_->setCookieJar(new QNetworkCookieJar(manager_));
  manager_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  manager_->setTransferTimeout(0);  // no read time-out
}

HttpClient::~HttpClient() = default;

QNetworkReply* HttpClient::start(const QString& url) {
  const QUrl address(url);
  if (!isWebAddress(address))
    throw HttpError(QStringLiteral("Not an http or https address: %1").arg(url).toStdString());
  return start(address);
}

QNetworkReply* HttpClient::start(const QUrl& address) {
  QNetworkRequest request(address);
  request.setRawHeader("Accept", kAccept);
  request.setRawHeader("User-Agent", kUserAgent);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  // Redirects are followed by followRedirects(): Qt's own following sends some requests
  // twice on a kept-alive connection and can then mix the headers of two replies.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setTransferTimeout(0);
  QNetworkReply* reply = manager_->get(request);

  // The connect time-out: runs while a connection is being made, stops once the request
  // went out. A slow answer after that is waited for as long as it takes.
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  timer->setInterval(connect_timeout_ms_);
  connect(timer, &QTimer::timeout, reply, [reply] {
    if (reply->isFinished()) return;
    reply->setProperty(kCancelReason, kByTimeout);
    reply->abort();
  });
  connect(reply, &QNetworkReply::socketStartedConnecting, timer, qOverload<>(&QTimer::start));
  connect(reply, &QNetworkReply::requestSent, timer, &QTimer::stop);
  connect(reply, &QNetworkReply::metaDataChanged, timer, &QTimer::stop);
  connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
  timer->start();
  return reply;
}

void HttpClient::followRedirects(ReplyHolder& holder, const QString& url) {
  for (int hops = 0;;) {
    QNetworkReply* reply = holder.get();
    waitForHead(reply);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray location = reply->rawHeader("Location").trimmed();
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (!redirect || location.isEmpty() || reply->property(kCancelReason).isValid()) return;
    const QUrl target = reply->url().resolved(QUrl(QString::fromUtf8(location)));
    QString refusal;
    if (++hops > kMaxRedirects)
      refusal = QStringLiteral("Too many redirects (more than %1) for %2").arg(kMaxRedirects).arg(url);
    else if (!isWebAddress(target))
      refusal = QStringLiteral("Refused a redirect of %1 to %2").arg(url, target.toString());
    else if (reply->url().scheme().toLower() == QLatin1String("https") &&
             target.scheme().toLower() == QLatin1String("http"))
      refusal = QStringLiteral("Refused a redirect from https to http for %1").arg(url);
    if (!refusal.isEmpty()) {
      reply->setProperty(kFailure, refusal);
      if (!reply->isFinished()) reply->abort();
      return;
    }
    holder.reset(start(target));
  }
}

QString HttpClient::get(const QString& url) {
  ReplyHolder reply(start(url));
  followRedirects(reply, url);
  waitFor(reply.get());
  const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
  checkComplete(reply.get(), body.size(), url);
  throwIfFailed(reply.get(), url, connect_timeout_ms_);
  return decodeBody(body, reply->rawHeader("Content-Type"));
}

void HttpClient::getInOrder(const QStringList& urls, const std::function<void(int, const QString&)>& take) {
  // Every reply is owned here, so a nested call (from take) has its own.
  std::vector<ReplyHolder> replies;
  replies.reserve(size_t(urls.size()));
  QString refused;
  for (const QString& url : urls) {
    try {
      replies.emplace_back(start(url));
    } catch (const HttpError& error) {
      // This address fails at its turn; those after it would be dropped anyway.
      refused = QString::fromStdString(error.what());
      break;
    }
  }
  for (qsizetype i = 0; i < urls.size(); ++i) {
    if (size_t(i) >= replies.size()) throw HttpError(refused.toStdString());
    followRedirects(replies[size_t(i)], urls[i]);
    QNetworkReply* reply = replies[size_t(i)].get();
    waitFor(reply);
    const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
    checkComplete(reply, body.size(), urls[i]);
    throwIfFailed(reply, urls[i], connect_timeout_ms_);
    const QString text = decodeBody(body, reply->rawHeader("Content-Type"));
    replies[size_t(i)].reset();
    take(int(i), text);
  }
}

void HttpClient::getToFile(const QString& url, QIODevice& file) {
  ReplyHolder holder(start(url));
  holder->setReadBufferSize(kReadBuffer);
  bool begun = false;
  try {
    followRedirects(holder, url);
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
      while (checked && reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(kReadChunk);
        if (file.write(chunk) != chunk.size()) {
          reply->abort();
          throw HttpError(
              QStringLiteral("Could not write the download of %1: %2").arg(url, file.errorString()).toStdString());
        }
        total += chunk.size();
        emit work(Direction::Receive, total);
      }
      if (reply->isFinished()) break;
      woken = false;
      loop.exec();
      if (!woken && !reply->isFinished()) {
        reply->setProperty(kCancelReason, kByQuit);
        reply->abort();
      }
    }
    if (checked) checkComplete(reply, total, url);
    throwIfFailed(reply, url, connect_timeout_ms_);
  } catch (...) {
    if (begun) emit workEnd(Direction::Receive);
    throw;
  }
  if (begun) emit workEnd(Direction::Receive);
}

void HttpClient::Disconnect() {
  QList<QPointer<QNetworkReply>> running;
  for (QNetworkReply* reply : manager_->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
    if (reply->isRunning()) running.append(reply);
  for (const QPointer<QNetworkReply>& reply : running) {
    if (!reply || reply->isFinished()) continue;
    reply->setProperty(kCancelReason, kByDisconnect);
    reply->abort();
  }
  manager_->clearConnectionCache();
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
