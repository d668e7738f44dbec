#pragma once

#include <QHostAddress>
#include <QString>
#include <QTcpSocket>

// A loopback port that refuses every connection for as long as this object lives: a socket
// holds it bound without listening, so no server of a test running beside can take it over
// (a port merely opened and closed again can be handed to the next server that asks).
class RefusedPort {
 public:
  RefusedPort() { socket_.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress); }
  quint16 port() const { return socket_.localPort(); }
  // "127.0.0.1:<port>", as a host setting.
  QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
  // An address on the port.
  QString url(const QString& path) const { return QStringLiteral("http://%1%2").arg(host(), path); }

 private:
  QTcpSocket socket_;
};
