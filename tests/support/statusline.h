#pragma once

#include <gtest/gtest.h>

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QObject>
#include <QPaintEvent>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <functional>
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

// The runs of ticks the tests of a line on a screen go through.
inline std::vector<DrawCase> tick_cases() {
  return {
      DrawCase{"plain", {QStringLiteral("Artist - Song title (remix)   Another - Song")}, {0, 1, 30, 250, 40}},
      DrawCase{"accents_and_wide",
               {QStringLiteral("Caf\u00e9 Deja\u0301 vu - \u6771\u4eac \U0001F3B5 Bj\u00f6rk")},
               {150, 200}},
      // Past its end the text comes in again from the right.
      DrawCase{"short_all_the_way_round", {QStringLiteral("one")}, {429, 30, 1, 1, 20}},
      // Too wide for one picture: the column is drawn from the text's pieces.
      DrawCase{"long_in_pieces",
               repeatedItems(QStringLiteral("Artist name - Song title (mix) | "), 990, 5),
               {0, 429, 300, 1, 1}},
  };
}

// Records the part of a widget each of its paints covers (installed as its event filter).
struct PaintRects : QObject {
  std::vector<QRect> rects;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) rects.push_back(static_cast<QPaintEvent*>(event)->rect());
    return false;
  }
};

// Ticks the line through the case's runs. After each tick (and `paint`, which lets the
// toolkit paint what is due) only the column of pixels that comes in on the right has been
// painted, as what was on the screen moves; the text coming back in from the right after it
// has passed is painted whole. After each run `screen` shows what drawing the whole text at
// the line's offset shows.
inline void tick_through(ScrollText& line, PaintRects& paints, const DrawCase& c, const std::function<void()>& paint,
                         const std::function<QImage()>& screen) {
  int done = 0;
  for (int steps : c.steps) {
    for (int i = 0; i < steps; ++i) {
      paints.rects.clear();
      line.step();
      paint();
      ++done;
      if (line.offset() == line.width()) continue;
      ASSERT_FALSE(paints.rects.empty()) << "tick " << done << " painted nothing";
      for (const QRect& rect : paints.rects)
        ASSERT_EQ(rect, QRect(line.width() - 1, 0, 1, line.height())) << "tick " << done;
    }
    ASSERT_EQ(screen(), drawnWhole(line)) << "after " << done << " ticks, at offset " << line.offset();
  }
}

// A clock for the status line that moves only when told.
struct FakeClock {
  qint64 now = 1000;
  ScrollText::Clock clock() {
    return [this] { return now; };
  }
};
