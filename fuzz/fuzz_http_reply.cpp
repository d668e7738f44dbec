// The HTTP client's whole reply path: get, getInOrder, getEachInOrder and getToFile against
// a server on 127.0.0.1 that answers with the input's raw bytes, sliced and paced, with
// short limits; and the download's probe for a station's "ICY" answer. Every call returns
// within its limits and fails only with HttpError; where a reply is plain enough to read
// here, what the call made of it agrees: its status, its length, the page limit, the
// redirects followed, and a download of an error reply writes nothing.
//
// Input: two control bytes, then the replies (reply n answers request n, the last one
// every later request), separated as in fuzz_input.h.
//   byte 0: bits 0-1 the call (get, getInOrder, getEachInOrder, getToFile); bit 2 the
//           server keeps its connections open; bits 3-4 the page limit; bits 5-7 the slice.
//   byte 1: bits 0-2 the pause between slices; bits 3-4 how many addresses the in-order
//           calls fetch (1 to 3); bit 5 the station probe instead of the call.

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <algorithm>
#include <optional>

#include "downloads/stationprobe.h"
#include "fuzz_input.h"
#include "platform/httpclient.h"
#include "raw_server.h"

namespace {

constexpr int kConnectLimitMs = 200;
constexpr int kInactivityLimitMs = 60;
constexpr int kPauseBudgetMs = 60;
constexpr int kProbeLimitMs = 200;
// Time beyond the limits that a call may take on a busy machine under the sanitizers.
constexpr qint64 kSlackMs = 3000;
constexpr qint64 kPageLimits[] = {256, 4096, 65536, HttpClient::kDefaultPageLimit};
constexpr int kSlices[] = {0, 1, 2, 3, 7, 16, 100, 1000};
constexpr int kPausesMs[] = {0, 0, 0, 0, 1, 2, 5, 20};

QCoreApplication* application = nullptr;
RawServer* server = nullptr;
bool isolated = false;

// A reply as plain as this reader needs to be sure how the client reads it: a status line
// "HTTP/1.x NNN reason" with a status from 200 to 599 that has a body (not 204 or 304),
// header lines "Name: value" of printable ASCII, each name once, none of them
// Transfer-Encoding or Content-Encoding, a Content-Length of digits, every line ended by
// CR LF. Anything else is only fed to the client, not predicted.
struct PlainReply {
  int status = 0;
  QByteArray location;
  QByteArray content_type;
  std::optional<qint64> length;
  QByteArray body;       // the body as framed (up to the length when there is one)
  bool complete = true;  // the bytes hold the whole announced length
};

bool printable(QByteArrayView text) {
  for (const char c : text)
    if ((c < 0x20 || c > 0x7e) && c != '\t') return false;
  return true;
}

std::optional<PlainReply> plain_reply(const QByteArray& bytes) {
  const qsizetype end = bytes.indexOf("\r\n\r\n");
  if (end < 0) return std::nullopt;
  const QByteArray head = bytes.first(end);
  const QList<QByteArray> lines = head.split('\n');
  PlainReply reply;
  QSet<QByteArray> names;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QByteArray line = lines[i];
    // Every line but the last ends in CR LF (the last one's CR LF is the blank line's).
    if (i + 1 < lines.size()) {
      if (!line.endsWith('\r')) return std::nullopt;
      line.chop(1);
    }
    if (line.contains('\r') || !printable(line)) return std::nullopt;
    if (i == 0) {
      if (line.size() < 12 || !(line.startsWith("HTTP/1.1 ") || line.startsWith("HTTP/1.0 "))) return std::nullopt;
      const QByteArray code = line.mid(9, 3);
      if (code.size() != 3 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
      if (line.size() > 12 && line[12] != ' ') return std::nullopt;
      reply.status = code.toInt();
      if (reply.status < 200 || reply.status > 599 || reply.status == 204 || reply.status == 304) return std::nullopt;
      continue;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) return std::nullopt;
    const QByteArray name = line.first(colon).toLower();
    if (!std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }))
      return std::nullopt;
    if (names.contains(name)) return std::nullopt;
    names.insert(name);
    const QByteArray value = line.sliced(colon + 1).trimmed();
    if (name == "transfer-encoding" || name == "content-encoding") return std::nullopt;
    if (name == "location") reply.location = value;
    if (name == "content-type") reply.content_type = value;
    if (name == "content-length") {
      if (value.isEmpty() || value.size() > 9 ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
      reply.length = value.toLongLong();
    }
  }
  if (reply.status == 0) return std::nullopt;
  reply.body = bytes.sliced(end + 4);
  if (reply.length) {
    reply.complete = reply.body.size() >= *reply.length;
    reply.body.truncate(*reply.length);
  }
  return reply;
}

bool is_redirect(const PlainReply& reply) {
  const bool status =
      reply.status == 301 || reply.status == 302 || reply.status == 303 || reply.status == 307 || reply.status == 308;
  return status && !reply.location.isEmpty();
}

// Without a network of its own the process could reach other machines through a
// redirect: then only inputs whose every Location value can be nothing but a relative
// reference on the same server are run (no scheme, no "//" authority, no backslash).
bool stays_on_server(const QList<QByteArray>& replies) {
  for (const QByteArray& reply : replies) {
    const QByteArray lower = reply.toLower();
    for (qsizetype at = lower.indexOf("location"); at >= 0; at = lower.indexOf("location", at + 1)) {
      qsizetype i = at + 8;
      if (i >= lower.size() || lower[i] != ':') return false;
      ++i;
      while (i < lower.size() && lower[i] == ' ') ++i;
      if (lower.mid(i, 2) == "//") return false;
      for (; i < lower.size() && lower[i] != '\r'; ++i) {
        const char c = lower[i];
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '-' ||
                             c == '_' || c == '~' || c == '?' || c == '=' || c == '&' || c == '%';
        if (!allowed) return false;
      }
    }
  }
  return true;
}

// The replies served, in order, when the client's calls can be told from them: each plain,
// and each before the last whole by its Content-Length. Qt sends a GET again when the
// connection closes before a byte of the body arrived and the body is not known to be whole
// (it ends by closing, or it is shorter than announced), even after the client took the
// head and went on to the next hop: the server then sees a request more than the client
// made, answered with a reply the client never reads.
std::optional<QList<PlainReply>> readable_chain(const QList<QByteArray>& replies) {
  QList<PlainReply> chain;
  for (const int index : server->served()) {
    const auto reply = plain_reply(replies[index]);
    if (!reply || (!chain.isEmpty() && !(chain.last().length && chain.last().complete))) return std::nullopt;
    chain.append(*reply);
  }
  if (chain.isEmpty()) return std::nullopt;
  return chain;
}

template <typename Call>
std::optional<std::string> failure_of(Call call) {
  try {
    call();
  } catch (const HttpError& error) {
    return std::string(error.what());
  } catch (...) {
    // Any other exception is a fault of the client: the handlers expect HttpError.
    FUZZ_CHECK(!"a call failed with something other than HttpError");
  }
  return std::nullopt;
}

// Qt's warnings about sockets closed under it are the expected noise of hostile replies;
// only its critical and fatal messages are shown.
void quiet_messages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qInstallMessageHandler(quiet_messages);
  // Before any thread exists: a user namespace needs a process of one thread.
  isolated = isolate_network();
  if (!isolated)
    std::fprintf(stderr,
                 "fuzz_http_reply: no network namespace here; only replies whose redirects stay on the "
                 "server are run\n");
  application = new QCoreApplication(*argc, *argv);
  server = new RawServer;
  if (!server->listening()) {
    std::fprintf(stderr, "fuzz_http_reply: cannot listen on 127.0.0.1\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int call = data[0] & 3;
  RawServer::Script script;
  const bool keep_open = data[0] & 4;
  script.keep_open = keep_open;
  const qint64 page_limit = kPageLimits[(data[0] >> 3) & 3];
  script.slice = kSlices[data[0] >> 5];
  script.pause_ms = kPausesMs[data[1] & 7];
  script.pause_budget_ms = kPauseBudgetMs;
  const int addresses = 1 + ((data[1] >> 3) & 3) % 3;
  for (const QByteArrayView part : parts_of(data + 2, size - 2, 64))
    if (!part.isNull() || script.replies.isEmpty()) script.replies.append(part.toByteArray());
  while (script.replies.size() > 1 && script.replies.last().isNull()) script.replies.removeLast();
  if (!isolated && !stays_on_server(script.replies)) return 0;
  const QList<QByteArray> replies = script.replies;
  server->start(std::move(script));

  QStringList urls;
  for (int i = 0; i < (call == 1 || call == 2 ? addresses : 1); ++i)
    urls.append(QString::fromLatin1(server->base() + "/" + QByteArray::number(i)));

  auto client = std::make_unique<HttpClient>();
  client->setConnectTimeout(kConnectLimitMs);
  client->setInactivityTimeout(kInactivityLimitMs);
  client->setPageLimit(page_limit);

  QElapsedTimer clock;
  clock.start();
  if (data[1] & 0x20) {
    const bool icy = answers_as_icy_station(QUrl(urls[0]), kProbeLimitMs);
    FUZZ_CHECK(clock.elapsed() <= kProbeLimitMs + kSlackMs);
    // Only the first request's answer is read, and it is a station's only when it says so.
    FUZZ_CHECK(server->served().size() <= 1);
    FUZZ_CHECK(!icy || (server->served().size() == 1 && replies[server->served()[0]].startsWith("ICY ")));
    server->finish();
    QCoreApplication::processEvents();
    return 0;
  }
  std::optional<std::string> failure;
  QString text;
  QBuffer file;
  file.open(QIODevice::WriteOnly);
  QList<int> taken;
  qint64 expected = -1, so_far = 0;
  int begins = 0, ends = 0;
  switch (call) {
    case 0:
      failure = failure_of([&] { text = client->get(urls[0]); });
      break;
    case 1:
      failure = failure_of([&] {
        client->getInOrder(urls, [&](int index, const QString& page) {
          taken.append(index);
          FUZZ_CHECK(page.size() <= 4 * page_limit + 4);
        });
      });
      FUZZ_CHECK(taken.size() <= urls.size());
      for (qsizetype i = 0; i < taken.size(); ++i) FUZZ_CHECK(taken[i] == i);
      // Every page handed over, or a failure: never both, never neither.
      FUZZ_CHECK(failure.has_value() != (taken.size() == urls.size()));
      break;
    case 2:
      failure = failure_of([&] {
        client->getEachInOrder(urls, [&](int index, const HttpClient::PageBytes& page) {
          taken.append(index);
          FUZZ_CHECK(page.failure.isEmpty() || page.body.isEmpty());
          FUZZ_CHECK(page.body.size() <= page_limit);
        });
      });
      FUZZ_CHECK(!failure);
      FUZZ_CHECK(taken.size() == urls.size());
      for (qsizetype i = 0; i < taken.size(); ++i) FUZZ_CHECK(taken[i] == i);
      break;
    case 3:
      QObject::connect(client.get(), &HttpClient::workBegin, [&](HttpClient::Direction, qint64 n) {
        ++begins;
        expected = n;
      });
      QObject::connect(client.get(), &HttpClient::work, [&](HttpClient::Direction, qint64 n) {
        FUZZ_CHECK(begins == 1 && ends == 0 && n > so_far);
        so_far = n;
      });
      QObject::connect(client.get(), &HttpClient::workEnd, [&](HttpClient::Direction) { ++ends; });
      failure = failure_of([&] { client->getToFile(urls[0], file); });
      // Progress is told once begun, each total past the last, and ends once.
      FUZZ_CHECK(begins <= 1 && ends == begins);
      FUZZ_CHECK(so_far == file.data().size());
      break;
  }
  const qint64 elapsed = clock.elapsed();
  // NARLO_FUZZ_TRACE=1 tells what each run did, for reading a finding.
  static const bool trace = qEnvironmentVariableIsSet("NARLO_FUZZ_TRACE");
  if (trace) {
    QStringList served;
    for (const int index : server->served()) served.append(QString::number(index));
    std::fprintf(stderr, "call %d: %lld ms, replies served %s, %d connections, %s\n", call, elapsed,
                 qPrintable(served.join(u' ')), server->connectionCount(), failure ? failure->c_str() : "no failure");
  }

  // Every request waits at most its connect and inactivity limits besides the server's own
  // pauses; one more per address for a request the server never saw.
  const qint64 requests = server->served().size() + server->connectionCount() + urls.size();
  FUZZ_CHECK(elapsed <= server->pausedMs() + requests * (kConnectLimitMs + kInactivityLimitMs) + kSlackMs);
  FUZZ_CHECK(server->served().size() <= urls.size() * 2 * (1 + HttpClient::kMaxRedirects));

  // With one connection per reply, what the single-address calls made of their replies:
  // every one before the last a redirect the client followed, no more than it follows, and
  // the last deciding the call.
  const auto chain = readable_chain(replies);
  if (!keep_open && (call == 0 || call == 3) && chain) {
    FUZZ_CHECK(chain->size() <= 1 + HttpClient::kMaxRedirects);
    for (qsizetype i = 0; i + 1 < chain->size(); ++i) FUZZ_CHECK(is_redirect(chain->at(i)));
    const PlainReply& last = chain->last();
    const bool ok_status = last.status >= 200 && last.status <= 299;
    if (!ok_status) {
      // An error reply, or a redirect whose target failed: the call fails and a download
      // has written nothing.
      FUZZ_CHECK(failure.has_value());
      FUZZ_CHECK(file.data().isEmpty() && begins == 0);
    }
    if (!failure) {
      FUZZ_CHECK(ok_status && last.complete);
      if (call == 0) {
        FUZZ_CHECK(last.body.size() <= page_limit);
        FUZZ_CHECK(text == HttpClient::decodeBody(last.body, last.content_type));
      } else {
        FUZZ_CHECK(file.data() == last.body);
        FUZZ_CHECK(expected == (last.length ? *last.length : 0));
      }
    }
  }

  client.reset();
  server->finish();
  // What the client's deletion left for the event loop (closed sockets, its network thread).
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
