#include "downloads/stationprobe.h"

#include <QEventLoop>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include "platform/httpclient.h"

namespace {

constexpr QByteArrayView kIcyStatus = "ICY ";

}  // namespace

bool answers_as_icy_station(const QUrl& address, int limit_ms) {
  if (address.scheme().toLower() != QLatin1String("http") || address.host().isEmpty()) return false;
  QByteArray target = address.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
  if (target.isEmpty()) target = "/";
  // Host and port as the address has them, an IPv6 host in brackets, never a user's name.
  const QByteArray host = address.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1();

  QTcpSocket socket;
  socket.setProxy(QNetworkProxy::NoProxy);
  // Only the first bytes matter: the socket holds no more, whatever the server sends.
  socket.setReadBufferSize(kIcyStatus.size());
  QByteArray head;
  QEventLoop loop;
  bool ended = false;
  auto end = [&] {
    ended = true;
    loop.quit();
  };
  QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] {
    socket.write("GET " + target + " HTTP/1.0\r\nHost: " + host + "\r\nUser-Agent: " + HttpClient::kUserAgent +
                 "\r\nConnection: close\r\n\r\n");
  });
  auto take = [&] { head += socket.read(kIcyStatus.size() - head.size()); };
  QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
    take();
    if (head.size() >= kIcyStatus.size()) end();
  });
  QObject::connect(&socket, &QTcpSocket::disconnected, &loop, [&] {
    take();
    end();
  });
  QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, end);
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, end);
  limit.start(limit_ms);
  socket.connectToHost(address.host(), quint16(address.port(80)));
  // The loop also ends when the program quits; the answer is then unknown.
  if (!ended) loop.exec();
  // Its end is ours: nothing more is read from it.
  QObject::disconnect(&socket, nullptr, &loop, nullptr);
  socket.abort();
  return ended && head == kIcyStatus;
}
