#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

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
