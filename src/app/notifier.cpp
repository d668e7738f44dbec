#include "app/notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

// How long a notification stays, as the server's default would have it.
constexpr int kServerDefaultTimeout = -1;
// A reply that never comes is given up after this; the call never waits for it anyway.
constexpr int kReplyTimeoutMs = 10000;

}  // namespace

SongNotifier::SongNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

void SongNotifier::show(const TrackTexts& track) {
  if (!bus_.isConnected()) return;
  const NotificationTexts texts = notification_texts(track);
  if (texts.summary.isEmpty()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
  // A missing service is not started for a song.
  call.setAutoStartService(false);
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("narlo"));
  hints.insert(QStringLiteral("transient"), true);
  call << QStringLiteral("narlo") << shown_id_ << QStringLiteral("narlo") << texts.summary << texts.body
       << QStringList() << hints << kServerDefaultTimeout;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kReplyTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    const QDBusPendingReply<uint> reply = *finished;
    if (reply.isValid()) shown_id_ = reply.value();
    finished->deleteLater();
  });
}
