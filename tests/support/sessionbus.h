#pragma once

#include <sys/prctl.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <csignal>

#include "support/waits.h"

// Lets what a service of this process has to say reach a connection that listens to it:
// the process's queued calls run (a service that gathers its changes sends them then), a
// call through `client` to `service` comes back (the bus keeps each sender's messages in
// order, so what the service sent before has reached the client), and what the client heard
// is handed on. False when the service does not answer.
inline bool deliver_bus_messages(QDBusConnection& client, const QString& service) {
  if (!run_queued()) return false;
  const QDBusMessage ping = QDBusMessage::createMethodCall(
      service, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
  const QDBusMessage reply = client.call(ping, QDBus::BlockWithGui, kEventuallyMs);
  return reply.type() == QDBusMessage::ReplyMessage && run_queued();
}

// A session bus of the test's own: a dbus-daemon that lives as long as the object (and ends
// with the test program however it ends). Skip the test when it is not running.
class SessionBus {
 public:
  SessionBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    daemon_.start();
    if (!daemon_.waitForStarted(kStartMs)) return;
    // The daemon prints its address once it takes connections.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(kStartMs)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~SessionBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.terminate();
    if (!daemon_.waitForFinished(kStartMs)) daemon_.kill();
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  bool running() const { return !address_.isEmpty(); }
  // The address a program is given in DBUS_SESSION_BUS_ADDRESS.
  QString address() const { return address_; }
  // A new connection to this bus, of its own, closed with the bus.
  QDBusConnection connect() {
    static int made = 0;
    const QString name = QStringLiteral("narlo-test-bus-%1").arg(++made);
    names_.append(name);
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  // Far longer than the daemon takes to start on a busy machine.
  static constexpr int kStartMs = 20000;

  QProcess daemon_;
  QString address_;
  QStringList names_;
};
