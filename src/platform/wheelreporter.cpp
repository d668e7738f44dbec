#include "platform/wheelreporter.h"

#include <QWheelEvent>
#include <QWidget>

WheelReporter::WheelReporter(QWidget* window) : QObject(window) { window->installEventFilter(this); }

bool WheelReporter::eventFilter(QObject* watched, QEvent* event) {
  // Wheel events that a child ignored reach the window here too, on their way up.
  if (watched == parent() && event->type() == QEvent::Wheel)
    emit wheelEvent(static_cast<QWheelEvent*>(event)->angleDelta().y());
  return false;
}
