#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>
#include <utility>
#include <vector>

#include "loopback/loopbackserver.h"
#include "platform/httpclient.h"
#include "support/endlessredirect.h"
#include "support/printers.h"

namespace {

// Runs the event loop until pred() holds or ms pass; returns pred().
template <typename Pred>
bool waitUntil(Pred pred, int ms = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!pred() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return pred();
}

// Sends raw bytes to the server and collects everything it answers until it closes or
// `until` is found in the answer.
QByteArray rawExchange(LoopbackServer& server, const QByteArray& request, const QByteArray& until = {}) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, server.port());
  EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
  socket.write(request);
  QByteArray answer;
  waitUntil([&] {
    answer += socket.readAll();
    return socket.state() == QAbstractSocket::UnconnectedState || (!until.isEmpty() && answer.contains(until));
  });
  answer += socket.readAll();
  return answer;
}

}  // namespace

TEST(LoopbackServer, ServesKeepAliveRequestsInTurnAndLogsThem) {
  LoopbackServer server;
  server.route("/a", LoopbackServer::html("first"));
  LoopbackServer::Reply slow = LoopbackServer::html("second");
  slow.delay_ms = 100;
  server.route("/b?x=1", slow);
  const QByteArray answer = rawExchange(server,
                                        "GET /b?x=1 HTTP/1.1\r\nHost: h\r\nCookie: k=v\r\n\r\n"
                                        "GET /a HTTP/1.1\r\nHost: h\r\n\r\n"
                                        "GET /none HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
  // Pipelined requests are answered in order even when the first is slow.
  const qsizetype second = answer.indexOf("second"), first = answer.indexOf("first"), missing = answer.indexOf("404");
  EXPECT_TRUE(second >= 0 && first > second && missing > first) << answer.constData();
  ASSERT_EQ(server.requests().size(), 3);
  EXPECT_EQ(server.requests()[0].target, "/b?x=1");
  EXPECT_EQ(server.requests()[0].headers.value("cookie"), "k=v");
  EXPECT_EQ(server.connectionCount(), 1);
  // The server closed it, as the last request asked.
  EXPECT_TRUE(waitUntil([&] { return server.closedConnectionCount() == 1; }));
}

TEST(LoopbackServer, FramesChunkedAndCustomStatusLine) {
  LoopbackServer server;
  LoopbackServer::Reply chunked = LoopbackServer::html("hello");
  chunked.chunked = true;
  server.route("/c", chunked);
  LoopbackServer::Reply icy;
  icy.status_line = "ICY 200 OK";
  icy.no_length = true;
  icy.body = "stream";
  server.route("/icy", icy);
  const QByteArray c = rawExchange(server, "GET /c HTTP/1.1\r\nHost: h\r\n\r\n", "0\r\n\r\n");
  EXPECT_TRUE(c.contains("Transfer-Encoding: chunked\r\n")) << c.constData();
  EXPECT_TRUE(c.endsWith("\r\n\r\n5\r\nhello\r\n0\r\n\r\n")) << c.constData();
  const QByteArray i = rawExchange(server, "GET /icy HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_TRUE(i.startsWith("ICY 200 OK\r\n")) << i.constData();
  EXPECT_TRUE(i.endsWith("\r\n\r\nstream")) << i.constData();
  EXPECT_FALSE(i.contains("Content-Length"));
}

TEST(LoopbackServer, GoesQuietOrTricklesOnRequest) {
  LoopbackServer server;
  LoopbackServer::Reply silent = LoopbackServer::html("never");
  silent.silent = true;
  server.route("/silent", silent);
  LoopbackServer::Reply stalled = LoopbackServer::html("hello world");
  stalled.stall_after = 5;
  server.route("/stalled", stalled);
  LoopbackServer::Reply trickle = LoopbackServer::html("abcdefg");
  trickle.trickle_bytes = 2;
  trickle.trickle_ms = 20;
  server.route("/trickle", trickle);

  // What a connection got once `enough` arrived (or it closed), then a while later, and
  // whether it is still open then. Nothing that is waited for has a tight limit: a trickle
  // of 80 ms may take seconds on a loaded machine.
  auto exchange = [&](const QByteArray& target, const QByteArray& enough) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write("GET " + target + " HTTP/1.1\r\nHost: h\r\n\r\n");
    QByteArray answer;
    const auto read = [&] {
      answer += socket.readAll();
      return socket.state() == QAbstractSocket::UnconnectedState;
    };
    if (!enough.isEmpty()) {
      EXPECT_TRUE(waitUntil([&] { return read() || answer.endsWith(enough); })) << target.constData();
    }
    // Whatever would come after it (it must not) has this long to show.
    waitUntil(read, 300);
    answer += socket.readAll();
    return qMakePair(answer, socket.state() == QAbstractSocket::ConnectedState);
  };
  EXPECT_EQ(exchange("/silent", ""), qMakePair(QByteArray(), true));
  const auto [head_and_five, open] = exchange("/stalled", "hello");
  EXPECT_TRUE(head_and_five.startsWith("HTTP/1.1 200 OK\r\n")) << head_and_five.constData();
  EXPECT_TRUE(head_and_five.endsWith("Content-Length: 11\r\n\r\nhello")) << head_and_five.constData();
  EXPECT_TRUE(open);
  const QByteArray trickled = exchange("/trickle", "abcdefg").first;
  EXPECT_TRUE(trickled.endsWith("\r\n\r\nabcdefg")) << trickled.constData();
  EXPECT_EQ(server.requests().size(), 3);
  // The client closed each of them, the silent and the stalled one still open on the server.
  EXPECT_TRUE(waitUntil([&] { return server.closedConnectionCount() == 3; })) << server.closedConnectionCount();
}

// ---------------------------------------------------------------------------------------
// HttpClient against the loopback server

namespace {

class HttpClientTest : public ::testing::Test {
 protected:
  LoopbackServer server;
  HttpClient client;

  QString url(const char* target) const { return server.url(QString::fromLatin1(target)); }

  // The text of the HttpError that the call throws ("" when it does not throw).
  template <typename Call>
  static std::string errorOf(Call call) {
    try {
      call();
    } catch (const HttpError& error) {
      return std::string("HttpError: ") + error.what();
    }
    return {};
  }

  // The ways a page is fetched: the one page of get(), or the second of three in order
  // (the first is handed over, the third never).
  enum class Fetch { Get, InOrder };
  static const char* nameOf(Fetch fetch) { return fetch == Fetch::Get ? "get" : "getInOrder"; }
  // The HttpError text of fetching the page at target ("" when it arrives).
  std::string fetchError(Fetch fetch, const QByteArray& target) {
    const QString address = server.url(QString::fromLatin1(target));
    if (fetch == Fetch::Get) return errorOf([&] { client.get(address); });
    server.route("/first", LoopbackServer::html("first"));
    server.route("/third", LoopbackServer::html("third"));
    QStringList taken;
    const std::string error = errorOf([&] {
      client.getInOrder({url("/first"), address, url("/third")}, [&](int, const QString& text) { taken << text; });
    });
    EXPECT_EQ(taken, QStringList(QStringLiteral("first"))) << target.constData();
    return error;
  }
};

// A call that would wait for ever without the limit under test ends after a while all the
// same, through Disconnect(), so that the test fails instead of hanging.
class SafetyNet {
 public:
  SafetyNet(HttpClient& client, int ms) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, &client, &HttpClient::Disconnect);
    timer_.start(ms);
  }

 private:
  QTimer timer_;
};

// A listening socket whose accept queue is full: the kernel leaves new connections
// unanswered, as an unreachable host does.
class UnacceptingListener {
 public:
  UnacceptingListener() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_GE(listener_, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(listener_, 0), 0);
    EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    for (int i = 0; i < 8; ++i) {
      const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&address), length);
      fillers_.push_back(filler);
    }
    port_ = ntohs(address.sin_port);
  }
  ~UnacceptingListener() {
    for (const int filler : fillers_) ::close(filler);
    ::close(listener_);
  }
  UnacceptingListener(const UnacceptingListener&) = delete;
  UnacceptingListener& operator=(const UnacceptingListener&) = delete;

  QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }

 private:
  int listener_ = -1;
  std::vector<int> fillers_;
  quint16 port_ = 0;
};

// A port that nobody listens on: one we opened and closed again.
quint16 closedPort() {
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

}  // namespace

TEST_F(HttpClientTest, SendsFixedHeadersAndKeepsCookiesPerClient) {
  LoopbackServer::Reply login = LoopbackServer::html("welcome");
  login.addHeader("Set-Cookie", "session=abc123; Path=/");
  server.route("/login", login);
  server.route("/page", LoopbackServer::html("page"));
  LoopbackServer::Reply moved = LoopbackServer::redirect("/page");
  moved.addHeader("Set-Cookie", "hop=1; Path=/");
  server.route("/moved", moved);

  EXPECT_EQ(client.get(url("/login")), "welcome");
  EXPECT_EQ(client.get(url("/page")), "page");
  HttpClient other;
  EXPECT_EQ(other.get(url("/page")), "page");

  const auto log = server.requests();
  ASSERT_EQ(log.size(), 3);
  for (const auto& request : log) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.headers.value("accept"), "text/html, */*");
    EXPECT_EQ(request.headers.value("user-agent"),
              "Mozilla/5.0 (X11; U; Linux i686; en-US; rv:1.9.2.1) Gecko/20100122 firefox/3.6.1");
  }
  EXPECT_FALSE(log[0].headers.contains("cookie"));
  EXPECT_EQ(log[1].headers.value("cookie"), "session=abc123");
  EXPECT_FALSE(log[2].headers.contains("cookie")) << "each client has its own cookie jar";

  // A cookie set by a redirect goes along to its target.
  EXPECT_EQ(other.get(url("/moved")), "page");
  EXPECT_EQ(server.requests().last().target, "/page");
  EXPECT_EQ(server.requests().last().headers.value("cookie"), "hop=1");
}

TEST_F(HttpClientTest, FollowsRedirectsUpToFifteen) {
  // /hop/<n>/<limit> redirects to /hop/<n+1>/<limit> until n reaches limit.
  server.setFallback([](const LoopbackServer::Request& request) {
    const QList<QByteArray> parts = request.target.split('/');
    if (parts.size() != 4 || parts[1] != "hop") return LoopbackServer::html("no", "text/plain");
    const int n = parts[2].toInt(), limit = parts[3].toInt();
    if (n == limit) return LoopbackServer::html("arrived after " + parts[2], "text/plain");
    // Alternate absolute and relative locations and the usual statuses.
    const QByteArray next = "/hop/" + QByteArray::number(n + 1) + "/" + parts[3];
    static const int statuses[] = {301, 302, 303, 307, 308};
    return LoopbackServer::redirect(n % 2 ? next : "http://" + request.headers.value("host") + next, statuses[n % 5]);
  });
  auto targets = [&] {
    QSet<QByteArray> seen;
    for (const auto& request : server.requests()) seen.insert(request.target);
    return seen;
  };
  // Every hop asked for once (Qt's own redirect following sends some twice).
  EXPECT_EQ(client.get(url("/hop/0/15")), "arrived after 15");
  EXPECT_EQ(targets().size(), 16);
  EXPECT_EQ(server.requests().size(), 16);
  EXPECT_EQ(server.requests().last().headers.value("user-agent").left(11), "Mozilla/5.0");

  server.clearRequests();
  EXPECT_NE(errorOf([&] { client.get(url("/hop/0/16")); }).find("Too many redirects"), std::string::npos);
  EXPECT_TRUE(targets().contains("/hop/15/16"));
  EXPECT_FALSE(targets().contains("/hop/16/16"));
  // A redirect in a loop fails the same way.
  server.route("/loop", LoopbackServer::redirect("/loop"));
  EXPECT_NE(errorOf([&] { client.get(url("/loop")); }).find("Too many redirects"), std::string::npos);
}

TEST_F(HttpClientTest, FailuresThrowHttpError) {
  struct Case {
    const char* what;
    LoopbackServer::Reply reply;
    const char* message;  // part of the error text
  };
  LoopbackServer::Reply server_error = LoopbackServer::html("<html>oops</html>");
  server_error.status = 500;
  LoopbackServer::Reply dropped;
  dropped.drop = true;
  LoopbackServer::Reply half = LoopbackServer::html(QByteArray(100000, 'x'));
  half.drop_after = 5000;
  LoopbackServer::Reply to_file = LoopbackServer::redirect("file:///etc/passwd");
  LoopbackServer::Reply no_location;
  no_location.status = 302;
  const Case cases[] = {
      {"not found", LoopbackServer::html("<html>missing</html>"), "404"},  // no route: the default 404
      {"server error", server_error, "500"},
      {"dropped without a reply", dropped, ""},
      {"dropped half-way", half, ""},
      {"redirect to a file", to_file, ""},
      {"redirect without a location", no_location, "302"},
  };
  int index = 0;
  for (const Case& c : cases) {
    const QByteArray target = "/case" + QByteArray::number(index++);
    if (std::string(c.message) != "404") server.route(target, c.reply);
    const std::string error = errorOf([&] { client.get(server.url(QString::fromLatin1(target))); });
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
  EXPECT_FALSE(errorOf([&] { client.get(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())); }).empty());
  for (const char* address : {"file:///etc/passwd", "data:text/plain,hello", "ftp://127.0.0.1/x", "", "not an url"})
    EXPECT_NE(errorOf([&] { client.get(QString::fromLatin1(address)); }).find("Not an http"), std::string::npos)
        << address;
  // The client is still usable after all that.
  server.route("/fine", LoopbackServer::html("fine"));
  EXPECT_EQ(client.get(url("/fine")), "fine");
}

TEST_F(HttpClientTest, DecodesChunkedAndCloseDelimitedBodies) {
  LoopbackServer::Reply chunked = LoopbackServer::html(QByteArray(50000, 'c'));
  chunked.chunked = true;
  server.route("/chunked", chunked);
  LoopbackServer::Reply unframed = LoopbackServer::html(QByteArray(50000, 'u'));
  unframed.no_length = true;
  server.route("/unframed", unframed);
  EXPECT_EQ(client.get(url("/chunked")), QString(50000, QLatin1Char('c')));
  EXPECT_EQ(client.get(url("/unframed")), QString(50000, QLatin1Char('u')));
}

TEST(HttpClientCharset, DecodesByHeaderThenMetaThenLatin1) {
  struct Case {
    const char* what;
    QByteArray content_type;
    QByteArray body;
    QString text;
  };
  const QString e_acute = QStringLiteral("\u00e9");
  const Case cases[] = {
      {"header utf-8", "text/html; charset=utf-8", "caf\xC3\xA9", QStringLiteral("caf\u00e9")},
      {"header quoted, upper case", "text/html; Charset=\"UTF-8\"", "\xC3\xA9", e_acute},
      {"header iso-8859-1", "text/html;charset=ISO-8859-1", "\xE9", e_acute},
      {"header windows-1252", "text/html; charset=windows-1252", "\x80\x93", QStringLiteral("\u20ac\u201c")},
      {"header koi8-r", "text/html; charset=koi8-r", "\xC1", QStringLiteral("\u0430")},
      {"header iso-8859-15", "text/plain; charset=iso-8859-15", "\xA4", QStringLiteral("\u20ac")},
      {"header wins over meta", "text/html; charset=iso-8859-1", "<meta charset=\"utf-8\">\xC3\xA9",
       QStringLiteral("<meta charset=\"utf-8\">\u00c3\u00a9")},
      {"meta charset", "text/html", "<html><head><meta charset=\"utf-8\"></head>\xC3\xA9",
       QStringLiteral("<html><head><meta charset=\"utf-8\"></head>\u00e9")},
      {"meta charset unquoted, upper case", "", "<META CHARSET=UTF-8/>\xC3\xA9",
       QStringLiteral("<META CHARSET=UTF-8/>\u00e9")},
      {"meta http-equiv", "text/html",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\x93",
       QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\u201c")},
      {"meta http-equiv, content first", "",
       "<meta content='text/html;charset=utf-8' http-equiv='content-type'>\xC3\xA9",
       QStringLiteral("<meta content='text/html;charset=utf-8' http-equiv='content-type'>\u00e9")},
      {"no declaration: Latin-1", "text/html", "\xC3\xA9\x80", QStringLiteral("\u00c3\u00a9\u0080")},
      {"not a meta tag", "", "<metadata charset=utf-8>\xC3\xA9",
       QStringLiteral("<metadata charset=utf-8>\u00c3\u00a9")},
      {"byte-order mark", "", "\xEF\xBB\xBF\xC3\xA9", e_acute},
      {"unknown header charset falls to meta", "text/html; charset=x-no-such", "<meta charset=utf-8>\xC3\xA9",
       QStringLiteral("<meta charset=utf-8>\u00e9")},
      {"unknown charsets fall to Latin-1", "text/html; charset=x-no-such", "<meta charset=bogus>\xC3\xA9",
       QStringLiteral("<meta charset=bogus>\u00c3\u00a9")},
      {"charset name that is no name", "text/html; charset=utf-8//TRANSLIT", "\xC3\xA9",
       QStringLiteral("\u00c3\u00a9")},
      {"invalid utf-8", "text/html; charset=utf-8",
       "a\xFF"
       "b\xC3",
       QStringLiteral("a\ufffdb\ufffd")},
      {"invalid shift_jis", "text/html; charset=shift_jis", "a\x82", QStringLiteral("a\ufffd")},
      {"empty", "text/html; charset=utf-8", "", QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(HttpClient::decodeBody(c.body, c.content_type), c.text) << c.what;
}

TEST(HttpClientCharset, DecodesTheCharsetsOfThePagesWithRealBytes) {
  struct Case {
    const char* charset;
    QByteArray bytes;
    QString text;
  };
  const Case cases[] = {
      {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442")},
      {"cp1251", "\xCF\xF0\xE8\xE2\xE5\xF2", QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442")},
      {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442")},
      {"koi8-u", "\xA7\xD6\xC1\xCB", QStringLiteral("\u0457\u0436\u0430\u043a")},
      {"ibm866", "\x8F\xE0\xA8\xA2\xA5\xE2", QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442")},
      {"iso-8859-15", "\xA4 \xBD", QStringLiteral("\u20ac \u0153")},
      {"iso-8859-2", "\xA3\xF3\x64\xBC", QStringLiteral("\u0141\u00f3d\u017a")},
      {"windows-1250", "\xA3\xF3\x64\x9F", QStringLiteral("\u0141\u00f3d\u017a")},
      {"iso-8859-8", "\xF9\xEC\xE5\xED", QStringLiteral("\u05e9\u05dc\u05d5\u05dd")},
      {"windows-1256", "\xD3\xE1\xC7\xE3", QStringLiteral("\u0633\u0644\u0627\u0645")},
      {"macintosh", "caf\x8E", QStringLiteral("caf\u00e9")},
      {"shift_jis", "\x93\xFA\x96\x7B", QStringLiteral("\u65e5\u672c")},
      {"x-sjis", "\x93\xFA\x96\x7B", QStringLiteral("\u65e5\u672c")},
      {"euc-jp", "\xC6\xFC\xCB\xDC", QStringLiteral("\u65e5\u672c")},
      {"iso-2022-jp", "\x1B$BF|K\\\x1B(B", QStringLiteral("\u65e5\u672c")},
      {"gb2312", "\xD6\xD0\xCE\xC4", QStringLiteral("\u4e2d\u6587")},
      {"gbk", "\xD6\xD0\xCE\xC4\x80", QStringLiteral("\u4e2d\u6587\u20ac")},
      {"big5", "\xA4\xA4\xA4\xE5", QStringLiteral("\u4e2d\u6587")},
      {"euc-kr", "\xC7\xD1\xB1\xB9", QStringLiteral("\ud55c\uad6d")},
      {"ks_c_5601-1987", "\xC7\xD1\xB1\xB9", QStringLiteral("\ud55c\uad6d")},
      // The program's own table: the five undefined bytes stay as C1 controls.
      {"windows-1252", "\x80\x81\x9D", QStringLiteral("\u20ac\u0081\u009d")},
      // Bytes that are no character: one U+FFFD each, also at the very end.
      {"shift_jis", "\x82\xA0\xFF\x41\x93", QStringLiteral("\u3042\ufffdA\ufffd")},
      {"euc-kr", "a\xB0", QStringLiteral("a\ufffd")},
      {"big5", "\xA4\x40\xA4", QStringLiteral("\u4e00\ufffd")},
      // Read to the end: the last character of ISCII, an escape at the end of GSM 03.38.
      {"x-iscii-de", "\xA4\xB3", QStringLiteral("\u0905\u0915")},
      {"gsm-03.38-2009", "ab\x1B", QStringLiteral("ab ")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HttpClient::decodeBody(c.bytes, QByteArray("text/html; charset=") + c.charset), c.text)
        << c.charset << " " << c.bytes.toHex(' ').constData();
}

TEST_F(HttpClientTest, GetDecodesByTheReplyHeader) {
  server.route("/utf8", LoopbackServer::html("caf\xC3\xA9", "text/html; charset=UTF-8"));
  server.route("/plain", LoopbackServer::html("caf\xE9", "text/html"));
  server.route("/bogus", LoopbackServer::html("caf\xE9", "text/html; charset=nonsense-42"));
  EXPECT_EQ(client.get(url("/utf8")), QStringLiteral("caf\u00e9"));
  EXPECT_EQ(client.get(url("/plain")), QStringLiteral("caf\u00e9"));
  EXPECT_EQ(client.get(url("/bogus")), QStringLiteral("caf\u00e9"));
}

// A service that asks to be told who calls, and whose replies are UTF-8 by definition: set
// on one client, the other clients keep the fixed header and the charset rules.
TEST_F(HttpClientTest, UserAgentAndDefaultCharsetBelongToTheirClient) {
  server.route("/json", LoopbackServer::html("[\"caf\xC3\xA9\"]", "application/json"));
  server.route("/declared", LoopbackServer::html("caf\xE9", "application/json; charset=iso-8859-1"));
  client.setUserAgent("narlo/9.9");
  client.setDefaultCharset("utf-8");
  HttpClient other;
  EXPECT_EQ(client.get(url("/json")), QStringLiteral("[\"caf\u00e9\"]"));
  QStringList taken;
  client.getInOrder({url("/json"), url("/declared")}, [&](int, const QString& text) { taken << text; });
  EXPECT_EQ(taken, (QStringList{QStringLiteral("[\"caf\u00e9\"]"), QStringLiteral("caf\u00e9")}));
  EXPECT_EQ(other.get(url("/json")), QStringLiteral("[\"caf\u00c3\u00a9\"]"));

  const auto log = server.requests();
  ASSERT_EQ(log.size(), 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(log[i].headers.value("user-agent"), "narlo/9.9");
  EXPECT_EQ(log[3].headers.value("user-agent"), QByteArray(HttpClient::kUserAgent));
}

TEST_F(HttpClientTest, EventsKeepFlowingAndDisconnectEndsTheWait) {
  LoopbackServer::Reply slow = LoopbackServer::html("late");
  slow.delay_ms = 60000;
  server.route("/slow", slow);
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    // The timer fires while get() waits; after a few ticks the user gives up.
    if (++ticks == 3) client.Disconnect();
  });
  ticker.start(20);
  const std::string error = errorOf([&] { client.get(url("/slow")); });
  EXPECT_NE(error.find("closed"), std::string::npos) << error;
  EXPECT_EQ(ticks, 3);
  ticker.stop();
  // The client works again afterwards.
  server.route("/fast", LoopbackServer::html("fast"));
  EXPECT_EQ(client.get(url("/fast")), "fast");
}

// The window makes its clients at start: one costs nothing until its first request, and
// closing a client that never asked for anything is harmless and leaves it working.
TEST_F(HttpClientTest, NetworkSetUpWaitsForTheFirstRequest) {
  EXPECT_EQ(client.findChild<QNetworkAccessManager*>(), nullptr);
  client.Disconnect();
  EXPECT_EQ(client.findChild<QNetworkAccessManager*>(), nullptr);
  server.route("/first", LoopbackServer::html("first"));
  EXPECT_EQ(client.get(url("/first")), "first");
  EXPECT_NE(client.findChild<QNetworkAccessManager*>(), nullptr);
}

TEST(HttpClientNames, DisconnectOnTheClientIsQObjectsOwn) {
  // Disconnect() closes connections; disconnect(...) stays QObject's and drops signal
  // connections, also called on the client itself.
  HttpClient client;
  QObject receiver;
  int ends = 0;
  QObject::connect(&client, &HttpClient::workEnd, &receiver, [&] { ++ends; });
  emit client.workEnd(HttpClient::Direction::Receive);
  EXPECT_TRUE(client.disconnect(&receiver));
  emit client.workEnd(HttpClient::Direction::Receive);
  EXPECT_EQ(ends, 1);
}

TEST_F(HttpClientTest, ASlowAnswerIsNoConnectTimeout) {
  // Connecting to the loopback takes far less than a tenth of the limit; the answer, more
  // than the limit.
  client.setConnectTimeout(1000);
  LoopbackServer::Reply slow = LoopbackServer::html("worth the wait");
  slow.delay_ms = 2500;
  server.route("/slow", slow);
  EXPECT_EQ(client.get(url("/slow")), "worth the wait");
}

TEST_F(HttpClientTest, AConnectionThatIsNeverAcceptedTimesOut) {
  UnacceptingListener listener;
  client.setConnectTimeout(500);
  const QString blocked = listener.url();
  const std::string error = errorOf([&] { client.get(blocked); });
  // Two calls at once, the second from a handler while the first waits. Qt tells of its
  // connection attempts on the request it expects to send first only; each call has its limit.
  std::string first, second = "not run";
  {
    SafetyNet net(client, 5000);
    QTimer::singleShot(50, &client, [&] { second = errorOf([&] { client.get(blocked + "second"); }); });
    first = errorOf([&] { client.get(blocked + "first"); });
  }
  for (const std::string& e : {error, first, second}) EXPECT_NE(e.find("Could not connect"), std::string::npos) << e;
}

// A request past the connect limit sets the client's connections aside (Qt may hold every
// later request to the host back too): what still runs on them runs on and can be closed,
// and later requests carry the client's cookies as before.
TEST_F(HttpClientTest, AfterAConnectTimeoutTheClientGoesOnWithItsCookies) {
  UnacceptingListener listener;
  LoopbackServer::Reply login = LoopbackServer::html("welcome");
  login.addHeader("Set-Cookie", "session=abc123; Path=/");
  server.route("/login", login);
  server.route("/page", LoopbackServer::html("page"));
  LoopbackServer::Reply silent;
  silent.silent = true;
  server.route("/silent", silent);
  EXPECT_EQ(client.get(url("/login")), "welcome");

  // Ends the silent call should Disconnect() miss it.
  client.setInactivityTimeout(5000);
  std::string blocked, silent_error;
  QString page;
  QObject::connect(&server, &LoopbackServer::requestReceived, &client, [&](const LoopbackServer::Request& r) {
    if (r.target != "/silent") return;
    client.setConnectTimeout(300);
    blocked = errorOf([&] { client.get(listener.url()); });
    client.setConnectTimeout(HttpClient::kDefaultConnectTimeoutMs);
    page = client.get(url("/page"));
    client.Disconnect();
  });
  {
    SafetyNet net(client, 10000);
    silent_error = errorOf([&] { client.get(url("/silent")); });
  }
  EXPECT_NE(blocked.find("Could not connect"), std::string::npos) << blocked;
  EXPECT_EQ(page, "page");
  EXPECT_NE(silent_error.find("was closed"), std::string::npos) << silent_error;
  ASSERT_EQ(server.requests().last().target, "/page");
  EXPECT_EQ(server.requests().last().headers.value("cookie"), "session=abc123");
}

TEST_F(HttpClientTest, QuittingTheApplicationFailsAWaitingGet) {
  LoopbackServer::Reply slow = LoopbackServer::html("late");
  slow.delay_ms = 60000;
  server.route("/slow", slow);
  std::string error = "not run";
  // As in the program: the GET runs inside a handler of the main loop, and the window is
  // closed meanwhile.
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(50, [] { QCoreApplication::quit(); });
    error = errorOf([&] { client.get(url("/slow")); });
  });
  // A safety net only, gone with the test: it must not end a later test's event loops.
  QTimer::singleShot(30000, &client, [] { QCoreApplication::exit(1); });
  QCoreApplication::exec();
  EXPECT_NE(error.find("closing"), std::string::npos) << error;
}

// Unlike Disconnect(), which lets the client work again, a shut-down client ends the calls
// waiting in it (a page, pages in order, a download) and sends nothing more.
TEST_F(HttpClientTest, ShutDownEndsEveryWaitingCallAndRefusesNewOnes) {
  LoopbackServer::Reply silent;
  silent.silent = true;
  server.setFallback([&](const LoopbackServer::Request&) { return silent; });
  std::string page, pages, download;
  QBuffer file;
  file.open(QIODevice::WriteOnly);
  // Three calls waiting inside each other, as commands started from a pumping one would.
  QObject::connect(&server, &LoopbackServer::requestReceived, &client, [&](const LoopbackServer::Request& r) {
    if (r.target == "/page")
      pages = errorOf([&] { client.getInOrder({url("/in-order"), url("/never")}, [](int, const QString&) {}); });
    else if (r.target == "/in-order")
      download = errorOf([&] { client.getToFile(url("/file"), file); });
    else if (r.target == "/file")
      client.shutDown();
  });
  {
    SafetyNet net(client, 10000);
    page = errorOf([&] { client.get(url("/page")); });
  }
  for (const std::string& error : {page, pages, download})
    EXPECT_NE(error.find("the program is closing"), std::string::npos) << error;

  QObject::disconnect(&server, nullptr, &client, nullptr);
  server.route("/later", LoopbackServer::html("later"));
  EXPECT_NE(errorOf([&] { client.get(url("/later")); }).find("the program is closing"), std::string::npos);
  for (const LoopbackServer::Request& r : server.requests()) EXPECT_NE(r.target, "/later");
  EXPECT_TRUE(file.data().isEmpty());
}

TEST_F(HttpClientTest, GetInOrderHandsPagesOverInOrder) {
  // Later pages answer first.
  for (int page = 0; page < 4; ++page) {
    LoopbackServer::Reply reply = LoopbackServer::html("page " + QByteArray::number(page));
    reply.delay_ms = (3 - page) * 150;
    server.route("/p" + QByteArray::number(page), reply);
  }
  QStringList urls;
  for (int page = 0; page < 4; ++page) urls << server.url(QStringLiteral("/p%1").arg(page));
  QStringList taken;
  client.getInOrder(urls, [&](int index, const QString& text) {
    EXPECT_EQ(index, taken.size());
    taken << text;
  });
  EXPECT_EQ(taken, QStringList({"page 0", "page 1", "page 2", "page 3"}));
  // All were asked for at once: the server saw every request before the slowest answered.
  EXPECT_EQ(server.requests().size(), 4);
  EXPECT_GE(server.connectionCount(), 2);
}

TEST_F(HttpClientTest, GetInOrderStopsAtTheFirstFailure) {
  server.route("/a", LoopbackServer::html("a"));
  LoopbackServer::Reply slow_ok = LoopbackServer::html("slow");
  slow_ok.delay_ms = 200;
  server.route("/b", slow_ok);
  LoopbackServer::Reply after = LoopbackServer::html("after");
  after.delay_ms = 60000;  // aborted, never waited for
  server.route("/d", after);
  struct Case {
    const char* what;
    QStringList urls;
    QStringList taken;
  };
  const Case cases[] = {
      {"a missing page", {url("/a"), url("/b"), url("/missing"), url("/d")}, {"a", "slow"}},
      {"a refused scheme", {url("/a"), QStringLiteral("file:///etc/passwd"), url("/d")}, {"a"}},
      {"the first fails", {url("/missing"), url("/a")}, {}},
  };
  for (const Case& c : cases) {
    QStringList taken;
    const std::string error =
        errorOf([&] { client.getInOrder(c.urls, [&](int, const QString& text) { taken << text; }); });
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(taken, c.taken) << c.what;
  }
  QStringList none;
  client.getInOrder({}, [&](int, const QString& text) { none << text; });
  EXPECT_TRUE(none.isEmpty());
}

// Each address is its own: a failed one is handed over in its turn with its failure, the
// ones after it still arrive, and bodies come as the bytes that were sent.
TEST_F(HttpClientTest, GetEachInOrderHandsOverFailuresAndGoesOn) {
  LoopbackServer::Reply slow = LoopbackServer::html("{\"caf\xC3\xA9\":1}", "text/html; charset=iso-8859-1");
  slow.delay_ms = 200;
  server.route("/slow", slow);
  server.route("/a", LoopbackServer::html("a", "application/json"));
  LoopbackServer::Reply error = LoopbackServer::html("{}");
  error.status = 500;
  server.route("/error", error);
  LoopbackServer::Reply big = LoopbackServer::html(QByteArray(4096, 'x'));
  server.route("/big", big);
  client.setPageLimit(1024);
  struct Taken {
    int index;
    QByteArray body;
    QByteArray content_type;
    bool failed;
  };
  std::vector<Taken> taken;
  client.getEachInOrder(
      {url("/slow"), url("/missing"), QStringLiteral("file:///etc/passwd"), url("/error"), url("/big"), url("/a")},
      [&](int index, const HttpClient::PageBytes& page) {
        taken.push_back({index, page.body, page.content_type, !page.failure.isEmpty()});
      });
  ASSERT_EQ(taken.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(taken[std::size_t(i)].index, i);
  EXPECT_EQ(taken[0].body, QByteArray("{\"caf\xC3\xA9\":1}"));
  EXPECT_EQ(taken[0].content_type, QByteArray("text/html; charset=iso-8859-1"));
  EXPECT_FALSE(taken[0].failed);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_TRUE(taken[std::size_t(i)].failed) << i;
    EXPECT_TRUE(taken[std::size_t(i)].body.isEmpty()) << i;
  }
  EXPECT_EQ(taken[5].body, QByteArray("a"));
  EXPECT_FALSE(taken[5].failed);

  // A throw from take ends the call and aborts what still runs.
  LoopbackServer::Reply never = LoopbackServer::html("never");
  never.delay_ms = 60000;
  server.route("/never", never);
  int calls = 0;
  const std::string thrown = errorOf([&] {
    client.getEachInOrder({url("/a"), url("/never")}, [&](int, const HttpClient::PageBytes&) {
      ++calls;
      throw HttpError("stop");
    });
  });
  EXPECT_EQ(thrown, "HttpError: stop");
  EXPECT_EQ(calls, 1);
}

TEST_F(HttpClientTest, GetInOrderSurvivesANestedCallFromTake) {
  for (const char* target : {"/1", "/2", "/3", "/inner"}) server.route(target, LoopbackServer::html(target));
  LoopbackServer::Reply slow = LoopbackServer::html("/slow");
  slow.delay_ms = 300;
  server.route("/slow", slow);
  QStringList taken;
  client.getInOrder({url("/1"), url("/slow"), url("/2")}, [&](int, const QString& text) {
    taken << text;
    if (text == "/1") {
      // A second search started from the event pump: a nested in-order GET on the same client.
      client.getInOrder({url("/inner"), url("/3")}, [&](int, const QString& inner) { taken << inner; });
      taken << client.get(url("/2"));
    }
  });
  EXPECT_EQ(taken, QStringList({"/1", "/inner", "/3", "/2", "/slow", "/2"}));
}

TEST_F(HttpClientTest, DisconnectFromTakeFailsTheRest) {
  LoopbackServer::Reply slow = LoopbackServer::html("slow");
  slow.delay_ms = 60000;
  server.route("/slow", slow);
  server.route("/a", LoopbackServer::html("a"));
  QStringList taken;
  const std::string error = errorOf([&] {
    client.getInOrder({url("/a"), url("/slow")}, [&](int, const QString& text) {
      taken << text;
      client.Disconnect();
    });
  });
  EXPECT_NE(error.find("closed"), std::string::npos) << error;
  EXPECT_EQ(taken, QStringList({"a"}));
}

// ---------------------------------------------------------------------------------------
// GET into a file

namespace {

// The progress events of a client while it lives (the connections end with it).
struct Progress {
  QObject context;
  QList<qint64> begins, works;
  int ends = 0;
  explicit Progress(HttpClient& client) {
    QObject::connect(&client, &HttpClient::workBegin, &context,
                     [this](HttpClient::Direction direction, qint64 expected) {
                       EXPECT_EQ(direction, HttpClient::Direction::Receive);
                       begins << expected;
                     });
    QObject::connect(&client, &HttpClient::work, &context,
                     [this](HttpClient::Direction, qint64 so_far) { works << so_far; });
    QObject::connect(&client, &HttpClient::workEnd, &context, [this](HttpClient::Direction) { ++ends; });
  }
};

QByteArray pattern(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xFF);
  return bytes;
}

}  // namespace

TEST_F(HttpClientTest, GetToFileWritesTheExactBodyWithProgress) {
  const QByteArray song = pattern(3 * 1024 * 1024 + 17);
  server.route("/song.mp3", LoopbackServer::html(song, "audio/mpeg"));
  server.route("/moved", LoopbackServer::redirect("/song.mp3"));
  Progress progress(client);
  QBuffer file;
  file.open(QIODevice::WriteOnly);
  client.getToFile(url("/moved"), file);
  EXPECT_TRUE(file.data() == song);
  EXPECT_EQ(progress.begins, QList<qint64>({song.size()}));
  ASSERT_FALSE(progress.works.isEmpty());
  EXPECT_EQ(progress.works.last(), song.size());
  EXPECT_TRUE(std::is_sorted(progress.works.begin(), progress.works.end()));
  EXPECT_EQ(progress.ends, 1);
}

TEST_F(HttpClientTest, GetToFileWithUnknownSizeAndEmptyBody) {
  LoopbackServer::Reply unknown = LoopbackServer::html(pattern(100000), "audio/mpeg");
  unknown.chunked = true;
  server.route("/chunked", unknown);
  unknown.chunked = false;
  unknown.no_length = true;
  server.route("/unframed", unknown);
  server.route("/empty", LoopbackServer::html("", "audio/mpeg"));
  for (const char* target : {"/chunked", "/unframed"}) {
    HttpClient fresh;
    Progress progress(fresh);
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    fresh.getToFile(url(target), file);
    EXPECT_TRUE(file.data() == pattern(100000)) << target;
    EXPECT_EQ(progress.begins, QList<qint64>({0})) << target;
    EXPECT_EQ(progress.works.value(progress.works.size() - 1), 100000) << target;
    EXPECT_EQ(progress.ends, 1) << target;
  }
  Progress progress(client);
  QBuffer file;
  file.open(QIODevice::WriteOnly);
  client.getToFile(url("/empty"), file);
  EXPECT_TRUE(file.data().isEmpty());
  EXPECT_EQ(progress.begins.size(), 1);
  EXPECT_EQ(progress.ends, 1);
}

TEST_F(HttpClientTest, GetToFileFailuresWriteNothingOrStopAndEnd) {
  LoopbackServer::Reply missing = LoopbackServer::html(QByteArray(20000, 'E'));
  missing.status = 404;
  server.route("/missing", missing);
  LoopbackServer::Reply half = LoopbackServer::html(pattern(400000), "audio/mpeg");
  half.drop_after = 150000;
  server.route("/half", half);
  struct Case {
    const char* what;
    QString url;
    bool begun;  // the body had started: begin and end were sent
  };
  const Case cases[] = {
      {"error reply", url("/missing"), false},
      {"refused connection", QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort()), false},
      {"not an http address", QStringLiteral("file:///etc/passwd"), false},
      {"data address", QStringLiteral("data:audio/mpeg;base64,AAAA"), false},
      {"dropped half-way", url("/half"), true},
  };
  for (const Case& c : cases) {
    HttpClient fresh;
    Progress progress(fresh);
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    EXPECT_FALSE(errorOf([&] { fresh.getToFile(c.url, file); }).empty()) << c.what;
    EXPECT_EQ(progress.begins.size(), c.begun ? 1 : 0) << c.what;
    EXPECT_EQ(progress.ends, c.begun ? 1 : 0) << c.what;
    if (c.begun)
      EXPECT_TRUE(file.data() == pattern(400000).left(file.data().size()) && file.data().size() <= 150000) << c.what;
    else
      EXPECT_TRUE(file.data().isEmpty()) << c.what;
  }
}

// An address with white space around it (a line break kept from a station's playlist or a
// page) is requested without it.
TEST_F(HttpClientTest, WhiteSpaceAroundAnAddressIsNotRequested) {
  server.route("/page", LoopbackServer::html("page"));
  for (const char* around : {"\n", "\r\n", " \t"}) {
    const QString address = QString::fromLatin1(around) + url("/page") + QString::fromLatin1(around);
    EXPECT_EQ(client.get(address), QStringLiteral("page"));
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    client.getToFile(address, file);
    EXPECT_EQ(file.data(), QByteArray("page"));
  }
  ASSERT_EQ(server.requests().size(), 6);
  for (const auto& request : server.requests()) EXPECT_EQ(request.target, "/page");
}

// The check of a download sees the last reply's head before a byte is written, or a reply
// that ended without one; what it throws ends the call with nothing written.
TEST_F(HttpClientTest, GetToFileShowsTheHeadToItsCheckFirst) {
  server.route("/moved", LoopbackServer::redirect("/song"));
  server.route("/song", LoopbackServer::html(pattern(100000), "audio/ogg").addHeader("X-Kind", "song"));
  LoopbackServer::Reply dropped;
  dropped.drop = true;
  server.route("/dropped", dropped);
  struct Seen {
    int calls = 0;
    QVariant status;
    QByteArray content_type;
    QString path;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
  };
  const auto look = [](Seen& seen) {
    return [&seen](const QNetworkReply& reply) {
      ++seen.calls;
      seen.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
      seen.content_type = reply.rawHeader("Content-Type");
      seen.path = reply.url().path();
      seen.error = reply.error();
      if (reply.rawHeader("X-Kind") == "song" && seen.calls > 1) throw std::runtime_error("refused");
    };
  };

  Seen seen;
  QBuffer file;
  file.open(QIODevice::WriteOnly);
  client.getToFile(url("/moved"), file, look(seen));
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.status.toInt(), 200);
  EXPECT_EQ(seen.content_type, "audio/ogg");
  EXPECT_EQ(seen.path, QStringLiteral("/song"));
  EXPECT_TRUE(file.data() == pattern(100000));

  // Refused: the exception passes, nothing is written and no transfer began.
  Progress progress(client);
  QBuffer refused;
  refused.open(QIODevice::WriteOnly);
  EXPECT_THROW(client.getToFile(url("/song"), refused, look(seen)), std::runtime_error);
  EXPECT_EQ(seen.calls, 2);
  EXPECT_TRUE(refused.data().isEmpty());
  EXPECT_TRUE(progress.begins.isEmpty());
  EXPECT_EQ(progress.ends, 0);

  // A server that closes without an answer: no status, the connection closed.
  Seen closed;
  QBuffer none;
  none.open(QIODevice::WriteOnly);
  EXPECT_FALSE(errorOf([&] { client.getToFile(url("/dropped"), none, look(closed)); }).empty());
  EXPECT_EQ(closed.calls, 1);
  EXPECT_FALSE(closed.status.isValid());
  EXPECT_EQ(closed.error, QNetworkReply::RemoteHostClosedError);
  EXPECT_TRUE(none.data().isEmpty());
}

TEST_F(HttpClientTest, GetToFileFailsOnAWriteErrorAndOnDisconnect) {
  server.route("/song", LoopbackServer::html(pattern(300000), "audio/mpeg"));
  {
    Progress progress(client);
    QBuffer read_only;
    read_only.open(QIODevice::ReadOnly);
    EXPECT_NE(errorOf([&] { client.getToFile(url("/song"), read_only); }).find("write"), std::string::npos);
    EXPECT_EQ(progress.ends, progress.begins.size());
  }
  // An endless stream, stopped by the user from a progress handler.
  LoopbackServer::Reply endless;
  endless.producer = [] { return QByteArray(64 * 1024, 's'); };
  server.route("/radio", endless);
  HttpClient fresh;
  Progress progress(fresh);
  QObject::connect(&fresh, &HttpClient::work, [&](HttpClient::Direction, qint64 so_far) {
    if (so_far > 2 * 1024 * 1024) fresh.Disconnect();
  });
  QBuffer file;
  file.open(QIODevice::WriteOnly);
  EXPECT_NE(errorOf([&] { fresh.getToFile(url("/radio"), file); }).find("closed"), std::string::npos);
  EXPECT_EQ(progress.begins, QList<qint64>({0}));
  EXPECT_EQ(progress.ends, 1);
  EXPECT_GT(file.data().size(), 2 * 1024 * 1024);
}

// ---------------------------------------------------------------------------------------
// Hostile servers: pages without end, silence, and more requests than connections

namespace {

// An endless body that counts what it hands out. It gives up at kGiveUp so that a client
// without a page limit ends (with far too much) rather than hanging the test.
struct EndlessBody {
  static constexpr qint64 kGiveUp = 96 * 1024 * 1024;
  std::shared_ptr<qint64> produced = std::make_shared<qint64>(0);

  LoopbackServer::Reply reply(bool chunked) const {
    LoopbackServer::Reply reply = LoopbackServer::html({});
    reply.chunked = chunked;
    reply.producer = [produced = produced] {
      if (*produced >= kGiveUp) return QByteArray();
      *produced += 64 * 1024;
      return QByteArray(64 * 1024, 'x');
    };
    return reply;
  }
};

}  // namespace

TEST_F(HttpClientTest, APageLargerThanTheLimitFailsAsItArrives) {
  constexpr qint64 kLimit = 2 * 1024 * 1024;
  // What may still be on its way when the client stops reading: the socket buffers of both
  // ends and the reply's own buffer. Far less than an endless body would bring.
  constexpr qint64 kInFlight = 24 * 1024 * 1024;
  client.setPageLimit(kLimit);
  for (const Fetch fetch : {Fetch::Get, Fetch::InOrder}) {
    for (const bool chunked : {false, true}) {
      SafetyNet net(client, 10000);
      EndlessBody endless;
      server.route("/endless", endless.reply(chunked));
      server.route("/moved", LoopbackServer::redirect("/endless"));
      for (const char* target : {"/endless", "/moved"}) {
        *endless.produced = 0;
        const std::string error = fetchError(fetch, target);
        EXPECT_NE(error.find("larger than 2 MiB"), std::string::npos)
            << nameOf(fetch) << " " << target << (chunked ? " chunked: " : ": ") << error;
        EXPECT_LT(*endless.produced, kLimit + kInFlight) << nameOf(fetch) << " " << target;
      }
    }
  }
  // Up to the limit a page is fine.
  server.route("/full", LoopbackServer::html(QByteArray(kLimit, 'f')));
  server.route("/over", LoopbackServer::html(QByteArray(kLimit + 1, 'o')));
  EXPECT_EQ(client.get(url("/full")).size(), kLimit);
  EXPECT_NE(errorOf([&] { client.get(url("/over")); }).find("larger"), std::string::npos);
  // A download is no page: it may be larger.
  QBuffer file;
  file.open(QIODevice::WriteOnly);
  client.getToFile(url("/over"), file);
  EXPECT_EQ(file.data().size(), kLimit + 1);
}

TEST_F(HttpClientTest, AnAnnouncedLengthOverTheLimitFailsAtOnce) {
  client.setPageLimit(1024 * 1024);
  // The head announces 10 GB, then nothing comes: only the announcement can end the wait
  // before the safety net does.
  LoopbackServer::Reply huge = LoopbackServer::html("x");
  huge.addHeader("Content-Length", "10000000000");
  huge.stall_after = 0;
  server.route("/huge", huge);
  for (const Fetch fetch : {Fetch::Get, Fetch::InOrder}) {
    SafetyNet net(client, 5000);
    const std::string error = fetchError(fetch, "/huge");
    EXPECT_NE(error.find("larger than 1 MiB"), std::string::npos) << nameOf(fetch) << ": " << error;
  }
}

// A call may hold its pages to a limit of its own, larger or smaller than the client's, as
// they arrive and through redirects, without changing the limit of the calls running meanwhile.
TEST_F(HttpClientTest, ACallsOwnPageLimitHoldsItsPagesOnly) {
  client.setPageLimit(4000);
  server.route("/small", LoopbackServer::html(QByteArray(1000, 's')));
  server.route("/big", LoopbackServer::html(QByteArray(6000, 'b')));
  server.route("/moved", LoopbackServer::redirect("/big"));
  LoopbackServer::Reply chunked = LoopbackServer::html(QByteArray(6000, 'c'));
  chunked.chunked = true;
  server.route("/chunked", chunked);
  // Announces 6000 bytes, then sends nothing: only the announcement can end it.
  LoopbackServer::Reply announced = LoopbackServer::html(QByteArray(6000, 'a'));
  announced.stall_after = 0;
  server.route("/announced", announced);

  enum class Call { Get, InOrder, EachInOrder };
  // The page's size, or the failure's text.
  auto fetch = [&](Call call, const char* target, qint64 limit) -> std::string {
    const QString address = url(target);
    if (call == Call::Get) {
      std::string size;
      const std::string error = errorOf([&] { size = std::to_string(client.get(address, limit).size()); });
      return error.empty() ? size : error;
    }
    if (call == Call::InOrder) {
      std::string size;
      const std::string error = errorOf([&] {
        client.getInOrder(
            {address}, [&](int, const QString& text) { size = std::to_string(text.size()); }, limit);
      });
      return error.empty() ? size : error;
    }
    std::string result;
    client.getEachInOrder(
        {address},
        [&](int, const HttpClient::PageBytes& page) {
          result = page.failure.isEmpty() ? std::to_string(page.body.size()) : page.failure.toStdString();
        },
        limit);
    return result;
  };
  const struct {
    const char* target;
    qint64 limit;
    const char* result;  // the size, or a part of the failure
  } cases[] = {
      {"/small", 1000, "1000"},
      {"/small", 999, "larger than 999 bytes"},
      {"/big", 0, "larger than 4000 bytes"},
      {"/big", 10000, "6000"},
      {"/moved", 5000, "larger than 5000 bytes"},
      {"/moved", 6000, "6000"},
      {"/chunked", 5000, "larger than 5000 bytes"},
      {"/announced", 5000, "larger than 5000 bytes"},
  };
  for (const Call call : {Call::Get, Call::InOrder, Call::EachInOrder}) {
    for (const auto& c : cases) {
      SafetyNet net(client, 5000);
      const std::string result = fetch(call, c.target, c.limit);
      EXPECT_NE(result.find(c.result), std::string::npos)
          << int(call) << " " << c.target << " limit " << c.limit << ": " << result;
    }
  }

  // One call inside another, each with its own limit, the outer one's page arriving late.
  LoopbackServer::Reply late = LoopbackServer::html(QByteArray(6000, 'l'));
  late.delay_ms = 200;
  server.route("/late", late);
  std::string inner;
  QObject::connect(&server, &LoopbackServer::requestReceived, &client, [&](const LoopbackServer::Request& r) {
    if (r.target == "/late") inner = fetch(Call::Get, "/big", 1000);
  });
  std::string outer = fetch(Call::EachInOrder, "/late", 10000);
  EXPECT_EQ(outer, "6000");
  EXPECT_NE(inner.find("larger than 1000 bytes"), std::string::npos) << inner;
  QObject::disconnect(&server, nullptr, &client, nullptr);
  QObject::connect(&server, &LoopbackServer::requestReceived, &client, [&](const LoopbackServer::Request& r) {
    if (r.target == "/late") inner = fetch(Call::InOrder, "/big", 10000);
  });
  outer = fetch(Call::Get, "/late", 1000);
  EXPECT_NE(outer.find("larger than 1000 bytes"), std::string::npos) << outer;
  EXPECT_EQ(inner, "6000");
}

TEST_F(HttpClientTest, AStalledServerFailsWithinTheInactivityLimit) {
  // Ten times the longest a live server on the loopback leaves between bytes, a busy
  // machine's pauses included.
  client.setInactivityTimeout(1000);
  LoopbackServer::Reply silent = LoopbackServer::html("never");
  silent.silent = true;
  server.route("/silent", silent);
  LoopbackServer::Reply head_only = LoopbackServer::html(QByteArray(100000, 'h'));
  head_only.stall_after = 0;
  server.route("/head-only", head_only);
  LoopbackServer::Reply half = LoopbackServer::html(QByteArray(100000, 'h'));
  half.stall_after = 40000;
  server.route("/half", half);
  LoopbackServer::Reply half_chunked = half;
  half_chunked.chunked = true;
  server.route("/half-chunked", half_chunked);
  struct Case {
    const char* target;
    bool body_begun;  // part of the body came: a download has begun
  };
  const Case cases[] = {{"/silent", false}, {"/head-only", false}, {"/half", true}, {"/half-chunked", true}};
  for (const Case& c : cases) {
    for (const Fetch fetch : {Fetch::Get, Fetch::InOrder}) {
      SafetyNet net(client, 10000);
      const std::string error = fetchError(fetch, c.target);
      EXPECT_NE(error.find("No data from http://127.0.0.1"), std::string::npos)
          << nameOf(fetch) << " " << c.target << ": " << error;
    }
    SafetyNet net(client, 10000);
    Progress progress(client);
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    const std::string error = errorOf([&] { client.getToFile(url(c.target), file); });
    EXPECT_NE(error.find("No data from"), std::string::npos) << "getToFile " << c.target << ": " << error;
    EXPECT_EQ(progress.begins.size(), c.body_begun ? 1 : 0) << c.target;
    EXPECT_EQ(progress.ends, progress.begins.size()) << c.target;
    EXPECT_EQ(file.data(), QByteArray(c.body_begun ? 40000 : 0, 'h')) << c.target;
  }
}

TEST_F(HttpClientTest, ASlowButSteadyBodyOutlastsTheInactivityLimit) {
  // 20 pieces, one every 100 ms: two seconds in all, twice the limit, which is ten times
  // the gap between pieces.
  client.setInactivityTimeout(1000);
  const QByteArray body = pattern(20 * 1000);
  LoopbackServer::Reply steady = LoopbackServer::html(body, "audio/mpeg");
  steady.trickle_bytes = 1000;
  steady.trickle_ms = 100;
  server.route("/steady", steady);
  LoopbackServer::Reply steady_page = LoopbackServer::html(QByteArray(20 * 1000, 'p'));
  steady_page.trickle_bytes = 1000;
  steady_page.trickle_ms = 100;
  steady_page.chunked = true;
  server.route("/page", steady_page);
  EXPECT_EQ(client.get(url("/page")), QString(20 * 1000, QLatin1Char('p')));
  QBuffer file;
  file.open(QIODevice::WriteOnly);
  client.getToFile(url("/steady"), file);
  EXPECT_TRUE(file.data() == body);
}

// Ten pages of one host at once, as a search asks for them, each first redirected by a reply
// whose body never ends. Every redirect ends as soon as its head is in and its connection
// closes, so no page waits behind another's body and no body is read: the pages arrive at
// once, and the server saw the connections closed after sending little of the bodies.
TEST_F(HttpClientTest, TenRedirectedPagesOfOneHostNeverWaitForTheirBodies) {
  constexpr int kPages = 10;
  // What may have left the server on one connection before the client closed it: the socket
  // buffers of both ends and the reply's own buffer, filled while the head waited its turn.
  // A body read to the page limit would be 32 MiB.
  constexpr qint64 kInFlight = 24 * 1024 * 1024;
  QStringList urls, expected;
  for (int page = 0; page < kPages; ++page) {
    urls << url("/search/") + QString::number(page);
    expected << QStringLiteral("page %1").arg(page);
  }
  EndlessRedirect kind = EndlessRedirect::Trickling;
  // The body bytes each page's redirect handed out.
  std::vector<std::shared_ptr<qint64>> sent;
  for (int page = 0; page < kPages; ++page) sent.push_back(std::make_shared<qint64>(0));
  server.setFallback([&](const LoopbackServer::Request& request) {
    const QByteArray page = request.target.mid(request.target.lastIndexOf('/') + 1);
    if (request.target.startsWith("/page/")) return LoopbackServer::html("page " + page);
    return endless_redirect("/page/" + page, kind, sent[size_t(page.toInt()) % kPages]);
  });
  for (const EndlessRedirect k : {EndlessRedirect::Trickling, EndlessRedirect::Flooding, EndlessRedirect::HugeLength}) {
    for (const bool each : {false, true}) {
      SCOPED_TRACE(std::string(name_of(k)) + (each ? " getEachInOrder" : " getInOrder"));
      kind = k;
      for (const auto& bytes : sent) *bytes = 0;
      const int closed_before = server.closedConnectionCount();
      QStringList taken;
      std::string error;
      {
        // Ten times the gap it guards: the server answers at once. The client's own limits
        // are far longer.
        SafetyNet net(client, 10000);
        error = errorOf([&] {
          if (each)
            client.getEachInOrder(urls, [&](int, const HttpClient::PageBytes& page) {
              taken << (page.failure.isEmpty() ? QString::fromLatin1(page.body) : page.failure);
            });
          else
            client.getInOrder(urls, [&](int, const QString& text) { taken << text; });
        });
      }
      EXPECT_EQ(error, "");
      EXPECT_EQ(taken, expected);
      // Each redirect and each page had a connection of its own, and each is closed: the
      // redirects' at their heads, the pages' with the managers made for them. (Qt may keep a
      // connection it opened ahead and never used.)
      EXPECT_TRUE(waitUntil([&] { return server.closedConnectionCount() >= closed_before + 2 * kPages; }))
          << server.closedConnectionCount() - closed_before << " connections closed";
      EXPECT_EQ(client.findChildren<QNetworkAccessManager*>().size(), 1);
      for (int page = 0; page < kPages; ++page) EXPECT_LT(*sent[page], kInFlight) << "page " << page;
    }
  }
}

TEST_F(HttpClientTest, PagesQueuedForAConnectionAreTimedFromTheirStart) {
  // Qt opens at most six connections to a host, so the later pages wait for a free one,
  // sixteen rounds of 200 ms in all: the last ones wait three seconds, longer than the
  // inactivity limit (ten times an answer's delay), which counts only from a page's own
  // turn. The connect limit counts the wait too: ten times the whole queue's.
  constexpr int kPages = 6 * 16;
  client.setConnectTimeout(10 * 16 * 200);
  client.setInactivityTimeout(2000);
  QStringList urls, expected;
  for (int page = 0; page < kPages; ++page) {
    LoopbackServer::Reply reply = LoopbackServer::html("page " + QByteArray::number(page));
    reply.delay_ms = 200;
    server.route("/q" + QByteArray::number(page), reply);
    urls << server.url(QStringLiteral("/q%1").arg(page));
    expected << QStringLiteral("page %1").arg(page);
  }
  QStringList taken;
  const std::string error = errorOf([&] { client.getInOrder(urls, [&](int, const QString& text) { taken << text; }); });
  EXPECT_EQ(error, "");
  EXPECT_EQ(taken, expected);
  EXPECT_EQ(server.requests().size(), kPages);
  EXPECT_LE(server.connectionCount(), 6) << "the pages did not queue: the test proves nothing";
}

// Six requests that went out and are never answered hold all of the host's connections: a
// seventh waits for one of them for no longer than its connect limit, and says so.
TEST_F(HttpClientTest, ARequestQueuedBehindSixSilentOnesFailsByItsConnectLimit) {
  LoopbackServer::Reply silent;
  silent.silent = true;
  server.route("/silent", silent);
  server.route("/page", LoopbackServer::html("page"));
  for (int i = 0; i < 6; ++i) client.getAndForget(url("/silent"));
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 6; }));
  client.setConnectTimeout(1000);
  std::string error;
  {
    SafetyNet net(client, 10000);
    error = errorOf([&] { client.get(url("/page")); });
  }
  EXPECT_NE(error.find("No connection to the host of http://127.0.0.1"), std::string::npos) << error;
  EXPECT_NE(error.find("came free within 1 seconds"), std::string::npos) << error;
  EXPECT_EQ(server.requests().size(), 6);
  // The forgotten requests end with the client's connections; the host can be asked again.
  client.Disconnect();
  EXPECT_EQ(client.get(url("/page")), "page");
}

TEST_F(HttpClientTest, ARequestOnAKeptAliveConnectionIsTimedToo) {
  // No new connection, so no connection attempt: the clock starts when the request goes out.
  client.setInactivityTimeout(1000);
  server.route("/ok", LoopbackServer::html("ok"));
  LoopbackServer::Reply silent = LoopbackServer::html("never");
  silent.silent = true;
  server.route("/silent", silent);
  EXPECT_EQ(client.get(url("/ok")), "ok");
  SafetyNet net(client, 10000);
  const std::string error = errorOf([&] { client.get(url("/silent")); });
  EXPECT_NE(error.find("No data from"), std::string::npos) << error;
  EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(HttpClientTest, AProgramTooBusyToReadIsNoSilentServer) {
  // The first progress event keeps the program busy for longer than the inactivity limit;
  // meanwhile the reply's buffer fills and no byte can arrive. The server is not to blame.
  client.setInactivityTimeout(1000);
  const QByteArray song = pattern(16 * 1024 * 1024);
  server.route("/song", LoopbackServer::html(song, "audio/mpeg"));
  bool busy_once = false;
  QObject context;
  QObject::connect(&client, &HttpClient::work, &context, [&](HttpClient::Direction, qint64) {
    if (std::exchange(busy_once, true)) return;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  });
  QBuffer file;
  file.open(QIODevice::WriteOnly);
  const std::string error = errorOf([&] { client.getToFile(url("/song"), file); });
  EXPECT_EQ(error, "");
  EXPECT_TRUE(file.data() == song);
}

// A request nobody waits for returns before any event is handled, and ends by itself
// whatever the server does: the pointer it returned goes null once the reply is deleted.
TEST_F(HttpClientTest, AForgottenGetReturnsAtOnceAndEndsByItself) {
  client.setInactivityTimeout(300);
  auto produced = std::make_shared<qint64>(0);
  LoopbackServer::Reply endless = LoopbackServer::html({});
  endless.producer = [produced] {
    *produced += 64 * 1024;
    return QByteArray(64 * 1024, 'x');
  };
  LoopbackServer::Reply silent;
  silent.silent = true;
  server.route("/answer", LoopbackServer::html("{\"ok\":true}"));
  server.route("/silent", silent);
  server.route("/endless", endless);
  server.route("/moved", LoopbackServer::redirect("/answer"));
  struct Case {
    const char* target;
    const char* ended_by;
  };
  for (const Case& c : {Case{"/answer", "its answer"}, Case{"/silent", "the inactivity limit"},
                        Case{"/endless", "the limit of a dropped body"}, Case{"/moved", "a redirect not followed"}}) {
    SCOPED_TRACE(c.target);
    server.clearRequests();
    bool event_handled = false;
    QTimer::singleShot(0, &client, [&] { event_handled = true; });
    const QPointer<QNetworkReply> reply = client.getAndForget(url(c.target));
    EXPECT_FALSE(event_handled);
    ASSERT_FALSE(reply.isNull());
    EXPECT_TRUE(waitUntil([&] { return reply.isNull(); }, 3000)) << "not ended by " << c.ended_by;
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().front().target, QByteArray(c.target));
  }
  // What still flew when the client stopped reading, far below an endless body.
  EXPECT_LT(*produced, 24 * 1024 * 1024);
}

TEST_F(HttpClientTest, AForgottenGetIsEndedByDisconnectAndShutDownAndSendsNothingElse) {
  LoopbackServer::Reply silent;
  silent.silent = true;
  server.setFallback([&](const LoopbackServer::Request&) { return silent; });
  for (const char* bad : {"file:///etc/passwd", "av://lavfi:sine", "http://", "/relative"})
    EXPECT_TRUE(client.getAndForget(QString::fromLatin1(bad)).isNull()) << bad;

  // Ended here, outside any event loop, a reply is deleted once one runs, as in the program.
  auto ended = [](const QPointer<QNetworkReply>& reply) {
    if (reply && !reply->isFinished()) return false;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    return reply.isNull();
  };
  const QPointer<QNetworkReply> first = client.getAndForget(url("/first"));
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
  client.Disconnect();
  EXPECT_TRUE(ended(first));

  const QPointer<QNetworkReply> second = client.getAndForget(url("/second"));
  ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2; }));
  client.shutDown();
  EXPECT_TRUE(ended(second));
  EXPECT_TRUE(client.getAndForget(url("/after")).isNull());
  QCoreApplication::processEvents();
  EXPECT_EQ(server.requests().size(), 2);
}

// A chain of redirects whose every hop's body is still coming when the client goes on (short
// and ended by closing, as the hostile reply that found the fault had it, trickling, or
// announced and never sent), replayed many times through a page, pages in order and a
// download. Each hop ends at its head and the next opens a connection of its own, so every
// call arrives: no request is left waiting for a connection Qt is closing (with one set of
// connections for all hops, about one chain of sixteen hops in 2,000 was).
TEST_F(HttpClientTest, AChainOfLiveRedirectsNeverHangs) {
  constexpr int kReplays = 2000;
  constexpr int kHops = 4;
  // Ten times what a whole chain takes on the loopback, a busy machine's pauses included;
  // the client's own limits are far longer, so only a request left waiting reaches this.
  constexpr int kCallCeilingMs = 10000;
  // A long relative Location, as the hostile reply had: hop/<n>/aaa... leads to hop/<n+1>.
  const QByteArray tail = '/' + QByteArray(294, 'a');
  const auto sent = std::make_shared<qint64>(0);
  enum class Body { Closing, Trickling, HugeLength };
  Body body = Body::Closing;
  server.setFallback([&](const LoopbackServer::Request& request) {
    const int n = request.target.startsWith("/hop/") ? request.target.split('/').value(2).toInt() : 0;
    if (n == kHops) return LoopbackServer::html("arrived");
    const QByteArray location = "/hop/" + QByteArray::number(n + 1) + tail;
    if (body == Body::Trickling) return endless_redirect(location, EndlessRedirect::Trickling, sent);
    if (body == Body::HugeLength) return endless_redirect(location, EndlessRedirect::HugeLength, sent);
    LoopbackServer::Reply closing = LoopbackServer::redirect(location, 301);
    closing.no_length = true;
    closing.body = "<html><body>Moved</body></html>";
    return closing;
  });

  enum class Call { Get, InOrder, ToFile };
  const Body bodies[] = {Body::Closing, Body::Trickling, Body::Closing, Body::HugeLength};
  for (int i = 0; i < kReplays; ++i) {
    const auto call = Call(i % 3);
    body = bodies[i / 3 % 4];
    QByteArray arrived;
    std::string error;
    {
      SafetyNet net(client, kCallCeilingMs);
      error = errorOf([&] {
        if (call == Call::Get) {
          arrived = client.get(url("/start")).toLatin1();
        } else if (call == Call::InOrder) {
          client.getInOrder({url("/start")}, [&](int, const QString& text) { arrived = text.toLatin1(); });
        } else {
          QBuffer file;
          file.open(QIODevice::WriteOnly);
          client.getToFile(url("/start"), file);
          arrived = file.data();
        }
      });
    }
    ASSERT_EQ(arrived, "arrived") << "replay " << i << " call " << int(call) << " body " << int(body) << ": " << error;
  }
  // Each hop is asked for once, or twice where Qt sent it again on a connection that closed
  // before the client had its head.
  EXPECT_GE(server.requestCount(), kReplays * (1 + kHops));
  EXPECT_LE(server.requestCount(), 2 * kReplays * (1 + kHops));
}
