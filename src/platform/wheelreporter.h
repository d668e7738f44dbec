#pragma once

#include <QObject>

class QWidget;

// Reports every mouse-wheel turn that reaches the watched window, with its signed delta
// (120 a notch, positive away from the user); it scrolls nothing itself and lets the
// event go on unchanged.
class WheelReporter : public QObject {
  Q_OBJECT

 public:
  explicit WheelReporter(QWidget* window);

 signals:
  void wheelEvent(int zdelta);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};
