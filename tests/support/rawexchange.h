#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTcpSocket>
#include <QTest>

// Sends bytes on a fresh connection to 127.0.0.1:`port`, as a client that speaks no HTTP of
// its own would, and reads until the peer closes or `enough(answer so far)` holds. Connecting
// and reading each wait at most `wait_ms`.
template <typename Enough>
QByteArray exchange_raw(quint16 port, const QByteArray& bytes, Enough enough, int wait_ms) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), port);
  EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, wait_ms));
  socket.write(bytes);
  QByteArray answer;
  const bool ended = QTest::qWaitFor(
      [&] {
        answer += socket.readAll();
        return socket.state() != QAbstractSocket::ConnectedState || enough(answer);
      },
      wait_ms);
  EXPECT_TRUE(ended);
  return answer + socket.readAll();
}
