#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QString>
#include <QTest>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <utility>

// A media-player service (MPRIS 2) called over a bus as a desktop panel or a media-key daemon
// calls it. Every call runs this process's event loop while it waits for the answer: the
// service may be this process's own, or a program that waits for a server of this process
// before it answers (a tune-in the call started).
class MprisClient {
 public:
  static inline const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
  static inline const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
  static inline const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
  static inline const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

  MprisClient(QDBusConnection bus, QString service, int timeout_ms)
      : bus_(std::move(bus)), service_(std::move(service)), timeout_ms_(timeout_ms) {}

  QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service_, kObjectPath, interface, method);
    message.setArguments(args);
    // Waited for here rather than with QDBus::BlockWithGui, whose wait can miss an answer that
    // comes back at once and then never ends: the bus ends the call by the time limit, and
    // the wait's own limit lies beyond it.
    const QDBusPendingCall pending = bus_.asyncCall(message, timeout_ms_);
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 2 * timeout_ms_))
      return message.createErrorReply(QDBusError::NoReply, QStringLiteral("no answer"));
    return pending.reply();
  }
  // A method of the player interface (Play, PlayPause, Seek ...): the error it gave, empty
  // when it answered.
  QString player(const QString& method, const QVariantList& args = {}) {
    const QDBusMessage reply = call(kPlayerInterface, method, args);
    if (reply.type() == QDBusMessage::ReplyMessage) return {};
    return reply.errorMessage().isEmpty() ? QStringLiteral("no answer") : reply.errorMessage();
  }
  // A property, invalid when the service did not answer.
  QVariant get(const QString& property, const QString& interface = kPlayerInterface) {
    const QDBusMessage reply = call(kPropertiesInterface, QStringLiteral("Get"), {interface, property});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
  }
  QDBusMessage set(const QString& property, const QVariant& value) {
    return call(kPropertiesInterface, QStringLiteral("Set"),
                {kPlayerInterface, property, QVariant::fromValue(QDBusVariant(value))});
  }
  QVariantMap metadata() { return map(get(QStringLiteral("Metadata"))); }

  // Metadata arrives as a D-Bus map (a{sv}); the trackid inside as an object path.
  static QVariantMap map(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
  }

  QDBusConnection& connection() { return bus_; }

 private:
  QDBusConnection bus_;
  QString service_;
  int timeout_ms_;
};
