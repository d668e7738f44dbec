/*
 * Checks which line the play, next, previous and double-click handlers pick, what they send to the
 * player and what the status line then shows. A table gives the expected result for each handler
 * and list state, and one test runs it in both playlist modes; the other tests cover stopping, a
 * player that refuses, and addresses that are missing or empty. The two lists hold different
 * titles and addresses, so acting on the wrong one shows in the calls and in the status line. A
 * banner put there beforehand proves, if it is still there, that no play got as far as the status
 * line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "app/form1.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "support/fakes.h"

namespace {

// Reports a name derived from the address last set, so a status line built from a name
// read before the address was set shows the wrong one.
class NamingPlayer : public FakePlayer {
 public:
  QString currentMediaName() const override { return QStringLiteral("name of ") + url; }
};

const QStringList kResultLines{QStringLiteral("r0"), QStringLiteral("r1"), QStringLiteral("r2")};
const QStringList kResultUrls{QStringLiteral("http://r/0"), QStringLiteral("http://r/1"), QStringLiteral("http://r/2")};
const QStringList kPlaylistLines{QStringLiteral("p0"), QStringLiteral("p1"), QStringLiteral("p2")};
const QStringList kPlaylistUrls{QStringLiteral("http://p/0"), QStringLiteral("http://p/1"),
                                QStringLiteral("http://p/2")};
const QStringList kBanner{QStringLiteral("banner")};

class Transport : public ::testing::Test {
 protected:
  Transport()
      : form(Settings{}, std::make_unique<NamingPlayer>(), std::make_shared<ScriptedDialogs>()),
        fake(static_cast<FakePlayer&>(*form.player)) {}

  // The addresses are replaced as a whole while the lines are added to the box, so the two match
  // index by index only if the box was empty.
  void fill(PaintedListBox* box, QStringList& urls, const QStringList& lines, const QStringList& addresses) {
    box->addLines(lines);
    urls = addresses;
  }
  void fillBoth() {
    fill(form.ListBox, form.result_urls, kResultLines, kResultUrls);
    fill(form.playlistbox, form.playlist_urls, kPlaylistLines, kPlaylistUrls);
  }
  // Call it last before the action under test: it drops the calls made so far and puts the banner
  // in place.
  void ready() {
    form.scroll1->setItems(kBanner);
    fake.calls.clear();
  }
  // A play sends these three calls in this order, the stop coming before the new address.
  QStringList played(const QString& url) {
    return {QStringLiteral("stop"), QStringLiteral("setURL ") + url, QStringLiteral("play")};
  }

  // Must stay above fake, which is bound through form.player when the members are built in turn.
  TForm1 form;
  FakePlayer& fake;
};

enum class Handler { Play, Next, Previous, ListDblClick, PlaylistDblClick };
enum class ListState { Empty, NoneSelected, First, Last };

// Each handler's name and the window's handler itself.
const struct {
  Handler handler;
  const char* name;
  // The handlers share one signature, so a single member pointer type can hold them all.
  void (TForm1::*run)();
} kHandlers[] = {
    {Handler::Play, "play", &TForm1::boutonplayClick},
    {Handler::Next, "next", &TForm1::boutonnextClick},
    {Handler::Previous, "previous", &TForm1::boutonpreviousClick},
    {Handler::ListDblClick, "ListBox double-click", &TForm1::ListBoxDblClick},
    {Handler::PlaylistDblClick, "playlistbox double-click", &TForm1::playlistboxDblClick},
};

struct Case {
  Handler handler;
  ListState state;
  // -1 when no line is selected.
  int selected_after;  // in the list acted on
  int played;          // line played, -1 for nothing
};

// The list state is that of the list the handler acts on; the other list always holds
// three lines with line 1 selected, and must be left alone.
const Case kCases[] = {
    {Handler::Play, ListState::Empty, -1, -1},
    {Handler::Play, ListState::NoneSelected, -1, -1},
    {Handler::Play, ListState::First, 0, 0},
    {Handler::Play, ListState::Last, 2, 2},
    {Handler::Next, ListState::Empty, -1, -1},
    {Handler::Next, ListState::NoneSelected, -1, -1},
    {Handler::Next, ListState::First, 1, 1},
    {Handler::Next, ListState::Last, 2, -1},
    {Handler::Previous, ListState::Empty, -1, -1},
    {Handler::Previous, ListState::NoneSelected, -1, -1},
    {Handler::Previous, ListState::First, 0, -1},
    {Handler::Previous, ListState::Last, 1, 1},
    {Handler::ListDblClick, ListState::Empty, -1, -1},
    {Handler::ListDblClick, ListState::NoneSelected, 0, 0},
    {Handler::ListDblClick, ListState::First, 0, 0},
    {Handler::ListDblClick, ListState::Last, 2, 2},
    {Handler::PlaylistDblClick, ListState::Empty, -1, -1},
    {Handler::PlaylistDblClick, ListState::NoneSelected, 0, 0},
    {Handler::PlaylistDblClick, ListState::First, 0, 0},
    {Handler::PlaylistDblClick, ListState::Last, 2, 2},
};

// Each of the 20 rows runs in both modes on a window of its own, 40 in all, so no selection or
// address carries over.
TEST_F(Transport, HandlersActOnTheRightListWithTheirGuards) {
  for (const bool playlist_mode : {false, true}) {
    for (const Case& c : kCases) {
      TForm1 window(Settings{}, std::make_unique<NamingPlayer>(), std::make_shared<ScriptedDialogs>());
      auto& player = static_cast<FakePlayer&>(*window.player);
      window.playlist_mode = playlist_mode;

      // The buttons follow playlist_mode; each double-click works on its own list.
      bool on_playlist = playlist_mode;
      if (c.handler == Handler::ListDblClick) on_playlist = false;
      if (c.handler == Handler::PlaylistDblClick) on_playlist = true;
      PaintedListBox* acted = on_playlist ? window.playlistbox : window.ListBox;
      PaintedListBox* other = on_playlist ? window.ListBox : window.playlistbox;
      QStringList& acted_urls = on_playlist ? window.playlist_urls : window.result_urls;
      QStringList& other_urls = on_playlist ? window.result_urls : window.playlist_urls;
      const QStringList& lines = on_playlist ? kPlaylistLines : kResultLines;
      const QStringList& urls = on_playlist ? kPlaylistUrls : kResultUrls;

      other->addLines(on_playlist ? kResultLines : kPlaylistLines);
      other_urls = on_playlist ? kResultUrls : kPlaylistUrls;
      other->selectIndex(1);
      // For Empty, both the lines and the addresses stay empty.
      if (c.state != ListState::Empty) {
        acted->addLines(lines);
        acted_urls = urls;
      }
      if (c.state == ListState::First) acted->selectIndex(0);
      if (c.state == ListState::Last) acted->selectIndex(2);
      window.scroll1->setItems(kBanner);
      // Comes after the whole setup, so that only the handler's calls are compared.
      player.calls.clear();

      // Looked up by its enum value, so the order of the rows in kHandlers does not matter.
      const auto handler = std::find_if(std::begin(kHandlers), std::end(kHandlers),
                                        [&](const auto& row) { return row.handler == c.handler; });
      // Ends the test before a missing row could be dereferenced.
      ASSERT_NE(handler, std::end(kHandlers));
      (window.*handler->run)();

      SCOPED_TRACE(::testing::Message() << handler->name << ", state " << static_cast<int>(c.state)
                                        << ", playlist_mode " << playlist_mode);
      EXPECT_EQ(acted->selectedIndex(), c.selected_after);
      EXPECT_EQ(other->selectedIndex(), 1);
      // Where nothing is played the player must not even get a stop, so a song already playing
      // would go on.
      if (c.played < 0) {
        EXPECT_TRUE(player.calls.isEmpty()) << player.calls.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(window.scroll1->items(), kBanner);
      } else {
        EXPECT_EQ(player.calls, played(urls[c.played]));
        EXPECT_EQ(window.scroll1->items(),
                  QStringList{lines[c.played] + QStringLiteral(" - name of ") + urls[c.played]});
        EXPECT_TRUE(window.scroll1->isActive());
      }
    }
  }
}

TEST_F(Transport, PlayReplacesTheStatusLineWithOneItemAndTurnsScrollingOn) {
  fillBoth();
  form.ListBox->selectIndex(1);
  ready();
  // Two items and scrolling switched off, so that both the replacement and the switching on can be
  // seen.
  form.scroll1->setItems({QStringLiteral("one"), QStringLiteral("two")});
  form.scroll1->setActive(false);

  form.dilandauplay();

  EXPECT_EQ(form.scroll1->items(), QStringList{QStringLiteral("r1 - name of http://r/1")});
  EXPECT_TRUE(form.scroll1->isActive());
  EXPECT_EQ(fake.URL(), QStringLiteral("http://r/1"));
}

// playlist_play takes the line selected in playlistbox although playlist_mode was not set here.
// The last stop is the button's; the first belongs to the play itself.
TEST_F(Transport, PlayAndStopRunInOrder) {
  fillBoth();
  form.playlistbox->selectIndex(2);
  ready();

  form.playlist_play();
  form.boutonstopClick();

  EXPECT_EQ(fake.calls, (QStringList{QStringLiteral("stop"), QStringLiteral("setURL http://p/2"),
                                     QStringLiteral("play"), QStringLiteral("stop")}));
}

TEST_F(Transport, StopWhilePlayingSetsTheCaptionAndEmptiesTheStatusLine) {
  fillBoth();
  form.ListBox->selectIndex(0);
  form.ListBoxDblClick();
  form.setWindowTitle(QStringLiteral("narlo [Playing]"));
  // Forgets the three calls of the play, so that the single stop stands alone.
  fake.calls.clear();

  form.boutonstopClick();

  EXPECT_EQ(form.windowTitle(), QStringLiteral("narlo"));
  EXPECT_EQ(fake.calls, QStringList{QStringLiteral("stop")});
  EXPECT_TRUE(form.scroll1->items().isEmpty());
  // Emptying the line does not switch its scrolling off.
  EXPECT_TRUE(form.scroll1->isActive());
}

// The caption is reset before the player is asked and the status line emptied only after it, so a
// refusal leaves the new caption beside the old status line.
TEST_F(Transport, StopRefusedByThePlayerReachesTheCallerAfterTheCaption) {
  ready();
  form.setWindowTitle(QStringLiteral("narlo [Playing]"));
  fake.refuse = true;

  EXPECT_THROW(form.boutonstopClick(), std::runtime_error);

  EXPECT_EQ(form.windowTitle(), QStringLiteral("narlo"));
  EXPECT_EQ(form.scroll1->items(), kBanner);
}

// The selection moves before the player is asked and is not undone. Outside the playlist mode Next
// works on ListBox, so that one goes from 0 to 1 while playlistbox stays at 0.
TEST_F(Transport, RefusedPlayIsSwallowedAndKeepsTheSelectionMade) {
  fillBoth();
  ready();
  fake.refuse = true;

  EXPECT_NO_THROW(form.ListBoxDblClick());
  EXPECT_NO_THROW(form.playlistboxDblClick());
  form.ListBox->selectIndex(0);
  form.playlistbox->selectIndex(0);
  EXPECT_NO_THROW(form.boutonnextClick());
  EXPECT_NO_THROW(form.boutonplayClick());

  EXPECT_EQ(form.playlistbox->selectedIndex(), 0);
  EXPECT_EQ(form.ListBox->selectedIndex(), 1);
  EXPECT_EQ(form.scroll1->items(), kBanner);
}

TEST_F(Transport, LineWithoutAnAddressLeavesThePlayerStoppedAndTheStatusLineAlone) {
  // A list out of step with its addresses must not crash or play a neighbour's address.
  form.ListBox->addLines(kResultLines);
  // Three lines but two addresses: index 2 is valid in the box and past the end of the addresses.
  form.result_urls = kResultUrls.mid(0, 2);
  form.ListBox->selectIndex(2);
  ready();

  // The button's handler swallows the exception; dilandauplay, called directly, lets it through.
  EXPECT_NO_THROW(form.boutonplayClick());
  EXPECT_THROW(form.dilandauplay(), std::out_of_range);

  // One stop from each call: the player is stopped before the address is looked up, and nothing
  // follows.
  EXPECT_EQ(fake.calls, (QStringList{QStringLiteral("stop"), QStringLiteral("stop")}));
  EXPECT_EQ(form.scroll1->items(), kBanner);
}

// An empty address is not a missing one: the entry exists, so the play runs in full and the status
// line is written.
TEST_F(Transport, EmptyAddressIsHandedToThePlayer) {
  form.playlistbox->addLine(QStringLiteral("nothing"));
  // One entry that holds an empty string, so index 0 can be looked up.
  form.playlist_urls = {QString()};
  ready();

  form.playlistboxDblClick();

  EXPECT_EQ(fake.calls, played(QString()));
  EXPECT_EQ(form.scroll1->items(), QStringList{QStringLiteral("nothing - name of ")});
}

}  // namespace
