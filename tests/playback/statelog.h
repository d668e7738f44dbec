#pragma once

#include <QObject>
#include <QStringList>
#include <QTest>

#include "playback/mediaplayer.h"
#include "support/waits.h"

// The two state events of a player in the order they came, as "open 21", "play 3", ...
class StateLog {
 public:
  explicit StateLog(MediaPlayer& player) {
    QObject::connect(&player, &MediaPlayer::openStateChange, &context_,
                     [this](int state) { events.append(QStringLiteral("open %1").arg(state)); });
    QObject::connect(&player, &MediaPlayer::playStateChange, &context_,
                     [this](int state) { events.append(QStringLiteral("play %1").arg(state)); });
  }

  // Pumps events until the event has been seen `times` times in all.
  bool waitFor(const QString& event, int times = 1, int ms = kEventuallyMs) {
    return QTest::qWaitFor([&] { return events.count(event) >= times; }, ms);
  }

  QStringList events;

 private:
  QObject context_;
};
