#pragma once

#include <QPixmap>
#include <QStringList>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QWidget>
#include <functional>
#include <vector>

// A status line whose text enters from the right and moves one pixel to the left every
// 50 ms while active, starting again from the right when it has passed. Its text is an
// item list; the items are shown one after another on one line.
//
// Each item and the notice are shown cut to a length a person reads (shown_name); the
// items themselves stay whole. The text is measured once, in pieces, when it changes, and
// drawn once into a picture; a tick moves what is on screen one pixel and paints only the
// column that comes in, from the picture, so a tick costs the same for a word and for a
// long line of items. A text too wide for one picture is painted from the pieces over the
// column.
//
// Nothing ticks while the line is hidden or its window is not exposed (minimized, unmapped:
// on another virtual desktop, hidden by the desktop); seen again, the text stands where it
// would have been had it moved all along.
class ScrollText : public QWidget {
  Q_OBJECT

 public:
  explicit ScrollText(QWidget* parent = nullptr);

  QStringList items() const { return items_; }
  // New items start again from the right edge.
  void setItems(const QStringList& items);
  // Lengthens the line in place; into an empty line the text enters from the right.
  void addItem(const QString& item);
  void clearItems();

  // A short notice shown in place of the items until the next change of the items or of
  // the notice (an empty one shows the items again); the items themselves stay as they are.
  QString notice() const { return notice_; }
  void setNotice(const QString& notice);

  bool isActive() const { return active_; }
  void setActive(bool active);

  // The line as painted: the notice, or else the items joined by a short gap, each cut to
  // what is shown.
  QString text() const { return text_; }
  // Horizontal offset of the text from the left edge, for tests.
  int offset() const { return offset_; }
  // Whether the scrolling timer runs (only while active with something to show, and seen).
  bool isScrolling() const { return timer_.isActive(); }
  // The timer whose tick is step(), for tests and benchmarks that count its ticks.
  const QTimer& scrollTimer() const { return timer_; }
  // Moves the text one pixel to the left, or back to the right edge once it has fully
  // passed the left one; the timer's tick.
  void step();
  // The milliseconds of a steady clock, by which the text catches up after being hidden;
  // tests hand in a clock of their own.
  using Clock = std::function<qint64()>;
  void setClock(Clock clock);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A stretch of the text and where it starts, in pixels from the text's left edge.
  struct Piece {
    int start;
    int length;
    qreal left;
  };

  void textChanged();
  // Measures the text and draws its picture.
  void measure();
  // The same, when the text changed since.
  void measureNow();
  // Paints the start of a text not measured yet, placed beyond the area's right edge; false
  // when that needs the whole text.
  bool paintStart(QPainter& painter) const;
  // Cuts the text into pieces and measures them.
  void cut();
  // Draws the text into picture_, when it is narrow enough for one.
  void render();
  QPixmap drawPicture();
  // Paints the pieces of the text over `area`.
  void drawPieces(QPainter& painter, const QRect& area) const;
  // The y of the text's baseline.
  int baseline() const;
  // One step of the text's place, without painting.
  void move();
  // Moves the text as many steps as the clock went on since it last moved.
  void catchUp();
  void restart();
  // Whether the text moves: active with something to show.
  bool moving() const { return active_ && !text_.isEmpty(); }
  void updateTimer();

  QStringList items_;
  QString notice_;
  QString text_;
  int textWidth_ = 0;
  // In text order, so also in order of their left edges.
  std::vector<Piece> pieces_;
  // The whole text on the line's background, from margin_ px left of the text's start; null
  // when the text is empty or too wide.
  QPixmap picture_;
  int margin_ = 0;
  // The text changed and is not measured and drawn yet: that waits until it is needed.
  bool stale_ = false;
  bool active_ = false;
  int offset_ = 0;
  QTimer timer_;
  Clock clock_;
  // When the text was last at offset_ while moving, by clock_.
  qint64 movedAt_ = 0;
  // Shown now (not hidden, its window not minimized), and ever.
  bool seen_ = false;
  bool seenBefore_ = false;
  // The window the line is in, as the windowing system tells whether it is exposed.
  QPointer<QWindow> watched_;
  bool exposed_ = true;
};
