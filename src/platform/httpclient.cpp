#include "platform/httpclient.h"

#include <QStringDecoder>
#include <QUrl>
#include <optional>

#include "platform/codepage.h"
#include "platform/httpnetwork.h"
#include "platform/networkmodule.h"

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

HttpClient::HttpClient(QObject* parent) : QObject(parent) {}

HttpClient::~HttpClient() = default;

const HttpClient::Operations& HttpClient::network() {
  static QString why;
  static const auto* const operations =
      static_cast<const Operations*>(open_network_module(network_module_folders(), &why));
  if (!operations)
    throw HttpError(QStringLiteral("The network support could not be opened: %1").arg(why).toStdString());
  return *operations;
}

QString HttpClient::get(const QString& url) { return (this->*network().get)(url); }

void HttpClient::getInOrder(const QStringList& urls, const std::function<void(int, const QString&)>& take) {
  (this->*network().getInOrder)(urls, take);
}

void HttpClient::getEachInOrder(const QStringList& urls, const std::function<void(int, const PageBytes&)>& take) {
  (this->*network().getEachInOrder)(urls, take);
}

void HttpClient::getToFile(const QString& url, QIODevice& file) { (this->*network().getToFile)(url, file); }

QStringList HttpClient::lookupService(const QString& name) { return (this->*network().lookupService)(name); }

void HttpClient::Disconnect() {
  // A client that never sent a request has nothing to close.
  if (manager_) (this->*network().disconnectAll)();
}

void HttpClient::shutDown() {
  shut_down_ = true;
  if (manager_) (this->*network().shutDown)();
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
  const QByteArray trimmed = location.trimmed();
  const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  if (!redirect || trimmed.isEmpty()) return std::nullopt;
  Redirect next;
  next.target = from.resolved(QUrl(QString::fromUtf8(trimmed)));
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
