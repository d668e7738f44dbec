#include "platform/scrolltext.h"

#include <QAccessible>
#include <QEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "platform/paintedaccessibility.h"

namespace {

constexpr int kStepMs = 50;
// Between two items.
const QString kGap = QStringLiteral("   ");
// A text up to this length is laid out and drawn whole, like any label.
constexpr int kWholeText = 1024;
// Longer texts are cut into pieces of at most this many characters, preferably after a
// space, where shaping joins nothing across the cut.
constexpr int kPieceLength = 256;

}  // namespace

ScrollText::ScrollText(QWidget* parent) : QWidget(parent) {
  installPaintedControlAccessibility();
  timer_.setInterval(kStepMs);
  connect(&timer_, &QTimer::timeout, this, &ScrollText::step);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ScrollText::setItems(const QStringList& items) {
  items_ = items;
  notice_.clear();
  textChanged();
  restart();
}

void ScrollText::addItem(const QString& item) {
  const bool replaces = text_.isEmpty() || !notice_.isEmpty();
  items_.append(item);
  notice_.clear();
  textChanged();
  if (replaces)
    restart();
  else
    update();
}

void ScrollText::clearItems() {
  items_.clear();
  notice_.clear();
  textChanged();
  restart();
}

void ScrollText::setNotice(const QString& notice) {
  if (notice == notice_) return;
  notice_ = notice;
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
  if (pieces_.empty()) return;
  painter.setPen(QColor(255, 255, 255));
  const QFontMetrics metrics = fontMetrics();
  const int baseline = (height() - metrics.height()) / 2 + metrics.ascent();

  // Ink may reach a little beyond a piece's advance (overhangs, wide fallback glyphs).
  const qreal reach = 2 * metrics.maxWidth();
  const qreal visibleLeft = -offset_ - reach;
  const qreal visibleRight = width() - offset_ + reach;
  // The last piece that starts at or left of the visible part, then on to the right.
  auto piece =
      std::upper_bound(pieces_.begin(), pieces_.end(), visibleLeft, [](qreal x, const Piece& p) { return x < p.left; });
  if (piece != pieces_.begin()) --piece;
  for (; piece != pieces_.end() && piece->left <= visibleRight; ++piece)
    painter.drawText(QPointF(offset_ + piece->left, baseline), text_.mid(piece->start, piece->length));
}

void ScrollText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    measure();
    update();
  }
  QWidget::changeEvent(event);
}

void ScrollText::textChanged() {
  QString text = notice_.isEmpty() ? items_.join(kGap) : notice_;
  const bool changed = text != text_;
  text_ = std::move(text);
  measure();
  updateTimer();
  // Screen readers read the whole line as the control's name.
  if (changed) {
    QAccessibleEvent told(this, QAccessible::NameChanged);
    tellAccessibleChange(&told);
  }
}

void ScrollText::measure() {
  pieces_.clear();
  textWidth_ = 0;
  if (text_.isEmpty()) return;
  if (text_.size() <= kWholeText) {
    pieces_.push_back({0, int(text_.size()), 0});
    textWidth_ = fontMetrics().horizontalAdvance(text_);
    return;
  }

  const QFontMetricsF metrics(font());
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text_);
  const int length = int(text_.size());
  pieces_.reserve(length / (kPieceLength / 2) + 1);
  qreal left = 0;
  for (int start = 0; start < length;) {
    int end = std::min(start + kPieceLength, length);
    if (end < length) {
      const qsizetype space = QStringView(text_).sliced(start, end - start).lastIndexOf(u' ');
      if (space >= kPieceLength / 2) {
        end = start + int(space) + 1;
      } else {
        // No space near the end: cut between two characters as the reader sees them.
        graphemes.setPosition(end);
        if (!graphemes.isAtBoundary()) {
          const qsizetype boundary = graphemes.toPreviousBoundary();
          if (boundary > start) end = int(boundary);
        }
        // A run of marks longer than a piece has no boundary to cut at; keep at least
        // the two halves of a surrogate pair together.
        if (text_.at(end).isLowSurrogate() && end - 1 > start) --end;
      }
    }
    const QString piece = text_.mid(start, end - start);
    pieces_.push_back({start, end - start, left});
    left += metrics.horizontalAdvance(piece);
    start = end;
  }
  textWidth_ = qRound(left);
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
