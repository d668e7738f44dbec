#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <functional>
#include <memory>
#include <ostream>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "support/fakes.h"
#include "support/loopbackwindow.h"
#include "support/windowcommands.h"

// The window used from the keyboard: keys typed into the window go wherever its focus is, as
// the windowing system delivers them.
namespace {

class Keyboard : public ShownLoopbackWindowTest {
 protected:
  void type(const QString& text) {
    for (const QChar c : text) QTest::keyClick(form->windowHandle(), c.toLatin1());
  }
  QStringList plays() const { return player->calls.filter(QStringLiteral("setURL")); }
};

// At start the search box has the keyboard: what is typed is the query (Space types a
// space, it presses no button), and Enter searches for it.
TEST_F(Keyboard, TypingAtStartGoesIntoTheSearchBox) {
  EXPECT_EQ(QApplication::focusWidget(), form->search);
  type(QStringLiteral("blue moon"));
  EXPECT_EQ(form->search->text(), QStringLiteral("blue moon"));
  EXPECT_FALSE(player->calls.contains(QStringLiteral("stop")));

  form->combo->setCurrentIndex(1);
  press(Qt::Key_Return);
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests().front().target, "/mp3/blue_moon.html");
}

// Enter (the main key or the keypad's) on a selected line of a list does what a double-click
// on it does; on a list without a selected line, and as a held key's repeats, nothing.
struct EnterCase {
  const char* what;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  bool repeat;
  // Shows the list's view, fills it and selects (or not); gives the list.
  std::function<PaintedListBox*(TForm1&, LoopbackServer&)> prepare;
  QStringList plays;           // the addresses the player was given, "%1" for the server's base
  QStringList playlist_lines;  // what the playlist holds afterwards
};

void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.what; }

PaintedListBox* twoResults(TForm1& form, int selected) {
  form.ListBox->addLines({QStringLiteral("r1"), QStringLiteral("r2")});
  form.result_urls = QStringList{QStringLiteral("http://r/1.mp3"), QStringLiteral("http://r/2.mp3")};
  form.ListBox->selectIndex(selected);
  return form.ListBox;
}

PaintedListBox* twoEntries(TForm1& form, int selected) {
  form.playlistbuttonClick();
  form.playlistbox->addLines({QStringLiteral("p1"), QStringLiteral("p2")});
  form.playlist_urls = QStringList{QStringLiteral("http://p/1.mp3"), QStringLiteral("http://p/2.mp3")};
  form.playlistbox->selectIndex(selected);
  return form.playlistbox;
}

// The directory view listing one playlist file, "mix.narlo", selected (or not).
PaintedListBox* onePlaylistFile(TForm1& form, int selected) {
  ScopedWorkingFolder::write(QStringLiteral("mix.narlo"),
                             "\xEF\xBB\xBF"
                             "Loaded\r\nhttp://l/1.mp3\r\n");
  form.playlistbuttonClick();
  form.playlistdirClick();
  form.dirbox->selectIndex(selected);
  return form.dirbox;
}

const EnterCase kEnterCases[] = {
    {"ResultReturn",
     Qt::Key_Return,
     Qt::NoModifier,
     false,
     [](TForm1& f, LoopbackServer&) { return twoResults(f, 1); },
     {QStringLiteral("http://r/2.mp3")},
     {}},
    {"ResultKeypadEnter",
     Qt::Key_Enter,
     Qt::KeypadModifier,
     false,
     [](TForm1& f, LoopbackServer&) { return twoResults(f, 0); },
     {QStringLiteral("http://r/1.mp3")},
     {}},
    {"ResultNothingSelected",
     Qt::Key_Return,
     Qt::NoModifier,
     false,
     [](TForm1& f, LoopbackServer&) { return twoResults(f, -1); },
     {},
     {}},
    {"ResultHeldKeyRepeats",
     Qt::Key_Return,
     Qt::NoModifier,
     true,
     [](TForm1& f, LoopbackServer&) { return twoResults(f, 0); },
     {},
     {}},
    {"Playlist",
     Qt::Key_Return,
     Qt::NoModifier,
     false,
     [](TForm1& f, LoopbackServer&) { return twoEntries(f, 1); },
     {QStringLiteral("http://p/2.mp3")},
     {QStringLiteral("p1"), QStringLiteral("p2")}},
    {"Station",
     Qt::Key_Return,
     Qt::NoModifier,
     false,
     [](TForm1& f, LoopbackServer& server) {
       server.route("/sbin/tunein-station.pls?id=7",
                    LoopbackServer::html("[playlist]\nFile1=http://s/live\nTitle1=Seven\n", "audio/x-scpls"));
       list_one_station(f, QStringLiteral("7"));
       return f.radiobox;
     },
     {QStringLiteral("http://s/live\n")},
     {}},
    // The directory view loads the selected file, as Load does.
    {"DirectoryLoads",
     Qt::Key_Return,
     Qt::NoModifier,
     false,
     [](TForm1& f, LoopbackServer&) { return onePlaylistFile(f, 0); },
     {},
     {QStringLiteral("Loaded")}},
    {"DirectoryNothingSelected",
     Qt::Key_Return,
     Qt::NoModifier,
     false,
     [](TForm1& f, LoopbackServer&) { return onePlaylistFile(f, -1); },
     {},
     {}},
};

class EnterOnALine : public Keyboard, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterOnALine, DoesWhatADoubleClickDoes) {
  const EnterCase& c = GetParam();
  PaintedListBox* box = c.prepare(*form, server);
  box->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), box);
  if (c.repeat) {
    QKeyEvent held(QEvent::KeyPress, c.key, c.modifiers, QStringLiteral("\r"), true);
    QApplication::sendEvent(box, &held);
  } else {
    press(c.key, c.modifiers);
  }
  QStringList expected;
  for (const QString& url : c.plays) expected.append(QStringLiteral("setURL ") + url);
  EXPECT_EQ(plays(), expected);
  EXPECT_EQ(form->playlistbox->lines(), c.playlist_lines);
}

INSTANTIATE_TEST_SUITE_P(Lists, EnterOnALine, ::testing::ValuesIn(kEnterCases),
                         [](const ::testing::TestParamInfo<EnterCase>& p) { return std::string(p.param.what); });

// Each view takes the keyboard as it is shown: typing goes into the box in sight (the radio's
// search box, the song search box) or the playlist, never into a box parked out of sight.
TEST_F(Keyboard, TypingAfterAViewIsShownGoesIntoThatView) {
  form->radiobuttonClick();
  EXPECT_EQ(QApplication::focusWidget(), form->search_radio);
  type(QStringLiteral("jazz"));
  EXPECT_EQ(form->search_radio->text(), QStringLiteral("jazz"));
  EXPECT_TRUE(form->search->text().isEmpty());

  form->playlistbuttonClick();
  EXPECT_EQ(QApplication::focusWidget(), form->playlistbox);
  type(QStringLiteral("rock"));
  EXPECT_TRUE(form->search->text().isEmpty());
  EXPECT_EQ(form->search_radio->text(), QStringLiteral("jazz"));

  form->dlmp3Click();
  EXPECT_EQ(QApplication::focusWidget(), form->search);
  type(QStringLiteral("blues"));
  EXPECT_EQ(form->search->text(), QStringLiteral("blues"));
}

// How many pixels of a widget's picture differ from its top-left corner (its background).
int ink(QWidget* widget) {
  const QImage picture = widget->grab().toImage();
  const QRgb background = picture.pixel(0, 0);
  int count = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) count += picture.pixel(x, y) != background;
  return count;
}

// The hint of an empty query box shows whether or not the box has the focus: at start, where
// the focus is, the user reads what to do.
TEST_F(Keyboard, AnEmptyQueryBoxShowsItsHintWithTheFocusToo) {
  // A steady cursor: the picture does not depend on the moment it is taken.
  QApplication::setCursorFlashTime(0);
  for (QLineEdit* box : {form->search, form->search_radio}) {
    SCOPED_TRACE(box->objectName().toStdString());
    if (box == form->search_radio) form->radiobuttonClick();
    ASSERT_TRUE(box->hasFocus());
    ASSERT_TRUE(box->text().isEmpty());
    const int focused = ink(box);
    form->directorycombo->setFocus();
    form->combo->setFocus();
    ASSERT_FALSE(box->hasFocus());
    const int unfocused = ink(box);
    // The hint's letters are hundreds of pixels; the cursor alone is a line of a dozen.
    EXPECT_GT(unfocused, 200);
    EXPECT_GE(focused, unfocused);
    EXPECT_LE(focused, unfocused + 2 * box->height());
    // Once something is typed the hint goes.
    box->setFocus();
    type(QStringLiteral("x"));
    EXPECT_LT(ink(box), unfocused / 4);
  }
  QApplication::setCursorFlashTime(1000);
}

// A double-click below the last line of a list plays the selected line, or line 0 when none
// is, and the line played stays selected, so that Next, Play and a playlist's next song go on
// from it.
TEST_F(Keyboard, ADoubleClickBelowTheLastLinePlaysAndKeepsTheSelection) {
  form->ListBox->addLines({QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two")});
  form->result_urls = {QStringLiteral("http://r/0.mp3"), QStringLiteral("http://r/1.mp3"),
                       QStringLiteral("http://r/2.mp3")};
  const QPoint below(100, form->ListBox->viewport()->height() - 20);
  ASSERT_FALSE(form->ListBox->indexAt(below).isValid());
  struct Case {
    int selected;
    const char* played;
  };
  for (const Case& c : {Case{-1, "http://r/0.mp3"}, Case{2, "http://r/2.mp3"}, Case{1, "http://r/1.mp3"}}) {
    SCOPED_TRACE(c.selected);
    form->ListBox->selectIndex(c.selected);
    player->calls.clear();
    QTest::mouseDClick(form->ListBox->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(plays(), QStringList{QStringLiteral("setURL ") + QString::fromLatin1(c.played)});
    EXPECT_EQ(form->ListBox->selectedIndex(), c.selected < 0 ? 0 : c.selected);
  }
  // A single click there changes nothing.
  QTest::mouseClick(form->ListBox->viewport(), Qt::LeftButton, {}, below);
  EXPECT_EQ(form->ListBox->selectedIndex(), 1);
}

// The choice boxes pick no choice by a typed letter (the arrows still step through them).
TEST_F(Keyboard, TypedLettersPickNoChoice) {
  form->combo->setFocus();
  type(QStringLiteral("md"));
  EXPECT_EQ(form->combo->currentText(), QStringLiteral("All"));
  press(Qt::Key_Up);
  EXPECT_EQ(form->combo->currentText(), QStringLiteral("MP3Skull"));

  form->radiobuttonClick();
  form->directorycombo->setFocus();
  const QString before = form->directorycombo->currentText();
  type(QStringLiteral("rsi"));
  EXPECT_EQ(form->directorycombo->currentText(), before);
}

}  // namespace
