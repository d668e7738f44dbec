#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "support/enumnames.h"
#include "support/fakes.h"
#include "support/listmenus.h"
#include "support/loopbackwindow.h"

// The lists' context menus, opened as the user opens them: a right press on a line, the Menu
// key or Shift+F10 on the selected one. Items are chosen as a screen reader chooses them,
// through the menu's accessible items.
namespace {

enum class List { Results, Playlist, Directory, Stations };

const char* list_name(List list) {
  using enum List;
  return name_of(list,
                 {{Results, "results"}, {Playlist, "playlist"}, {Directory, "directory"}, {Stations, "stations"}});
}

class ListMenus : public LoopbackWindowTest {
 protected:
  void SetUp() override {
    // Each case of a table starts afresh: its own dialogs and no request seen.
    dialogs = std::make_shared<ScriptedDialogs>();
    server.clearRequests();
    LoopbackWindowTest::SetUp();
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    form->result_urls = {server.url(QStringLiteral("/songs/a.mp3")), server.url(QStringLiteral("/songs/b.mp3")),
                         server.url(QStringLiteral("/songs/c.mp3"))};
    form->ListBox->addLines(
        {QStringLiteral("Abba - Waterloo"), QStringLiteral("Blur - Song 2"), QStringLiteral("Cream - Crossroads")});
    form->playlist_urls = {QStringLiteral("http://x/one.mp3"), QStringLiteral("http://x/two.mp3"),
                           server.url(QStringLiteral("/songs/three.mp3"))};
    form->playlistbox->addLines({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    form->station_ids = {QStringLiteral("11"), QStringLiteral("22")};
    form->station_titles = {QStringLiteral("Alpha FM"), QStringLiteral("Beta & Co Radio")};
    form->radiobox->addLines(form->station_titles);
    QFile file(folder.filePath(QStringLiteral("mix.narlo")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xEF\xBB\xBFLoaded\r\nhttp://x/loaded.mp3\r\n");
    file.close();
    player->calls.clear();

    LoopbackServer::Reply song;
    song.body = QByteArray(3000, 'a');
    server.route("/songs/a.mp3", song);
    server.route("/songs/three.mp3", song);
    LoopbackServer::Reply pls;
    pls.body = "[playlist]\r\nFile1=http://stream.example/beta\r\nTitle1=Beta\r\n";
    server.route("/sbin/tunein-station.pls?id=22", pls);
  }
  void TearDown() override {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    LoopbackWindowTest::TearDown();
  }

  // Shows the list's view and gives the list.
  PaintedListBox* show(List list) {
    switch (list) {
      case List::Results:
        form->dlmp3Click();
        return form->ListBox;
      case List::Playlist:
        form->playlistbuttonClick();
        return form->playlistbox;
      case List::Directory:
        form->playlistbuttonClick();
        form->playlistdirClick();
        return form->dirbox;
      case List::Stations:
        form->radiobuttonClick();
        return form->radiobox;
    }
    return nullptr;
  }

  QMenu* rightPress(PaintedListBox* box, int row) { return right_press(*form, box, row); }
  static QMenu* openMenu() { return open_menu(); }
  static QStringList items(QMenu* menu) { return menu_items(menu); }

  QStringList plays() const { return player->calls.filter(QStringLiteral("setURL")); }
};

// What each list's menu holds, read as a screen reader reads it.
TEST_F(ListMenus, EachListHasItsItems) {
  struct Case {
    List list;
    QStringList items;
  };
  const QList<Case> cases = {
      {List::Results, {"Play", "Add to playlist", "Download...", "Copy address"}},
      {List::Playlist, {"Play", "Rename", "Delete", "Move up", "Move down", "Download...", "Copy address"}},
      {List::Directory, {"Load"}},
      {List::Stations,
       {"Tune in", "Record", "Stop recording", "Add to playlist", "Copy address", "Heard on this station"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(list_name(c.list));
    QMenu* menu = rightPress(show(c.list), 0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(items(menu), c.items);
    menu->close();
  }
}

// Every item through a real right press, acting on the line under the pointer with the
// handler that does it already. Pressed on line `row`, item `item`, the dialogs answering
// `answers`; `check` looks at the outcome.
struct ItemCase {
  const char* what;
  List list;
  int row;
  QString item;
  std::deque<std::optional<QString>> answers;
  std::function<void(TForm1&, FakePlayer&, ScriptedDialogs&, const LoopbackServer&)> check;
};

TEST_F(ListMenus, EveryItemActsOnTheLineUnderThePointer) {
  using Q = ScriptedDialogs::Question;
  const auto question = [](const ScriptedDialogs& d) {
    EXPECT_EQ(d.questions.size(), 1u);
    return d.questions.empty() ? Q{} : d.questions.front();
  };
  const QList<ItemCase> cases = {
      {"results: play",
       List::Results,
       1,
       "Play",
       {},
       [](TForm1& f, FakePlayer& p, ScriptedDialogs&, auto& s) {
         EXPECT_EQ(p.calls, QStringList({"stop", "setURL " + s.url("/songs/b.mp3"), "play"}));
         EXPECT_EQ(f.ListBox->selectedIndex(), 1);
       }},
      {"results: add to playlist",
       List::Results,
       2,
       "Add to playlist",
       {QString("Mine")},
       [&](TForm1& f, FakePlayer& p, ScriptedDialogs& d, auto& s) {
         const Q q = question(d);
         EXPECT_EQ(q.caption, "Add to playlist");
         EXPECT_EQ(q.prompt, "Song name");
         EXPECT_EQ(q.initial, "Cream - Crossroads");
         EXPECT_EQ(f.playlistbox->lines(), QStringList({"One", "Two", "Three", "Mine"}));
         EXPECT_EQ(f.playlist_urls.last(), s.url("/songs/c.mp3"));
         EXPECT_TRUE(p.calls.isEmpty());
       }},
      {"results: download",
       List::Results,
       0,
       "Download...",
       {QString("kept.mp3")},
       [&](TForm1&, FakePlayer&, ScriptedDialogs& d, auto&) {
         const Q q = question(d);
         EXPECT_EQ(q.caption, "Download");
         EXPECT_EQ(q.initial, "a.mp3");
         QFile kept(QStringLiteral("kept.mp3"));
         ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
         EXPECT_EQ(kept.readAll(), QByteArray(3000, 'a'));
       }},
      {"results: copy",
       List::Results,
       2,
       "Copy address",
       {},
       [](TForm1&, FakePlayer&, ScriptedDialogs&, auto& s) {
         EXPECT_EQ(QGuiApplication::clipboard()->text(), s.url("/songs/c.mp3"));
       }},
      {"playlist: play",
       List::Playlist,
       1,
       "Play",
       {},
       [](TForm1& f, FakePlayer& p, ScriptedDialogs&, auto&) {
         EXPECT_EQ(p.calls, QStringList({"stop", "setURL http://x/two.mp3", "play"}));
         EXPECT_EQ(f.playlistbox->selectedIndex(), 1);
       }},
      {"playlist: rename",
       List::Playlist,
       2,
       "Rename",
       {QString("Drei")},
       [&](TForm1& f, FakePlayer&, ScriptedDialogs& d, auto& s) {
         EXPECT_EQ(question(d).initial, "Three");
         EXPECT_EQ(f.playlistbox->lines(), QStringList({"One", "Two", "Drei"}));
         EXPECT_EQ(f.playlist_urls.last(), s.url("/songs/three.mp3"));
       }},
      {"playlist: delete",
       List::Playlist,
       0,
       "Delete",
       {},
       [](TForm1& f, FakePlayer&, ScriptedDialogs&, auto& s) {
         EXPECT_EQ(f.playlistbox->lines(), QStringList({"Two", "Three"}));
         EXPECT_EQ(f.playlist_urls, QStringList({"http://x/two.mp3", s.url("/songs/three.mp3")}));
       }},
      {"playlist: move up",
       List::Playlist,
       1,
       "Move up",
       {},
       [](TForm1& f, FakePlayer&, ScriptedDialogs&, auto& s) {
         EXPECT_EQ(f.playlistbox->lines(), QStringList({"Two", "One", "Three"}));
         EXPECT_EQ(f.playlist_urls, QStringList({"http://x/two.mp3", "http://x/one.mp3", s.url("/songs/three.mp3")}));
       }},
      {"playlist: move down",
       List::Playlist,
       1,
       "Move down",
       {},
       [](TForm1& f, FakePlayer&, ScriptedDialogs&, auto& s) {
         EXPECT_EQ(f.playlistbox->lines(), QStringList({"One", "Three", "Two"}));
         EXPECT_EQ(f.playlist_urls, QStringList({"http://x/one.mp3", s.url("/songs/three.mp3"), "http://x/two.mp3"}));
       }},
      {"playlist: download",
       List::Playlist,
       2,
       "Download...",
       {QString("three.mp3")},
       [&](TForm1&, FakePlayer&, ScriptedDialogs& d, auto&) {
         EXPECT_EQ(question(d).initial, "three.mp3");
         EXPECT_EQ(QFile(QStringLiteral("three.mp3")).size(), 3000);
       }},
      {"playlist: copy",
       List::Playlist,
       0,
       "Copy address",
       {},
       [](TForm1&, FakePlayer&, ScriptedDialogs&, auto&) {
         EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://x/one.mp3");
       }},
      {"directory: load",
       List::Directory,
       0,
       "Load",
       {},
       [](TForm1& f, FakePlayer&, ScriptedDialogs&, auto&) {
         EXPECT_EQ(f.playlistbox->lines(), QStringList({"Loaded"}));
         EXPECT_EQ(f.playlist_urls, QStringList({"http://x/loaded.mp3"}));
         EXPECT_FALSE(f.dir_shown);
       }},
      {"stations: tune in",
       List::Stations,
       1,
       "Tune in",
       {},
       [](TForm1& f, FakePlayer& p, ScriptedDialogs&, auto&) {
         EXPECT_EQ(p.calls, QStringList({"setURL http://stream.example/beta\r\n"}));
         EXPECT_EQ(f.radiobox->selectedIndex(), 1);
       }},
      {"stations: add to playlist",
       List::Stations,
       1,
       "Add to playlist",
       {QString("Beta")},
       [&](TForm1& f, FakePlayer& p, ScriptedDialogs& d, auto& s) {
         EXPECT_EQ(question(d).initial, "Beta & Co Radio");
         EXPECT_EQ(f.playlistbox->lines().last(), "Beta");
         // The tune-in request, whose playlist the player follows: nothing is asked of the
         // station's directory now.
         EXPECT_EQ(f.playlist_urls.last(), "http://" + s.host() + "/sbin/tunein-station.pls?id=22");
         EXPECT_TRUE(s.requests().isEmpty());
         EXPECT_TRUE(p.calls.isEmpty());
       }},
      {"stations: copy",
       List::Stations,
       0,
       "Copy address",
       {},
       [](TForm1&, FakePlayer&, ScriptedDialogs&, auto& s) {
         // The address the playlist would keep; nothing is asked of the tune-in service.
         EXPECT_EQ(QGuiApplication::clipboard()->text(), "http://" + s.host() + "/sbin/tunein-station.pls?id=11");
         EXPECT_TRUE(s.requests().isEmpty());
       }},
  };
  for (const ItemCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh window for each item.
    TearDown();
    SetUp();
    PaintedListBox* box = show(c.list);
    dialogs->answers = c.answers;
    QMenu* menu = rightPress(box, c.row);
    ASSERT_NE(menu, nullptr);
    // The press itself plays nothing; it selects the line the menu is for.
    EXPECT_TRUE(player->calls.isEmpty());
    EXPECT_EQ(box->selectedIndex(), c.row);
    ASSERT_TRUE(choose(menu, c.item));
    EXPECT_FALSE(openMenu());
    c.check(*form, *player, *dialogs, server);
  }
}

// A station is copied and added to the playlist under the address its directory gives: its
// stream where the directory lists one, its playlist where it lists that, else its tune-in
// request; an address that is no web address is offered nowhere. Copying reads no reply: what
// a station's playlist names never reaches the clipboard.
TEST_F(ListMenus, AStationGoesUnderTheAddressItsDirectoryGives) {
  struct Case {
    StationDirectory directory;
    QStringList streams, playlists;
    QString copied;  // "" when the items are off
  };
  const QList<Case> cases = {
      {StationDirectory::Shoutcast, {}, {}, "http://%1/sbin/tunein-station.pls?id=22"},
      {StationDirectory::RadioBrowser, {"http://a/1", "http://b/2"}, {}, "http://b/2"},
      {StationDirectory::Icecast, {"http://a/1", "https://c/3.ogg"}, {}, "https://c/3.ogg"},
      {StationDirectory::SomaFm, {}, {"http://s/1.pls", "http://s/2.pls"}, "http://s/2.pls"},
      {StationDirectory::RadioBrowser, {"http://a/1", "file:///etc/passwd"}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.directory));
    form->radio_state.stations_from = c.directory;
    form->radio_state.station_streams = c.streams;
    form->radio_state.station_playlists = c.playlists;
    QMenu* menu = rightPress(show(List::Stations), 1);
    ASSERT_NE(menu, nullptr);
    const QString expected = c.copied.arg(server.host());
    QGuiApplication::clipboard()->clear();
    server.clearRequests();
    EXPECT_EQ(choose(menu, QStringLiteral("Copy address")), !expected.isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
    EXPECT_TRUE(server.requests().isEmpty());
    if (QMenu* open = openMenu()) open->close();
    if (expected.isEmpty()) continue;
    dialogs->answers = {QString("Kept")};
    ASSERT_TRUE(choose(rightPress(show(List::Stations), 1), QStringLiteral("Add to playlist")));
    EXPECT_EQ(form->playlist_urls.last(), expected);
  }
}

// The Menu key, Shift+F10 and the keyboard's context menu event open the selected line's menu;
// with no line selected, or a right press below the last line, there is none.
TEST_F(ListMenus, TheKeyboardOpensTheSelectedLinesMenu) {
  struct Case {
    const char* what;
    std::function<void(TForm1&, PaintedListBox*)> open;
  };
  const QList<Case> cases = {
      {"Menu key", [](TForm1& f, PaintedListBox*) { QTest::keyClick(f.windowHandle(), Qt::Key_Menu); }},
      {"Shift+F10",
       [](TForm1& f, PaintedListBox*) { QTest::keyClick(f.windowHandle(), Qt::Key_F10, Qt::ShiftModifier); }},
      {"context menu event",
       [](TForm1&, PaintedListBox* box) {
         QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(1, 1), box->mapToGlobal(QPoint(1, 1)));
         QApplication::sendEvent(box, &event);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PaintedListBox* box = show(List::Playlist);
    box->setFocus();
    box->selectIndex(-1);
    c.open(*form, box);
    EXPECT_EQ(openMenu(), nullptr);

    box->selectIndex(2);
    c.open(*form, box);
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    // Only one menu, for line 2: its Move down is off, and Rename renames "Three".
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(),
                            [](QWidget* w) { return qobject_cast<QMenu*>(w) && w->isVisible(); }),
              1);
    dialogs->answers = {QString("3")};
    EXPECT_FALSE(choose(menu, QStringLiteral("Move down")));
    ASSERT_TRUE(choose(menu, QStringLiteral("Rename")));
    EXPECT_EQ(form->playlistbox->line(2), "3");
    form->playlistbox->setLine(2, QStringLiteral("Three"));
  }
  EXPECT_EQ(rightPress(show(List::Results), 3), nullptr);
  EXPECT_EQ(rightPress(show(List::Results), 7), nullptr);
}

// A menu open while its list changes (a search ends, a playlist loads) acts on nothing rather
// than on another line.
TEST_F(ListMenus, AnItemOfAListThatChangedMeanwhileDoesNothing) {
  QMenu* menu = rightPress(show(List::Results), 1);
  ASSERT_NE(menu, nullptr);
  form->ListBox->clear();
  form->result_urls.clear();
  form->ListBox->addLines({QStringLiteral("Zappa - Peaches"), QStringLiteral("Yes - Roundabout")});
  form->result_urls = {QStringLiteral("http://z/1.mp3"), QStringLiteral("http://z/2.mp3")};
  ASSERT_TRUE(choose(menu, QStringLiteral("Play")));
  EXPECT_TRUE(player->calls.isEmpty());

  menu = rightPress(show(List::Playlist), 2);
  ASSERT_NE(menu, nullptr);
  form->playlistbox->removeLine(0);
  form->playlist_urls.removeAt(0);
  ASSERT_TRUE(choose(menu, QStringLiteral("Delete")));
  EXPECT_EQ(form->playlistbox->lines(), QStringList({"Two", "Three"}));
}

// What a station named while it played is in its menu, newest first, each title once; the
// chosen one is offered as a song search as the love button offers it.
TEST_F(ListMenus, HeardOnThisStationOffersEachTitleAsASearch) {
  PaintedListBox* box = show(List::Stations);
  QMenu* menu = rightPress(box, 1);
  ASSERT_NE(menu, nullptr);
  QMenu* heard = menu->actions().last()->menu();
  ASSERT_NE(heard, nullptr);
  EXPECT_FALSE(menu->actions().last()->isEnabled());
  ASSERT_TRUE(choose(menu, QStringLiteral("Tune in")));

  // ICY titles, then a song named by its own tags (an Ogg station's).
  for (const char* title : {"Abba - Waterloo", "Blur - Song 2", "Abba - Waterloo"})
    player->raiseTags({.stream_title = QString::fromUtf8(title)});
  player->raiseTags({.title = QStringLiteral("\nT.N.T."), .artist = QStringLiteral("AC&DC")});
  // Another station's stream: none of its titles are this station's.
  player->url = QStringLiteral("http://elsewhere/stream");
  player->raiseTags({.stream_title = QStringLiteral("Not - Here")});

  menu = rightPress(box, 1);
  ASSERT_NE(menu, nullptr);
  heard = menu->actions().last()->menu();
  EXPECT_EQ(items(heard), QStringList({"AC&DC - T.N.T.", "Abba - Waterloo", "Blur - Song 2"}));
  dialogs->answers = {QString("Abba Waterloo")};
  ASSERT_TRUE(choose(heard, QStringLiteral("Abba - Waterloo")));
  ASSERT_EQ(dialogs->questions.size(), 1u);
  EXPECT_EQ(dialogs->questions[0].caption, "Radio actually playing");
  EXPECT_EQ(dialogs->questions[0].prompt, "Search it ?");
  EXPECT_EQ(dialogs->questions[0].initial, "Abba - Waterloo");
  // The song search runs for the answer, in the search view.
  EXPECT_EQ(form->search->text(), "Abba Waterloo");
  EXPECT_FALSE(form->radio_mode);
  EXPECT_EQ(form->search->x(), TForm1::kShownX);
  QStringList asked;
  for (const auto& request : server.requests()) asked.append(QString::fromUtf8(request.target));
  EXPECT_TRUE(asked.contains(QStringLiteral("/download_music/Abba-Waterloo-1.html"))) << asked.join(u' ').toStdString();
  form->radiobuttonClick();
  // The other station heard nothing.
  menu = rightPress(box, 0);
  ASSERT_NE(menu, nullptr);
  EXPECT_FALSE(menu->actions().last()->isEnabled());
}

}  // namespace
