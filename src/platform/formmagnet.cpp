#include "platform/formmagnet.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <cstdlib>

namespace {

// The snapped start of a frame [start, start + length) along one axis of [low, high).
int snapAxis(int start, int length, int low, int high, int distance) {
  if (std::abs(start - low) <= distance) return low;
  if (std::abs(start + length - high) <= distance) return high - length;
  return start;
}

}  // namespace

FormMagnet::FormMagnet(QWidget* window, int distance) : QObject(window), window_(window), distance_(distance) {
  window_->installEventFilter(this);
}

QPoint FormMagnet::snapped(const QRect& frame, const QRect& area, int distance) {
  return {snapAxis(frame.x(), frame.width(), area.x(), area.x() + area.width(), distance),
          snapAxis(frame.y(), frame.height(), area.y(), area.y() + area.height(), distance)};
}

bool FormMagnet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Move && !moving_) snap();
  return false;
}

void FormMagnet::snap() {
  if (!window_->isWindow() || !window_->isVisible()) return;
  if (window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
  const QScreen* screen = window_->screen();
  if (!screen) return;
  const QRect frame = window_->frameGeometry();
  const QPoint target = snapped(frame, screen->availableGeometry(), distance_);
  if (target == frame.topLeft()) {
    hasRequested_ = false;
    return;
  }
  if (hasRequested_ && target == requested_) return;
  requested_ = target;
  hasRequested_ = true;
  // move() places a window by its frame; on some platforms it sends the move event at
  // once, which must not snap again from inside this one.
  moving_ = true;
  window_->move(target);
  moving_ = false;
}
