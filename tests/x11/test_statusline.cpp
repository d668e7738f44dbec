#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <functional>

#include "platform/scrolltext.h"
#include "support/statusline.h"
#include "support/waits.h"
#include "x11/display.h"

// The status line in a real X window, drawn by the toolkit: what the X server holds at the
// line's place must be what drawing the whole text at the line's offset shows, after ticks,
// changes of text, covering and uncovering, hiding and minimizing.
class StatusLineOnX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!noDisplay().empty()) GTEST_SKIP() << noDisplay();
    window.setGeometry(40, 40, 460, 60);
    // Inside a box, as in the program's window.
    box = new QWidget(&window);
    box->setGeometry(5, 30, 439, 24);
    line = new ScrollText(box);
    line->setFont(statusLineFont());
    line->setGeometry(5, 6, 429, 13);
    line->installEventFilter(&paints);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(shown(), drawnWhole(*line)) << "first shown";
    paintDue();
  }

  // Lets the toolkit paint all that is due, also for what the X server has told it so far
  // (the server's events come before its reply to a later request).
  void paintDue() const {
    onScreen();
    QApplication::processEvents();
    QApplication::processEvents();
  }

  // What the X server shows at the line's place once it shows what drawing the whole text
  // at the line's offset shows, or after a ceiling far beyond the time the toolkit and the
  // server take to paint what is due, whatever it shows then.
  QImage shown() const {
    const QImage expected = drawnWhole(*line);
    QImage screen;
    // The caller compares what it gives: past the ceiling, that fails with the difference.
    static_cast<void>(QTest::qWaitFor(
        [&] {
          screen = onScreen();
          return screen == expected;
        },
        kEventuallyMs));
    return screen;
  }

  // What the X server shows at the line's place on the screen.
  QImage onScreen() const {
    const QPoint at = line->mapToGlobal(QPoint(0, 0));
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
  PaintRects paints;
};

class StatusLineTicksOnX : public StatusLineOnX, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(StatusLineTicksOnX, ATickPaintsOnlyTheIncomingColumnAndTheScreenShowsTheTextAtItsOffset) {
  line->setItems(GetParam().items);
  paintDue();
  tick_through(
      *line, paints, GetParam(), [] { QApplication::processEvents(); }, [this] { return shown(); });
}

INSTANTIATE_TEST_SUITE_P(Table, StatusLineTicksOnX, ::testing::ValuesIn(tick_cases()),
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
    ASSERT_EQ(shown(), drawnWhole(*line)) << what << ", at once";
    ticks(120);
    ASSERT_EQ(shown(), drawnWhole(*line)) << what << ", at offset " << line->offset();
  }
}

TEST_F(StatusLineOnX, WhatWasCoveredOrHiddenWhileItMovedIsRightOnceSeenAgain) {
  line->setItems({QStringLiteral("Artist - Song title (remix)   Another - Song")});
  ticks(150);
  ASSERT_EQ(shown(), drawnWhole(*line)) << "before it is covered";

  // Another window over the line's right half while it moves on.
  QWidget cover;
  cover.setWindowFlag(Qt::X11BypassWindowManagerHint);
  const QPoint at = line->mapToGlobal(QPoint(200, -3));
  cover.setGeometry(at.x(), at.y(), 300, 20);
  cover.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
  ticks(60);
  paintDue();  // while covered
  cover.hide();
  ASSERT_EQ(shown(), drawnWhole(*line)) << "uncovered, at offset " << line->offset();

  // Hidden, the line is not painted; shown again it is whole.
  line->hide();
  ticks(40);
  line->show();
  ASSERT_EQ(shown(), drawnWhole(*line)) << "shown again, at offset " << line->offset();

  // The whole window unmapped and mapped again.
  window.hide();
  paintDue();
  ticks(40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_EQ(shown(), drawnWhole(*line)) << "mapped again, at offset " << line->offset();
}

TEST_F(StatusLineOnX, MinimizedItStopsAndRestoredItShowsTheTextWhereItWouldBe) {
  FakeClock clock;
  line->setClock(clock.clock());
  line->setActive(true);
  line->setItems({QStringLiteral("Artist - Song title (remix)   Another - Song")});
  ASSERT_TRUE(line->isScrolling());

  window.showMinimized();
  EXPECT_FALSE(line->isScrolling());
  const int stopped = line->offset();
  QSignalSpy ticked(&line->scrollTimer(), &QTimer::timeout);
  ASSERT_TRUE(run_timers_due_within(3 * line->scrollTimer().interval()));
  EXPECT_EQ(ticked.count(), 0);

  // 2.5 s: 50 ticks further on.
  clock.now += 2500;
  window.showNormal();
  EXPECT_TRUE(line->isScrolling());
  EXPECT_EQ(line->offset(), stopped - 50);

  line->setActive(false);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_EQ(shown(), drawnWhole(*line)) << "restored, at offset " << line->offset();
}

// Unmapped without being minimized (the window is on another virtual desktop, or the desktop
// hid it): the window is not exposed, and the line stops until it is again.
TEST_F(StatusLineOnX, UnmappedItStopsAndMappedAgainItShowsTheTextWhereItWouldBe) {
  FakeClock clock;
  line->setClock(clock.clock());
  line->setActive(true);
  line->setItems({QStringLiteral("Artist - Song title (remix)   Another - Song")});
  ASSERT_TRUE(line->isScrolling());
  const QString id = QString::number(window.winId());
  const auto xdotool = [](const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(kEventuallyMs) && tool.exitCode() == 0;
  };

  ASSERT_TRUE(xdotool({QStringLiteral("windowunmap"), QStringLiteral("--sync"), id}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !line->isScrolling(); }, kEventuallyMs));
  EXPECT_FALSE(window.isMinimized());
  const int stopped = line->offset();
  QSignalSpy ticked(&line->scrollTimer(), &QTimer::timeout);
  ASSERT_TRUE(run_timers_due_within(3 * line->scrollTimer().interval()));
  EXPECT_EQ(ticked.count(), 0);

  // 2.5 s: 50 ticks further on.
  clock.now += 2500;
  ASSERT_TRUE(xdotool({QStringLiteral("windowmap"), QStringLiteral("--sync"), id}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return line->isScrolling(); }, kEventuallyMs));
  EXPECT_EQ(line->offset(), stopped - 50);

  line->setActive(false);
  ASSERT_EQ(shown(), drawnWhole(*line)) << "mapped again, at offset " << line->offset();
}
