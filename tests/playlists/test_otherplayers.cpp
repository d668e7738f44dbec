// The playlists of other players in the window: the directory lists them beside narlo's
// own, Load and the command line read them and say what they left out, an entry of each
// kind plays on the real engine, and Save writes extended M3U for an ".m3u8" name.

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "playback/mpvplayer.h"
#include "playlists/playlistformats.h"
#include "playlistwindow.h"
#include "support/fakes.h"
#include "support/printers.h"
#include "support/wav.h"
#include "support/workingfolder.h"

namespace {

// One file of each kind, each with two entries that play and one local path.
struct KindFile {
  // Also the name the file is written under. What follows its first dot reappears in the addresses
  // inside, which lets the tests work out the address they expect.
  const char* name;
  QByteArray bytes;
};

// The base goes in front of the addresses that can play, so the same files serve both a made-up
// host and the loopback server.
QList<KindFile> files_of_each_kind(const QString& base) {
  const QByteArray b = base.toUtf8();
  // The local entry sits between the two that play, so the second name and address only match if
  // the reader skips it without shifting what follows. The kinds differ on purpose: the ".m3u8"
  // file has a byte order mark, CRLF line ends and no title for its second address, and the ".pls"
  // file leaves File2 untitled.
  return {
      {"songs.m3u", "#EXTM3U\n#EXTINF:-1,M3U one\n" + b + "/m3u-1.wav\n/home/u/local.mp3\n#EXTINF:-1,M3U two\n" + b +
                        "/m3u-2.wav\n"},
      {"songs.m3u8", "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:-1,M3U8 \xC3\xA9\r\n" + b +
                         "/m3u8-1.wav\r\nfile:///home/u/local.mp3\r\n" + b + "/m3u8-2.wav\r\n"},
      {"radio.pls", "[playlist]\nFile1=" + b + "/pls-1.wav\nTitle1=PLS one\nFile2=local.mp3\nFile3=" + b +
                        "/pls-2.wav\nTitle3=PLS two\nNumberOfEntries=3\n"},
      {"mix.xspf",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">"
       "<trackList><track><location>" +
           b +
           "/xspf-1.wav</location><creator>XSPF</creator><title>one</title></track>"
           "<track><location>file:///home/u/local.mp3</location></track>"
           "<track><location>" +
           b + "/xspf-2.wav</location><title>XSPF two</title></track></trackList></playlist>\n"},
  };
}

// The names expected after loading. An entry without a title takes the last part of its address
// without the extension, so ".../m3u8-2.wav" becomes "m3u8-2"; an XSPF creator and title are
// joined to "XSPF - one".
const QMap<QString, QStringList> kNamesOfEach{
    {QStringLiteral("songs.m3u"), {QStringLiteral("M3U one"), QStringLiteral("M3U two")}},
    {QStringLiteral("songs.m3u8"), {QStringLiteral(u"M3U8 é"), QStringLiteral("m3u8-2")}},
    {QStringLiteral("radio.pls"), {QStringLiteral("PLS one"), QStringLiteral("PLS two")}},
    {QStringLiteral("mix.xspf"), {QStringLiteral("XSPF - one"), QStringLiteral("XSPF two")}},
};

// The singular wording, which fits because each sample file holds exactly one local entry.
const QString kOneLeftOut = QStringLiteral("1 entry that is no web address was left out");

class OtherPlayers : public PlaylistWindowTest<> {
 protected:
  // The base class must run first, since it enters the folder and switches to playlist mode; the
  // calls recorded up to then are dropped afterwards.
  void SetUp() override {
    PlaylistWindowTest::SetUp();
    fake.calls.clear();
  }
  // Works for several loads in a row because a successful one hides the directory, and selectInDir
  // then shows it again with a fresh listing.
  void load(const QString& file) {
    // An ASSERT that fails in selectInDir returns from that helper only. This check stops here
    // too, before the click could load some other selected file.
    ASSERT_NO_FATAL_FAILURE(selectInDir(file));
    form.PlaylistloadClick();
  }
};

TEST_F(OtherPlayers, DirListsEveryKindBesideNarloFilesInNameOrder) {
  // Six of the twelve names match. The ending counts without regard to case and has to come last,
  // so "f.m3u.txt" stays out, and a bare "m3u" without a dot is no match either.
  for (const char* name : {"b.m3u", "A.M3U8", "c.Pls", "d.xspf", "e.narlo", ".hidden.pls", "f.m3u.txt", "m3u",
                           "g.xspf.bak", "h.wpl", "i.asx", "j.cue"})
    write(QString::fromLatin1(name), "http://h/a\n");
  // Entries are matched by name alone, so a folder with a fitting name is listed as well.
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("folder.m3u")));

  form.playlistdirClick();

  // Sorting ignores case: by character code "A.M3U8" would still lead "b.m3u", but the hidden file
  // is listed too, and its dot puts it first.
  EXPECT_EQ(form.dirbox->lines(),
            (QStringList{".hidden.pls", "A.M3U8", "b.m3u", "c.Pls", "d.xspf", "e.narlo", "folder.m3u"}));
}

TEST_F(OtherPlayers, LoadReadsEachKindAndSaysWhatItLeftOut) {
  // Nothing contacts this host, as the fake player only records what it is told.
  for (const KindFile& file : files_of_each_kind(QStringLiteral("http://h:8000")))
    write(QString::fromLatin1(file.name), file.bytes);
  for (auto it = kNamesOfEach.begin(); it != kNamesOfEach.end(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    // The same notice is expected for each file, so a text left from the round before would hide a
    // load that said nothing.
    form.scroll1->setNotice(QString());
    fake.calls.clear();

    load(it.key());

    EXPECT_EQ(form.playlistbox->lines(), it.value());
    ASSERT_EQ(form.playlist_urls.size(), 2);
    const QString stem = it.key().section(u'.', 1) + QStringLiteral("-");
    EXPECT_EQ(form.playlist_urls, (QStringList{"http://h:8000/" + stem + "1.wav", "http://h:8000/" + stem + "2.wav"}));
    EXPECT_EQ(form.scroll1->notice(), kOneLeftOut);
    EXPECT_FALSE(form.dir_shown);
    EXPECT_EQ(form.Label1->text(), QStringLiteral("Playlist"));
    EXPECT_EQ(form.playlistdir->text(), QStringLiteral("Dir"));
    // The whole list is compared, so a load stops the player once and starts nothing.
    EXPECT_EQ(fake.calls, QStringList{QStringLiteral("stop")});
  }
}

TEST_F(OtherPlayers, TheNoticeCountsAndGoesWithTheNextLoadThatLeavesNothingOut) {
  // Three ways to name something local (an absolute path, a file: address and a relative name) and
  // one web address, hence the count of 3 below.
  write(QStringLiteral("local.m3u"), "/a.mp3\nfile:///b.mp3\nc.mp3\nhttp://h/d\n");
  write(QStringLiteral("web.pls"), "File1=http://h/a\n");
  write(QStringLiteral("only local.xspf"),
        "<playlist><trackList><track><location>a.mp3</location></track>"
        "</trackList></playlist>");
  // The address "u" is no web address either, yet a narlo file is taken as it stands: nothing is
  // left out and no notice appears.
  write(QStringLiteral("own.narlo"), "n\r\nu\r\n");

  load(QStringLiteral("local.m3u"));
  EXPECT_EQ(form.scroll1->notice(), QStringLiteral("3 entries that are no web address were left out"));
  // The loads build on one another: this one has to remove the notice that the load before it put
  // up.
  load(QStringLiteral("web.pls"));
  EXPECT_EQ(form.scroll1->notice(), QString());
  EXPECT_EQ(form.playlist_urls, QStringList{QStringLiteral("http://h/a")});

  // A file of nothing that plays empties the playlist and says so.
  load(QStringLiteral("only local.xspf"));
  EXPECT_EQ(form.playlistbox->count(), 0);
  EXPECT_TRUE(form.playlist_urls.isEmpty());
  EXPECT_EQ(form.scroll1->notice(), kOneLeftOut);
  load(QStringLiteral("own.narlo"));
  EXPECT_EQ(form.scroll1->notice(), QString());

  // Another notice is not the load's to take away.
  form.scroll1->setNotice(QStringLiteral("Search failed: no network"));
  // This file leaves nothing out, the case that cleared the notice above. Here the text came from
  // elsewhere, so the load has to tell its own notice from a foreign one.
  load(QStringLiteral("web.pls"));
  EXPECT_EQ(form.scroll1->notice(), QStringLiteral("Search failed: no network"));
}

TEST_F(OtherPlayers, AFileThatIsNoPlaylistLeavesPlaylistAndDirectoryView) {
  write(QStringLiteral("page.xspf"), "<html><body>no playlist</body></html>");
  // Zero bytes in the data make the explicit length necessary; all 16 bytes must reach the file.
  write(QStringLiteral("cover.m3u"), QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  form.playlistbox->addLines({QStringLiteral("kept")});
  form.playlist_urls = {QStringLiteral("http://kept")};
  form.scroll1->setNotice(QStringLiteral("earlier"));
  for (const QString file : {"page.xspf", "cover.m3u"}) {
    SCOPED_TRACE(file.toStdString());
    ASSERT_NO_FATAL_FAILURE(selectInDir(file));
    // Load in the window lets the error out to its caller, unlike openPlaylistFile, which reports
    // it in a box.
    EXPECT_THROW(form.PlaylistloadClick(), std::runtime_error);
    EXPECT_EQ(form.playlistbox->lines(), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(form.playlist_urls, QStringList{QStringLiteral("http://kept")});
    // The directory stays open after a failure, so another file can be picked at once; the second
    // round relies on this listing.
    EXPECT_TRUE(form.dir_shown);
    EXPECT_EQ(form.playlistdir->text(), QStringLiteral("Back"));
    EXPECT_EQ(form.scroll1->notice(), QStringLiteral("earlier"));
    EXPECT_TRUE(fake.calls.isEmpty());
  }
}

// ---- Save as extended M3U ----

class SaveAsM3u : public OtherPlayers {
 protected:
  // Assigning the answers replaces any left from an earlier save, so one call answers exactly one
  // question.
  void save(const QString& typed) {
    dialogs->answers = {typed};
    form.playlistsaveClick();
  }
  // Entry i is line i of the box plus element i of playlist_urls, so both lists have to be given
  // with the same length.
  void set(const QStringList& names, const QStringList& urls) {
    form.playlistbox->clear();
    form.playlistbox->addLines(names);
    form.playlist_urls = urls;
  }
};

TEST_F(SaveAsM3u, AnM3u8NameWritesExtendedM3uUnderThatName) {
  set({QStringLiteral("One"), QStringLiteral(u"Déjà vu")},
      {QStringLiteral("http://a/1"), QStringLiteral("http://b/2")});
  save(QStringLiteral("mine.m3u8"));
  // Plain LF line ends and no byte order mark, unlike the narlo format, which has both CRLF and
  // the mark.
  EXPECT_EQ(read(QStringLiteral("mine.m3u8")),
            QByteArray("#EXTM3U\n#EXTINF:-1,One\nhttp://a/1\n#EXTINF:-1,D\xC3\xA9j\xC3\xA0 vu\nhttp://b/2\n"));
  EXPECT_EQ(dialogs->notices, QStringList{QStringLiteral("playlist saved")});

  // The ending is recognised in capitals too, and the file keeps the name exactly as typed.
  save(QStringLiteral("LOUD.M3U8"));
  EXPECT_TRUE(read(QStringLiteral("LOUD.M3U8")).startsWith("#EXTM3U\n"));
  EXPECT_EQ(folder.files(), (QStringList{"LOUD.M3U8", "mine.m3u8"}));
}

// Any other name is a narlo playlist, its name followed by ".narlo", byte for byte as ever.
TEST_F(SaveAsM3u, AnyOtherNameWritesANarloFile) {
  set({QStringLiteral("One")}, {QStringLiteral("http://a/1")});
  // The name with a trailing blank is not trimmed, so its ending is no longer ".m3u8" and it
  // becomes "list.m3u8 .narlo".
  for (const QString typed : {"plain", "list.m3u", "list.pls", "list.xspf", "list.m3u8 ", "list.m3u8.bak"}) {
    SCOPED_TRACE(typed.toStdString());
    save(typed);
    EXPECT_EQ(read(typed + QStringLiteral(".narlo")), QByteArray("\xEF\xBB\xBFOne\r\nhttp://a/1\r\n"));
  }
  // One file for each of the six names, and nothing else left in the folder.
  EXPECT_EQ(folder.files().size(), 6);
}

TEST_F(SaveAsM3u, WhatIsSavedLoadsBack) {
  // Names that could upset a line-based format: one that looks like a comment, one with a comma
  // (which also ends the duration in #EXTINF), and one with line breaks that would split the
  // entry.
  const QStringList names{QStringLiteral("Artist - Song, live"), QStringLiteral(u"Песня \"в кавычках\" 中文 🎵"),
                          QStringLiteral("#not a comment"),      QStringLiteral("two\nlines\r\nand\rmore"),
                          QStringLiteral("  blanks  around  "),  QStringLiteral("tab\there")};
  const QStringList urls{QStringLiteral("http://h/a.mp3"),      QStringLiteral(u"http://h/песня.mp3?q=1&r=2"),
                         QStringLiteral("https://h:8443/live"), QStringLiteral("http://h/b"),
                         QStringLiteral("http://h/c d.mp3"),    QStringLiteral("http://h/e")};
  set(names, urls);
  save(QStringLiteral("round.m3u8"));

  set({QStringLiteral("other")}, {QStringLiteral("http://other")});
  // A different entry was put in before this, so the lists compared below can only come from the
  // file.
  load(QStringLiteral("round.m3u8"));

  // A title has to fit on one line, so each break character becomes a blank: "\r\n" turns into
  // two, "\n" and "\r" into one. Blanks at the ends are lost, while the double blank inside
  // "blanks  around" survives.
  EXPECT_EQ(form.playlistbox->lines(),
            (QStringList{"Artist - Song, live", QStringLiteral(u"Песня \"в кавычках\" 中文 🎵"), "#not a comment",
                         "two lines  and more", "blanks  around", "tab\there"}));
  EXPECT_EQ(form.playlist_urls, urls);
  EXPECT_EQ(form.scroll1->notice(), QString());
}

// ---- the command line ----

TEST(OpenOtherPlayersFile, FromAnyFolderWithTheNotice) {
  ScopedWorkingFolder work;
  ASSERT_TRUE(work.entered());
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  // This window has not been switched to playlist mode; openPlaylistFile has to do that itself, as
  // the last two checks show.
  TForm1 form(Settings{}, std::make_unique<FakePlayer>(), std::make_shared<ScriptedDialogs>());
  RecordedExceptionBox box;
  // Its relative entries name files beside it, not in the working folder.
  const QString path = elsewhere.filePath(QStringLiteral("station.pls"));
  ScopedWorkingFolder::write(path, "[playlist]\nFile1=http://h/live\nTitle1=Live\nFile2=beside.mp3\n");

  form.openPlaylistFile(path);

  EXPECT_TRUE(box.texts.isEmpty()) << box.texts.join(u'\n').toStdString();
  EXPECT_EQ(form.playlistbox->lines(), QStringList{QStringLiteral("Live")});
  EXPECT_EQ(form.playlist_urls, QStringList{QStringLiteral("http://h/live")});
  EXPECT_EQ(form.scroll1->notice(), kOneLeftOut);
  EXPECT_TRUE(form.playlist_mode);
  EXPECT_EQ(form.playlistbox->x(), TForm1::kShownX);
}

// ---- playing on the real engine ----

class PlayOtherPlayers : public ::testing::Test {
 protected:
  // Runs once before the first fixture is built, so the variable is in place when the player is
  // created. A value set from outside wins, which allows a run with real sound.
  static void SetUpTestSuite() {
    if (!qEnvironmentVariableIsSet("NARLO_AUDIO_OUTPUT")) qputenv("NARLO_AUDIO_OUTPUT", "null");
  }
  PlayOtherPlayers() : form(Settings{}, std::make_unique<MpvPlayer>(), std::make_shared<ScriptedDialogs>()) {
    LoopbackServer::Reply song;
    song.body = make_wav(0.5);
    song.headers = {{"Content-Type", "audio/x-wav"}};
    // The same half second of sound answers whatever path is asked for. The reply is captured by
    // value because song ends with the constructor, while the server goes on using the handler.
    server.setFallback([song](const LoopbackServer::Request&) { return song; });
    // Notes the address at the moment playback really starts, so an address that was merely handed
    // to the engine does not count.
    QObject::connect(form.player, &MediaPlayer::playStateChange, &form, [this](int state) {
      if (state == MediaPlayer::Playing) played.append(form.player->URL());
    });
  }
  void SetUp() override {
    ASSERT_TRUE(folder.entered());
    form.playlistbuttonClick();
  }
  // The destructor's body runs while the members still exist. Playback thus ends before played,
  // which the connected lambda writes to, and then form and server are destroyed.
  ~PlayOtherPlayers() override { form.boutonstopClick(); }

  ScopedWorkingFolder folder;
  LoopbackServer server;
  TForm1 form;
  QStringList played;
};

TEST_F(PlayOtherPlayers, AnEntryOfEachKindPlays) {
  for (const KindFile& file : files_of_each_kind(server.base()))
    ScopedWorkingFolder::write(QString::fromLatin1(file.name), file.bytes);

  form.playlistdirClick();
  // In name order, which is also the order of the rounds below.
  EXPECT_EQ(form.dirbox->lines(), (QStringList{"mix.xspf", "radio.pls", "songs.m3u", "songs.m3u8"}));
  for (const QString& file : form.dirbox->lines()) {
    SCOPED_TRACE(file.toStdString());
    // The first round finds the directory open; later ones do not, since the load before them hid
    // it.
    if (!form.dir_shown) form.playlistdirClick();
    form.dirbox->selectIndex(form.dirbox->lines().indexOf(file));
    form.PlaylistloadClick();
    ASSERT_EQ(form.playlistbox->lines(), kNamesOfEach.value(file));

    // The second entry, the one after the left-out line.
    played.clear();
    form.playlistbox->selectIndex(1);
    form.playlistboxDblClick();
    const QString expected = server.url("/" + file.section(u'.', 1) + QStringLiteral("-2.wav"));
    // Runs the event loop while waiting, without which the engine's state changes would not
    // arrive. After a timeout the test goes on, and value(0) then gives an empty string instead of
    // reading past the end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !played.isEmpty(); }, 30000)) << "nothing played";
    EXPECT_EQ(played.value(0), expected);
    // The status line joins the playlist's name and the file's own: for "radio.pls" it reads "PLS
    // two - pls-2".
    EXPECT_EQ(form.scroll1->items().value(0),
              kNamesOfEach.value(file).value(1) + QStringLiteral(" - ") + file.section(u'.', 1) + QStringLiteral("-2"));
    form.boutonstopClick();
  }
  // Nothing local was asked for.
  for (const auto& request : server.requests()) EXPECT_FALSE(request.target.contains("local")) << request.target.data();
}

}  // namespace
