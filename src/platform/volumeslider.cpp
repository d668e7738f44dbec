#include "platform/volumeslider.h"

#include <QPainter>

VolumeSlider::VolumeSlider(QWidget* parent) : QWidget(parent) {}
void VolumeSlider::setPosition(int position) {
  if (position == position_) return;
  position_ = std::clamp(position, minimum_, maximum_);
  update();
  emit positionChanged(position_);
}
void VolumeSlider::setRange(int minimum, int maximum) { minimum_ = minimum; maximum_ = maximum; }
void VolumeSlider::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Qt::black); }
void VolumeSlider::mousePressEvent(QMouseEvent*) {}
void VolumeSlider::mouseMoveEvent(QMouseEvent*) {}
void VolumeSlider::mouseReleaseEvent(QMouseEvent*) {}
void VolumeSlider::keyPressEvent(QKeyEvent*) {}
