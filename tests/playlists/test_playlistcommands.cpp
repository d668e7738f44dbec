/*
 * Drives the playlist buttons of the main window (love, rename, delete, clear, save, directory and
 * load) by calling their handlers directly or clicking them, with a fake player and scripted
 * answers. A test arranges the entries, sets the answers the dialogs will give, runs the handler
 * and then compares names, addresses, player calls, notices and the files in the temporary folder.
 * The names live in the list box and the addresses in playlist_urls, tied together by index alone,
 * so most checks look at both. Answers and the hook that runs during a question must be set before
 * the click, because the handler asks and finishes within that one call.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <array>
#include <functional>
#include <memory>

#include "app/form1.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "platform/scrolltext.h"
#include "playlistwindow.h"
#include "support/fakes.h"

namespace {

// Scripted dialogs that can also run something while a question is open, as the timer and
// the player's events do under a real modal dialog.
class BusyDialogs : public ScriptedDialogs {
 public:
  // Left empty by most tests; calling an empty std::function would throw, hence the test before
  // the call.
  std::function<void()> meanwhile;
  std::optional<QString> ask(QWidget* parent, const QString& caption, const QString& prompt,
                             const QString& initial) override {
    // Runs before the answer is handed back, so the handler resumes in a window or player that has
    // already changed. That tells a value read before the question from one read after it.
    if (meanwhile) meanwhile();
    return ScriptedDialogs::ask(parent, caption, prompt, initial);
  }
};

const QStringList kNames{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
const QStringList kUrls{QStringLiteral("http://h/1.mp3"), QStringLiteral("http://h/2.mp3"),
                        QStringLiteral("http://h/3.mp3")};

class Playlists : public PlaylistWindowTest<BusyDialogs> {
 protected:
  void SetUp() override {
    PlaylistWindowTest::SetUp();
    fake.calls.clear();
  }

  // Adds lines to the box but replaces the addresses, so the two agree only if the playlist was
  // empty before.
  void fill() {
    form.playlistbox->addLines(kNames);
    form.playlist_urls = kUrls;
  }
  // Comparing both lists in full catches an entry that was changed, added or removed in just one
  // of them.
  void expectPlaylist(const QStringList& names, const QStringList& urls) {
    EXPECT_EQ(form.playlistbox->lines(), names);
    EXPECT_EQ(form.playlist_urls, urls);
  }
};

// ---- guards ----

struct Guard {
  // Doubles as the suffix of the test's name, where GoogleTest accepts only letters, digits and
  // underscores, and no duplicates.
  const char* what;
  std::function<void(TForm1&)> arrange;
  // A pointer to the click handler, so one test body can run a different command for each row.
  void (TForm1::*handler)();
};

void PrintTo(const Guard& g, std::ostream* os) { *os << g.what; }

class Guards : public Playlists, public ::testing::WithParamInterface<Guard> {};

TEST_P(Guards, DoNothingAndShowNothing) {
  GetParam().arrange(form);
  const QStringList names = form.playlistbox->lines();
  const QStringList urls = form.playlist_urls;
  // Hidden entries are included, so a stray dot file or a temporary file left by a save would be
  // noticed.
  const QStringList files = QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  const bool dir_shown = form.dir_shown;
  // Arranging the window may itself make the player record something; from here on the list
  // belongs to the handler alone.
  fake.calls.clear();
  // An answer lies ready so that a guard that let the question through would go on to change
  // something, instead of ending as if cancelled.
  dialogs->answers = {QStringLiteral("answer")};

  (form.*GetParam().handler)();

  EXPECT_TRUE(dialogs->questions.empty());
  EXPECT_TRUE(dialogs->notices.isEmpty());
  EXPECT_TRUE(fake.calls.isEmpty()) << fake.calls.join(QLatin1Char(',')).toStdString();
  expectPlaylist(names, urls);
  EXPECT_EQ(form.dir_shown, dir_shown);
  EXPECT_EQ(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), files);
}

// Free functions, not fixture methods, because the table below stores them and passes the window
// in.
void filled(TForm1& window) {
  window.playlistbox->addLines(kNames);
  window.playlist_urls = kUrls;
}
void filledAndSelected(TForm1& window) {
  filled(window);
  window.playlistbox->selectIndex(1);
}
// A playlist line is selected as well, so in the rename and delete rows nothing but the open
// directory can be what holds the command back.
void dirShownWithSelection(TForm1& window) {
  filledAndSelected(window);
  QFile file(QStringLiteral("saved.narlo"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("n\r\nu\r\n");
  file.close();
  window.playlistdirClick();
  window.dirbox->selectIndex(0);
}

INSTANTIATE_TEST_SUITE_P(
    EachCommand, Guards,
    ::testing::Values(Guard{"love_with_nothing_loaded", filled, &TForm1::lovebuttonClick},
                      Guard{"rename_without_selection", filled, &TForm1::renameitemplaylistClick},
                      Guard{"rename_in_directory_view", dirShownWithSelection, &TForm1::renameitemplaylistClick},
                      Guard{"delete_without_selection", filled, &TForm1::DeleteitemplaylistClick},
                      Guard{"delete_in_directory_view", dirShownWithSelection, &TForm1::DeleteitemplaylistClick},
                      Guard{"clear_in_directory_view", dirShownWithSelection, &TForm1::clearplaylistClick},
                      Guard{"save_empty_playlist", [](TForm1&) {}, &TForm1::playlistsaveClick},
                      Guard{"save_in_directory_view", dirShownWithSelection, &TForm1::playlistsaveClick},
                      Guard{"load_without_selection",
                            [](TForm1& window) {
                              // Takes the selection away again, leaving the directory open with
                              // its one line unselected.
                              dirShownWithSelection(window);
                              window.dirbox->selectIndex(-1);
                            },
                            &TForm1::PlaylistloadClick},
                      Guard{"load_with_directory_hidden",
                            [](TForm1& window) {
                              dirShownWithSelection(window);
                              window.playlistdirClick();  // hidden again; its lines and selection stay
                            },
                            &TForm1::PlaylistloadClick}),
    [](const ::testing::TestParamInfo<Guard>& param) { return std::string(param.param.what); });

// ---- Cancel ----

TEST_F(Playlists, CancelOnEveryQuestionChangesNothing) {
  fill();
  form.playlistbox->selectIndex(1);
  fake.url = QStringLiteral("http://playing/now.mp3");
  fake.name = QStringLiteral("now");
  form.search->setText(QStringLiteral("typed"));

  // No answers are set, so each question counts as cancelled. The love button is clicked twice
  // because in the radio view it asks something else.
  form.lovebuttonClick();
  form.renameitemplaylistClick();
  form.playlistsaveClick();
  form.radiobuttonClick();
  form.lovebuttonClick();

  // Stops the test if the count is wrong, since the loop below indexes up to the fourth question.
  ASSERT_EQ(dialogs->questions.size(), 4u);
  // Caption, prompt and the text offered: the love button offers the player's title, rename the
  // selected line (index 1, "second"), and save offers nothing.
  const std::vector<std::array<QString, 3>> asked{{"Add to playlist", "Song name", "now"},
                                                  {"Rename song", "New name", "second"},
                                                  {"Save playlist", "Playlist name", ""},
                                                  {"Radio actually playing", "Search it ?", "now"}};
  for (size_t i = 0; i < asked.size(); ++i) {
    EXPECT_EQ(dialogs->questions[i].caption, asked[i][0]);
    EXPECT_EQ(dialogs->questions[i].prompt, asked[i][1]);
    EXPECT_EQ(dialogs->questions[i].initial, asked[i][2]);
  }
  expectPlaylist(kNames, kUrls);
  EXPECT_EQ(form.search->text(), QStringLiteral("typed"));
  EXPECT_TRUE(dialogs->notices.isEmpty());
  EXPECT_TRUE(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// ---- love button ----

TEST_F(Playlists, LoveAddsTheAddressThePlayerHoldsWhenConfirmed) {
  fill();
  fake.url = QStringLiteral("http://h/old.mp3");
  fake.name = QStringLiteral("old");
  // The player moves on to another song while the question is open.
  dialogs->meanwhile = [this] { fake.url = QStringLiteral("http://h/new.mp3"); };
  dialogs->answers = {QStringLiteral("My song")};

  form.lovebuttonClick();

  // The address is read after the answer, so the new one is stored, while the name offered was
  // fetched before the question and is still "old".
  expectPlaylist(kNames + QStringList{"My song"}, kUrls + QStringList{"http://h/new.mp3"});
  EXPECT_EQ(dialogs->questions.at(0).initial, QStringLiteral("old"));
}

TEST_F(Playlists, LoveAddsAnEmptyNameAndWorksInTheDirectoryView) {
  fake.url = QStringLiteral("http://h/a.mp3");
  form.playlistdirClick();
  // An empty answer is not Cancel: ask returns an optional, and one that holds an empty string
  // still confirms.
  dialogs->answers = {QString()};

  form.lovebuttonClick();

  expectPlaylist({QString()}, {"http://h/a.mp3"});
  EXPECT_TRUE(form.dir_shown);
}

TEST_F(Playlists, LoveInTheRadioViewOffersTheTitleAsASearch) {
  fill();
  form.radiobuttonClick();
  fake.url = QStringLiteral("http://radio/stream");
  fake.name = QStringLiteral("Artist - Title");
  dialogs->answers = {QStringLiteral("Artist")};

  form.lovebuttonClick();

  // The answer only fills the search field; the playlist, the view and the player stay as they
  // were.
  EXPECT_EQ(form.search->text(), QStringLiteral("Artist"));
  expectPlaylist(kNames, kUrls);
  EXPECT_TRUE(form.radio_mode);
  EXPECT_EQ(form.radiobox->x(), TForm1::kShownX);
  EXPECT_TRUE(fake.calls.isEmpty());
}

// ---- rename, delete, clear ----

TEST_F(Playlists, RenameChangesTheSelectedNameOnly) {
  fill();
  form.playlistbox->selectIndex(2);
  dialogs->answers = {QStringLiteral("renamed")};

  form.renameitemplaylistClick();

  expectPlaylist({"first", "second", "renamed"}, kUrls);
  EXPECT_EQ(form.playlistbox->selectedIndex(), 2);
}

TEST_F(Playlists, RenameWritesToTheLineSelectedWhenTheQuestionCloses) {
  fill();
  form.playlistbox->selectIndex(0);
  dialogs->meanwhile = [this] { form.playlistbox->selectIndex(1); };
  dialogs->answers = {QStringLiteral("renamed")};

  form.renameitemplaylistClick();

  expectPlaylist({"first", "renamed", "third"}, kUrls);
}

TEST_F(Playlists, DeleteRemovesTheSameEntryFromBothListsAndLeavesThePlayer) {
  fill();
  form.playlistbox->selectIndex(1);
  form.DeleteitemplaylistClick();
  // Index 1 has to go from both lists; a removal from one alone would shift the later names onto
  // the wrong addresses.
  expectPlaylist({"first", "third"}, {kUrls[0], kUrls[2]});

  for (int i = 0; i < 2; ++i) {
    form.playlistbox->selectIndex(0);
    form.DeleteitemplaylistClick();
  }
  expectPlaylist({}, {});
  EXPECT_TRUE(fake.calls.isEmpty());
}

// After Delete no line is selected, so a second click deletes nothing the user did not
// pick, and play and rename have nothing to act on.
TEST_F(Playlists, DeleteLeavesNoLineSelected) {
  fill();
  for (const int index : {0, 1}) {
    SCOPED_TRACE(index);
    form.playlistbox->selectIndex(index);
    // Clicks the real button, so its connection to the handler is tested as well.
    form.Deleteitemplaylist->click();
    EXPECT_EQ(form.playlistbox->selectedIndex(), -1);
    form.Deleteitemplaylist->click();
    form.boutonplay->click();
    form.renameitemplaylist->click();
  }
  expectPlaylist({"second"}, {kUrls[1]});
  EXPECT_TRUE(fake.calls.isEmpty());
  EXPECT_TRUE(dialogs->questions.empty());
}

TEST_F(Playlists, ClearStopsThePlayerAndEmptiesPlaylistAndStatusLine) {
  // The second pass starts from the playlist the first one emptied: clearing still stops the
  // player and wipes the status line when there are no entries.
  for (bool with_entries : {true, false}) {
    if (with_entries) fill();
    form.scroll1->setItems({QStringLiteral("playing something")});
    fake.calls.clear();

    form.clearplaylistClick();

    EXPECT_EQ(fake.calls, QStringList({"stop"}));
    EXPECT_TRUE(form.scroll1->items().isEmpty());
    expectPlaylist({}, {});
  }
}

// ---- save ----

TEST_F(Playlists, SaveWritesTheExactFileThenSaysSo) {
  form.playlistbox->addLines({QStringLiteral("One"), QStringLiteral("Déjà vu")});
  form.playlist_urls = {QStringLiteral("http://a/1"), QStringLiteral("http://b/2")};
  write(QStringLiteral("mine.narlo"), "old content that is replaced without a question\r\n");
  dialogs->answers = {QStringLiteral("mine")};

  form.playlistsaveClick();

  // The exact bytes: a byte order mark, then name and address on lines of their own with CRLF
  // ends, accents in UTF-8.
  EXPECT_EQ(read(QStringLiteral("mine.narlo")),
            QByteArray("\xEF\xBB\xBFOne\r\nhttp://a/1\r\nD\xC3\xA9j\xC3\xA0 vu\r\nhttp://b/2\r\n"));
  EXPECT_EQ(dialogs->notices, QStringList({"playlist saved"}));
  // Nothing but the playlist may remain, so a temporary file used for writing has to be gone by
  // now.
  EXPECT_EQ(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({"mine.narlo"}));
}

TEST_F(Playlists, SaveUnderAnEmptyNameWritesDotNarloWhichTheDirectoryLists) {
  fill();
  // The ending is added to an empty name, giving ".narlo". That is a hidden file on Unix, so the
  // directory view has to include hidden entries to show it.
  dialogs->answers = {QString()};
  form.playlistsaveClick();
  form.playlistdirClick();
  EXPECT_EQ(form.dirbox->lines(), QStringList({".narlo"}));
}

TEST_F(Playlists, SaveIntoAMissingFolderFailsAndSaysNothing) {
  fill();
  dialogs->answers = {QStringLiteral("nofolder/list")};
  // The error reaches the caller, and the missing folder is not created on the way.
  EXPECT_THROW(form.playlistsaveClick(), std::runtime_error);
  EXPECT_TRUE(dialogs->notices.isEmpty());
  EXPECT_FALSE(QFile::exists(QStringLiteral("nofolder")));
  expectPlaylist(kNames, kUrls);
}

// A write that fails half-way (here the process's file size limit, which binds root too)
// must leave the playlist file that was there untouched.
TEST_F(Playlists, SaveThatFailsMidWayKeepsThePreviousFile) {
  const QByteArray before("kept\r\nhttp://kept\r\n");
  write(QStringLiteral("big.narlo"), before);
  // 500 entries of roughly 78 bytes make about 39,000 bytes, far above the limit of 4096 set
  // below, so the write is sure to be cut off.
  for (int i = 0; i < 500; ++i) {
    form.playlistbox->addLine(QStringLiteral("a long enough song name number %1").arg(i));
    form.playlist_urls.append(QStringLiteral("http://host/a/long/enough/address/%1.mp3").arg(i));
  }
  dialogs->answers = {QStringLiteral("big")};

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Lowers the soft limit only. The hard limit stays, which is what lets an ordinary process raise
  // the soft one again afterwards.
  small.rlim_cur = 4096;
  // Going over the limit raises SIGXFSZ, which would end the process by default. With the signal
  // ignored, the write fails with an error that the save can report.
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The outcome is kept in a flag and checked once the limit is lifted, because the limit also
  // binds any file the test program writes itself.
  bool threw = false;
  try {
    form.playlistsaveClick();
  } catch (const std::runtime_error&) {
    threw = true;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);

  EXPECT_TRUE(threw);
  // The old bytes survive only if the new content is completed elsewhere before it takes the
  // file's place.
  EXPECT_EQ(read(QStringLiteral("big.narlo")), before);
  EXPECT_TRUE(dialogs->notices.isEmpty());
  // The half-written copy must not stay behind either.
  EXPECT_EQ(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({"big.narlo"}));
}

TEST_F(Playlists, SaveIntoAReadOnlyFolderKeepsThePreviousFile) {
  // Permission bits do not hold root back, so the save would succeed and the test would prove
  // nothing.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("ro")));
  write(QStringLiteral("ro/list.narlo"), "kept\r\nu\r\n");
  // Without write permission no new name can be made in the folder, though the file inside may
  // still be writable. A save that overwrote it in place would therefore get through and fail this
  // test.
  ASSERT_EQ(::chmod("ro", 0555), 0);
  fill();
  dialogs->answers = {QStringLiteral("ro/list")};
  // Write permission is given back straight after this, as the temporary folder could not be
  // emptied without it.
  EXPECT_THROW(form.playlistsaveClick(), std::runtime_error);
  ::chmod("ro", 0755);
  EXPECT_EQ(read(QStringLiteral("ro/list.narlo")), QByteArray("kept\r\nu\r\n"));
  EXPECT_TRUE(dialogs->notices.isEmpty());
}

// ---- directory view and load ----

TEST_F(Playlists, DirShowsTheMatchingEntriesAndBackHidesThem) {
  write(QStringLiteral("one.narlo"), "a\r\nb\r\n");
  write(QStringLiteral("TWO.NARLO"), "a\r\nb\r\n");
  write(QStringLiteral("x.narlo.txt"), "a\r\nb\r\n");
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("x.narlo")));

  form.playlistdirClick();
  EXPECT_TRUE(form.dir_shown);
  EXPECT_EQ(form.playlistdir->text(), QStringLiteral("Back"));
  EXPECT_EQ(form.Label1->text(), QStringLiteral("Playlist directory"));
  EXPECT_EQ(form.dirbox->x(), TForm1::kShownX);
  // Case is ignored in matching and in sorting: by character code "TWO.NARLO" would come first.
  // The folder "x.narlo" is listed, while "x.narlo.txt" has the wrong ending.
  EXPECT_EQ(form.dirbox->lines(), QStringList({"one.narlo", "TWO.NARLO", "x.narlo"}));

  form.playlistdirClick();
  EXPECT_FALSE(form.dir_shown);
  EXPECT_EQ(form.playlistdir->text(), QStringLiteral("Dir"));
  EXPECT_EQ(form.Label1->text(), QStringLiteral("Playlist"));
  EXPECT_EQ(form.Label1->geometry().left(), 117);
  EXPECT_EQ(form.Label1->width(), 213);
  EXPECT_EQ(form.dirbox->x(), TForm1::kParkedX);
  EXPECT_EQ(form.dirbox->count(), 3);  // hiding leaves the lines in place

  // Refilled each time it is shown.
  ASSERT_TRUE(QFile::remove(QStringLiteral("one.narlo")));
  // The third click shows the directory again, and the removed file has to be gone from the list
  // that was kept while hidden.
  form.playlistdirClick();
  EXPECT_EQ(form.dirbox->lines(), QStringList({"TWO.NARLO", "x.narlo"}));
}

TEST_F(Playlists, DirInAFolderWithoutPlaylistsShowsAnEmptyList) {
  form.playlistdirClick();
  EXPECT_TRUE(form.dir_shown);
  EXPECT_EQ(form.dirbox->count(), 0);
  EXPECT_EQ(form.playlistdir->text(), QStringLiteral("Back"));
}

TEST_F(Playlists, SavedPlaylistLoadsBackAndStopsThePlayer) {
  fill();
  form.playlistbox->selectIndex(1);
  dialogs->answers = {QStringLiteral("round")};
  form.playlistsaveClick();
  // Empties the playlist and then puts a different entry in, so the lists at the end can come from
  // the saved file alone.
  form.clearplaylistClick();
  form.playlistbox->addLine(QStringLiteral("other"));
  form.playlist_urls = {QStringLiteral("http://other")};
  fake.url = QStringLiteral("http://playing");
  // Clearing the playlist has already recorded a stop; it is dropped so that the one expected
  // below belongs to the load.
  fake.calls.clear();

  selectInDir(QStringLiteral("round.narlo"));
  form.PlaylistloadClick();

  expectPlaylist(kNames, kUrls);
  EXPECT_FALSE(form.dir_shown);
  EXPECT_EQ(form.dirbox->x(), TForm1::kParkedX);
  EXPECT_EQ(form.playlistdir->text(), QStringLiteral("Dir"));
  EXPECT_EQ(form.Label1->text(), QStringLiteral("Playlist"));
  EXPECT_EQ(fake.calls, QStringList({"stop"}));
  // Loading a list stops the player but gives it no new address.
  EXPECT_EQ(fake.url, QStringLiteral("http://playing"));
  EXPECT_TRUE(form.playlist_mode);
}

TEST_F(Playlists, LoadOfOddAndEmptyFilesKeepsBothListsInStep) {
  // Five lines make two pairs, and the last name has no address, so it is dropped. The plain LF
  // line ends are accepted as well.
  write(QStringLiteral("odd.narlo"), "n0\nu0\nn1\nu1\nunpaired");
  write(QStringLiteral("empty.narlo"), "");
  fill();

  selectInDir(QStringLiteral("odd.narlo"));
  form.PlaylistloadClick();
  expectPlaylist({"n0", "n1"}, {"u0", "u1"});

  // The previous load closed the directory, so this opens it again. An empty file is a valid
  // playlist of no entries and clears both lists.
  selectInDir(QStringLiteral("empty.narlo"));
  form.PlaylistloadClick();
  expectPlaylist({}, {});
  EXPECT_FALSE(form.dir_shown);
}

TEST_F(Playlists, LoadThatCannotReadLeavesPlaylistAndDirectoryView) {
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("folder.narlo")));
  // The literal is split after \x7F because E is a hex digit and would be read as part of the
  // escape.
  write(QStringLiteral("binary.narlo"), QByteArray("\x7F"
                                                   "ELF\x02\x01\x01 junk\r\nmore\r\n",
                                                   19));
  write(QStringLiteral("deleted.narlo"), "n\r\nu\r\n");
  fill();
  // The directory is opened before the file is removed, so the stale name stays in the list and
  // can still be selected.
  form.playlistdirClick();
  ASSERT_TRUE(QFile::remove(QStringLiteral("deleted.narlo")));  // gone after it was listed

  // Each failure leaves the directory open, so selectInDir does not list the folder anew.
  // Otherwise "deleted.narlo" would have vanished before its turn in the third round.
  for (const QString name : {"folder.narlo", "binary.narlo", "deleted.narlo"}) {
    fake.calls.clear();
    selectInDir(name);
    EXPECT_THROW(form.PlaylistloadClick(), std::runtime_error) << name.toStdString();
    expectPlaylist(kNames, kUrls);
    EXPECT_TRUE(form.dir_shown);
    EXPECT_EQ(form.dirbox->x(), TForm1::kShownX);
    EXPECT_EQ(form.playlistdir->text(), QStringLiteral("Back"));
    EXPECT_TRUE(fake.calls.isEmpty());
  }
}

}  // namespace
