#pragma once

#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

class ScreenStrip;

// A status line whose text enters from the right and moves one pixel to the left every
// 50 ms while active, starting again from the right when it has passed. Its text is an
// item list; the items are shown one after another on one line.
//
// The text has no length limit (titles come from the network). A long text is measured
// once, in pieces, when it changes, and a repaint draws only the pieces over the widget,
// so a tick costs the same for a word and for a megabyte. A text of ordinary length is
// one piece, drawn whole.
//
// The line costs next to nothing while it scrolls: the text is drawn once per change into
// a picture. On X11 the picture is kept by the X server after the first frame and a tick
// shows it one pixel further left, one small request with nothing painted here (a text too
// wide for one picture is drawn here and its pixels sent). Elsewhere a tick moves what is
// on screen one pixel and paints only the column that comes in.
class ScrollText : public QWidget {
  Q_OBJECT

 public:
  explicit ScrollText(QWidget* parent = nullptr);
  ~ScrollText() override;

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

  // The line as painted: the notice, or else the items joined by a short gap.
  QString text() const { return text_; }
  // Horizontal offset of the text from the left edge, for tests.
  int offset() const { return offset_; }
  // Whether the scrolling timer runs (only while active with something to show).
  bool isScrolling() const { return timer_.isActive(); }
  // Moves the text one pixel to the left, or back to the right edge once it has fully
  // passed the left one; the timer's tick.
  void step();
  // Whether the line draws straight into its own X window (see above).
  bool drawsOnScreen() const { return bool(screen_); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  QPaintEngine* paintEngine() const override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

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
  // Draws the text into picture_, when it is narrow enough for one, and hands it on to the
  // screen.
  void render();
  QPixmap drawPicture();
  // Paints the pieces of the text over `area`.
  void drawPieces(QPainter& painter, const QRect& area) const;
  // Starts drawing straight into a window of the line's own, where the platform allows.
  void drawOnScreen();
  void placeWindow();
  void showOnScreen(const QRect& area);
  void leaveScreen();
  // The y of the text's baseline.
  int baseline() const;
  void restart();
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
  std::unique_ptr<ScreenStrip> screen_;
  bool screenTried_ = false;
};
