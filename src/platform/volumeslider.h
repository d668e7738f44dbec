#pragma once

#include <QWidget>

// A thin horizontal slider (0..100 by default) with end buttons and a fixed-size thumb.
// setPosition to the value it already holds does nothing; any other value is clamped to
// the range, stored, and positionChanged is raised with the stored value, even when the
// clamp leaves it unchanged. Changes by the user raise the same event.
class VolumeSlider : public QWidget {
  Q_OBJECT

 public:
  explicit VolumeSlider(QWidget* parent = nullptr);

  int position() const { return position_; }
  void setPosition(int position);
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  void setRange(int minimum, int maximum);
  // How far a click on the track (beside the thumb) moves it.
  void setPageSize(int page) { page_ = page; }

 signals:
  void positionChanged(int position);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int minimum_ = 0;
  int maximum_ = 100;
  int position_ = 0;
  int page_ = 1;
  bool dragging_ = false;
};
