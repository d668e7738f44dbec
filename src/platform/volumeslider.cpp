/*
 * Paints a horizontal slider with a step button at each end and turns mouse, key and timer input
 * into positions. The handlers pass each new value to setPosition, which clamps it, asks for a
 * repaint, tells assistive technology and then emits the signal. Painting and hit testing use the
 * same rectangle methods, worked out afresh from the current size, range and position, so no
 * stored layout can go stale. A press notes in pressed_ what is held and starts either the repeat
 * timer or a drag; endPress clears that state.
 */
#include "platform/volumeslider.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "platform/paintedaccessibility.h"

namespace {

// Held end buttons start repeating after this delay, then step at the interval.
constexpr int kRepeatDelayMs = 400;
constexpr int kRepeatIntervalMs = 60;

}  // namespace

VolumeSlider::VolumeSlider(QWidget* parent) : QWidget(parent) {
  installPaintedControlAccessibility();
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(&repeat_, &QTimer::timeout, this, &VolumeSlider::repeatStep);
}

void VolumeSlider::setPosition(int position) {
  if (position == position_) return;
  // Callers may pass values beyond the ends, such as a key step past the maximum; they are brought
  // into range here.
  position_ = std::clamp(position, minimum_, maximum_);
  update();
  // Assistive technology hears of every position event, in the same order.
  QAccessibleValueChangeEvent told(this, position_);
  tellAccessibleChange(&told);
  emit positionChanged(position_);
}

void VolumeSlider::setRange(int minimum, int maximum) {
  minimum_ = minimum;
  // A maximum below the minimum collapses the range to the single value `minimum`. Both bounds are
  // stored before setPosition runs, because it clamps against them.
  maximum_ = std::max(minimum, maximum);
  update();
  if (position_ < minimum_ || position_ > maximum_) setPosition(std::clamp(position_, minimum_, maximum_));
}

QSize VolumeSlider::sizeHint() const { return {91, 8}; }

QRect VolumeSlider::decreaseButtonRect() const { return {0, 0, kButtonWidth, height()}; }

QRect VolumeSlider::increaseButtonRect() const { return {width() - kButtonWidth, 0, kButtonWidth, height()}; }

// In a widget narrower than its two buttons the track has zero width instead of a negative one.
QRect VolumeSlider::trackRect() const { return {kButtonWidth, 0, std::max(0, width() - 2 * kButtonWidth), height()}; }

QRect VolumeSlider::thumbRect() const {
  const QRect track = trackRect();
  const int travel = std::max(0, track.width() - kThumbWidth);
  const int span = maximum_ - minimum_;
  // Scales the value to the pixels the thumb can travel: with 50 px of travel and a range of 0 to
  // 100, position 25 gives 12.5, rounded to 13 px. An empty range would divide by zero, so the
  // thumb then rests at the left.
  const int left = span > 0 ? track.left() + static_cast<int>(std::lround(double(position_ - minimum_) * travel / span))
                            : track.left();
  return {left, 0, std::min(kThumbWidth, track.width()), height()};
}

// The inverse of thumbRect, exact only to a pixel: with 50 px of travel over 0 to 100, a thumb 13
// px along reads as 26, though 25 is drawn there too. Places beyond the track give the nearest
// end.
int VolumeSlider::positionAt(int thumbLeft) const {
  const QRect track = trackRect();
  const int travel = track.width() - kThumbWidth;
  if (travel <= 0) return minimum_;
  const double fraction = std::clamp(double(thumbLeft - track.left()) / travel, 0.0, 1.0);
  return minimum_ + static_cast<int>(std::lround(fraction * (maximum_ - minimum_)));
}

void VolumeSlider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor face = palette().color(QPalette::Button);

  // Track: from black at the quiet end to the button face at the loud end.
  QLinearGradient gradient(rect().topLeft(), rect().topRight());
  gradient.setColorAt(0, Qt::black);
  gradient.setColorAt(1, face);
  painter.fillRect(rect(), gradient);

  // End buttons with their small arrows.
  const auto drawButton = [&](const QRect& box, bool pointsLeft, bool down) {
    painter.fillRect(box, down ? face.darker(130) : face);
    painter.setPen(face.darker(160));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so it is shrunk
    // to stay inside the box.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    const QPointF centre = QRectF(box).center() + (down ? QPointF(0.5, 0.5) : QPointF());
    const double dx = pointsLeft ? -1.5 : 1.5;
    QPainterPath arrow;
    arrow.moveTo(centre.x() + dx, centre.y());
    arrow.lineTo(centre.x() - dx, centre.y() - 2);
    arrow.lineTo(centre.x() - dx, centre.y() + 2);
    arrow.closeSubpath();
    // Smoothing is confined to the arrow; the outlines drawn afterwards keep sharp edges.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? palette().color(QPalette::ButtonText) : face.darker(140));
    painter.drawPath(arrow);
    painter.restore();
  };
  drawButton(decreaseButtonRect(), true, pressed_ == Part::Decrease);
  drawButton(increaseButtonRect(), false, pressed_ == Part::Increase);

  // Thumb: white, its border showing the keyboard focus.
  const QRect thumb = thumbRect();
  painter.fillRect(thumb, isEnabled() ? QColor(Qt::white) : face.lighter(110));
  painter.setPen(hasFocus() ? palette().color(QPalette::Highlight) : QColor(96, 96, 96));
  painter.drawRect(thumb.adjusted(0, 0, -1, -1));
}

void VolumeSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  const QPoint at = event->position().toPoint();
  if (decreaseButtonRect().contains(at) || increaseButtonRect().contains(at)) {
    pressed_ = decreaseButtonRect().contains(at) ? Part::Decrease : Part::Increase;
    update();
    setPosition(position_ + (pressed_ == Part::Decrease ? -1 : 1));
    // Starting with the delay also replaces the shorter interval left by an earlier repeat.
    repeat_.start(kRepeatDelayMs);
    return;
  }
  const QRect thumb = thumbRect();
  if (thumb.contains(at)) {
    // Kept for the whole drag so the thumb doesn't jump: grabbed 3 px from its left edge, it stays
    // 3 px behind the pointer.
    grabOffset_ = at.x() - thumb.left();
  } else {
    // A click beside the thumb brings the thumb's middle to the click; holding the button
    // then drags it on from there.
    grabOffset_ = thumb.width() / 2;
    setPosition(positionAt(at.x() - grabOffset_));
  }
  pressed_ = Part::Thumb;
  dragging_ = true;
  update();
}

void VolumeSlider::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) {
    event->ignore();
    return;
  }
  setPosition(positionAt(event->position().toPoint().x() - grabOffset_));
}

void VolumeSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  endPress();
}

void VolumeSlider::repeatStep() {
  if (pressed_ != Part::Decrease && pressed_ != Part::Increase) {
    repeat_.stop();
    return;
  }
  // The first tick comes after 400 ms, later ones every 60 ms. The timer runs on while the pointer
  // is off the button, so stepping resumes when it returns.
  repeat_.setInterval(kRepeatIntervalMs);
  // Repeat only while the mouse is still over the held button, like a scroll bar.
  const QPoint at = mapFromGlobal(QCursor::pos());
  const QRect box = pressed_ == Part::Decrease ? decreaseButtonRect() : increaseButtonRect();
  if (box.contains(at)) setPosition(position_ + (pressed_ == Part::Decrease ? -1 : 1));
}

void VolumeSlider::endPress() {
  repeat_.stop();
  dragging_ = false;
  pressed_ = Part::None;
  update();
}

void VolumeSlider::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
      setPosition(position_ - 1);
      break;
    case Qt::Key_Right:
    case Qt::Key_Up:
      setPosition(position_ + 1);
      break;
    case Qt::Key_PageDown:
      setPosition(position_ - page_);
      break;
    case Qt::Key_PageUp:
      setPosition(position_ + page_);
      break;
    case Qt::Key_Home:
      setPosition(minimum_);
      break;
    case Qt::Key_End:
      setPosition(maximum_);
      break;
    default:
      QWidget::keyPressEvent(event);
  }
}

void VolumeSlider::focusInEvent(QFocusEvent* event) {
  update();
  QWidget::focusInEvent(event);
}

void VolumeSlider::focusOutEvent(QFocusEvent* event) {
  // A press that loses its release (a dialog popped up) must not keep repeating.
  endPress();
  QWidget::focusOutEvent(event);
}
