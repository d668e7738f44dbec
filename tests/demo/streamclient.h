#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>

#include "demofetch.h"
#include "demosites.h"

// Stream requests against the demo sites over a plain socket: a station answers "ICY 200 OK",
// which is no HTTP status line, and never ends.

// A connection to a stream: its head, then what it sent.
struct Listener {
  QTcpSocket socket;
  QByteArray head;
  QByteArray body;

  void open(const DemoSites& sites, const QByteArray& target, bool metadata) {
    socket.connectToHost(QStringLiteral("127.0.0.1"), sites.port());
    socket.write("GET " + target + " HTTP/1.0\r\n" + (metadata ? "Icy-MetaData: 1\r\n" : "") + "\r\n");
  }
  // Reads until the head and `bytes` of body are in, or the connection ends.
  bool read(qsizetype bytes) {
    return QTest::qWaitFor(
        [&] {
          body += socket.readAll();
          if (head.isEmpty() && body.contains("\r\n\r\n")) {
            const qsizetype end = body.indexOf("\r\n\r\n");
            head = body.left(end + 2);
            body.remove(0, end + 4);
          }
          return (!head.isEmpty() && body.size() >= bytes) || socket.state() == QAbstractSocket::UnconnectedState;
        },
        30000);
  }
  QByteArray header(const QByteArray& name) const {
    for (const QByteArray& line : head.split('\n'))
      if (line.toLower().startsWith(name.toLower() + ":")) return line.mid(name.size() + 1).trimmed();
    return {};
  }
};

// The first line of the answer to a stream request (the connection is then dropped).
inline QByteArray status_of(const DemoSites& sites, const QByteArray& target) {
  Listener listener;
  listener.open(sites, target, false);
  listener.read(0);
  return listener.head.left(listener.head.indexOf("\r\n"));
}

inline QJsonObject json_of(const QString& url) {
  const Fetched fetched = fetch(url);
  EXPECT_EQ(fetched.status, 200) << url.toStdString();
  return QJsonDocument::fromJson(fetched.body).object();
}
