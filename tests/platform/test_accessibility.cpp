/*
 * Checks what four painted controls (the volume slider, the status line, the busy picture and the
 * picture button) offer to assistive technology: what can be read from them, what they announce
 * and which actions they accept. Each test queries a control's accessible interface, changes the
 * control directly or through that interface, and compares the texts, states and signals that
 * result. Announcements take a separate path: a control calls the installed listener, which copies
 * the event into the list of the running test. That list is reached through one file-wide pointer,
 * so the listener records only between the fixture's set-up and tear-down.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QMovie>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "platform/gifanimator.h"
#include "platform/paintedaccessibility.h"
#include "platform/picturebutton.h"
#include "platform/scrolltext.h"
#include "platform/volumeslider.h"
#include "support/printers.h"
#include "support/sliders.h"
#include "support/waits.h"

namespace {

// What assistive technology was told: the accessibility events the controls sent.
struct Told {
  // Compared by address only, never dereferenced, so an entry may outlive the control it names.
  QObject* object;
  QAccessible::Event type;
  QVariant value;  // for value changes
};

// The listener is a plain function without a context argument, so this pointer is its only way to
// the running test's list. It is null outside a test, and events arriving then are dropped.
std::vector<Told>* told = nullptr;

// Copies out the parts the tests need instead of keeping the event pointer. The cast holds only
// for value changes, the one type that carries a value; other events are stored with an invalid
// QVariant.
void record(QAccessibleEvent* event) {
  if (!told) return;
  QVariant value;
  if (event->type() == QAccessible::ValueChanged) value = static_cast<QAccessibleValueChangeEvent*>(event)->value();
  told->push_back({event->object(), event->type(), value});
}

class Accessibility : public ::testing::Test {
 protected:
  // On the offscreen platform Qt passes no event on (not even to an update handler): no
  // assistive technology listens. The controls' own listener hears them.
  void SetUp() override {
    // Set before the listener is installed, so the first event already has a list to go to.
    told = &events;
    previous_ = setAccessibleChangeListener(record);
  }
  void TearDown() override {
    // Puts back whatever listener was there before, then clears the pointer, because the list it
    // points to is destroyed with the fixture.
    setAccessibleChangeListener(previous_);
    told = nullptr;
  }

  // The events of one kind about one object; the values for value changes.
  std::vector<Told> about(QObject* object, QAccessible::Event type) const {
    // Keeps the order in which the events arrived, which lets callers compare whole sequences and
    // not just counts.
    std::vector<Told> found;
    for (const Told& t : events)
      if (t.object == object && t.type == type) found.push_back(t);
    return found;
  }
  std::vector<int> valuesTold(QObject* object) const {
    std::vector<int> values;
    for (const Told& t : about(object, QAccessible::ValueChanged)) values.push_back(t.value.toInt());
    return values;
  }

  std::vector<Told> events;

 private:
  AccessibleChangeListener previous_ = nullptr;
};

}  // namespace

// ---- the volume slider -------------------------------------------------------------------------

TEST_F(Accessibility, SliderIsASliderWithItsValueAndRange) {
  VolumeSlider slider;
  slider.setAccessibleName(QStringLiteral("Volume"));
  slider.setRange(0, 100);
  slider.setPosition(51);

  // Qt owns the interface and keeps it for the slider's lifetime, so the test neither deletes it
  // nor queries it again after a change.
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&slider);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->role(), QAccessible::Slider);
  EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Volume"));
  EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("51"));
  QAccessibleValueInterface* value = face->valueInterface();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->currentValue().toInt(), 51);
  EXPECT_EQ(value->minimumValue().toInt(), 0);
  EXPECT_EQ(value->maximumValue().toInt(), 100);
  EXPECT_EQ(value->minimumStepSize().toInt(), 1);

  // The position 51 lies above the new maximum and is pulled down to 40. The interface obtained
  // earlier must show this at once, so it has to read the slider live and not a stored copy.
  slider.setRange(10, 40);
  EXPECT_EQ(value->currentValue().toInt(), 40);
  EXPECT_EQ(value->minimumValue().toInt(), 10);
  EXPECT_EQ(value->maximumValue().toInt(), 40);
}

TEST_F(Accessibility, EveryPositionEventIsToldAsAValueChange) {
  VolumeSlider slider;
  slider.setRange(0, 100);
  slider.setPageSize(10);
  slider.resize(91, 8);
  slider.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
  slider.setPosition(51);
  QSignalSpy spy(&slider, &VolumeSlider::positionChanged);
  // Drops the event of the move to 51, which came before the spy existed, so that both records
  // start at the same point.
  events.clear();

  slider.setPosition(60);
  slider.setPosition(60);   // same value: nothing
  slider.setPosition(140);  // clamped
  slider.setPosition(100);  // same after the clamp: nothing
  QTest::keyClick(&slider, Qt::Key_PageDown);
  QTest::keyClick(&slider, Qt::Key_Home);
  QTest::mouseClick(&slider, Qt::LeftButton, {}, slider.increaseButtonRect().center());

  // From 51: 60 is reported once, 140 is clamped to 100, Page Down takes off the page size of 10
  // to give 90, Home goes to 0, and the increase button adds 1.
  EXPECT_EQ(reported(spy), (std::vector<int>{60, 100, 90, 0, 1}));
  EXPECT_EQ(valuesTold(&slider), reported(spy));
}

struct SetValueCase {
  const char* what;
  int start;
  QVariant set;
  // The positions the slider is expected to report, in order; empty means the request is ignored
  // without a signal.
  std::vector<int> events;
  int after;
};

// Makes GoogleTest print a failing case by its label instead of its raw bytes.
void PrintTo(const SetValueCase& c, std::ostream* os) { *os << c.what; }

class SliderSetValue : public Accessibility, public ::testing::WithParamInterface<SetValueCase> {};

TEST_P(SliderSetValue, MovesTheSliderByTheUsersRules) {
  const SetValueCase& c = GetParam();
  const SliderMove moved = move_slider(c.start, [&](VolumeSlider& slider) {
    QAccessible::queryAccessibleInterface(&slider)->valueInterface()->setCurrentValue(c.set);
  });
  EXPECT_EQ(moved.reported, c.events);
  EXPECT_EQ(moved.after, c.after);
}

// Fractions are rounded, so 69.6 gives 70, and text counts if it is a number. Asking for the
// current value reports nothing, yet 150 at position 100 still reports 100, unlike the direct
// setPosition calls tested above. Huge and infinite values end at the limits, while NaN, other
// text and an empty variant leave the slider at 51.
INSTANTIATE_TEST_SUITE_P(
    Table, SliderSetValue,
    ::testing::Values(SetValueCase{"ordinary", 51, QVariant(70), {70}, 70},
                      SetValueCase{"same_value", 51, QVariant(51), {}, 51},
                      SetValueCase{"fraction", 51, QVariant(69.6), {70}, 70},
                      SetValueCase{"numeric_text", 51, QVariant(QStringLiteral("20")), {20}, 20},
                      SetValueCase{"clamped_at_the_top", 100, QVariant(150), {100}, 100},
                      SetValueCase{"clamped_at_the_bottom", 3, QVariant(-40), {0}, 0},
                      SetValueCase{"beyond_any_integer", 51, QVariant(1e300), {100}, 100},
                      SetValueCase{"far_below", 51, QVariant(-std::numeric_limits<double>::infinity()), {0}, 0},
                      SetValueCase{"not_a_number", 51, QVariant(std::nan("")), {}, 51},
                      SetValueCase{"not_numeric_text", 51, QVariant(QStringLiteral("loud")), {}, 51},
                      SetValueCase{"nothing", 51, QVariant(), {}, 51}),
    [](const auto& param) { return std::string(param.param.what); });

TEST_F(Accessibility, SliderActionsStepItByOneWhileEnabled) {
  VolumeSlider slider;
  slider.setRange(0, 100);
  slider.setPosition(51);
  QSignalSpy spy(&slider, &VolumeSlider::positionChanged);
  QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(&slider)->actionInterface();
  ASSERT_NE(actions, nullptr);
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::decreaseAction()));

  actions->doAction(QAccessibleActionInterface::increaseAction());
  actions->doAction(QAccessibleActionInterface::decreaseAction());
  actions->doAction(QAccessibleActionInterface::decreaseAction());

  // One step up from 51 and two down, each reported separately.
  EXPECT_EQ(reported(spy), (std::vector<int>{52, 51, 50}));

  // A disabled slider cannot be moved this way either.
  slider.setEnabled(false);
  actions->doAction(QAccessibleActionInterface::increaseAction());
  // Both routes are tried while disabled, the step action and a direct value; the position must
  // stay at the 50 reached above.
  QAccessible::queryAccessibleInterface(&slider)->valueInterface()->setCurrentValue(80);
  EXPECT_EQ(slider.position(), 50);
}

// ---- the status line ---------------------------------------------------------------------------

TEST_F(Accessibility, StatusLineReadsItsWholeTextAndToldWhenItChanges) {
  ScrollText line;
  line.setAccessibleName(QStringLiteral("Status"));
  line.resize(429, 13);
  QString longTitle;
  // The pieces are 7 to 9 characters long, 4,390 in all, well past the 1,000 at which an item is
  // cut.
  for (int i = 0; i < 500; ++i) longTitle += QStringLiteral("part %1 ").arg(i);

  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&line);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->role(), QAccessible::StaticText);

  // Counting starts here, so only the changes below can make up the three name changes expected at
  // the end.
  events.clear();
  line.setItems({QStringLiteral("song - name"), longTitle});
  for (int i = 0; i < 700; ++i) line.step();  // the start has scrolled out of sight
  // Read as shown: each item cut to its first 1,000 characters.
  ASSERT_GT(longTitle.size(), 1000);
  // Three spaces separate the items, and none follow the last one.
  EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("song - name   ") + longTitle.left(1000));
  EXPECT_EQ(face->text(QAccessible::Value), face->text(QAccessible::Name));
  EXPECT_EQ(face->text(QAccessible::Description), QStringLiteral("Status"));

  line.addItem(QStringLiteral("more"));
  EXPECT_TRUE(face->text(QAccessible::Name).endsWith(QStringLiteral("   more")));
  line.clearItems();
  // With no items left, the name falls back to the accessible name, which served as the
  // description while there was text; the value becomes empty.
  EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Status"));
  EXPECT_EQ(face->text(QAccessible::Value), QString());
  line.step();  // scrolling alone changes nothing that is read
  // One each for setItems, addItem and clearItems; the 701 scroll steps add none.
  EXPECT_EQ(about(&line, QAccessible::NameChanged).size(), 3u);
}

// ---- the busy picture --------------------------------------------------------------------------

TEST_F(Accessibility, BusyPictureIsANamedAnimationThatSaysWhetherItRuns) {
  GifAnimator animator;
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&animator);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->role(), QAccessible::Animation);
  // The default name, used until an accessible name is set.
  EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Busy"));
  animator.setAccessibleName(QStringLiteral("Searching"));
  EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Searching"));

  animator.setAnimation(QStringLiteral(":/busy.gif"));
  // The states below need a playable movie. The role and name checks above have already run and
  // count even when the rest is skipped.
  if (!animator.movie() || !animator.movie()->isValid()) GTEST_SKIP() << "no busy animation among the resources";
  EXPECT_FALSE(face->state().animated);
  animator.setAnimate(true);
  EXPECT_TRUE(face->state().animated);
  animator.setAnimate(false);
  EXPECT_FALSE(face->state().animated);
  // One for the start and one for the stop; loading the animation announces no state change.
  EXPECT_EQ(about(&animator, QAccessible::StateChanged).size(), 2u);
}

// ---- picture buttons ---------------------------------------------------------------------------

TEST_F(Accessibility, PictureButtonIsANamedButtonThatCanBePressed) {
  PictureButton button;
  button.setAccessibleName(QStringLiteral("Play"));
  QSignalSpy clicks(&button, &PictureButton::clicked);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&button);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->role(), QAccessible::Button);
  EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Play"));
  QAccessibleActionInterface* actions = face->actionInterface();
  ASSERT_NE(actions, nullptr);
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

  // The press shows the button down a moment before it clicks.
  actions->doAction(QAccessibleActionInterface::pressAction());
  // The click comes from a timer after doAction has returned, so the test must keep the event loop
  // running until it arrives.
  QTRY_COMPARE_WITH_TIMEOUT(clicks.count(), 1, 5000);

  button.setEnabled(false);
  EXPECT_TRUE(face->state().disabled);
  actions->doAction(QAccessibleActionInterface::pressAction());
  // Past the moment the enabled button clicked after (a tenth of a second), several times over.
  ASSERT_TRUE(run_timers_due_within(300));
  // Still the single click from before the button was disabled.
  EXPECT_EQ(clicks.count(), 1);
}
