#include <gtest/gtest.h>
#include <link.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QScopeGuard>
#include <QTest>
#include <cstring>

#include "app/application.h"
#include "app/form1.h"
#include "app/listrows.h"
#include "platform/gifanimator.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "platform/scrolltext.h"
#include "platform/volumeslider.h"
#include "support/fakes.h"
#include "support/ownprocess.h"
#include "support/waits.h"

namespace {

Settings testSettings() {
  Settings s;
  s.contact_email = QStringLiteral("someone@example.org");
  // No donation page: the test must not start a browser.
  s.donate_url = QString();
  return s;
}

struct Window {
  FakePlayer* player = new FakePlayer;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  TForm1 form{testSettings(), std::unique_ptr<MediaPlayer>(player), dialogs};
};

}  // namespace

TEST(StartState, WindowShowsTheSearchView) {
  Window w;
  TForm1& f = w.form;
  EXPECT_EQ(f.width(), 464);
  EXPECT_EQ(f.height(), TForm1::kDesignedHeight);
  EXPECT_EQ(f.windowTitle(), QStringLiteral("narlo"));
  EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(f.minimumSize(), f.maximumSize());

  EXPECT_EQ(f.ListBox->x(), 0);
  EXPECT_EQ(f.search->x(), 0);
  for (QWidget* parked : {static_cast<QWidget*>(f.playlistbox), static_cast<QWidget*>(f.dirbox),
                          static_cast<QWidget*>(f.radiobox), static_cast<QWidget*>(f.search_radio)})
    EXPECT_EQ(parked->x(), TForm1::kParkedX) << parked->objectName().toStdString();
  for (QWidget* button : {static_cast<QWidget*>(f.boutonplay), static_cast<QWidget*>(f.boutonnext),
                          static_cast<QWidget*>(f.boutonprevious), static_cast<QWidget*>(f.downloadbutton)})
    EXPECT_TRUE(button->isEnabled());

  EXPECT_EQ(f.combo->currentText(), QStringLiteral("All"));
  EXPECT_EQ(f.combo->currentIndex(), 2);
  EXPECT_EQ(f.setvolume->position(), 51);
  // The layout's slider position does not reach the player.
  EXPECT_FALSE(w.player->calls.join(QLatin1Char(',')).contains(QStringLiteral("setVolume")));

  ASSERT_EQ(f.scroll1->items().size(), 1);
  EXPECT_TRUE(f.scroll1->items().front().contains(QStringLiteral("someone@example.org")));
  EXPECT_EQ(f.scroll1->items().front(), f.welcomeBanner());
  EXPECT_TRUE(f.scroll1->isActive());

  EXPECT_TRUE(f.loop_on);
  EXPECT_TRUE(w.player->loop);
  EXPECT_EQ(w.player->calls, QStringList{QStringLiteral("setMode loop 1")});
  EXPECT_FALSE(f.Timer1->isActive());
  EXPECT_EQ(f.Timer1->interval(), 500);
  EXPECT_FALSE(f.playlist_mode);
  EXPECT_FALSE(f.radio_mode);
  EXPECT_FALSE(f.dir_shown);
  EXPECT_FALSE(f.media_ended);
  EXPECT_TRUE(f.result_urls.isEmpty());
  EXPECT_TRUE(f.playlist_urls.isEmpty());

  EXPECT_TRUE(f.Label1->text().isEmpty());
  EXPECT_EQ(f.Label1->geometry(), QRect(117, 1, 213, 13));
  EXPECT_FALSE(f.gifloader->isVisibleTo(&f));
  // The donation badge is in the first frame.
  EXPECT_EQ(f.Image1->pixmap().size(), QSize(98, 41));
  EXPECT_EQ(f.search->placeholderText(), QStringLiteral("> Type a song or an artist name then press [enter] key <"));
  EXPECT_EQ(f.search_radio->placeholderText(),
            QStringLiteral("> Type a radio name or a style of music then press [enter] key <"));
  EXPECT_EQ(f.ListBox->font().family(), QStringLiteral("Bitstream Vera Sans Mono"));
  EXPECT_EQ(f.ListBox->font().pixelSize(), 11);
  EXPECT_EQ(f.playlistsave->font().pixelSize(), 9);
}

// Whether one of Qt's image format plugins (GIF, ICO, JPEG, ...) is loaded in this process.
bool imagePluginLoaded() {
  bool loaded = false;
  dl_iterate_phdr(
      [](dl_phdr_info* library, size_t, void* found) {
        if (library->dlpi_name && std::strstr(library->dlpi_name, "/imageformats/")) *static_cast<bool*>(found) = true;
        return 0;
      },
      &loaded);
  return loaded;
}

// Loading the image plugins costs more than all the window's pictures: none is needed before
// the window is on the screen, in its style, with every view's controls painted once. What a
// process has loaded is what every test before loaded too: this one runs in a process of its own.
TEST(StartState, TheFirstFramesLoadNoImagePlugin) {
  if (!in_own_process()) return run_in_own_process();
  ASSERT_FALSE(imagePluginLoaded());
  ASSERT_TRUE(apply_style(QStringLiteral("Aqua Light Slate")));
  const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
  Window w;
  TForm1& f = w.form;
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  f.grab();
  for (QWidget* parked :
       {static_cast<QWidget*>(f.playlistbox), static_cast<QWidget*>(f.dirbox), static_cast<QWidget*>(f.radiobox),
        static_cast<QWidget*>(f.search_radio), static_cast<QWidget*>(f.directorycombo)})
    parked->grab();
  EXPECT_FALSE(imagePluginLoaded());
}

TEST(StartState, ControlsKeepTheirNamesPlacesAndKeyboardOrder) {
  Window w;
  struct Place {
    const char* name;
    QRect geometry;
  };
  const Place places[] = {
      {"boucle", {95, 392, 31, 33}},
      {"boutonnext", {125, 392, 31, 33}},
      {"boutonplay", {35, 392, 31, 33}},
      {"boutonprevious", {5, 392, 31, 33}},
      {"boutonstop", {65, 392, 31, 33}},
      {"downloadbutton", {413, 392, 31, 33}},
      {"lovebutton", {383, 392, 31, 33}},
      {"playlistbutton", {323, 392, 31, 33}},
      {"radiobutton", {353, 392, 31, 33}},
      {"dlmp3", {293, 392, 31, 33}},
      {"setvolume", {35, 426, 91, 8}},
      {"GroupBox1", {5, 362, 439, 24}},
      {"scroll1", {5, 6, 429, 13}},
      {"ProgressBar", {-1, 353, 453, 7}},
      {"Image1", {175, 426, 99, 42}},
      {"gifloader", {150, 109, 150, 150}},
      {"combo", {179, 397, 91, 22}},
      {"playlistdir", {1, 1, 37, 14}},
      {"Playlistload", {39, 1, 37, 14}},
      {"playlistsave", {77, 1, 37, 14}},
      {"clearplaylist", {336, 1, 37, 14}},
      {"renameitemplaylist", {374, 1, 37, 14}},
      {"Deleteitemplaylist", {412, 1, 37, 14}},
  };
  for (const Place& p : places) {
    auto* control = w.form.findChild<QWidget*>(QString::fromLatin1(p.name));
    ASSERT_NE(control, nullptr) << p.name;
    EXPECT_EQ(control->geometry(), p.geometry) << p.name;
  }
  // The query boxes lie above the top row of small buttons, radiobox above dirbox above playlistbox.
  const auto children = w.form.children();
  auto depth = [&](QObject* o) { return children.indexOf(o); };
  EXPECT_GT(depth(w.form.search), depth(w.form.playlistsave));
  EXPECT_GT(depth(w.form.search_radio), depth(w.form.Deleteitemplaylist));
  EXPECT_GT(depth(w.form.dirbox), depth(w.form.playlistbox));
  EXPECT_GT(depth(w.form.radiobox), depth(w.form.dirbox));

  const QStringList expected{QStringLiteral("boutonstop"),
                             QStringLiteral("boutonplay"),
                             QStringLiteral("search"),
                             QStringLiteral("ListBox"),
                             QStringLiteral("ProgressBar"),
                             QStringLiteral("playlistbox"),
                             QStringLiteral("boucle"),
                             QStringLiteral("boutonnext"),
                             QStringLiteral("boutonprevious"),
                             QStringLiteral("downloadbutton"),
                             QStringLiteral("lovebutton"),
                             QStringLiteral("playlistbutton"),
                             QStringLiteral("setvolume"),
                             QStringLiteral("GroupBox1"),
                             QStringLiteral("playlistsave"),
                             QStringLiteral("Playlistload"),
                             QStringLiteral("clearplaylist"),
                             QStringLiteral("Deleteitemplaylist"),
                             QStringLiteral("renameitemplaylist"),
                             QStringLiteral("playlistdir"),
                             QStringLiteral("dirbox"),
                             QStringLiteral("radiobutton"),
                             QStringLiteral("search_radio"),
                             // From the station box to the station list, as from the song
                             // search box to the result list.
                             QStringLiteral("radiobox"),
                             QStringLiteral("dlmp3"),
                             QStringLiteral("combo")};
  // The keyboard order, read off the focus chain from boutonstop round to it again.
  QStringList order;
  QWidget* at = w.form.boutonstop;
  do {
    if (expected.contains(at->objectName()) && !order.contains(at->objectName())) order.append(at->objectName());
    at = at->nextInFocusChain();
  } while (at != w.form.boutonstop);
  EXPECT_EQ(order, expected);
}

// What the views leave behind: x of the six moving controls, Label1, playlistdir, the four
// buttons, the flags and the timer.
struct ViewCase {
  const char* name;
  std::vector<void (TForm1::*)()> clicks;
  int listbox, search, playlistbox, dirbox, radiobox, search_radio;
  const char* label;
  const char* dir_caption;
  bool buttons_enabled;
  bool playlist_mode, radio_mode, dir_shown;
  bool timer;
};

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class Views : public ::testing::TestWithParam<ViewCase> {};

TEST_P(Views, SwitchMovesControlsAndSetsFlags) {
  const ViewCase& c = GetParam();
  Window w;
  TForm1& f = w.form;
  for (auto click : c.clicks) (f.*click)();
  EXPECT_EQ(f.ListBox->x(), c.listbox);
  EXPECT_EQ(f.search->x(), c.search);
  EXPECT_EQ(f.playlistbox->x(), c.playlistbox);
  EXPECT_EQ(f.dirbox->x(), c.dirbox);
  EXPECT_EQ(f.radiobox->x(), c.radiobox);
  EXPECT_EQ(f.search_radio->x(), c.search_radio);
  for (QWidget* moving : {static_cast<QWidget*>(f.ListBox), static_cast<QWidget*>(f.playlistbox),
                          static_cast<QWidget*>(f.dirbox), static_cast<QWidget*>(f.radiobox)}) {
    EXPECT_EQ(moving->y(), 16);
    EXPECT_EQ(moving->size(), QSize(451, 337));
  }
  EXPECT_EQ(f.Label1->text(), QString::fromUtf8(c.label));
  EXPECT_EQ(f.Label1->geometry(), QRect(117, 1, 213, 13));
  EXPECT_EQ(f.playlistdir->text(), QString::fromUtf8(c.dir_caption));
  for (QWidget* button : {static_cast<QWidget*>(f.boutonplay), static_cast<QWidget*>(f.boutonnext),
                          static_cast<QWidget*>(f.boutonprevious), static_cast<QWidget*>(f.downloadbutton)})
    EXPECT_EQ(button->isEnabled(), c.buttons_enabled) << button->objectName().toStdString();
  for (QWidget* button :
       {static_cast<QWidget*>(f.boutonstop), static_cast<QWidget*>(f.boucle), static_cast<QWidget*>(f.lovebutton),
        static_cast<QWidget*>(f.dlmp3), static_cast<QWidget*>(f.playlistbutton), static_cast<QWidget*>(f.radiobutton)})
    EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
  EXPECT_EQ(f.playlist_mode, c.playlist_mode);
  EXPECT_EQ(f.radio_mode, c.radio_mode);
  EXPECT_EQ(f.dir_shown, c.dir_shown);
  EXPECT_EQ(f.Timer1->isActive(), c.timer);
  EXPECT_TRUE(f.loop_on);
}

constexpr int P = TForm1::kParkedX;
// Shows the directory without touching the disk: the flags and places the directory toggle sets.
void showDirectory(TForm1& f) {
  f.playlistdir->setText(QStringLiteral("Back"));
  f.setLabel1(QStringLiteral("Playlist directory"));
  TForm1::place(f.dirbox, TForm1::kShownX);
  f.dir_shown = true;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    All, Views,
    ::testing::Values(
        //       name                    clicks                                   ListBox search playlistbox dirbox radiobox search_radio  Label1  playlistdir  buttons  playlist radio  dir  timer
        ViewCase{"search_again",         {&TForm1::dlmp3Click},                              0, 0, P, P, P, P, "",         "Dir", true,  false, false, false, false},
        ViewCase{"playlist",             {&TForm1::playlistbuttonClick},                     P, P, 0, P, P, P, "Playlist", "Dir", true,  true,  false, false, true},
        ViewCase{"radio",                {&TForm1::radiobuttonClick},                        P, P, P, P, 0, 0, "",         "Dir", false, false, true,  false, false},
        ViewCase{"radio_after_playlist", {&TForm1::playlistbuttonClick, &TForm1::radiobuttonClick},
                                                                                             P, P, P, P, 0, 0, "Playlist", "Dir", false, true,  true,  false, true},
        ViewCase{"search_after_radio",   {&TForm1::radiobuttonClick, &TForm1::dlmp3Click},   0, 0, P, P, P, P, "",         "Dir", true,  false, false, false, false},
        ViewCase{"playlist_after_radio", {&TForm1::radiobuttonClick, &TForm1::playlistbuttonClick},
                                                                                             P, P, 0, P, P, P, "Playlist", "Dir", true,  true,  false, false, true},
        ViewCase{"search_after_playlist_keeps_timer", {&TForm1::playlistbuttonClick, &TForm1::dlmp3Click},
                                                                                             0, 0, P, P, P, P, "",         "Dir", true,  false, false, false, true},
        ViewCase{"many_search_and_radio_views_leave_timer_off",
                 {&TForm1::radiobuttonClick, &TForm1::dlmp3Click, &TForm1::radiobuttonClick, &TForm1::dlmp3Click},
                                                                                             0, 0, P, P, P, P, "",         "Dir", true,  false, false, false, false}),
    [](const ::testing::TestParamInfo<ViewCase>& param) { return std::string(param.param.name); });
// clang-format on

TEST(Views, LeavingTheDirectoryThroughTheOtherViews) {
  // The directory shown in the playlist view, then another view's button: the directory
  // is parked whichever button it is.
  const auto leave_directory = [](TForm1& form, void (TForm1::*view)()) {
    form.playlistbuttonClick();
    showDirectory(form);
    (form.*view)();
    EXPECT_EQ(form.dirbox->x(), P);
  };
  {
    // The playlist view closes the directory.
    Window w;
    leave_directory(w.form, &TForm1::playlistbuttonClick);
    EXPECT_FALSE(w.form.dir_shown);
    EXPECT_EQ(w.form.playlistdir->text(), QStringLiteral("Dir"));
    EXPECT_EQ(w.form.Label1->text(), QStringLiteral("Playlist"));
  }
  {
    // The search and radio views park it but leave dir_shown set, and the radio view keeps
    // the covered label and caption.
    Window w;
    leave_directory(w.form, &TForm1::radiobuttonClick);
    EXPECT_TRUE(w.form.dir_shown);
    EXPECT_EQ(w.form.Label1->text(), QStringLiteral("Playlist directory"));
    EXPECT_EQ(w.form.playlistdir->text(), QStringLiteral("Back"));
    w.form.dlmp3Click();
    EXPECT_TRUE(w.form.dir_shown);
    EXPECT_TRUE(w.form.Label1->text().isEmpty());
  }
}

namespace {

// A shown list of the window's kind, 120 px wide, with black text.
struct ShownList {
  PaintedListBox list;
  ShownList() {
    list.setItemDelegate(new ListRowDelegate(&list));
    QPalette colours = list.palette();
    colours.setColor(QPalette::Text, Qt::black);
    colours.setColor(QPalette::HighlightedText, Qt::black);
    list.setPalette(colours);
    list.resize(120, 3 * PaintedListBox::kRowHeight + 10);
    list.show();
    QCoreApplication::processEvents();
  }
};

QImage renderList(PaintedListBox& list) {
  list.doItemsLayout();
  QImage image(list.viewport()->size(), QImage::Format_RGB32);
  image.fill(Qt::magenta);
  list.viewport()->render(&image);
  return image;
}

}  // namespace

TEST(RowPainting, FillsByIndexAndSelectionWithTextAtTheLeftEdge) {
  ShownList shown;
  PaintedListBox& list = shown.list;
  list.addLines({QStringLiteral("WWWW"), QStringLiteral("WWWW"), QStringLiteral("WWWW")});

  // A pixel at the right of each row, clear of the text.
  auto fillOf = [](const QImage& image, int row) {
    return QColor(image.pixel(110, row * PaintedListBox::kRowHeight + 6));
  };
  QImage image = renderList(list);
  EXPECT_EQ(list.visualItemRect(list.item(1)).height(), PaintedListBox::kRowHeight);
  EXPECT_EQ(fillOf(image, 0), kEvenRow);
  EXPECT_EQ(fillOf(image, 1), kOddRow);
  EXPECT_EQ(fillOf(image, 2), kEvenRow);

  list.selectIndex(1);
  image = renderList(list);
  EXPECT_EQ(fillOf(image, 0), kEvenRow);
  EXPECT_EQ(fillOf(image, 1), kSelectedRow);
  EXPECT_EQ(fillOf(image, 2), kEvenRow);

  // The text starts at the row's left edge: dark pixels within the first two columns.
  bool inked = false;
  for (int y = 0; y < PaintedListBox::kRowHeight; ++y)
    for (int x = 0; x < 2; ++x) inked |= QColor(image.pixel(x, y)).lightness() < 100;
  EXPECT_TRUE(inked);
}

TEST(RowPainting, DrawListRowPaintsTheWholeRectangleAndLetsTextRunOver) {
  QImage image(60, 13, QImage::Format_RGB32);
  image.fill(Qt::magenta);
  QPainter painter(&image);
  QFont font(QStringLiteral("Bitstream Vera Sans Mono"));
  font.setPixelSize(11);
  draw_list_row(painter, QRect(0, 0, 30, 13), 1, false, QStringLiteral("WWWWWWWWWWWW"), font, Qt::black);
  painter.end();
  EXPECT_EQ(QColor(image.pixel(29, 12)), kOddRow);
  // Not cut at the rectangle's right edge: the text goes on beyond it.
  bool inked_beyond = false;
  for (int y = 0; y < 13; ++y)
    for (int x = 31; x < 60; ++x) inked_beyond |= QColor(image.pixel(x, y)).lightness() < 100;
  EXPECT_TRUE(inked_beyond);
}

TEST(RowPainting, EmptyListPaintsNoRows) {
  ShownList shown;
  const QImage image = renderList(shown.list);
  EXPECT_NE(QColor(image.pixel(5, 5)), kEvenRow);
  EXPECT_NE(QColor(image.pixel(5, 5)), kSelectedRow);
}

TEST(Donation, NoticeComesBeforeTheBrowser) {
  Window w;
  w.form.Image1Click();
  ASSERT_EQ(w.dialogs->notices.size(), 1);
  EXPECT_FALSE(w.dialogs->notices.front().isEmpty());
}

// Showing the playlist view again enables a timer that already runs: its countdown goes on
// instead of starting again, so the next song still follows within half a second.
TEST(Views, PlaylistViewAgainLeavesTheRunningTimerAlone) {
  Window w;
  TForm1& f = w.form;
  f.playlistbuttonClick();
  // Well into a countdown (each timeout starts the next one).
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.Timer1->remainingTime() < f.Timer1->interval() / 2; }, kEventuallyMs));
  const int before = f.Timer1->remainingTime();
  f.dlmp3Click();
  f.playlistbuttonClick();
  EXPECT_TRUE(f.Timer1->isActive());
  // Started again, it would have its whole interval ahead of it.
  EXPECT_LE(f.Timer1->remainingTime(), before);
}
