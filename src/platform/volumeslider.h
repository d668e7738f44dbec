#pragma once

#include <QTimer>
#include <QWidget>

// A thin horizontal slider (0..100 by default) with end buttons and a fixed-size thumb.
// setPosition to the value it already holds does nothing; any other value is clamped to
// the range, stored, and positionChanged is raised with the stored value, even when the
// clamp leaves it unchanged. Changes by the user raise the same event.
//
// The user moves it by the end buttons (one step a click, repeating while held), by a
// click on the track (the thumb goes to that place and can be dragged on from there), by
// dragging the thumb, and from the keyboard (arrows: one step; Page Up/Down: a page;
// Home/End: the ends). Assistive technology sees a slider with its value and range, and
// can set it by the same rules.
class VolumeSlider : public QWidget {
  Q_OBJECT

 public:
  explicit VolumeSlider(QWidget* parent = nullptr);

  int position() const { return position_; }
  void setPosition(int position);
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  // A position outside the new range is brought into it (with the position event).
  void setRange(int minimum, int maximum);
  // How far Page Up and Page Down move it.
  int pageSize() const { return page_; }
  void setPageSize(int page) { page_ = page; }

  QSize sizeHint() const override;

  // Where the parts are drawn, in widget coordinates.
  QRect decreaseButtonRect() const;
  QRect increaseButtonRect() const;
  QRect trackRect() const;
  QRect thumbRect() const;

  static constexpr int kButtonWidth = 8;
  static constexpr int kThumbWidth = 11;

 signals:
  void positionChanged(int position);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  enum class Part { None, Decrease, Increase, Thumb };

  // The position whose thumb would sit with its left edge at thumbLeft.
  int positionAt(int thumbLeft) const;
  void repeatStep();
  void endPress();

  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
  int page_ = 1;
  bool dragging_ = false;
  Part pressed_ = Part::None;
  // Where in the thumb the mouse took hold of it.
  int grabOffset_ = 0;
  QTimer repeat_;
};
