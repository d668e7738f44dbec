#pragma once

#include <QProgressBar>

// The download progress bar. With an empty range (a transfer whose size is not announced,
// or one of zero bytes) it stands still at 0 instead of running the busy animation that a
// plain progress bar shows for such a range; the range itself reads as it was set.
class TransferBar : public QProgressBar {
  Q_OBJECT

 public:
  using QProgressBar::QProgressBar;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
