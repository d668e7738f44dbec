#include "platform/scrolltext.h"

#include <QPainter>

ScrollText::ScrollText(QWidget* parent) : QWidget(parent) {
  timer_.setInterval(50);
  connect(&timer_, &QTimer::timeout, this, &ScrollText::step);
}
void ScrollText::setItems(const QStringList& items) { items_ = items; restart(); }
void ScrollText::addItem(const QString& item) { items_.append(item); update(); }
void ScrollText::clearItems() { items_.clear(); update(); }
void ScrollText::setActive(bool active) {
  active_ = active;
  if (active) timer_.start(); else timer_.stop();
}
void ScrollText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(128, 128, 128));
  painter.drawText(rect().translated(offset_, 0), Qt::AlignVCenter | Qt::AlignLeft, items_.join(QLatin1Char(' ')));
}
void ScrollText::step() { --offset_; update(); }
void ScrollText::restart() { offset_ = width(); update(); }
