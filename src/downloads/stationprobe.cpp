#include "downloads/stationprobe.h"

#include <QEventLoop>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "downloads/downloadnames.h"
#include "platform/httpclient.h"

namespace {

constexpr QByteArrayView kIcyStatus = "ICY ";

constexpr QByteArrayView kByteOrderMark = "\xEF\xBB\xBF";
constexpr QByteArrayView kPlaylistMarks[] = {"[playlist]", "#EXTM3U"};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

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

bool is_station_playlist_type(const QByteArray& content_type) {
  const QByteArray media = media_type_of(content_type);
  for (const char* type :
       {"audio/x-scpls", "audio/x-mpegurl", "audio/mpegurl", "application/x-mpegurl", "application/vnd.apple.mpegurl"})
    if (media == type) return true;
  return false;
}

BodyStart body_start(QByteArrayView head) {
  // Bytes past the lookahead could tell nothing more.
  const bool may_grow = head.size() < kBodyStartLookahead;
  QByteArrayView rest = head.first(std::min(head.size(), kBodyStartLookahead));
  const qsizetype mark = std::min(rest.size(), kByteOrderMark.size());
  if (rest.first(mark) == kByteOrderMark.first(mark)) rest = rest.sliced(mark);
  while (!rest.isEmpty() && is_blank(rest.front())) rest = rest.sliced(1);
  bool begun = rest.isEmpty();
  for (const QByteArrayView playlist : kPlaylistMarks) {
    const qsizetype n = std::min(rest.size(), playlist.size());
    if (rest.first(n).compare(playlist.first(n), Qt::CaseInsensitive) != 0) continue;
    if (n == playlist.size()) return BodyStart::StationPlaylist;
    begun = true;
  }
  return begun && may_grow ? BodyStart::Unknown : BodyStart::Other;
}
