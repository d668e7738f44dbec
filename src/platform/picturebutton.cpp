#include "platform/picturebutton.h"

#include <QPainter>

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {}
void PictureButton::setPictures(const QPixmap& normal, const QPixmap& hover) {
  normal_ = normal;
  hover_ = hover;
  update();
}
QSize PictureButton::sizeHint() const { return {31, 33}; }
void PictureButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPixmap& picture = hovered_ ? hover_ : normal_;
  painter.drawPixmap((width() - picture.width()) / 2, (height() - picture.height()) / 2, picture);
}
void PictureButton::enterEvent(QEnterEvent*) { hovered_ = true; update(); }
void PictureButton::leaveEvent(QEvent*) { hovered_ = false; update(); }
