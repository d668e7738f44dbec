#pragma once

#include <QByteArray>
#include <QLocalSocket>
#include <QRgb>
#include <QString>
#include <QtEndian>
#include <optional>

// A few requests of the X protocol, spoken directly over the display's local socket, for
// what the tools do not do: close a window as a window manager does (the fixture runs none,
// and xdotool's windowclose destroys the window, which a program does not take as a close; a
// window manager sends the WM_DELETE_WINDOW message of its WM_PROTOCOLS, as here), and read
// what a window shows.
class XConnection {
 public:
  explicit XConnection(const QString& display) {
    socket_.connectToServer(QStringLiteral("/tmp/.X11-unix/X") + display.mid(display.indexOf(u':') + 1));
    if (!socket_.waitForConnected(5000)) return;
    // Little-endian, protocol 11.0, no authorisation (the test's own Xvfb asks for none).
    QByteArray setup(12, '\0');
    setup[0] = 'l';
    qToLittleEndian<quint16>(11, setup.data() + 2);
    if (!send(setup)) return;
    const QByteArray head = read(8);
    if (head.size() != 8 || head[0] != 1) return;
    ok_ = read(4 * qFromLittleEndian<quint16>(head.constData() + 6)).size() ==
          4 * qFromLittleEndian<quint16>(head.constData() + 6);
  }

  bool ok() const { return ok_; }

  // The colour of a pixel of a window (GetImage), or nothing when it cannot be read.
  std::optional<QRgb> pixel(quint32 window, int x, int y) {
    QByteArray request(20, '\0');
    request[0] = 73;
    request[1] = 2;  // ZPixmap
    qToLittleEndian<quint16>(5, request.data() + 2);
    qToLittleEndian<quint32>(window, request.data() + 4);
    qToLittleEndian<qint16>(qint16(x), request.data() + 8);
    qToLittleEndian<qint16>(qint16(y), request.data() + 10);
    qToLittleEndian<quint16>(1, request.data() + 12);
    qToLittleEndian<quint16>(1, request.data() + 14);
    qToLittleEndian<quint32>(0xFFFFFFFFu, request.data() + 16);
    if (!send(request)) return std::nullopt;
    const QByteArray head = read(32);
    if (head.size() != 32 || head[0] != 1) return std::nullopt;
    const QByteArray data = read(4 * qint64(qFromLittleEndian<quint32>(head.constData() + 4)));
    // One pixel of a 24-bit window: 32 bits, least significant byte first, as Xvfb sends it here.
    if (data.size() < 4) return std::nullopt;
    return QRgb(0xFF000000u | (qFromLittleEndian<quint32>(data.constData()) & 0xFFFFFFu));
  }

  // The atom of a name (InternAtom), 0 on failure.
  quint32 atom(const QByteArray& name) {
    QByteArray request(8, '\0');
    request[0] = 16;
    request += name;
    request += QByteArray((4 - name.size() % 4) % 4, '\0');
    qToLittleEndian<quint16>(quint16(request.size() / 4), request.data() + 2);
    qToLittleEndian<quint16>(quint16(name.size()), request.data() + 4);
    if (!send(request)) return 0;
    const QByteArray reply = read(32);
    return reply.size() == 32 && reply[0] == 1 ? qFromLittleEndian<quint32>(reply.constData() + 8) : 0;
  }

  // Sends the window's owner the close request of a window manager (a ClientMessage of type
  // WM_PROTOCOLS holding WM_DELETE_WINDOW), then waits until the server has handled it.
  bool askToClose(quint32 window) {
    const quint32 protocols = atom("WM_PROTOCOLS");
    const quint32 remove = atom("WM_DELETE_WINDOW");
    if (protocols == 0 || remove == 0) return false;
    QByteArray event(32, '\0');
    event[0] = 33;  // ClientMessage
    event[1] = 32;  // format: 32-bit values
    qToLittleEndian<quint32>(window, event.data() + 4);
    qToLittleEndian<quint32>(protocols, event.data() + 8);
    qToLittleEndian<quint32>(remove, event.data() + 12);
    // SendEvent with no event mask: delivered to the client that created the window.
    QByteArray request(12, '\0');
    request[0] = 25;
    qToLittleEndian<quint16>(11, request.data() + 2);
    qToLittleEndian<quint32>(window, request.data() + 4);
    if (!send(request + event)) return false;
    // GetInputFocus: its reply comes after the event went out, and errors come first.
    QByteArray sync(4, '\0');
    sync[0] = 43;
    qToLittleEndian<quint16>(1, sync.data() + 2);
    if (!send(sync)) return false;
    const QByteArray reply = read(32);
    return reply.size() == 32 && reply[0] == 1;
  }

 private:
  bool send(const QByteArray& bytes) {
    socket_.write(bytes);
    while (socket_.bytesToWrite() > 0)
      if (!socket_.waitForBytesWritten(5000)) return false;
    return true;
  }
  QByteArray read(qint64 size) {
    QByteArray bytes;
    while (bytes.size() < size) {
      if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(5000)) break;
      bytes += socket_.read(size - bytes.size());
    }
    return bytes;
  }

  QLocalSocket socket_;
  bool ok_ = false;
};
