#include "platform/scrolltext.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "platform/paintedaccessibility.h"
#include "platform/shownname.h"

namespace {

constexpr int kStepMs = 50;
// Between two items.
const QString kGap = QStringLiteral("   ");
// A text up to this length is laid out and drawn whole, like any label.
constexpr int kWholeText = 1024;
// Longer texts are cut into pieces of at most this many characters, preferably after a
// space, where shaping joins nothing across the cut.
constexpr int kPieceLength = 256;
// The widest text drawn once into a picture; a wider one is drawn from its pieces.
constexpr int kMaxPictureWidth = 16384;
// The most characters drawn of a text not measured yet.
constexpr int kStartLength = 64;

QColor background() { return {128, 128, 128}; }
QColor ink() { return {255, 255, 255}; }

qint64 steadyClock() {
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return clock.elapsed();
}

}  // namespace

ScrollText::ScrollText(QWidget* parent) : QWidget(parent), clock_(steadyClock) {
  installPaintedControlAccessibility();
  timer_.setInterval(kStepMs);
  connect(&timer_, &QTimer::timeout, this, &ScrollText::step);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Every pixel is painted here, so nothing beneath is painted first and a tick can move
  // what is on screen instead of painting it again.
  setAttribute(Qt::WA_OpaquePaintEvent);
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
  if (active && !moving()) movedAt_ = clock_();
  active_ = active;
  updateTimer();
}

void ScrollText::setClock(Clock clock) {
  clock_ = std::move(clock);
  movedAt_ = clock_();
}

QSize ScrollText::sizeHint() const { return {200, fontMetrics().height()}; }

void ScrollText::move() {
  --offset_;
  // Fully past the left edge: come in again from the right.
  if (offset_ + textWidth_ <= 0) offset_ = width();
}

void ScrollText::step() {
  measureNow();
  move();
  movedAt_ = clock_();
  if (offset_ == width()) {
    update();
    return;
  }
  // The picture moves one pixel; only the column that comes in on the right is painted.
  scroll(-1, 0);
}

void ScrollText::paintEvent(QPaintEvent* event) {
  // Moved to a screen of another pixel density: the picture is drawn again for it.
  if (!stale_ && !picture_.isNull() && picture_.devicePixelRatio() != devicePixelRatioF()) render();
  const QRect area = event->rect();
  QPainter painter(this);
  painter.fillRect(area, background());
  if (text_.isEmpty()) return;
  // A new text waits beyond the right edge until the first tick; only the ink of its first
  // word can reach back into sight, so the whole text is measured and drawn when it moves.
  if (stale_ && offset_ > area.right() && paintStart(painter)) return;
  measureNow();
  if (!picture_.isNull()) {
    const QRect placed(offset_ - margin_, 0, textWidth_ + 2 * margin_, height());
    const QRect shown = area & placed;
    if (shown.isEmpty()) return;
    const qreal ratio = picture_.devicePixelRatio();
    const QRectF source(QPointF(shown.topLeft() - placed.topLeft()) * ratio, QSizeF(shown.size()) * ratio);
    painter.drawPixmap(QRectF(shown), picture_, source);
    return;
  }
  drawPieces(painter, area);
}

bool ScrollText::paintStart(QPainter& painter) const {
  if (layoutDirection() != Qt::LeftToRight) return false;
  // The first word and the space after it are shaped alone as within the line (the pieces
  // of a long text are cut after spaces for the same reason), unless right-to-left text
  // could move them.
  const qsizetype space = QStringView(text_).left(kStartLength).indexOf(u' ');
  if (space < 0 && text_.size() > kStartLength) return false;
  const QStringView start = QStringView(text_).left(space < 0 ? text_.size() : space + 1);
  for (const char32_t c : start.toUcs4()) {
    switch (QChar::direction(c)) {
      case QChar::DirR:
      case QChar::DirAL:
      case QChar::DirAN:
      case QChar::DirRLE:
      case QChar::DirRLO:
      case QChar::DirRLI:
      case QChar::DirFSI:
        return false;
      default:
        break;
    }
  }
  painter.setFont(font());
  painter.setPen(ink());
  painter.drawText(QPointF(offset_, baseline()), start.toString());
  return true;
}

void ScrollText::drawPieces(QPainter& painter, const QRect& area) const {
  painter.setFont(font());
  painter.setLayoutDirection(layoutDirection());
  painter.setPen(ink());
  // Ink may reach a little beyond a piece's advance (overhangs, wide fallback glyphs).
  const qreal reach = 2 * fontMetrics().maxWidth();
  const qreal visibleLeft = area.left() - offset_ - reach;
  const qreal visibleRight = area.right() + 1 - offset_ + reach;
  // The last piece that starts at or left of the part to paint, then on to the right.
  auto piece =
      std::upper_bound(pieces_.begin(), pieces_.end(), visibleLeft, [](qreal x, const Piece& p) { return x < p.left; });
  if (piece != pieces_.begin()) --piece;
  for (; piece != pieces_.end() && piece->left <= visibleRight; ++piece)
    painter.drawText(QPointF(offset_ + piece->left, baseline()), text_.mid(piece->start, piece->length));
}

int ScrollText::baseline() const {
  const QFontMetrics metrics = fontMetrics();
  return (height() - metrics.height()) / 2 + metrics.ascent();
}

void ScrollText::render() { picture_ = drawPicture(); }

QPixmap ScrollText::drawPicture() {
  if (pieces_.empty() || height() <= 0) return {};
  margin_ = 2 * fontMetrics().maxWidth();
  const int wide = textWidth_ + 2 * margin_;
  if (wide > kMaxPictureWidth) return {};
  const qreal ratio = devicePixelRatioF();
  QPixmap picture(QSize(wide, height()) * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(background());
  QPainter painter(&picture);
  painter.setFont(font());
  painter.setLayoutDirection(layoutDirection());
  painter.setPen(ink());
  const int y = baseline();
  for (const Piece& piece : pieces_)
    painter.drawText(QPointF(margin_ + piece.left, y), text_.mid(piece.start, piece.length));
  painter.end();
  return picture;
}

void ScrollText::resizeEvent(QResizeEvent* event) {
  if (event->size().height() != event->oldSize().height() && !stale_) render();
  QWidget::resizeEvent(event);
}

void ScrollText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    measure();
    update();
  } else if (event->type() == QEvent::LayoutDirectionChange) {
    if (!stale_) render();
    update();
  }
  QWidget::changeEvent(event);
}

void ScrollText::showEvent(QShowEvent* event) {
  seen_ = true;
  // The window's exposure is told to its handle, which is there once the window is shown. A
  // window shown counts as exposed until the windowing system says it is not.
  if (QWindow* handle = window()->windowHandle(); handle && handle != watched_) {
    if (watched_) watched_->removeEventFilter(this);
    watched_ = handle;
    handle->installEventFilter(this);
  }
  exposed_ = true;
  // Shown again: the text stands where it would have been had it moved all along.
  if (seenBefore_ && moving()) {
    measureNow();
    catchUp();
    update();
  }
  seenBefore_ = true;
  updateTimer();
  QWidget::showEvent(event);
}

void ScrollText::catchUp() {
  const qint64 round = qint64(width()) + textWidth_;
  // Nothing to move along.
  if (round <= 0) return;
  qint64 steps = std::max<qint64>(0, clock_() - movedAt_) / kStepMs;
  movedAt_ += steps * kStepMs;
  // The first steps bring a text that stands outside its round (the line was narrowed)
  // into it; from there whole rounds bring it back where it is.
  while (steps > 0 && (offset_ > width() || offset_ + textWidth_ <= 0)) {
    move();
    --steps;
  }
  steps %= round;
  for (; steps > 0; --steps) move();
}

bool ScrollText::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watched_ && event->type() == QEvent::Expose && watched_->isExposed() != exposed_) {
    exposed_ = watched_->isExposed();
    // Exposed again: the text stands where it would have been had it moved all along.
    if (exposed_ && seen_ && moving()) {
      measureNow();
      catchUp();
      update();
    }
    updateTimer();
  }
  return QWidget::eventFilter(watched, event);
}

void ScrollText::hideEvent(QHideEvent* event) {
  seen_ = false;
  updateTimer();
  QWidget::hideEvent(event);
}

void ScrollText::textChanged() {
  QString text;
  if (!notice_.isEmpty()) {
    text = shown_name(notice_);
  } else {
    QStringList shown;
    shown.reserve(items_.size());
    for (const QString& item : items_) shown.append(shown_name(item));
    text = shown.join(kGap);
  }
  const bool changed = text != text_;
  text_ = std::move(text);
  stale_ = true;
  updateTimer();
  // Screen readers read the whole line as the control's name.
  if (changed) {
    QAccessibleEvent told(this, QAccessible::NameChanged);
    tellAccessibleChange(&told);
  }
}

void ScrollText::measureNow() {
  if (stale_) measure();
}

void ScrollText::measure() {
  stale_ = false;
  pieces_.clear();
  textWidth_ = 0;
  if (!text_.isEmpty()) cut();
  render();
}

void ScrollText::cut() {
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
  movedAt_ = clock_();
  update();
}

void ScrollText::updateTimer() {
  if (moving() && seen_ && exposed_) {
    if (!timer_.isActive()) timer_.start();
  } else {
    timer_.stop();
  }
}
