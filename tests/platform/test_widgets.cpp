/*
 * Tests the program's own Qt widgets and helpers, from the volume slider and the scrolling status
 * line to picture reading and the busy animation. Plain rules are checked through tables of cases.
 * The rest shows real windows, sends them events, and then reads signals through spies or compares
 * grabbed images with a reference drawing. Such tests wait until the window is exposed before they
 * click or grab. Where time matters, a fake clock is moved by hand, and tests that need the main
 * form build it with a fake player and scripted dialogs.
 */
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QEnterEvent>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPainter>
#include <QResource>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cstring>
#include <memory>
#include <ostream>

#include "app/application.h"
#include "app/form1.h"
#include "platform/choicebox.h"
#include "platform/formmagnet.h"
#include "platform/gifanimator.h"
#include "platform/picturebutton.h"
#include "platform/pictures.h"
#include "platform/querybox.h"
#include "platform/scrolltext.h"
#include "platform/volumeslider.h"
#include "platform/wheelreporter.h"
#include "support/fakes.h"
#include "support/paramnames.h"
#include "support/sliders.h"
#include "support/statusline.h"
#include "support/waits.h"

namespace {

QPixmap filled(const QColor& colour) {
  QPixmap picture(32, 32);
  picture.fill(colour);
  return picture;
}

}  // namespace

// ---- VolumeSlider -------------------------------------------------------------------------

struct SliderCase {
  const char* what;
  int start;
  int set;
  // The positions the signal must report, in order; empty when it must stay silent.
  std::vector<int> events;
  int after;
};

void PrintTo(const SliderCase& c, std::ostream* os) { *os << c.what << " (" << c.start << " set to " << c.set << ")"; }

class VolumeSliderRules : public ::testing::TestWithParam<SliderCase> {};

TEST_P(VolumeSliderRules, SetPositionRaisesTheStoredValue) {
  const SliderCase& c = GetParam();
  const SliderMove moved = move_slider(c.start, [&](VolumeSlider& slider) { slider.setPosition(c.set); });
  EXPECT_EQ(moved.reported, c.events);
  EXPECT_EQ(moved.after, c.after);
}

// The new value is compared with the old one before it is clamped. Setting 102 at 100 differs, so
// it is clamped to 100 and reported although nothing moved, while setting 100 at 100 reports
// nothing.
INSTANTIATE_TEST_SUITE_P(Table, VolumeSliderRules,
                         ::testing::Values(SliderCase{"same value: nothing", 51, 51, {}, 51},
                                           SliderCase{"ordinary change", 51, 53, {53}, 53},
                                           SliderCase{"to the low end", 51, 0, {0}, 0},
                                           SliderCase{"clamp leaves it unchanged", 100, 102, {100}, 100},
                                           SliderCase{"same below", 0, -2, {0}, 0},
                                           SliderCase{"clamp changes it", 98, 250, {100}, 100},
                                           SliderCase{"clamp below changes it", 3, -40, {0}, 0},
                                           SliderCase{"same value at the end", 100, 100, {}, 100}),
                         RowNames());

class VolumeSliderInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests below count on these numbers: 100 is where End leads, and a page of 10 takes 50 to
    // 60.
    slider.setRange(0, 100);
    slider.setPageSize(10);
    slider.resize(91, 8);
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
  }

  VolumeSlider slider;
};

TEST_F(VolumeSliderInput, EndButtonsStepByOneAndFollowTheClampRule) {
  slider.setPosition(51);
  // Made after the starting position is set, so that change is not among the reports.
  QSignalSpy spy(&slider, &VolumeSlider::positionChanged);

  QTest::mouseClick(&slider, Qt::LeftButton, {}, slider.decreaseButtonRect().center());
  QTest::mouseClick(&slider, Qt::LeftButton, {}, slider.decreaseButtonRect().center());
  QTest::mouseClick(&slider, Qt::LeftButton, {}, slider.increaseButtonRect().center());
  EXPECT_EQ(reported(spy), (std::vector<int>{50, 49, 50}));

  // At the top a click on the up button reports the top again, as setPosition does.
  slider.setPosition(100);
  // Drops the reports so far, including the one from setting 100 just above, so that the click's
  // own report stands alone.
  spy.clear();
  QTest::mouseClick(&slider, Qt::LeftButton, {}, slider.increaseButtonRect().center());
  EXPECT_EQ(reported(spy), (std::vector<int>{100}));
}

TEST_F(VolumeSliderInput, TrackClickAndDragMoveTheThumbToTheMouse) {
  slider.setPosition(51);
  QSignalSpy spy(&slider, &VolumeSlider::positionChanged);
  const QRect track = slider.trackRect();

  QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(track.right(), track.center().y()));
  EXPECT_EQ(slider.position(), 100);

  // Take the thumb by its middle and drag it to the left end.
  const QPoint grip = slider.thumbRect().center();
  // The grip was read after the click had moved the thumb to the right end, so this press lands on
  // the thumb and begins a drag.
  QTest::mousePress(&slider, Qt::LeftButton, {}, grip);
  QTest::mouseMove(&slider, QPoint(track.center().x(), grip.y()));
  const int middle = slider.position();
  QTest::mouseMove(&slider, QPoint(track.left(), grip.y()));
  QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(track.left(), grip.y()));
  // With the thumb's middle on the track's middle the position is near 50. The wide bounds leave
  // room for rounding on a slider only 91 pixels wide.
  EXPECT_GT(middle, 30);
  EXPECT_LT(middle, 70);
  EXPECT_EQ(slider.position(), 0);
  // Only the last report is fixed, since the positions passed on the way depend on the pixels.
  EXPECT_EQ(reported(spy).back(), 0);
  EXPECT_TRUE(slider.thumbRect().left() == track.left());
}

TEST_F(VolumeSliderInput, KeysStepPageAndJumpToTheEnds) {
  slider.setPosition(51);
  QSignalSpy spy(&slider, &VolumeSlider::positionChanged);

  // From 51 the keys lead to 52, 51, 50, 60, 100, again 100, and 0. The second End changes
  // nothing, so seven keys make six reports.
  QTest::keyClick(&slider, Qt::Key_Right);
  QTest::keyClick(&slider, Qt::Key_Left);
  QTest::keyClick(&slider, Qt::Key_Left);
  QTest::keyClick(&slider, Qt::Key_PageUp);
  QTest::keyClick(&slider, Qt::Key_End);
  QTest::keyClick(&slider, Qt::Key_End);  // already there: nothing
  QTest::keyClick(&slider, Qt::Key_Home);

  EXPECT_EQ(reported(spy), (std::vector<int>{52, 51, 50, 60, 100, 0}));
}

TEST(VolumeSlider, NarrowingTheRangeBringsThePositionIntoIt) {
  VolumeSlider slider;
  slider.setPosition(80);
  QSignalSpy spy(&slider, &VolumeSlider::positionChanged);

  // 80 lies outside the new range, so the slider moves to the nearer end, 50, and reports it once.
  slider.setRange(0, 50);

  EXPECT_EQ(reported(spy), (std::vector<int>{50}));
}

// ---- ScrollText -------------------------------------------------------------------------------

class ScrollTextTest : public ::testing::Test {
 protected:
  // The width fixes the numbers below: a new text starts at offset 429, just beyond the right
  // edge.
  void SetUp() override { scroll.resize(429, 13); }

  ScrollText scroll;
};

TEST_F(ScrollTextTest, TextEntersFromTheRightAndMovesLeftOnePixelATick) {
  scroll.setItems({QStringLiteral("first"), QStringLiteral("second")});
  EXPECT_EQ(scroll.text(), QStringLiteral("first   second"));
  EXPECT_EQ(scroll.offset(), 429);

  scroll.step();
  EXPECT_EQ(scroll.offset(), 428);
  scroll.step();
  EXPECT_EQ(scroll.offset(), 427);
}

TEST_F(ScrollTextTest, StartsAgainFromTheRightOnceFullyPastTheLeftEdge) {
  scroll.setItems({QStringLiteral("hello")});
  // Measured with the widget's own font, as the point where the text starts again depends on it.
  const int textWidth = scroll.fontMetrics().horizontalAdvance(scroll.text());
  ASSERT_GT(textWidth, 0);

  // The last column of the text is still on screen at offset 1 - textWidth.
  for (int i = 0; i < 429 + textWidth - 1; ++i) scroll.step();
  // A text 30 pixels wide would take 458 steps from 429 to -29, with its last column still in
  // sight. One more step would put it wholly outside, so that step goes back to 429.
  EXPECT_EQ(scroll.offset(), 1 - textWidth);

  scroll.step();
  EXPECT_EQ(scroll.offset(), 429);
}

TEST_F(ScrollTextTest, ItemChangesRestartSensibly) {
  scroll.setItems({QStringLiteral("banner")});
  for (int i = 0; i < 100; ++i) scroll.step();

  // Adding to a running line keeps its place.
  scroll.addItem(QStringLiteral("more"));
  // 429 less the 100 steps: the added item joins at the end and the start of the text does not
  // jump.
  EXPECT_EQ(scroll.offset(), 329);
  EXPECT_EQ(scroll.text(), QStringLiteral("banner   more"));

  // Emptied, then a new item: it enters from the right, as after setItems.
  scroll.clearItems();
  EXPECT_TRUE(scroll.text().isEmpty());
  scroll.addItem(QStringLiteral("song - name"));
  EXPECT_EQ(scroll.offset(), 429);
  EXPECT_EQ(scroll.items(), QStringList{QStringLiteral("song - name")});

  for (int i = 0; i < 10; ++i) scroll.step();
  // Unlike addItem(), setItems() starts the line afresh even while it is running.
  scroll.setItems({QStringLiteral("other")});
  EXPECT_EQ(scroll.offset(), 429);
}

// Scrolling needs a visible line, setActive(true) and some text. The line is shown first, then the
// test gives and takes away the other two in turn and looks at the timer after each change.
TEST_F(ScrollTextTest, TimerRunsOnlyWhileActiveWithText) {
  scroll.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
  EXPECT_FALSE(scroll.isScrolling());
  scroll.setActive(true);
  EXPECT_FALSE(scroll.isScrolling());  // nothing to show

  scroll.setItems({QStringLiteral("banner")});
  EXPECT_TRUE(scroll.isScrolling());
  // Runs the event loop until the real timer has moved the text. The ten seconds are only a limit
  // for a slow machine.
  QTRY_VERIFY_WITH_TIMEOUT(scroll.offset() < 429, 10000);

  scroll.clearItems();
  EXPECT_FALSE(scroll.isScrolling());
  scroll.addItem(QStringLiteral("again"));
  EXPECT_TRUE(scroll.isScrolling());

  scroll.setActive(false);
  EXPECT_FALSE(scroll.isScrolling());
  // Read after the line was stopped, since the timer may have ticked at any moment before.
  const int stopped = scroll.offset();
  // Three intervals are time enough for a timer that still ran to tick and move the offset.
  ASSERT_TRUE(run_timers_due_within(3 * scroll.scrollTimer().interval()));
  EXPECT_EQ(scroll.offset(), stopped);
}

class ScrollTextDrawing : public ::testing::TestWithParam<DrawCase> {};

TEST_P(ScrollTextDrawing, ShowsWhatTheWholeTextDrawnAtItsOffsetShows) {
  const DrawCase& c = GetParam();
  ScrollText scroll;
  scroll.setFont(statusLineFont());
  scroll.resize(429, 13);
  scroll.setItems(c.items);

  // The counts add up: {0, 1, 200, 250, 60} compares the drawing after 0, 1, 201, 451 and 511
  // steps in all.
  for (int steps : c.steps) {
    for (int i = 0; i < steps; ++i) scroll.step();
    const QImage shown = scroll.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Stops at the first offset that differs and names it, as later ones would mostly repeat the
    // same failure.
    ASSERT_EQ(shown, drawnWhole(scroll)) << "at offset " << scroll.offset();
  }
}

// A first count of 429 brings the start of the text to the left edge, offset 0. The runs of small
// counts that follow large ones look at neighbouring offsets, where a piece's edge passes through
// the visible part.
INSTANTIATE_TEST_SUITE_P(
    Table, ScrollTextDrawing,
    ::testing::Values(
        DrawCase{"plain", {QStringLiteral("Artist - Song title (remix)   Another - Song")}, {0, 1, 200, 250, 60}},
        DrawCase{"accents_and_marks",
                 {QStringLiteral("Caf\u00e9 Deja\u0301 vu - Bj\u00f6rk \u00c5ngstr\u00f6m")},
                 {150, 300}},
        DrawCase{
            "right_to_left_and_wide",
            {QStringLiteral("\u05e9\u05dc\u05d5\u05dd abc \u0645\u0631\u062d\u0628\u0627 \u6771\u4eac \U0001F3B5")},
            {120, 330}},
        DrawCase{"control_characters", {QStringLiteral("tab\there\nnew line\u2028separator\rend")}, {200, 330}},
        DrawCase{
            "as_long_as_drawn_whole",
            {repeated(QStringLiteral("Artist - Title | "), 510), repeated(QStringLiteral("Artist - Title | "), 511)},
            {429, 3000, 5001}},
        // Long lines are drawn in pieces: the visible part often spans a cut.
        DrawCase{"long_with_spaces",
                 repeatedItems(QStringLiteral("Artist name - Song title (mix) | "), 1000, 5),
                 {429, 100, 1700, 1, 1, 1, 1, 9000, 3}},
        DrawCase{"long_without_spaces",
                 repeatedItems(QStringLiteral("Artist_name-Song_title_(mix)|"), 1000, 5),
                 {429, 1650, 3, 3, 3, 3, 7000, 5}},
        // Cuts fall between characters as read: never inside a surrogate pair or before a mark.
        DrawCase{"long_marks_and_pairs",
                 repeatedItems(QStringLiteral("e\u0301\u0327\U0001F3B5\u00e5"), 996, 4),
                 {429, 1000, 2, 2, 2, 2, 2, 2, 2, 2, 3000}}),
    [](const auto& param) { return std::string(param.param.what); });

// A new text waits just beyond the right edge, yet a slanted first letter reaches back into
// sight; the line shows that ink before its first tick as after it.
TEST(ScrollText, ATextWaitingBeyondTheRightEdgeShowsTheInkItsStartReachesBackWith) {
  QFont slanted(QStringLiteral("DejaVu Sans"));
  slanted.setPixelSize(20);
  // The slant and the hooked letter together put ink to the left of the letter's origin, which is
  // what the cases need.
  slanted.setItalic(true);
  const QString hook = QStringLiteral("\u0192");
  const struct {
    const char* what;
    QString text;
  } cases[] = {
      {"first word", hook + QStringLiteral("jord fjells - Song")},
      {"one word", hook},
      {"a mark after the first letter", hook + QStringLiteral("\u0301j - Song")},
      {"right to left later in the word", hook + QStringLiteral("\u05e9\u05dc\u05d5\u05dd abc")},
      // Its last letter comes first from the left, with a descender the slant pulls left.
      {"right to left first", QStringLiteral("\u05d0\u05d1 \u05df\u05df")},
      {"first word longer than its start", hook + repeated(QStringLiteral("j"), 300) + QStringLiteral(" end")},
  };
  for (const auto& c : cases) {
    ScrollText scroll;
    scroll.setFont(slanted);
    scroll.resize(200, 26);
    scroll.setItems({c.text});
    // Tick 0 compares the text while it still waits at offset 200; the next two compare it at 199
    // and 198.
    for (int tick = 0; tick < 3; ++tick) {
      const QImage shown = scroll.grab().toImage().convertToFormat(QImage::Format_RGB32);
      ASSERT_EQ(shown, drawnWhole(scroll)) << c.what << ", tick " << tick;
      scroll.step();
    }
  }
  // The case is real: the hook's ink shows while its origin is past the edge.
  ScrollText scroll;
  scroll.setFont(slanted);
  scroll.resize(200, 26);
  scroll.setItems({hook});
  // Stands for a line with no ink at all. If the font drew nothing left of the origin, the
  // comparisons above would pass on empty images and prove nothing.
  QImage blank(scroll.size(), QImage::Format_RGB32);
  blank.fill(QColor(128, 128, 128));
  EXPECT_NE(drawnWhole(scroll), blank);
}

TEST(ScrollText, LongTextComesBackFromTheRightOnceFullyPast) {
  ScrollText scroll;
  scroll.resize(429, 13);
  scroll.setItems(repeatedItems(QStringLiteral("Song title - "), 1000, 100));
  const int textWidth = scroll.fontMetrics().horizontalAdvance(scroll.text());

  // The same arithmetic as for a short text. If the line added up the widths of its pieces and
  // came to another sum than the whole text's advance, it would start again too early or too late.
  for (int i = 0; i < 429 + textWidth - 1; ++i) scroll.step();
  EXPECT_EQ(scroll.offset(), 1 - textWidth);
  scroll.step();
  EXPECT_EQ(scroll.offset(), 429);
}

// The status line in a shown window, ticking as it does on screen: each tick repaints only
// the column of pixels that comes in on the right (what was on screen moves), and what the
// screen then holds is what drawing the whole text at its offset shows.
class ScrollTextOnScreen : public ::testing::TestWithParam<DrawCase> {
 protected:
  void SetUp() override {
    window.resize(460, 30);
    line = new ScrollText(&window);
    line->setFont(statusLineFont());
    line->setGeometry(5, 6, 429, 13);
    // Installed before the window is shown, so the filter sees the line's paint events from the
    // first one on.
    line->installEventFilter(&paints);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // Lets the window carry out the repaints that are due.
  static void settle() {
    // Handling one round of events can post more, such as the update requests that lead to
    // painting, so one pass may not be enough.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  QImage onScreen() const {
    // Reads the pixels the screen holds. QWidget::grab() would draw the line anew and so hide a
    // part that was moved wrongly or not repainted.
    return window.screen()
        ->grabWindow(window.winId(), line->x(), line->y(), line->width(), line->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  QWidget window;
  ScrollText* line = nullptr;
  // Declared after the window, so it is destroyed before it. Qt drops a destroyed filter from the
  // objects it watched.
  PaintRects paints;
};

TEST_P(ScrollTextOnScreen, ATickRepaintsOnlyTheIncomingColumnAndShowsTheTextAtItsOffset) {
  line->setItems(GetParam().items);
  // The full repaint caused by the new items has to be over before ticks are counted, or it would
  // be taken for the repaint of a tick.
  settle();
  tick_through(*line, paints, GetParam(), settle, [this] { return onScreen(); });
}

INSTANTIATE_TEST_SUITE_P(Table, ScrollTextOnScreen, ::testing::ValuesIn(tick_cases()),
                         [](const auto& param) { return std::string(param.param.what); });

// Minimized or hidden, the line's timer stops: nothing wakes for a window nobody sees. Shown
// again, the text stands where a line that moved all along stands.
struct UnseenCase {
  const char* what;
  // Takes the line out of sight and brings it back, in a window that holds it in a box.
  void (*away)(QWidget& window, QWidget& box);
  void (*back)(QWidget& window, QWidget& box);
  qint64 awayMs;
  // The ticks a line that moved all along made meanwhile.
  int ticks;
};

void PrintTo(const UnseenCase& c, std::ostream* os) { *os << c.what; }

class ScrollTextUnseen : public ::testing::TestWithParam<UnseenCase> {};

TEST_P(ScrollTextUnseen, TheTimerStopsAndTheTextCatchesUpWhenSeenAgain) {
  const UnseenCase& c = GetParam();
  const QStringList items{QStringLiteral("Artist - Song title (remix)"), QStringLiteral("Another - Song")};
  QWidget window;
  window.resize(460, 30);
  auto* box = new QWidget(&window);
  box->setGeometry(0, 0, 460, 30);
  auto* line = new ScrollText(box);
  line->setFont(statusLineFont());
  line->setGeometry(5, 6, 429, 13);
  FakeClock clock;
  // From here on, time passes for the line only as clock.now is moved, so the time spent out of
  // sight is exact however slowly the test runs.
  line->setClock(clock.clock());
  line->setActive(true);
  line->setItems(items);
  EXPECT_FALSE(line->isScrolling()) << "not shown yet";
  // Its own timer may tick while the window comes up on a busy machine: those ticks count.
  QSignalSpy ticked_in_sight(&line->scrollTimer(), &QTimer::timeout);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(line->isScrolling());
  // A few ticks of its own before it goes out of sight.
  for (int i = 0; i < 7; ++i) line->step();

  c.away(window, *box);
  EXPECT_FALSE(line->isScrolling());
  const int before = line->offset();
  // A second spy, so that ticks made while the line was in sight stay out of this count.
  QSignalSpy ticked(&line->scrollTimer(), &QTimer::timeout);
  // Lets real time pass for three intervals: a timer left running would tick here, and the offset
  // would move.
  ASSERT_TRUE(run_timers_due_within(3 * line->scrollTimer().interval()));
  EXPECT_EQ(ticked.count(), 0);
  EXPECT_EQ(line->offset(), before);

  // The clock moves before the line comes back, because the catching up is done at the moment it
  // is seen again.
  clock.now += c.awayMs;
  c.back(window, *box);
  EXPECT_TRUE(line->isScrolling());

  // The same line that moved all along.
  ScrollText moved;
  moved.setFont(statusLineFont());
  moved.resize(429, 13);
  moved.setItems(items);
  // The reference line makes the 7 steps done by hand, the ticks the real timer made in sight, and
  // those due for the time away. It is neither shown nor active, so it moves only through these
  // calls.
  for (int i = 0; i < 7 + ticked_in_sight.count() + c.ticks; ++i) moved.step();
  EXPECT_EQ(line->offset(), moved.offset());

  // And it shows it there.
  line->setActive(false);
  // The line was stopped first, so handling events here cannot tick it on between the offset check
  // and the drawing.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  EXPECT_EQ(line->grab().toImage().convertToFormat(QImage::Format_RGB32), drawnWhole(*line));
}

// These six share one signature so that each fits the away and back pointers of UnseenCase; the
// widget a function does not need stays unnamed.
void minimize(QWidget& window, QWidget&) { window.showMinimized(); }
void restore(QWidget& window, QWidget&) { window.showNormal(); }
void hideWindow(QWidget& window, QWidget&) { window.hide(); }
void showWindow(QWidget& window, QWidget&) { window.show(); }
void hideBox(QWidget&, QWidget& box) { box.hide(); }
void showBox(QWidget&, QWidget& box) { box.show(); }

// The ticks are the time away divided by 50 ms and rounded down: 49 ms gives 0, 50 gives 1, 1234
// gives 24 and 7777 gives 155.
INSTANTIATE_TEST_SUITE_P(Table, ScrollTextUnseen,
                         ::testing::Values(UnseenCase{"minimized_a_moment", minimize, restore, 49, 0},
                                           UnseenCase{"minimized_one_tick", minimize, restore, 50, 1},
                                           UnseenCase{"minimized_a_while", minimize, restore, 1234, 24},
                                           // Many times round (a round is about 720 px).
                                           UnseenCase{"minimized_an_hour", minimize, restore, 3607000, 72140},
                                           UnseenCase{"window_hidden", hideWindow, showWindow, 20000, 400},
                                           UnseenCase{"its_box_hidden", hideBox, showBox, 7777, 155}),
                         [](const auto& param) { return std::string(param.param.what); });

TEST(ScrollText, ANewTextEntersFromTheRightWhenFirstShownAndMovesFromItsChangeWhileMinimized) {
  QWidget window;
  window.resize(460, 30);
  auto* line = new ScrollText(&window);
  line->setFont(statusLineFont());
  line->setGeometry(5, 6, 429, 13);
  FakeClock clock;
  line->setClock(clock.clock());
  line->setActive(true);
  line->setItems({QStringLiteral("Welcome")});
  // Start-up took its time: the text still enters from the right.
  clock.now += 3000;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Counted as scrolling time, the 3000 ms would have made 60 ticks and left the text at 369.
  EXPECT_EQ(line->offset(), 429);

  window.showMinimized();
  clock.now += 60000;
  line->setItems({QStringLiteral("Next song - Artist")});
  EXPECT_FALSE(line->isScrolling());
  clock.now += 500;
  window.showNormal();
  // The minute before the change does not count. The new text starts at 429 when it is set, and
  // the 500 ms after that make 10 ticks, which leads to 419.
  EXPECT_EQ(line->offset(), 419);
  EXPECT_TRUE(line->isScrolling());
}

// ---- QueryBox ---------------------------------------------------------------------------------

struct FocusCase {
  const char* what;
  // Brings the focus to the query box from the window's other controls.
  void (*arrive)(QWidget* before, QWidget* after);
};

void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.what; }

class QueryBoxFocus : public ::testing::TestWithParam<FocusCase> {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(before);
    auto* label = new QLabel(QStringLiteral("&Query"), &window);
    // The ampersand makes Alt+Q the label's shortcut, and Qt passes the focus on to the label's
    // buddy.
    label->setBuddy(query);
    layout->addWidget(label);
    layout->addWidget(query);
    layout->addWidget(after);
    window.show();
    // Keyboard focus and shortcuts work only in the active window, so being exposed is not enough
    // for these tests.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  QWidget window;
  // The three boxes are created in the order Tab must walk through them, because Qt's focus chain
  // follows the order of construction. The window is their parent and has to be declared before
  // them.
  QLineEdit* before = new QLineEdit(&window);
  QueryBox* query = new QueryBox(&window);
  QLineEdit* after = new QLineEdit(&window);
};

TEST_P(QueryBoxFocus, ArrivingByKeyboardKeepsTheLastQuery) {
  // Focus given with a mouse reason keeps the setup apart from the keyboard arrival under test.
  query->setFocus(Qt::MouseFocusReason);
  QTest::keyClicks(query, QStringLiteral("last query"));
  query->setCursorPosition(4);
  before->setFocus(Qt::MouseFocusReason);
  // If the query box still had the focus, the arrival below would change nothing and the test
  // would prove nothing.
  ASSERT_FALSE(query->hasFocus());

  GetParam().arrive(before, after);

  ASSERT_TRUE(query->hasFocus());
  // A plain QLineEdit selects its whole text when focus comes by Tab, Backtab or a shortcut, and
  // the next key would then replace the query.
  EXPECT_FALSE(query->hasSelectedText());
  EXPECT_EQ(query->cursorPosition(), 4);
  // The next key adds to the query instead of replacing it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
  // The cursor was left at 4, just behind "last", so the x goes in there.
  EXPECT_EQ(query->text(), QStringLiteral("lastx query"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, QueryBoxFocus,
    ::testing::Values(FocusCase{"tab", [](QWidget* before, QWidget*) { QTest::keyClick(before, Qt::Key_Tab); }},
                      FocusCase{"backtab",
                                [](QWidget*, QWidget* after) {
                                  // The test body leaves the focus on the box before the query, so
                                  // it is first moved behind it. Going backwards from there leads
                                  // to the query box.
                                  after->setFocus(Qt::MouseFocusReason);
                                  QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
                                }},
                      FocusCase{"shortcut", [](QWidget* before,
                                               QWidget*) { QTest::keyClick(before, Qt::Key_Q, Qt::AltModifier); }}),
    [](const auto& param) { return std::string(param.param.what); });

TEST(QueryBox, TheWindowsQueryBoxesAreQueryBoxes) {
  TForm1 form(Settings{}, std::make_unique<FakePlayer>(), std::make_shared<ScriptedDialogs>());
  for (QLineEdit* box : {form.search, form.search_radio}) {
    // The form holds these as QLineEdit pointers; qobject_cast looks at the object's real class.
    EXPECT_NE(qobject_cast<QueryBox*>(box), nullptr) << box->objectName().toStdString();
  }
}

// ---- ChoiceBox --------------------------------------------------------------------------------

// Whether the open list shows every choice's text whole.
void expectEveryChoiceReadable(QComboBox& box) {
  // The list's width is settled when it opens, so it is measured open and exposed.
  box.showPopup();
  QAbstractItemView* list = box.view();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
  for (int i = 0; i < box.count(); ++i) {
    // Measured with the list's own font, which may differ from the box's.
    const int text = list->fontMetrics().horizontalAdvance(box.itemText(i));
    EXPECT_GE(list->viewport()->width(), text) << box.itemText(i).toStdString();
  }
  // Closing the list lets the next call open it again and so measure it afresh.
  box.hidePopup();
}

TEST(ChoiceBox, OpensWideEnoughToReadTheLongestChoice) {
  QWidget window;
  // A list in the box's own width, as the window's style asks, rather than a popup menu.
  window.setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
  ChoiceBox box(&window);
  // 40 pixels are far too few for the longer choices, so a list that merely kept the box's width
  // would fail.
  box.setGeometry(0, 0, 40, 22);
  box.addItems({QStringLiteral("A"), QStringLiteral("A much longer choice than the box")});
  window.resize(300, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  expectEveryChoiceReadable(box);
  // A choice added after the list first opened is measured at the next opening.
  box.addItem(QStringLiteral("An even longer choice, added after the first opening"));
  expectEveryChoiceReadable(box);
}

// Every choice of the window's boxes shows whole in the box: on one line, or on two in a
// smaller font that still reads.
TEST(ChoiceBox, TheWindowsChoicesShowWholeInTheBox) {
  TForm1 form(Settings{}, std::make_unique<FakePlayer>(), std::make_shared<ScriptedDialogs>());
  form.show();
  for (QComboBox* box : {form.combo, form.directorycombo}) {
    auto* choices = qobject_cast<ChoiceBox*>(box);
    ASSERT_NE(choices, nullptr);
    for (int i = 0; i < box->count(); ++i) {
      // label() describes the current choice, so each choice is made current before it is asked
      // for.
      box->setCurrentIndex(i);
      const ChoiceBox::Label label = choices->label();
      SCOPED_TRACE(box->itemText(i).toStdString());
      // Joining with one space undoes a break made at a space, so a cut or lost word would show as
      // a difference.
      EXPECT_EQ(label.lines.join(u' '), box->itemText(i));
      const QFontMetrics metrics(label.font);
      // QFontInfo tells the size of the font really used, which may differ from the one asked for.
      EXPECT_GE(QFontInfo(label.font).pixelSize(), 7);
      // One line needs one font height and two lines need two, and together they must fit the
      // label's rectangle.
      EXPECT_LE(int(label.lines.size()) * metrics.height(), label.rect.height());
      for (const QString& line : label.lines)
        EXPECT_LE(metrics.horizontalAdvance(line), label.rect.width()) << line.toStdString();
      EXPECT_TRUE(box->rect().contains(label.rect));
    }
  }
  // The loop has left the last choice current, and that one is expected to need a single line.
  EXPECT_EQ(qobject_cast<ChoiceBox*>(form.directorycombo)->label().lines.size(), 1);
}

TEST(ChoiceBox, TheWindowsChoicesOpenWideEnough) {
  ASSERT_TRUE(apply_style(QStringLiteral("Aqua Light Slate")));
  // The style sheet belongs to the whole application. The guard clears it even when an assertion
  // leaves the test early, so later tests start without it.
  const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
  TForm1 form(Settings{}, std::make_unique<FakePlayer>(), std::make_shared<ScriptedDialogs>());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  for (QComboBox* box : {form.combo, form.directorycombo}) {
    SCOPED_TRACE(box->objectName().toStdString());
    expectEveryChoiceReadable(*box);
  }
}

// The box as the window's style drew it when the style sheet named the arrow's picture.
class StyledArrowBox : public QComboBox {
 public:
  StyledArrowBox() {
    setStyleSheet(
        QStringLiteral("QComboBox::down-arrow { image: url(:/styles/arrow-down.png); width: 7px; "
                       "height: 4px; }"));
  }
};

struct ArrowCase {
  const char* name;
  QSize size;
  bool enabled;
  bool hovered;
  bool open;
};

// Googletest prints a case through this operator when a test fails.
std::ostream& operator<<(std::ostream& out, const ArrowCase& c) { return out << c.name; }

class ChoiceBoxArrow : public ::testing::TestWithParam<ArrowCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(apply_style(QStringLiteral("Aqua Light Slate"))); }
  // Runs even when the assertion in SetUp() fails, so the application's style sheet does not reach
  // other tests.
  void TearDown() override { qApp->setStyleSheet(QString()); }

  // The box drawn in the case's state.
  QImage drawn(QComboBox& box) {
    const ArrowCase& c = GetParam();
    QWidget window;
    // The box belongs to the caller and is only lent to the local window, whose style and size it
    // needs for drawing.
    box.setParent(&window);
    box.setGeometry(0, 0, c.size.width(), c.size.height());
    box.addItems({QStringLiteral("Dilandau"), QStringLiteral("All")});
    box.setEnabled(c.enabled);
    // Styles read the hover state from this attribute, so setting it by hand makes the state
    // independent of where the real mouse is.
    box.setAttribute(Qt::WA_UnderMouse, c.hovered);
    window.resize(200, 100);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    if (c.open) box.showPopup();
    const QImage image = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    box.hidePopup();
    // Taken out before the window is destroyed: a QWidget deletes its children, and this box is a
    // local variable of the test.
    box.setParent(nullptr);
    return image;
  }
};

// The box paints the arrow itself, where and as the style sheet's picture stood.
TEST_P(ChoiceBoxArrow, LooksAsWhenTheStyleSheetDrewTheArrow) {
  ChoiceBox box;
  box.setArrow(read_picture(QStringLiteral(":/styles/arrow-down.png")));
  ASSERT_FALSE(box.arrow().isNull());
  StyledArrowBox styled;
  const QImage ours = drawn(box);
  const QImage theirs = drawn(styled);
  // A difference in size is reported apart, since the comparison below only tells that the images
  // differ.
  ASSERT_EQ(ours.size(), theirs.size());
  EXPECT_TRUE(ours == theirs);

  // And without a picture the drop-down stays empty: the style sheet draws no arrow now.
  ChoiceBox bare;
  // This also backs the comparison above: were the arrow absent from both drawings, they would
  // match, but then this one would match too.
  EXPECT_FALSE(drawn(bare) == theirs);
}

// The picture is 4 pixels high, so in a box 17 pixels high it cannot stand exactly in the middle.
// That case checks that both drawings round the same way.
INSTANTIATE_TEST_SUITE_P(States, ChoiceBoxArrow,
                         ::testing::Values(ArrowCase{"window_size", {91, 22}, true, false, false},
                                           ArrowCase{"hovered", {91, 22}, true, true, false},
                                           ArrowCase{"disabled", {91, 22}, false, false, false},
                                           ArrowCase{"open", {91, 22}, true, false, true},
                                           ArrowCase{"tall_and_wide", {160, 31}, true, false, false},
                                           ArrowCase{"odd_height", {70, 17}, true, true, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ChoiceBox, TheWindowsBoxesPaintTheStylesArrow) {
  TForm1 form(Settings{}, std::make_unique<FakePlayer>(), std::make_shared<ScriptedDialogs>());
  // Read straight from the PNG, so the box's arrow is compared with the file's own pixels
  // whichever way the form loaded it.
  const QImage arrow = read_png(QStringLiteral(":/styles/arrow-down.png")).toImage();
  ASSERT_FALSE(arrow.isNull());
  for (QComboBox* box : {form.combo, form.directorycombo}) {
    auto* choice = qobject_cast<ChoiceBox*>(box);
    ASSERT_NE(choice, nullptr) << box->objectName().toStdString();
    EXPECT_EQ(choice->arrow().toImage(), arrow) << box->objectName().toStdString();
  }
}

// ---- Pictures ---------------------------------------------------------------------------------

// The window's pictures come unpacked with the program and show exactly the pixels of their
// PNGs; a picture that is not unpacked is read from its PNG.
TEST(Pictures, TheWindowsPicturesComeUnpackedAndShowTheirPngsPixels) {
  for (const char* path : {":/donate.png", ":/buttons/play.png", ":/buttons/love_hover.png", ":/LOOPON", ":/LOOPOFF",
                           ":/styles/arrow-down.png"}) {
    const QString name = QString::fromLatin1(path);
    const QResource unpacked(unpacked_path(name));
    EXPECT_TRUE(unpacked.isValid()) << path;
    // Compressed, they would have to be inflated into a copy first.
    EXPECT_EQ(unpacked.compressionAlgorithm(), QResource::NoCompression) << path;
    const QPixmap shown = read_picture(name);
    const QPixmap png = read_png(name);
    ASSERT_FALSE(png.isNull()) << path;
    EXPECT_EQ(shown.toImage(), png.toImage()) << path;
    // The PNG reader is checked against QImage's loader as well. Without this, the unpacked pixels
    // and the reader could agree on a wrong picture. QImage may choose another format, so its
    // result is converted first.
    EXPECT_EQ(png.toImage(), QImage(name).convertToFormat(png.toImage().format())) << path;
  }
  const QString icon = QStringLiteral(":/icons/narlo-48.png");
  // This icon has no unpacked pixels, so read_picture() has to fall back to the PNG to show it.
  EXPECT_FALSE(QResource(unpacked_path(icon)).isValid());
  EXPECT_EQ(read_picture(icon).toImage(), read_png(icon).toImage());
  EXPECT_EQ(read_picture(icon).size(), QSize(48, 48));
}

// Unpacked pixels that are not what the build makes give no picture, never a read past them.
TEST(Pictures, UnpackedPixelsAreCheckedBeforeUse) {
  QImage picture(5, 3, QImage::Format_ARGB32);
  picture.fill(QColor(10, 20, 30, 128));
  const QByteArray good = unpacked_pixels(picture);
  // The untouched pixels must give the picture back, so each refusal below is due to the one
  // change made to them.
  ASSERT_EQ(image_from_unpacked(good), picture);

  // Replaces one 32-bit number in a copy of the good pixels. As the cases below use it, the header
  // is 20 bytes long: four of magic, then width at 4, height at 8, format at 12 and the length of
  // a line at 16.
  const auto withNumber = [&](int at, quint32 value) {
    QByteArray changed = good;
    // memcpy() writes the number without asking for alignment, and the non-const data() detaches
    // the copy, so good stays as it was.
    std::memcpy(changed.data() + at, &value, sizeof value);
    return changed;
  };
  // The total size must match exactly, so a byte too many is refused like a byte too few. A line
  // of 5 pixels at 4 bytes takes 20, so a line length of 4 is too short. With 0x7fffffff lines of
  // 20 bytes, a size worked out in 32 bits would overflow.
  const struct {
    const char* what;
    QByteArray pixels;
  } bad[] = {
      {"empty", QByteArray()},
      {"header only", good.left(20)},
      {"one byte short", good.chopped(1)},
      {"one byte over", good + 'x'},
      {"other magic", QByteArray("NPX2") + good.mid(4)},
      {"zero width", withNumber(4, 0)},
      {"huge height", withNumber(8, 0x7fffffff)},
      {"too wide", withNumber(4, 0x10000)},
      {"indexed format", withNumber(12, QImage::Format_Indexed8)},
      {"short lines", withNumber(16, 4)},
  };
  for (const auto& c : bad) EXPECT_TRUE(image_from_unpacked(c.pixels).isNull()) << c.what;
}

// Anything that is not a PNG gives nothing, even a picture Qt could read in another format.
TEST(Pictures, ReadsPngsAndNothingElse) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto file = [&](const char* name, const QByteArray& bytes) {
    QFile out(dir.filePath(QString::fromLatin1(name)));
    // An EXPECT and not an ASSERT, because ASSERT returns without a value and this lambda has to
    // return the path.
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    // The file is closed as out goes out of scope, so its bytes are on disk before a caller reads
    // them.
    return out.fileName();
  };
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(8, 8, QImage::Format_ARGB32).save(&buffer, "PNG");
  }
  // A whole PNG from the same directory is read first, so the refusals below come from the
  // contents and not from the place.
  EXPECT_EQ(read_picture(file("whole.png", png)).size(), QSize(8, 8));
  QFile gif(QStringLiteral(":/busy.gif"));
  // A GIF from the resources is valid in its own format. Saved under a .png name, it shows that
  // the contents decide and not the name.
  ASSERT_TRUE(gif.open(QIODevice::ReadOnly));
  const struct {
    const char* name;
    QString path;
  } unreadable[] = {
      {"missing", dir.filePath(QStringLiteral("none.png"))},
      {"empty", file("empty.png", QByteArray())},
      {"garbage", file("garbage.png", QByteArray(4096, '\x5a'))},
      {"cut short", file("short.png", png.left(png.size() / 2))},
      {"a GIF named .png", file("busy.png", gif.readAll())},
  };
  for (const auto& c : unreadable) EXPECT_TRUE(read_picture(c.path).isNull()) << c.name;
}

// ---- PictureButton ----------------------------------------------------------------------------

class PictureButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    button.resize(31, 33);
    button.setPictures(normal, hover);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  }

  // The event is sent straight to the button, so the test does not depend on where the real
  // pointer is.
  void enter() {
    QEnterEvent event(QPointF(5, 5), QPointF(5, 5), button.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&button, &event);
  }
  void leave() {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&button, &event);
  }

  QPixmap normal = filled(Qt::red);
  QPixmap hover = filled(Qt::blue);
  PictureButton button;
};

TEST_F(PictureButtonTest, ShowsTheHoverPictureWhileTheMouseIsOver) {
  // The window system may have put the mouse over the new window already.
  leave();
  // Copies of a pixmap share its cache key, so equal keys mean that the button shows the very
  // picture it was given and not a redrawn one.
  EXPECT_EQ(button.currentPicture().cacheKey(), normal.cacheKey());

  enter();
  EXPECT_TRUE(button.isHovered());
  EXPECT_EQ(button.currentPicture().cacheKey(), hover.cacheKey());

  leave();
  EXPECT_FALSE(button.isHovered());
  EXPECT_EQ(button.currentPicture().cacheKey(), normal.cacheKey());
}

TEST_F(PictureButtonTest, DisabledButtonIsFadedAndTakesNoClicks) {
  QSignalSpy clicks(&button, &PictureButton::clicked);
  button.setEnabled(false);

  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(15, 16));
  // Hovering must not bring the coloured picture back while the button is disabled.
  enter();
  EXPECT_EQ(clicks.count(), 0);

  // The middle of the 32 x 32 picture. Both pictures have one pure colour, red or blue, so equal
  // red and blue parts mean that the colour has been taken out.
  const QColor shown = button.currentPicture().toImage().pixelColor(16, 16);
  EXPECT_EQ(shown.red(), shown.blue());  // grey
  EXPECT_LT(shown.alpha(), 128);         // faded

  button.setEnabled(true);
  // The same click now counts, which shows that the earlier one was refused for the disabled state
  // and not for its place.
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(15, 16));
  EXPECT_EQ(clicks.count(), 1);
}

TEST_F(PictureButtonTest, SpaceAndEnterClickIt) {
  QSignalSpy clicks(&button, &PictureButton::clicked);

  QTest::keyClick(&button, Qt::Key_Space);
  QTest::keyClick(&button, Qt::Key_Return);
  // Key_Enter is the key on the keypad, which Qt reports with KeypadModifier, while Key_Return is
  // the main one.
  QTest::keyClick(&button, Qt::Key_Enter, Qt::KeypadModifier);

  EXPECT_EQ(clicks.count(), 3);
}

// ---- FormMagnet -------------------------------------------------------------------------------

struct MagnetCase {
  const char* what;
  QRect frame;
  QRect area;
  QPoint expected;
};

void PrintTo(const MagnetCase& c, std::ostream* os) { *os << c.what; }

class FormMagnetRule : public ::testing::TestWithParam<MagnetCase> {};

TEST_P(FormMagnetRule, Snapped) {
  const MagnetCase& c = GetParam();
  EXPECT_EQ(FormMagnet::snapped(c.frame, c.area, 15), c.expected) << c.what;
}

// A 464 x 500 window on a 1024 x 768 screen, and on a second screen to the right whose
// work area leaves 30 px for a panel at the top.
const QRect kScreen(0, 0, 1024, 768);
// QRect takes x, y, width and height, so this area covers x from 1024 to 2303 and y from 30 to
// 1023.
const QRect kSecond(1024, 30, 1280, 994);

// Each direction is judged alone, and a distance of exactly 15 still snaps while 16 does not. In
// the bottom right corner, 555 + 464 is 1019, 5 short of 1024, and 260 + 500 is 760, 8 short of
// 768, so the window goes to 560 and 268. In the case with the first screen's edge, x 10 is far
// from 1024 and stays, while y 40 is near 30 and snaps.
INSTANTIATE_TEST_SUITE_P(
    Table, FormMagnetRule,
    ::testing::Values(MagnetCase{"far from every edge", {200, 100, 464, 500}, kScreen, {200, 100}},
                      MagnetCase{"near the left", {10, 100, 464, 500}, kScreen, {0, 100}},
                      MagnetCase{"exactly the distance", {15, 15, 464, 500}, kScreen, {0, 0}},
                      MagnetCase{"one beyond the distance", {16, 16, 464, 500}, kScreen, {16, 16}},
                      MagnetCase{"a little outside", {-12, 100, 464, 500}, kScreen, {0, 100}},
                      MagnetCase{"far outside", {-40, 100, 464, 500}, kScreen, {-40, 100}},
                      MagnetCase{"near the right", {1024 - 464 - 7, 100, 464, 500}, kScreen, {1024 - 464, 100}},
                      MagnetCase{"past the right a little", {1024 - 464 + 9, 100, 464, 500}, kScreen, {560, 100}},
                      MagnetCase{"near the bottom", {300, 768 - 500 - 14, 464, 500}, kScreen, {300, 268}},
                      MagnetCase{"bottom right corner", {555, 260, 464, 500}, kScreen, {560, 268}},
                      MagnetCase{"second screen, left and panel", {1030, 40, 464, 500}, kSecond, {1024, 30}},
                      MagnetCase{"second screen, first screen's edge", {10, 40, 464, 500}, kSecond, {10, 30}},
                      MagnetCase{"as wide as the area: left wins", {5, 100, 1024, 500}, kScreen, {0, 100}}),
    RowNames());

TEST(FormMagnet, MovingTheWindowNearAnEdgeSnapsIt) {
  QWidget window;
  window.resize(200, 150);
  // The window is the magnet's parent and deletes it.
  new FormMagnet(&window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QRect area = window.screen()->availableGeometry();

  // 8 pixels from the left edge is close enough to snap, and 100 from the top is not, so only x
  // changes.
  window.move(area.left() + 8, area.top() + 100);

  // The window system may carry out the move later, so the position is awaited. move() places the
  // window's frame, hence frameGeometry().
  QTRY_COMPARE_WITH_TIMEOUT(window.frameGeometry().topLeft(), QPoint(area.left(), area.top() + 100), 10000);
}

// ---- WheelReporter ----------------------------------------------------------------------------

namespace {

// A window that records the wheel events it handles itself.
class WheelWindow : public QWidget {
 public:
  std::vector<int> seen;

 protected:
  void wheelEvent(QWheelEvent* event) override {
    seen.push_back(event->angleDelta().y());
    event->accept();
  }
};

// As the window system delivers it: only such a wheel event travels up from a child that
// ignores it.
void sendWheel(QWidget* target, int delta) {
  // Only the vertical angle is set; 120 is one notch of an ordinary wheel.
  QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QSpontaneKeyEvent::setSpontaneous(&event);
  // Sent through the application's notify(), where Qt hands an ignored wheel event on to the
  // parent widget.
  qApp->notify(target, &event);
}

}  // namespace

TEST(WheelReporter, ReportsEveryDeltaAndLetsTheEventGoOn) {
  WheelWindow window;
  auto* reporter = new WheelReporter(&window);
  QSignalSpy spy(reporter, &WheelReporter::wheelEvent);

  for (int delta : {120, -120, 240}) sendWheel(&window, delta);

  EXPECT_EQ(reported(spy), (std::vector<int>{120, -120, 240}));
  // The window has seen the same turns as the reporter, so reporting an event did not use it up.
  EXPECT_EQ(window.seen, (std::vector<int>{120, -120, 240}));
}

TEST(WheelReporter, SeesTurnsOverChildrenThatDoNotScroll) {
  WheelWindow window;
  auto* reporter = new WheelReporter(&window);
  auto* child = new QWidget(&window);
  QSignalSpy spy(reporter, &WheelReporter::wheelEvent);

  // A plain QWidget ignores wheel events, so this one travels up to the window, where the reporter
  // sees it.
  sendWheel(child, -120);

  EXPECT_EQ(reported(spy), (std::vector<int>{-120}));
}

// ---- GifAnimator ------------------------------------------------------------------------------

TEST(GifAnimator, RunsOnlyWhileAskedAndSurvivesAMissingFile) {
  GifAnimator animator;
  // Asking for animation with nothing loaded must be harmless, and so must asking after a load
  // that found no file.
  animator.setAnimate(true);  // nothing loaded yet
  EXPECT_FALSE(animator.isAnimating());

  animator.setAnimation(QStringLiteral(":/no-such-animation.gif"));
  animator.setAnimate(true);
  EXPECT_FALSE(animator.isAnimating());

  animator.setAnimation(QStringLiteral(":/busy.gif"));
  // Without a readable busy.gif the rest cannot be tested, so the test is skipped and not failed.
  if (!animator.movie() || !animator.movie()->isValid()) GTEST_SKIP() << "no busy animation among the resources";
  animator.setAnimate(true);
  EXPECT_TRUE(animator.isAnimating());

  // Replaced while running, the new animation runs on.
  animator.setAnimation(QStringLiteral(":/busy.gif"));
  // The earlier request to run outlives the load, so no second setAnimate(true) is needed.
  EXPECT_TRUE(animator.isAnimating());

  animator.setAnimate(false);
  EXPECT_FALSE(animator.isAnimating());
}

// Named for later, the animation is read only when it is first shown or started, and
// then behaves as if it had been loaded at once.
TEST(GifAnimator, AnAnimationForLaterLoadsWhenFirstShownOrStarted) {
  GifAnimator started;
  started.setAnimationOnFirstUse(QStringLiteral(":/busy.gif"));
  EXPECT_EQ(started.movie(), nullptr);
  EXPECT_FALSE(started.isAnimating());
  // Stopping an animation that was never started must not load it.
  started.setAnimate(false);
  EXPECT_EQ(started.movie(), nullptr);
  started.setAnimate(true);
  ASSERT_NE(started.movie(), nullptr);
  if (!started.movie()->isValid()) GTEST_SKIP() << "no busy animation among the resources";
  EXPECT_TRUE(started.isAnimating());

  QWidget window;
  auto* shown = new GifAnimator(&window);
  shown->setAnimationOnFirstUse(QStringLiteral(":/busy.gif"));
  // Hidden by name before the window is shown, since Qt shows a window's children with it unless
  // they were hidden explicitly.
  shown->hide();
  window.show();
  EXPECT_EQ(shown->movie(), nullptr);
  shown->show();
  // Showing the widget is the first use here, and it loads the animation without starting it.
  ASSERT_NE(shown->movie(), nullptr);
  EXPECT_EQ(shown->movie()->currentFrameNumber(), 0);  // standing still on its first frame
  EXPECT_FALSE(shown->isAnimating());

  // A later load of another animation replaces the one still waiting.
  GifAnimator replaced;
  replaced.setAnimationOnFirstUse(QStringLiteral(":/busy.gif"));
  replaced.setAnimation(QStringLiteral(":/no-such-animation.gif"));
  // If busy.gif were still waiting, this start would load it and the animator would run.
  replaced.setAnimate(true);
  EXPECT_FALSE(replaced.isAnimating());
}
