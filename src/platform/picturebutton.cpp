#include "platform/picturebutton.h"

#include <QKeyEvent>
#include <QPainter>

namespace {

// The picture a little darker, for the pressed look; transparent parts stay transparent.
QPixmap darkened(const QPixmap& picture) {
  if (picture.isNull()) return picture;
  QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  painter.fillRect(image.rect(), QColor(0, 0, 0, 45));
  painter.end();
  return QPixmap::fromImage(image);
}

// The picture in grey at 35% of its opacity, for the disabled look.
QPixmap faded(const QPixmap& picture) {
  if (picture.isNull()) return picture;
  QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int grey = qGray(line[x]);
      line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 35 / 100);
    }
  }
  return QPixmap::fromImage(image);
}

}  // namespace

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
  // Reachable by Tab, but a click leaves the keyboard focus where it was (in a list or
  // an edit box), so the transport buttons do not take it away from the user's work.
  setFocusPolicy(Qt::TabFocus);
}

void PictureButton::setPictures(const QPixmap& normal, const QPixmap& hover) {
  normal_ = normal;
  hover_ = hover;
  pressedNormal_.reset();
  pressedHover_.reset();
  disabled_.reset();
  update();
}

QSize PictureButton::sizeHint() const { return {31, 33}; }

QPixmap PictureButton::currentPicture() const {
  if (!isEnabled()) {
    if (!disabled_) disabled_ = faded(normal_);
    return *disabled_;
  }
  if (isDown() && hovered_) {
    if (!pressedHover_) pressedHover_ = darkened(hover_);
    return *pressedHover_;
  }
  if (isDown()) {
    if (!pressedNormal_) pressedNormal_ = darkened(normal_);
    return *pressedNormal_;
  }
  return hovered_ ? hover_ : normal_;
}

void PictureButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap picture = currentPicture();
  if (!picture.isNull()) {
    const QSizeF size = picture.deviceIndependentSize();
    QPointF topLeft((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
    // Pressed: the picture sinks one pixel to the right and down.
    if (isDown() && isEnabled()) topLeft += QPointF(1, 1);
    painter.drawPixmap(topLeft.toPoint(), picture);
  }
  if (hasFocus()) {
    QColor ring = palette().color(QPalette::Highlight);
    ring.setAlpha(140);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ring, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
  }
}

void PictureButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void PictureButton::keyPressEvent(QKeyEvent* event) {
  // Space is the button's own (press, then click on release); Enter clicks at once.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && !event->isAutoRepeat() && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void PictureButton::hideEvent(QHideEvent* event) {
  // A hidden button gets no leave event; it must not come back showing its hover picture.
  hovered_ = false;
  QAbstractButton::hideEvent(event);
}
