#include "platform/wheelreporter.h"

#include <QWheelEvent>
#include <QWidget>

WheelReporter::WheelReporter(QWidget* window) : QObject(window) { window->installEventFilter(this); }
bool WheelReporter::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Wheel) emit wheelEvent(static_cast<QWheelEvent*>(event)->angleDelta().y());
  return false;
}
