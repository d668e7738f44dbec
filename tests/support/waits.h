#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

// Waits that end on an event the test can name, never after a time that has to be long enough
// on a busy machine. Each has a ceiling far above what the event takes, so a fault fails the
// test instead of hanging it.

// The ceiling of a wait for something that must come: a minute, far above what any event here
// takes on a busy machine, a station's songs at their pace included. Only a fault reaches it.
inline constexpr int kEventuallyMs = 60000;

// Runs the event loop until `condition` holds, at most `ms`: whether it came.
inline bool wait_until(const std::function<bool()>& condition, int ms = kEventuallyMs) {
  return QTest::qWaitFor(condition, ms);
}

// Runs the event loop until a marker queued now has run: every queued call and posted event
// that was waiting before it has been handled by then.
inline bool run_queued() {
  auto ran = std::make_shared<bool>(false);
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [ran] { *ran = true; }, Qt::QueuedConnection);
  return QTest::qWaitFor([&] { return *ran; }, kEventuallyMs);
}

// Runs the event loop until a timer due `ms` from now has fired. Timers fire in the order
// they fall due, so by then every running timer due earlier has fired too, however late the
// process got its turn: "nothing happened meanwhile" holds for each of them. Give a few
// times the interval of the timer that must stay quiet.
inline bool run_timers_due_within(int ms) {
  auto fired = std::make_shared<bool>(false);
  QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), [fired] { *fired = true; });
  return QTest::qWaitFor([&] { return *fired; }, ms + kEventuallyMs);
}
