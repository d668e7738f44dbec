#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

#include "app/form1.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "support/loopbackwindow.h"
#include "support/printers.h"

// The window as a screen reader and a keyboard user meet it: what the accessibility interface
// says of its controls, and where Tab goes in each view.
namespace {

class ScreenReader : public ShownLoopbackWindowTest {
 protected:
  static QAccessibleInterface* face(QObject* object) { return QAccessible::queryAccessibleInterface(object); }
  // The names of the controls Tab (or Backtab) reaches from the focus, once round.
  QStringList tabRound(bool forward = true) {
    QStringList names;
    QWidget* const start = QApplication::focusWidget();
    for (int i = 0; i < 40; ++i) {
      press(forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier);
      QWidget* now = QApplication::focusWidget();
      if (!now || now == start) break;
      names.append(now->objectName());
    }
    return names;
  }
};

TEST_F(ScreenReader, TheWindowIsAFrameNamedByItsCaption) {
  QAccessibleInterface* window = face(form.get());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("narlo"));
  form->setWindowTitle(QStringLiteral("narlo [Playing]"));
  EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("narlo [Playing]"));
  EXPECT_GT(window->childCount(), 10);
}

// Loop is a button that says whether it is on, whichever way it was turned.
TEST_F(ScreenReader, LoopSaysWhetherItIsOn) {
  QAccessibleInterface* loop = face(form->boucle);
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->text(QAccessible::Name), QStringLiteral("Loop"));
  ASSERT_TRUE(form->loop_on);
  EXPECT_TRUE(loop->state().checkable);
  EXPECT_TRUE(loop->state().checked);
  form->boucle->click();
  EXPECT_FALSE(form->loop_on);
  EXPECT_FALSE(loop->state().checked);
  form->boucle->setFocus();
  press(Qt::Key_Space);
  EXPECT_TRUE(form->loop_on);
  EXPECT_TRUE(loop->state().checked);
  // A player that refuses the mode leaves the loop, and so its state, as it was.
  player->refuse = true;
  EXPECT_ANY_THROW(form->boucleClick());
  EXPECT_TRUE(form->loop_on);
  EXPECT_TRUE(loop->state().checked);
}

// Each drop-down box is called what it chooses, and its choice is its value.
TEST_F(ScreenReader, EachChoiceBoxHasANameOfItsOwnAndItsChoiceAsValue) {
  struct Case {
    QComboBox* box;
    const char* name;
    const char* value;
    int other;
    const char* other_value;
  };
  for (const Case& c : {Case{form->combo, "Search engine", "All", 1, "MP3Skull"},
                        Case{form->directorycombo, "Station directory", "SHOUTcast", 2, "Icecast directory"}}) {
    SCOPED_TRACE(c.name);
    QAccessibleInterface* box = face(c.box);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->role(), QAccessible::ComboBox);
    EXPECT_EQ(box->text(QAccessible::Name), QString::fromUtf8(c.name));
    EXPECT_EQ(box->text(QAccessible::Value), QString::fromUtf8(c.value));
    c.box->setCurrentIndex(c.other);
    EXPECT_EQ(box->text(QAccessible::Name), QString::fromUtf8(c.name));
    EXPECT_EQ(box->text(QAccessible::Value), QString::fromUtf8(c.other_value));
    // Its list of choices is its child, and it opens by its action.
    ASSERT_EQ(box->childCount(), 1);
    EXPECT_EQ(box->child(0)->object(), c.box->view());
    EXPECT_TRUE(box->state().collapsed);
    ASSERT_NE(box->actionInterface(), nullptr);
    box->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(c.box->view()->window()));
    EXPECT_TRUE(box->state().expanded);
    c.box->hidePopup();
  }
}

// Tab goes round what the view shows, in the window's keyboard order, and Backtab the other
// way: nothing parked out of sight, nothing under the view's query box, nothing disabled.
struct TabCase {
  const char* view;
  std::vector<void (TForm1::*)()> show;
  const char* from;
  QStringList round;
};

void PrintTo(const TabCase& c, std::ostream* os) { *os << c.view; }

class TabOrder : public ScreenReader, public ::testing::WithParamInterface<TabCase> {};

TEST_P(TabOrder, GoesRoundWhatTheViewShows) {
  const TabCase& c = GetParam();
  for (const auto click : c.show) (form.get()->*click)();
  ASSERT_EQ(QApplication::focusWidget()->objectName(), QString::fromLatin1(c.from));
  EXPECT_EQ(tabRound(), c.round);
  QStringList back = c.round;
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(tabRound(false), back);
}

const QStringList kBottom{"boucle", "boutonnext", "boutonprevious", "downloadbutton", "lovebutton", "playlistbutton",
                          "setvolume", "GroupBox1"};
const QStringList kTopRow{"playlistsave",       "Playlistload",       "clearplaylist",
                          "Deleteitemplaylist", "renameitemplaylist", "playlistdir"};

INSTANTIATE_TEST_SUITE_P(
    Views, TabOrder,
    ::testing::Values(
        TabCase{"search",
                {&TForm1::dlmp3Click},
                "search",
                QStringList{"ListBox", "ProgressBar"} + kBottom +
                    QStringList{"radiobutton", "dlmp3", "combo", "boutonstop", "boutonplay"}},
        TabCase{"playlist", {&TForm1::playlistbuttonClick}, "playlistbox",
                kBottom + kTopRow +
                    QStringList{"radiobutton", "dlmp3", "combo", "boutonstop", "boutonplay", "ProgressBar"}},
        TabCase{"directory",
                {&TForm1::playlistbuttonClick, &TForm1::playlistdirClick},
                "dirbox",
                QStringList{"radiobutton", "dlmp3", "combo", "boutonstop", "boutonplay", "ProgressBar"} + kBottom +
                    kTopRow},
        // The station box leads to the station list; next, previous, play and download are
        // off in this view.
        TabCase{"radio",
                {&TForm1::radiobuttonClick},
                "search_radio",
                {"radiobox", "dlmp3", "directorycombo", "boutonstop", "ProgressBar", "boucle", "lovebutton",
                 "playlistbutton", "setvolume", "GroupBox1", "radiobutton"}}),
    [](const auto& param) { return std::string(param.param.view); });

// A list reached by Tab shows the line the focus is on by selecting it: Enter plays that
// line, Down goes to the next.
TEST_F(ScreenReader, AListReachedByTabSelectsTheLineOfTheFocus) {
  form->ListBox->addLines({QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two")});
  form->result_urls = {QStringLiteral("http://r/0.mp3"), QStringLiteral("http://r/1.mp3"),
                       QStringLiteral("http://r/2.mp3")};
  ASSERT_EQ(form->ListBox->selectedIndex(), -1);
  press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), form->ListBox);
  EXPECT_EQ(form->ListBox->selectedIndex(), 0);
  press(Qt::Key_Return);
  EXPECT_EQ(player->calls.filter(QStringLiteral("setURL")), QStringList{QStringLiteral("setURL http://r/0.mp3")});
  press(Qt::Key_Down);
  EXPECT_EQ(form->ListBox->selectedIndex(), 1);
  // Reached again, it keeps the line the user chose.
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  press(Qt::Key_Tab);
  EXPECT_EQ(form->ListBox->selectedIndex(), 1);
}

}  // namespace
