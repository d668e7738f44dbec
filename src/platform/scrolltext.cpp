#include "platform/scrolltext.h"

#include <QEvent>
#include <QPainter>

namespace {

constexpr int kStepMs = 50;
// Between two items.
const QString kGap = QStringLiteral("   ");

}  // namespace

ScrollText::ScrollText(QWidget* parent) : QWidget(parent) {
  timer_.setInterval(kStepMs);
  connect(&timer_, &QTimer::timeout, this, &ScrollText::step);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ScrollText::setItems(const QStringList& items) {
  items_ = items;
  textChanged();
  restart();
}

void ScrollText::addItem(const QString& item) {
  const bool wasEmpty = text_.isEmpty();
  items_.append(item);
  textChanged();
  if (wasEmpty)
    restart();
  else
    update();
}

void ScrollText::clearItems() {
  items_.clear();
  textChanged();
  restart();
}

void ScrollText::setActive(bool active) {
  active_ = active;
  updateTimer();
}

QSize ScrollText::sizeHint() const { return {200, fontMetrics().height()}; }

void ScrollText::step() {
  --offset_;
  // Fully past the left edge: come in again from the right.
  if (offset_ + textWidth_ <= 0) offset_ = width();
  update();
}

void ScrollText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(128, 128, 128));
  if (text_.isEmpty()) return;
  painter.setPen(QColor(255, 255, 255));
  const QFontMetrics metrics = fontMetrics();
  const int baseline = (height() - metrics.height()) / 2 + metrics.ascent();
  painter.drawText(QPoint(offset_, baseline), text_);
}

void ScrollText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) textWidth_ = fontMetrics().horizontalAdvance(text_);
  QWidget::changeEvent(event);
}

void ScrollText::textChanged() {
  text_ = items_.join(kGap);
  textWidth_ = fontMetrics().horizontalAdvance(text_);
  setAccessibleDescription(text_);
  updateTimer();
}

void ScrollText::restart() {
  offset_ = width();
  update();
}

void ScrollText::updateTimer() {
  if (active_ && !text_.isEmpty()) {
    if (!timer_.isActive()) timer_.start();
  } else {
    timer_.stop();
  }
}
