#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include "app/mpristexts.h"

// Shows a new song as a desktop notification (org.freedesktop.Notifications), each
// replacing the one before. Calls are sent without waiting: with no notification service on
// the bus nothing is shown (none is started for it), and a service that never answers holds
// nothing up.
class SongNotifier : public QObject {
  Q_OBJECT

 public:
  static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
  static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

  explicit SongNotifier(QDBusConnection bus, QObject* parent = nullptr);

  void show(const TrackTexts& track);

 private:
  QDBusConnection bus_;
  // The id the service gave the last notification, which the next one replaces.
  uint shown_id_ = 0;
};
