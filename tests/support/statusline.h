#pragma once

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <ostream>
#include <vector>

#include "platform/scrolltext.h"

// What the status line shows when its whole text is drawn in one go at its offset: the
// reference for every faster way it draws.
inline QImage drawnWhole(const ScrollText& scroll) {
  QImage image(scroll.size(), QImage::Format_RGB32);
  QPainter painter(&image);
  painter.fillRect(image.rect(), QColor(128, 128, 128));
  painter.setFont(scroll.font());
  painter.setLayoutDirection(scroll.layoutDirection());
  painter.setPen(Qt::white);
  const QFontMetrics metrics(scroll.font());
  painter.drawText(QPoint(scroll.offset(), (scroll.height() - metrics.height()) / 2 + metrics.ascent()), scroll.text());
  return image;
}

// The face and size the window gives the status line.
inline QFont statusLineFont() {
  QFont font(QStringLiteral("Bitstream Vera Sans Mono"));
  font.setPixelSize(11);
  return font;
}

inline QString repeated(const QString& piece, int length) {
  QString text;
  while (text.size() < length) text += piece;
  text.truncate(length);
  return text;
}

// `count` items of `length` characters made of `piece`: a line as long as the pieces of a
// long text need, whose items are each short enough to be shown whole.
inline QStringList repeatedItems(const QString& piece, int length, int count) {
  return QStringList(count, repeated(piece, length));
}

// The line's items and the ticks before each look at the line, one after another.
struct DrawCase {
  const char* what;
  QStringList items;
  std::vector<int> steps;
};

inline void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.what; }

// Records the part of a widget each of its paints covers (installed as its event filter).
struct PaintRects : QObject {
  std::vector<QRect> rects;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(event)->rect());
    return false;
  }
};

// A clock for the status line that moves only when told.
struct FakeClock {
  qint64 now = 1000;
  ScrollText::Clock clock() {
    return [this] { return now; };
  }
};
