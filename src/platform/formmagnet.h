#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

class QWidget;

// Snaps a top-level window to the edges of its screen's available geometry when it is
// moved to within the snap distance (15 px) of one. Each axis snaps on its own, so a
// window brought near a corner goes into the corner.
class FormMagnet : public QObject {
  Q_OBJECT

 public:
  explicit FormMagnet(QWidget* window, int distance = 15);

  // Where a window with this frame should go inside this area; the frame's own place
  // when no edge is near. An edge is near when the frame's edge lies within distance of
  // it, inside or outside the area; the left and top edges win over the right and bottom
  // ones when the frame is nearly as large as the area.
  static QPoint snapped(const QRect& frame, const QRect& area, int distance);

  int distance() const { return distance_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void snap();

  QWidget* window_;
  int distance_;
  bool moving_ = false;
  // The last place asked of the window system; not asked again if it put the window
  // elsewhere, so a window manager that will not let go cannot make us loop.
  QPoint requested_;
  bool hasRequested_ = false;
};
