/*
 * Checks how the main window opens a playlist named from outside it and how the program's
 * arguments are turned into such a name. The window tests put a file into a second temporary
 * folder, call openPlaylistFile and then compare the two parallel lists, the calls the fake player
 * recorded and which views are on screen. Problems come back as texts in a recorded exception box,
 * not as a throw, so a good load also has to leave that box empty. The argument tests need no
 * window: a table feeds parse_command_line and compares the three fields of its result.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "app/commandline.h"
#include "app/form1.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "support/fakes.h"
#include "support/paramnames.h"
#include "support/workingfolder.h"

namespace {

// A name line, then an address line, twice over, behind a UTF-8 byte order mark. The mark is a
// literal of its own because a hex escape takes in all the hex digits that follow: joined to
// "first", \xBF would swallow the f.
const QByteArray kTwoEntries =
    "\xEF\xBB\xBF"
    "first\r\nhttp://h/1.mp3\r\nsecond\r\nhttp://h/2.mp3\r\n";

// The window as it is right after start (the search view), with the working directory in
// one temporary folder and the playlist files in another.
class OpenFile : public ::testing::Test {
 protected:
  // The window takes ownership of the player, so fake is a plain reference into it and holds only
  // as long as form does.
  OpenFile()
      : form(Settings{}, std::make_unique<FakePlayer>(), std::make_shared<ScriptedDialogs>()),
        fake(static_cast<FakePlayer&>(*form.player)) {}

  void SetUp() override {
    ASSERT_TRUE(work.entered());
    ASSERT_TRUE(elsewhere.isValid());
    // Drops whatever the player recorded while the window was built, so that later checks on calls
    // see the opening alone.
    fake.calls.clear();
  }

  static void write(const QString& path, const QByteArray& bytes) { ScopedWorkingFolder::write(path, bytes); }
  QString inElsewhere(const QString& name) const { return elsewhere.filePath(name); }

  // Members are built in this order: the working directory has changed before the window exists,
  // and fake can be bound only after form. Destruction runs the other way round.
  ScopedWorkingFolder work;
  QTemporaryDir elsewhere;
  TForm1 form;
  FakePlayer& fake;
  RecordedExceptionBox box;
};

TEST_F(OpenFile, LoadsAFileFromAnyFolderStopsThePlayerAndShowsThePlaylist) {
  // An old entry goes into both lists, so a load that appended instead of replacing would show up
  // in either.
  form.playlist_urls = {QStringLiteral("http://old/x.mp3")};
  form.playlistbox->addLines({QStringLiteral("old")});
  const QString path = inElsewhere(QStringLiteral("mix.narlo"));
  write(path, kTwoEntries);

  form.openPlaylistFile(path);

  EXPECT_TRUE(box.texts.isEmpty()) << box.texts.join(u'\n').toStdString();
  EXPECT_EQ(form.playlistbox->lines(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
  EXPECT_EQ(form.playlist_urls, (QStringList{QStringLiteral("http://h/1.mp3"), QStringLiteral("http://h/2.mp3")}));
  EXPECT_TRUE(fake.calls.contains(QStringLiteral("stop")));
  EXPECT_FALSE(fake.calls.contains(QStringLiteral("play")));
  EXPECT_TRUE(form.playlist_mode);
  EXPECT_FALSE(form.dir_shown);
  EXPECT_EQ(form.playlistbox->x(), TForm1::kShownX);
  EXPECT_EQ(form.ListBox->x(), TForm1::kParkedX);
  EXPECT_EQ(form.Label1->text(), QStringLiteral("Playlist"));
}

TEST_F(OpenFile, ARelativeNameIsReadFromTheWorkingDirectory) {
  write(work.filePath(QStringLiteral("here.narlo")), kTwoEntries);
  form.openPlaylistFile(QStringLiteral("here.narlo"));
  EXPECT_TRUE(box.texts.isEmpty()) << box.texts.join(u'\n').toStdString();
  EXPECT_EQ(form.playlistbox->count(), 2);
}

TEST_F(OpenFile, ReplacesTheDirectoryAndRadioViews) {
  const QString path = inElsewhere(QStringLiteral("mix.narlo"));
  write(path, kTwoEntries);
  // Two starting points, run on the same window: the directory view on top of the playlist, then
  // the radio view entered from the playlist that the first round left.
  for (auto arrange : std::initializer_list<std::function<void()>>{[&] {
                                                                     form.playlistbuttonClick();
                                                                     form.playlistdirClick();
                                                                   },
                                                                   [&] { form.radiobuttonClick(); }}) {
    arrange();
    form.openPlaylistFile(path);
    EXPECT_TRUE(form.playlist_mode);
    EXPECT_FALSE(form.radio_mode);
    EXPECT_FALSE(form.dir_shown);
    EXPECT_EQ(form.dirbox->x(), TForm1::kParkedX);
    EXPECT_EQ(form.radiobox->x(), TForm1::kParkedX);
    EXPECT_EQ(form.playlistdir->text(), QStringLiteral("Dir"));
    EXPECT_TRUE(form.boutonplay->isEnabled());
  }
}

// A file that cannot be loaded: the box names the file and says why, and the window is
// left as it started, its playlist and player untouched.
struct BadFile {
  // The row's label in printed output; reason is a fragment the message has to contain, and make
  // puts the bad thing at the given path.
  const char* what;
  const char* reason;
  std::function<void(const QString& path)> make;
};

// GoogleTest finds this by argument lookup and prints the label instead of the raw bytes of the
// struct.
void PrintTo(const BadFile& b, std::ostream* os) { *os << b.what; }

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test beside the one OpenFile already has.
class OpenBadFile : public OpenFile, public ::testing::WithParamInterface<BadFile> {};

TEST_P(OpenBadFile, ShowsTheNameAndTheReasonAndStartsAsUsual) {
  form.playlistbox->addLines({QStringLiteral("kept")});
  form.playlist_urls = {QStringLiteral("http://h/kept.mp3")};
  const QString path = inElsewhere(QStringLiteral("broken list.narlo"));
  // An ASSERT inside make leaves only that function, not the test, but it still marks the test as
  // failed.
  GetParam().make(path);

  form.openPlaylistFile(path);

  ASSERT_EQ(box.texts.size(), 1);
  EXPECT_TRUE(box.texts[0].contains(QStringLiteral("broken list.narlo"))) << box.texts[0].toStdString();
  EXPECT_TRUE(box.texts[0].contains(QLatin1String(GetParam().reason))) << box.texts[0].toStdString();
  EXPECT_EQ(form.playlistbox->lines(), QStringList{QStringLiteral("kept")});
  EXPECT_EQ(form.playlist_urls, QStringList{QStringLiteral("http://h/kept.mp3")});
  // Not even a stop may be recorded: the file has to be found readable before the player is
  // touched.
  EXPECT_TRUE(fake.calls.isEmpty()) << fake.calls.join(u' ').toStdString();
  EXPECT_FALSE(form.playlist_mode);
  EXPECT_EQ(form.ListBox->x(), TForm1::kShownX);
  EXPECT_EQ(form.playlistbox->x(), TForm1::kParkedX);
}

// The "missing" row creates nothing, so the path simply does not exist.
INSTANTIATE_TEST_SUITE_P(Files, OpenBadFile,
                         ::testing::Values(BadFile{"missing", "no such file", [](const QString&) {}},
                                           BadFile{"folder", "it is a folder",
                                                   [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }},
                                           BadFile{"picture", "not a text file",
                                                   [](const QString& p) {
                                                     QFile f(p);
                                                     ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                                                     // The length is given because the data holds zero
                                                     // bytes. Without it the array would end at the first
                                                     // one, after 8 of the 16 bytes.
                                                     f.write(QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
                                                   }}),
                         RowNames());

// ---- the command line ----

struct Arguments {
  const char* what;
  QStringList arguments;
  // Left empty where the arguments name no file; a null and an empty QString compare equal, so {}
  // serves for both.
  QString file;
  bool help;
  bool version;
};

void PrintTo(const Arguments& a, std::ostream* os) {
  *os << a.what << ": [" << a.arguments.join(QStringLiteral("] [")).toStdString() << "]";
}

class CommandLines : public ::testing::TestWithParam<Arguments> {};

// All three fields are compared for each row, so a row about a name also proves that no request
// was raised by accident, and the other way round.
TEST_P(CommandLines, NameTheFileAndTheRequests) {
  const CommandLine line = parse_command_line(GetParam().arguments);
  EXPECT_EQ(line.file, GetParam().file);
  EXPECT_EQ(line.help, GetParam().help);
  EXPECT_EQ(line.version, GetParam().version);
}

// The lists start with the first real argument, without the program's own name: in the second row
// element 0 is already the file.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLines,
    ::testing::Values(
        Arguments{"nothing", {}, {}, false, false},
        Arguments{
            "a name with a blank", {QStringLiteral("/tmp/a b.narlo")}, QStringLiteral("/tmp/a b.narlo"), false, false},
        // Only the first name counts; options around it are skipped.
        Arguments{"the first of two names",
                  {QStringLiteral("--unknown"), QStringLiteral("a.narlo"), QStringLiteral("b.narlo")},
                  QStringLiteral("a.narlo"),
                  false,
                  false},
        Arguments{"short help", {QStringLiteral("-h")}, {}, true, false},
        Arguments{"a name and help",
                  {QStringLiteral("x.narlo"), QStringLiteral("--help")},
                  QStringLiteral("x.narlo"),
                  true,
                  false},
        Arguments{"version", {QStringLiteral("--version")}, {}, false, true},
        // After "--" a name may start with a dash, and "--help" is a name.
        Arguments{"help named after the dashes",
                  {QStringLiteral("--"), QStringLiteral("--help")},
                  QStringLiteral("--help"),
                  false,
                  false},
        Arguments{"a dash name after the dashes",
                  {QStringLiteral("--"), QStringLiteral("-x.narlo")},
                  QStringLiteral("-x.narlo"),
                  false,
                  false},
        // An empty argument names nothing.
        Arguments{
            "an empty argument", {QString(), QStringLiteral("y.narlo")}, QStringLiteral("y.narlo"), false, false}),
    RowNames());

}  // namespace
