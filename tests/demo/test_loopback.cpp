#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include "demoprocess.h"
#include "loopback/loopbackserver.h"
#include "support/rawexchange.h"
#include "support/waits.h"

// The server under the demo sites and the tests: what it keeps of the requests it gets.
namespace {

// Sends bytes on a fresh connection and reads until the peer closes or `until` arrived.
QByteArray exchange(quint16 port, const QByteArray& bytes, const QByteArray& until) {
  return exchange_raw(
      port, bytes, [&](const QByteArray& answer) { return !until.isEmpty() && answer.contains(until); }, kEventuallyMs);
}

TEST(DemoLoopback, DropsBodiesAndRefusesWhatItWillNotRead) {
  LoopbackServer server;
  server.route("/up", LoopbackServer::html("taken"));
  struct Case {
    const char* what;
    QByteArray request;
    QByteArray answer_starts;
    qint64 body_size;  // as logged; -1: not logged
  };
  const QByteArray body(100000, 'b');
  const QList<Case> cases = {
      {"a body is read and dropped", "POST /up HTTP/1.1\r\nConnection: close\r\nContent-Length: 100000\r\n\r\n" + body,
       "HTTP/1.1 200 OK\r\n", 100000},
      {"a chunked body", "POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 411 Length Required\r\n", 0},
      {"a body past the limit", "POST /up HTTP/1.1\r\nContent-Length: 67108865\r\n\r\nxyz",
       "HTTP/1.1 413 Content Too Large\r\n", 0},
      {"a length that is no number", "POST /up HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n", 0},
      {"a negative length", "POST /up HTTP/1.1\r\nContent-Length: -5\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n", 0},
      {"a head without end past the limit", "GET /up HTTP/1.1\r\nX: " + QByteArray(1100 * 1024, 'h'), "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.clearRequests();
    const QByteArray answer = exchange(server.port(), c.request, "</body></html>");
    EXPECT_TRUE(answer.startsWith(c.answer_starts)) << answer.left(200).constData();
    if (c.body_size < 0) {
      EXPECT_TRUE(server.requests().isEmpty());
      continue;
    }
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].target, "/up");
    EXPECT_EQ(server.requests()[0].body_size, c.body_size);
  }

  // After a dropped body the connection serves the next request as usual.
  server.clearRequests();
  const QByteArray two = exchange(server.port(),
                                  "POST /up HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"
                                  "GET /up HTTP/1.1\r\nConnection: close\r\n\r\n",
                                  "");
  EXPECT_EQ(two.count("HTTP/1.1 200 OK\r\n"), 2) << two.constData();
  ASSERT_EQ(server.requests().size(), 2);
  EXPECT_EQ(server.requests()[1].method, "GET");
}

TEST(DemoLoopback, KeepsTheLatestRequestsOnly) {
  LoopbackServer server;
  server.setFallback([](const LoopbackServer::Request&) { return LoopbackServer::html("ok"); });
  const int total = 5100;  // 4096 are kept
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
  ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, kEventuallyMs));
  // In batches of 50 pipelined requests, each batch sent once the one before is answered.
  QByteArray answers;
  for (int sent = 0; sent < total; sent += 50) {
    QByteArray batch;
    for (int i = sent; i < sent + 50; ++i) batch += "GET /?n=" + QByteArray::number(i) + " HTTP/1.1\r\n\r\n";
    socket.write(batch);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          answers += socket.readAll();
          return answers.count("\r\n\r\nok") == sent + 50;
        },
        kEventuallyMs))
        << sent;
  }
  EXPECT_EQ(server.requestCount(), total);
  const QList<LoopbackServer::Request> log = server.requests();
  ASSERT_EQ(log.size(), 4096);
  EXPECT_EQ(log.front().target, "/?n=1004");
  EXPECT_EQ(log.back().target, "/?n=5099");
}

// Heads near the limit fill the log by their size before its count: it keeps the latest
// that fit in kMaxLoggedBytes, the newest last.
TEST(DemoLoopback, TheLogStaysBoundedUnderLargeHeads) {
  LoopbackServer server;
  server.setFallback([](const LoopbackServer::Request&) { return LoopbackServer::html("ok"); });
  const QByteArray header(1000 * 1000, 'h');
  const int total = 20;  // 20 MB of heads
  for (int i = 0; i < total; ++i) {
    const QByteArray answer = exchange(
        server.port(),
        "GET /?n=" + QByteArray::number(i) + " HTTP/1.1\r\nConnection: close\r\nX: " + header + "\r\n\r\n", "");
    ASSERT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << i;
  }
  EXPECT_EQ(server.requestCount(), total);
  const QList<LoopbackServer::Request> log = server.requests();
  ASSERT_FALSE(log.isEmpty());
  EXPECT_LT(log.size(), total);
  EXPECT_LE(qint64(log.size()) * header.size(), LoopbackServer::kMaxLoggedBytes);
  EXPECT_EQ(log.back().target, "/?n=19");
}

// More pipelined requests than the server reads ahead are all answered, in order; a peer
// that stops in the middle of its head holds up nobody else.
TEST(DemoLoopback, AnswersLongPipelinesAndIsNotHeldByAStalledPeer) {
  LoopbackServer server;
  server.setFallback([](const LoopbackServer::Request&) { return LoopbackServer::html("ok"); });
  QTcpSocket stalled;
  stalled.connectToHost(QStringLiteral("127.0.0.1"), server.port());
  ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.state() == QAbstractSocket::ConnectedState; }, kEventuallyMs));
  stalled.write("GET /stalled HTTP/1.1\r\nX: ");

  const int total = 300;
  QByteArray pipeline;
  for (int i = 0; i < total; ++i)
    pipeline +=
        "GET /?n=" + QByteArray::number(i) + " HTTP/1.1\r\n" + (i == total - 1 ? "Connection: close\r\n" : "") + "\r\n";
  const QByteArray answers = exchange(server.port(), pipeline, "");
  EXPECT_EQ(answers.count("HTTP/1.1 200 OK\r\n"), total);
  const QList<LoopbackServer::Request> log = server.requests();
  ASSERT_EQ(log.size(), total);
  for (int i = 0; i < total; ++i) ASSERT_EQ(log[i].target, "/?n=" + QByteArray::number(i));
  EXPECT_EQ(stalled.state(), QAbstractSocket::ConnectedState);
  EXPECT_EQ(stalled.bytesAvailable(), 0);
}

// The resident memory of a process, in bytes (VmRSS), or -1.
qint64 resident_bytes(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
  return -1;
}

// Uploads to the demo sites leave no trace in their memory: 40 bodies of 8 MiB grew the
// process by hundreds of megabytes when the server kept them.
TEST(DemoLoopback, DemoSitesStayFlatUnderUploads) {
  // Under the address sanitizer freed memory waits in a quarantine of 256 MB before reuse:
  // without it the resident size tells what the program keeps.
  const QString sanitizer = qEnvironmentVariable("ASAN_OPTIONS");
  DemoProcess sites({QStringLiteral("--port"), QStringLiteral("0")},
                    {{QStringLiteral("ASAN_OPTIONS"),
                      sanitizer + (sanitizer.isEmpty() ? "" : ":") + QStringLiteral("quarantine_size_mb=0")}});
  ASSERT_TRUE(sites.started()) << sites.output().toStdString();
  const qint64 before = resident_bytes(sites.pid());
  ASSERT_GT(before, 0);
  const QByteArray body(8 * 1024 * 1024, 'u');
  for (int i = 0; i < 40; ++i) {
    const QByteArray answer = exchange(
        sites.port(), "POST /upload HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body,
        "</body></html>");
    ASSERT_TRUE(answer.startsWith("HTTP/1.1 405 ")) << i << answer.left(100).constData();
  }
  const qint64 after = resident_bytes(sites.pid());
  EXPECT_LT(after - before, 50 * 1024 * 1024) << before << " -> " << after;
}

}  // namespace
