#include "platform/transferbar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

void TransferBar::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionProgressBar option;
  initStyleOption(&option);
  if (option.minimum == option.maximum) {
    // Drawn as an empty bar of a real range: the style never sees a range it animates.
    option.minimum = 0;
    option.maximum = 1;
    option.progress = 0;
  }
  painter.drawControl(QStyle::CE_ProgressBar, option);
}
