#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

class QWidget;

// Snaps a top-level window to the edges of its screen's available geometry when it is
// moved to within the snap distance (15 px) of one.
class FormMagnet : public QObject {
  Q_OBJECT

 public:
  explicit FormMagnet(QWidget* window, int distance = 15);

  // Where a window with this frame should go inside this area; the frame's own place
  // when no edge is near.
  static QPoint snapped(const QRect& frame, const QRect& area, int distance);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  int distance_;
  bool moving_ = false;
};
