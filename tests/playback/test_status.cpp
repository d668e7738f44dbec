/*
 * Drives the main window with a FakePlayer and checks how it answers player events, timer ticks,
 * the loop button and the volume. Events go in through raiseOpen, raisePlay and raiseName; the
 * outcome is read from the caption, the buttons, the lists, the status line and the calls the fake
 * records. The larger sets of cases sit in tables, run against one window or against a new one per
 * row. The recorded calls are cleared before the step under test, so comparing the whole list also
 * proves that nothing else was sent. Setting refuse makes the player throw, which shows how far a
 * handler gets before it stops.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QWheelEvent>
#include <memory>
#include <optional>

#include "app/form1.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "platform/scrolltext.h"
#include "platform/volumeslider.h"
#include "support/fakes.h"
#include "support/waits.h"

namespace {

class Status : public ::testing::Test {
 protected:
  // The window owns the player; the test keeps a reference to it, good for as long as form lives.
  Status()
      : form(Settings{}, std::make_unique<FakePlayer>(), std::make_shared<ScriptedDialogs>()),
        fake(static_cast<FakePlayer&>(*form.player)) {
    // Drops what the window sent while it was being built, so that each test sees its own calls.
    fake.calls.clear();
  }

  void fillPlaylist(int lines) {
    for (int i = 0; i < lines; ++i) {
      form.playlistbox->addLine(QStringLiteral("p%1").arg(i));
      form.playlist_urls.append(QStringLiteral("http://p/%1").arg(i));
    }
  }

  // Must stay above fake: members are built in the order declared, and fake is bound through
  // form.player.
  TForm1 form;
  FakePlayer& fake;
};

// ---- the caption and the love button ----

enum class Love { Unchanged, Enabled, Disabled };

// Open and state together are the key: 10 is listed as an open state, but not as a play state.
struct StateCase {
  bool open;  // open state event, else play state event
  int state;
  const char* caption;  // nullptr: unchanged
  Love love;
};

// Set as the caption before each event, so that an event which leaves the caption alone differs
// from one that sets plain "narlo".
const char* const kBefore = "before";

// Play state 8 changes neither caption nor button, yet needs its row: a listed state must repaint
// the window, an unlisted one must paint nothing.
const StateCase kStateCases[] = {
    {true, 6, "narlo [Song not available]", Love::Disabled},
    {true, 10, "narlo [Connecting]", Love::Unchanged},
    {true, 13, "narlo [Song is available]", Love::Enabled},
    {true, 21, "narlo [Connecting]", Love::Unchanged},
    {false, 1, "narlo", Love::Unchanged},
    {false, 3, "narlo [Playing]", Love::Unchanged},
    {false, 8, nullptr, Love::Unchanged},
};

// An empty result means that the event must change nothing and paint nothing.
std::optional<StateCase> listed(bool open, int state) {
  for (const StateCase& c : kStateCases)
    if (c.open == open && c.state == state) return c;
  return std::nullopt;
}

// Counts the paints that reach the window, its two lists and the love button.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(TForm1& form) : form_(form) {
    for (QObject* o : watched()) o->installEventFilter(this);
  }
  ~PaintCounter() override {
    for (QObject* o : watched()) o->removeEventFilter(this);
  }
  // The form's own paints go to window; those of the two list boxes and their viewports are summed
  // in lists.
  int window = 0, lists = 0;

 protected:
  bool eventFilter(QObject* watched_object, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      if (watched_object == &form_)
        ++window;
      else
        ++lists;
    }
    // False passes the event on to its receiver, so counting does not stop the painting.
    return false;
  }

 private:
  // A viewport is an object of its own with its own paint events, so it is watched beside its
  // list.
  QList<QObject*> watched() {
    return {&form_, form_.ListBox, form_.ListBox->viewport(), form_.playlistbox, form_.playlistbox->viewport()};
  }
  TForm1& form_;
};

// Sends 124 events through one window: states 0 to 30, as open and as play state, with the love
// button on and off. Both starting positions are needed, since Enabled looks like Unchanged on a
// button that was already on.
TEST_F(Status, EveryStateNumberSetsOnlyWhatItsTableSays) {
  // A hidden window gets no paint events, so the counts below need it shown.
  form.show();
  for (const bool open : {true, false}) {
    for (int state = 0; state <= 30; ++state) {
      for (const bool love_before : {true, false}) {
        SCOPED_TRACE(::testing::Message() << (open ? "open " : "play ") << state << ", love " << love_before);
        form.setWindowTitle(QString::fromLatin1(kBefore));
        form.lovebutton->setEnabled(love_before);
        form.media_ended = false;
        // Delivers the paints that the new caption and button state left waiting; otherwise they
        // could be counted as the event's own.
        QCoreApplication::processEvents();
        // No events are processed between here and the checks, so a repaint that is merely queued
        // counts as none.
        PaintCounter paints(form);

        if (open)
          fake.raiseOpen(state);
        else
          fake.raisePlay(state);

        const auto expected = listed(open, state);
        // The old caption is expected both for an unlisted state and for a row without a caption.
        const QString caption =
            expected && expected->caption ? QString::fromLatin1(expected->caption) : QString::fromLatin1(kBefore);
        EXPECT_EQ(form.windowTitle(), caption);
        bool love = love_before;
        if (expected && expected->love == Love::Enabled) love = true;
        if (expected && expected->love == Love::Disabled) love = false;
        EXPECT_EQ(form.lovebutton->isEnabled(), love);
        // The listed states repaint the window at once; the others paint nothing.
        if (expected)
          EXPECT_GT(paints.window, 0);
        else
          EXPECT_EQ(paints.window + paints.lists, 0);
        EXPECT_FALSE(form.media_ended);  // not in the playlist mode
      }
    }
  }
  // Across all these events the window only listened: it sent the player nothing.
  EXPECT_TRUE(fake.calls.isEmpty());
}

// Sends the same event in four situations; only the mode at the moment it arrives decides whether
// the flag goes up.
TEST_F(Status, EndOfSongIsNotedOnlyInThePlaylistMode) {
  fake.raisePlay(MediaPlayer::MediaEnded);
  EXPECT_FALSE(form.media_ended);

  form.playlistbuttonClick();
  form.setWindowTitle(QStringLiteral("narlo [Playing]"));
  fake.raisePlay(MediaPlayer::MediaEnded);
  EXPECT_TRUE(form.media_ended);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("narlo [Playing]"));

  // The radio view keeps playlist_mode, so a station's end still counts for the playlist.
  form.media_ended = false;
  form.radiobuttonClick();
  fake.raisePlay(MediaPlayer::MediaEnded);
  EXPECT_TRUE(form.media_ended);

  // The flag stays up until something lowers it, so it is reset by hand before the next step.
  form.media_ended = false;
  form.dlmp3Click();
  fake.raisePlay(MediaPlayer::MediaEnded);
  EXPECT_FALSE(form.media_ended);
}

// ---- auto-advance ----

struct AdvanceCase {
  bool loop;
  int lines;
  int selected;  // -1: none
  int played;    // -1: nothing
};

const AdvanceCase kAdvanceCases[] = {
    {false, 3, 0, 1}, {false, 3, 1, 2}, {false, 3, 2, 0},  {false, 3, -1, -1}, {false, 0, -1, -1}, {true, 3, 0, 0},
    {true, 3, 1, 1},  {true, 3, 2, 0},  {true, 3, -1, -1}, {true, 0, -1, -1},  {false, 1, 0, 0},   {true, 1, 0, 0},
};

TEST(AutoAdvance, EndOfSongPlaysTheLineTheLoopModeChooses) {
  for (const AdvanceCase& c : kAdvanceCases) {
    SCOPED_TRACE(::testing::Message() << "loop " << c.loop << ", lines " << c.lines << ", selected " << c.selected);
    TForm1 form(Settings{}, std::make_unique<FakePlayer>(), std::make_shared<ScriptedDialogs>());
    auto& fake = static_cast<FakePlayer&>(*form.player);
    for (int i = 0; i < c.lines; ++i) {
      form.playlistbox->addLine(QStringLiteral("p%1").arg(i));
      form.playlist_urls.append(QStringLiteral("http://p/%1").arg(i));
    }
    form.playlistbox->selectIndex(c.selected);
    form.loop_on = c.loop;
    form.media_ended = true;
    fake.calls.clear();

    // Calls the tick's handler directly, so the result does not depend on when the real timer
    // fires.
    form.Timer1Timer();

    // The flag is used up even where no line could be played.
    EXPECT_FALSE(form.media_ended);
    EXPECT_EQ(form.playlistbox->selectedIndex(), c.played < 0 ? c.selected : c.played);
    if (c.played < 0)
      EXPECT_TRUE(fake.calls.isEmpty());
    else
      EXPECT_EQ(fake.calls, (QStringList{QStringLiteral("stop"), QStringLiteral("setURL http://p/%1").arg(c.played),
                                         QStringLiteral("play")}));
  }
}

// Has lines and a selection but no media_ended, which shows that the flag is what starts an
// advance.
TEST_F(Status, TickWithoutAnEndedSongDoesNothing) {
  fillPlaylist(3);
  form.playlistbox->selectIndex(0);

  form.Timer1Timer();

  EXPECT_EQ(form.playlistbox->selectedIndex(), 0);
  EXPECT_TRUE(fake.calls.isEmpty());
}

// The selection moves from 0 to 1 and the flag is lowered although the player refuses, so a bad
// address cannot be tried again on every tick.
TEST_F(Status, FailedAdvanceIsNotRetried) {
  fillPlaylist(3);
  form.playlistbox->selectIndex(0);
  form.loop_on = false;
  form.media_ended = true;
  fake.refuse = true;

  EXPECT_NO_THROW(form.Timer1Timer());
  EXPECT_FALSE(form.media_ended);
  EXPECT_EQ(form.playlistbox->selectedIndex(), 1);

  // The player would accept now; the lowered flag alone keeps the second tick from playing.
  fake.refuse = false;
  form.Timer1Timer();
  EXPECT_TRUE(fake.calls.isEmpty());
  EXPECT_EQ(form.playlistbox->selectedIndex(), 1);
}

TEST_F(Status, TimerAdvancesThePlaylistBySelfAfterTheEndOfASong) {
  fillPlaylist(2);
  form.playlistbuttonClick();
  form.playlistbox->selectIndex(0);
  form.loop_on = false;
  // The test waits for a real tick, so the timer has to be running already.
  ASSERT_TRUE(form.Timer1->isActive());

  fake.raisePlay(MediaPlayer::MediaEnded);
  // Leaving the playlist view before the tick does not cancel the advance.
  form.dlmp3Click();
  ASSERT_TRUE(wait_until([&] { return !fake.calls.isEmpty(); }));

  EXPECT_EQ(fake.calls,
            (QStringList{QStringLiteral("stop"), QStringLiteral("setURL http://p/1"), QStringLiteral("play")}));
  // The title, the separator, then the media's name, which is empty here.
  EXPECT_EQ(form.scroll1->items(), QStringList{QStringLiteral("p1 - ")});
}

// ---- loop ----

QImage image(const QPixmap& p) { return p.toImage(); }

// The loop starts switched on, so the first click turns it off and three clicks give off, on, off.
TEST_F(Status, LoopButtonTogglesPicturesPlayerModeAndFlagTogether) {
  const QPixmap on(QStringLiteral(":/LOOPON")), off(QStringLiteral(":/LOOPOFF"));
  ASSERT_TRUE(form.loop_on);
  QPixmap shown = form.boucle->normalPicture();

  for (const bool expected : {false, true, false}) {
    form.boucleClick();
    // A picture missing from the resources leaves the one shown.
    const QPixmap& wanted = expected ? on : off;
    if (!wanted.isNull()) shown = wanted;
    // Pixmaps have no equality operator, so their images are compared.
    EXPECT_EQ(image(form.boucle->normalPicture()), image(shown));
    EXPECT_EQ(image(form.boucle->hoverPicture()), image(shown));
    EXPECT_EQ(form.loop_on, expected);
    EXPECT_EQ(fake.loop, expected);
  }
  EXPECT_EQ(fake.calls, (QStringList{QStringLiteral("setMode loop 0"), QStringLiteral("setMode loop 1"),
                                     QStringLiteral("setMode loop 0")}));
}

// The order inside the click shows here: the pictures change first, then the player is asked, and
// the flag follows only if it accepts. A refusal therefore leaves the "off" picture beside a
// loop_on that is still true.
TEST_F(Status, LoopRefusedByThePlayerKeepsTheFlagButNotThePictures) {
  const QPixmap off(QStringLiteral(":/LOOPOFF"));
  const QPixmap before = form.boucle->normalPicture();
  fake.refuse = true;

  EXPECT_THROW(form.boucleClick(), std::runtime_error);

  EXPECT_TRUE(form.loop_on);
  EXPECT_EQ(image(form.boucle->normalPicture()), image(off.isNull() ? before : off));
}

// Goes through the button's own click rather than the handler, so a lost connection would show.
TEST_F(Status, LoopButtonClickIsConnected) {
  form.boucle->click();
  EXPECT_FALSE(form.loop_on);
}

// ---- volume ----

TEST_F(Status, VolumeStaysUntilTheSliderFirstChanges) {
  // The two starting values differ, so a slider position passed on at startup would show as a
  // volume of 51.
  EXPECT_EQ(form.setvolume->position(), 51);
  EXPECT_EQ(fake.volume(), 50);
  EXPECT_TRUE(fake.calls.isEmpty());
}

struct WheelCase {
  int start;
  int zdelta;
  int position;             // after
  const char* volume_call;  // nullptr: no call
};

// Exactly 120 either way moves the slider by 2, kept within 0 to 100: from 99 it stops at 100. Any
// other delta here is ignored, even 240. At an end the slider cannot move, but the volume is still
// sent.
const WheelCase kWheelCases[] = {
    {51, 120, 53, "setVolume 53"},
    {51, -120, 49, "setVolume 49"},
    {51, 240, 51, nullptr},
    {51, -240, 51, nullptr},
    {51, 60, 51, nullptr},
    {51, -60, 51, nullptr},
    {51, 0, 51, nullptr},
    {51, 121, 51, nullptr},
    {100, 120, 100, "setVolume 100"},
    {99, 120, 100, "setVolume 100"},
    {0, -120, 0, "setVolume 0"},
    {1, -120, 0, "setVolume 0"},
};

TEST(Wheel, OnlyOneNotchMovesTheSliderAndTheVolumeFollows) {
  for (const WheelCase& c : kWheelCases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << ", delta " << c.zdelta);
    TForm1 form(Settings{}, std::make_unique<FakePlayer>(), std::make_shared<ScriptedDialogs>());
    auto& fake = static_cast<FakePlayer&>(*form.player);
    form.setvolume->setPosition(c.start);
    // Drops whatever placing the slider sent, leaving only the wheel's call.
    fake.calls.clear();

    form.MSWheel1WheelEvent(c.zdelta);

    EXPECT_EQ(form.setvolume->position(), c.position);
    EXPECT_EQ(fake.calls, c.volume_call ? QStringList{QString::fromLatin1(c.volume_call)} : QStringList{});
  }
}

TEST_F(Status, WheelTurnOnTheWindowReachesTheVolume) {
  const QPointF at(10, 10);
  // One notch upwards is an angle delta of 120, so the slider goes from 51 to 53.
  QWheelEvent notch(at, form.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                    false);
  QCoreApplication::sendEvent(&form, &notch);

  EXPECT_EQ(form.setvolume->position(), 53);
  EXPECT_EQ(fake.volume(), 53);
}

// The slider's handler has no catch-all of its own: the player's refusal is shown in the
// exception box, caught where the slider's signal reaches the window.
TEST_F(Status, RefusedVolumeIsShownInTheExceptionBox) {
  // Has to exist before the wheel turns, to record the text that is shown.
  RecordedExceptionBox box;
  fake.refuse = true;
  EXPECT_NO_THROW(form.MSWheel1WheelEvent(-120));
  // The slider is not put back after the refusal: it stays at 49.
  EXPECT_EQ(form.setvolume->position(), 49);
  EXPECT_EQ(box.texts, QStringList{QStringLiteral("player refused")});
}

// The status line keeps what the play put there: the names the media gives itself later
// (tags, a stream's current title) do not rewrite it, and a stop empties it for good.
TEST_F(Status, StatusLineKeepsWhatThePlayShowed) {
  form.ListBox->addLine(QStringLiteral("Line one"));
  form.result_urls.append(QStringLiteral("http://h/one.mp3"));
  fake.name = QStringLiteral("one");
  // No line is selected, so the double-click takes the first one.
  form.ListBoxDblClick();
  ASSERT_EQ(form.scroll1->items(), QStringList{QStringLiteral("Line one - one")});
  const QString shown = form.scroll1->text();

  fake.raiseName(QStringLiteral("Tagged Title"));
  fake.raiseName(QStringLiteral("Next Title"));
  EXPECT_EQ(form.scroll1->items(), QStringList{QStringLiteral("Line one - one")});
  EXPECT_EQ(form.scroll1->text(), shown);

  form.boutonstopClick();
  // A name that arrives after the stop must not fill the emptied line again.
  fake.raiseName(QStringLiteral("Late Title"));
  EXPECT_TRUE(form.scroll1->items().isEmpty());
}

}  // namespace
