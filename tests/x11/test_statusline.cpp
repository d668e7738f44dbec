#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "platform/scrolltext.h"
#include "support/statusline.h"
#include "x11/display.h"

// The status line in a real X window, where it draws straight into a window of its own:
// what the X server holds at the line's place must be what drawing the whole text at the
// line's offset shows, after ticks, changes of text, covering and uncovering, moves.
class StatusLineOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!noDisplay().empty()) GTEST_SKIP() << noDisplay();
    window.setGeometry(40, 40, 460, 60);
    // Inside a box drawn by the toolkit, as in the program's window.
    box = new QWidget(&window);
    box->setGeometry(5, 30, 439, 24);
    line = new ScrollText(box);
    line->setFont(statusLineFont());
    line->setGeometry(5, 6, 429, 13);
    line->installEventFilter(&paints);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // It moves to drawing on screen once its first frame is out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return line->drawsOnScreen(); }, 5000));
    settle();
  }

  // Counts the toolkit's paints of the line.
  struct Paints : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++count;
      return false;
    }
  };

  // Lets the window and the X server carry out what is due.
  static void settle() {
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      QTest::qWait(20);
    }
  }

  // What the X server shows at the line's place on the screen (found through the box, as
  // the line's own window could be elsewhere).
  QImage onScreen() const {
    const QPoint at = box->mapToGlobal(line->pos());
    return window.screen()
        ->grabWindow(0, at.x(), at.y(), line->width(), line->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  void ticks(int count) {
    for (int i = 0; i < count; ++i) line->step();
  }

  QWidget window;
  QWidget* box = nullptr;
  ScrollText* line = nullptr;
  Paints paints;
};

class StatusLineTicksOnX : public StatusLineOnX, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(StatusLineTicksOnX, ATickPaintsNothingInTheProgramAndTheScreenShowsTheTextAtItsOffset) {
  line->setItems({GetParam().text});
  settle();
  int done = 0;
  for (int steps : GetParam().steps) {
    paints.count = 0;
    ticks(steps);
    done += steps;
    EXPECT_EQ(paints.count, 0) << "after " << done << " ticks";
    settle();
    ASSERT_EQ(onScreen(), drawnWhole(*line)) << "after " << done << " ticks, at offset " << line->offset();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusLineTicksOnX,
    ::testing::Values(
        DrawCase{"plain", QStringLiteral("Artist - Song title (remix)   Another - Song"), {0, 1, 30, 250, 40}},
        DrawCase{"accents_and_wide",
                 QStringLiteral("Caf\u00e9 Deja\u0301 vu - \u6771\u4eac \U0001F3B5 Bj\u00f6rk"),
                 {150, 200}},
        // Past its end the text comes in again from the right.
        DrawCase{"short_all_the_way_round", QStringLiteral("one"), {429, 30, 1, 1, 20}},
        // Too wide for one picture: drawn in the program from the text's pieces, then sent.
        DrawCase{"long_in_pieces",
                 repeated(QStringLiteral("Artist name - Song title (mix) | "), 5000),
                 {0, 429, 300, 1, 1}}),
    [](const auto& param) { return std::string(param.param.what); });

TEST_F(StatusLineOnX, ChangesOfTextNoticeAndFontShowAtOnce) {
  line->setItems({QStringLiteral("First song - Artist")});
  ticks(200);
  const std::vector<std::pair<const char*, std::function<void()>>> changes{
      {"new items", [&] { line->setItems({QStringLiteral("Second song - Someone else")}); }},
      {"an item added", [&] { line->addItem(QStringLiteral("and more")); }},
      {"a notice", [&] { line->setNotice(QStringLiteral("Search failed: connection refused")); }},
      {"a bigger font",
       [&] {
         QFont font = statusLineFont();
         font.setPixelSize(12);
         line->setFont(font);
       }},
      {"emptied", [&] { line->clearItems(); }},
  };
  for (const auto& [what, change] : changes) {
    change();
    settle();
    ticks(120);
    settle();
    ASSERT_EQ(onScreen(), drawnWhole(*line)) << what << ", at offset " << line->offset();
  }
}

TEST_F(StatusLineOnX, WhatWasCoveredOrHiddenWhileItMovedIsRightOnceSeenAgain) {
  line->setItems({QStringLiteral("Artist - Song title (remix)   Another - Song")});
  ticks(150);
  settle();

  // Another window over the line's right half while it moves on.
  QWidget cover;
  cover.setWindowFlag(Qt::X11BypassWindowManagerHint);
  const QPoint at = line->mapToGlobal(QPoint(200, -3));
  cover.setGeometry(at.x(), at.y(), 300, 20);
  cover.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
  ticks(60);
  settle();
  cover.hide();
  settle();
  ASSERT_EQ(onScreen(), drawnWhole(*line)) << "uncovered, at offset " << line->offset();

  // Hidden, the line draws nothing; shown again it is whole.
  line->hide();
  ticks(40);
  line->show();
  settle();
  ASSERT_EQ(onScreen(), drawnWhole(*line)) << "shown again, at offset " << line->offset();

  // The whole window unmapped and mapped again.
  window.hide();
  settle();
  ticks(40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  settle();
  ASSERT_EQ(onScreen(), drawnWhole(*line)) << "mapped again, at offset " << line->offset();
}

TEST_F(StatusLineOnX, MovedWithItsBoxItStaysInPlace) {
  line->setItems({QStringLiteral("Artist - Song title")});
  ticks(300);
  box->move(10, 5);
  settle();
  ticks(3);
  settle();
  ASSERT_EQ(onScreen(), drawnWhole(*line));
  line->move(2, 2);
  settle();
  ticks(3);
  settle();
  ASSERT_EQ(onScreen(), drawnWhole(*line));
}

TEST_F(StatusLineOnX, APictureOfTheWidgetStillShowsTheLine) {
  line->setItems({QStringLiteral("Artist - Song title")});
  ticks(250);
  settle();
  EXPECT_EQ(line->grab().toImage().convertToFormat(QImage::Format_RGB32), drawnWhole(*line));
  EXPECT_EQ(onScreen(), drawnWhole(*line));
}
