#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <QSet>
#include <QTcpServer>

#include "platform/httpclient.h"
#include "support/loopbackserver.h"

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
    return LoopbackServer::redirect(n % 2 ? next : "http://" + request.headers.value("host") + next,
                                    statuses[n % 5]);
  });
  auto targets = [&] {
    QSet<QByteArray> seen;
    for (const auto& request : server.requests()) seen.insert(request.target);
    return seen;
  };
  // Qt sometimes sends a request of a redirect chain twice; what counts is that every hop
  // was asked for and the chain went no further than allowed.
  EXPECT_EQ(client.get(url("/hop/0/15")), "arrived after 15");
  EXPECT_EQ(targets().size(), 16);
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
      {"meta charset unquoted, upper case", "", "<META CHARSET=UTF-8/>\xC3\xA9", QStringLiteral("<META CHARSET=UTF-8/>\u00e9")},
      {"meta http-equiv", "text/html",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\x93",
       QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\u201c")},
      {"meta http-equiv, content first", "",
       "<meta content='text/html;charset=utf-8' http-equiv='content-type'>\xC3\xA9",
       QStringLiteral("<meta content='text/html;charset=utf-8' http-equiv='content-type'>\u00e9")},
      {"no declaration: Latin-1", "text/html", "\xC3\xA9\x80", QStringLiteral("\u00c3\u00a9\u0080")},
      {"not a meta tag", "", "<metadata charset=utf-8>\xC3\xA9", QStringLiteral("<metadata charset=utf-8>\u00c3\u00a9")},
      {"byte-order mark", "", "\xEF\xBB\xBF\xC3\xA9", e_acute},
      {"unknown header charset falls to meta", "text/html; charset=x-no-such",
       "<meta charset=utf-8>\xC3\xA9", QStringLiteral("<meta charset=utf-8>\u00e9")},
      {"unknown charsets fall to Latin-1", "text/html; charset=x-no-such", "<meta charset=bogus>\xC3\xA9",
       QStringLiteral("<meta charset=bogus>\u00c3\u00a9")},
      {"charset name that is no name", "text/html; charset=utf-8//TRANSLIT", "\xC3\xA9",
       QStringLiteral("\u00c3\u00a9")},
      {"invalid utf-8", "text/html; charset=utf-8", "a\xFF" "b\xC3", QStringLiteral("a\ufffdb\ufffd")},
      {"invalid shift_jis", "text/html; charset=shift_jis", "a\x82", QStringLiteral("a\ufffd")},
      {"empty", "text/html; charset=utf-8", "", QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(HttpClient::decodeBody(c.body, c.content_type), c.text) << c.what;
}

TEST_F(HttpClientTest, GetDecodesByTheReplyHeader) {
  server.route("/utf8", LoopbackServer::html("caf\xC3\xA9", "text/html; charset=UTF-8"));
  server.route("/plain", LoopbackServer::html("caf\xE9", "text/html"));
  server.route("/bogus", LoopbackServer::html("caf\xE9", "text/html; charset=nonsense-42"));
  EXPECT_EQ(client.get(url("/utf8")), QStringLiteral("caf\u00e9"));
  EXPECT_EQ(client.get(url("/plain")), QStringLiteral("caf\u00e9"));
  EXPECT_EQ(client.get(url("/bogus")), QStringLiteral("caf\u00e9"));
}
