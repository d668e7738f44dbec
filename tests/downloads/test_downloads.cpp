#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

#include "app/application.h"
#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "support/fakes.h"
#include "support/loopbackwindow.h"
#include "support/ownprocess.h"
#include "support/printers.h"
#include "support/refusedport.h"
#include "support/windowcommands.h"

namespace {

// Byte i is seed + 7 * i cut to eight bits: 'a' gives 97, 104, 111 and so on. The pattern repeats
// only after 256 bytes, so lost or shifted bytes show up in a comparison, and different seeds tell
// songs apart.
QByteArray song(int bytes, char seed) {
  QByteArray body(bytes, '\0');
  for (int i = 0; i < bytes; ++i) body[i] = static_cast<char>(seed + i * 7);
  return body;
}

LoopbackServer::Reply reply(const QByteArray& body, int status = 200) {
  LoopbackServer::Reply r;
  r.status = status;
  r.body = body;
  return r;
}

QByteArray readFile(const QString& name) { return ScopedWorkingFolder::read(name); }
void writeFile(const QString& name, const QByteArray& bytes) { ScopedWorkingFolder::write(name, bytes); }

class Downloads : public LoopbackWindowTest {
 protected:
  // Names and addresses are held in two lists matched by index, so an entry has to be added to
  // both.
  void addEntry(const QString& name, const QString& url) {
    form->playlistbox->addLine(name);
    form->playlist_urls.append(url);
  }
  QStringList filesHere() const { return folder.files(); }
};

}  // namespace

// The player's address has a plain space, while the server knows the song as %20: the request must
// be encoded, and the name offered must not be.
TEST_F(Downloads, PlayingSongIsSavedUnderTheTypedName) {
  const QByteArray body = song(300000, 'a');
  server.route("/music/My%20Song.mp3", reply(body));
  playing(server.url(QStringLiteral("/music/My Song.mp3")));
  dialogs->answers.push_back(QStringLiteral("mine.mp3"));

  QList<int> positions;
  int maximum = -1;
  // Slots run in the order they were connected, so the window's own handler has to have moved the
  // bar before this one reads it.
  QObject::connect(form->getmp3, &HttpClient::work, [&](HttpClient::Direction, qint64) {
    positions.append(form->ProgressBar->value());
    maximum = form->ProgressBar->maximum();
    EXPECT_FALSE(form->downloadbutton->isEnabled());
  });
  form->downloadbuttonClick();

  ASSERT_EQ(dialogs->questions.size(), 1u);
  EXPECT_EQ(dialogs->questions[0].caption, QStringLiteral("Download"));
  EXPECT_EQ(dialogs->questions[0].prompt, QStringLiteral("Filename"));
  EXPECT_EQ(dialogs->questions[0].initial, QStringLiteral("My Song.mp3"));
  EXPECT_TRUE(dialogs->notices.isEmpty());
  EXPECT_EQ(readFile(QStringLiteral("mine.mp3")), body);
  EXPECT_EQ(filesHere(), QStringList{QStringLiteral("mine.mp3")});
  ASSERT_FALSE(positions.isEmpty());
  // This size fits the bar, so its maximum is the number of bytes itself; larger ones are scaled,
  // as HugeSizesAreScaledToTheBar checks.
  EXPECT_EQ(maximum, body.size());
  EXPECT_EQ(positions.back(), body.size());
  // The bar goes back to zero after the transfer, and the button, disabled while it ran, can be
  // used again.
  EXPECT_EQ(form->ProgressBar->value(), 0);
  EXPECT_TRUE(form->downloadbutton->isEnabled());
}

TEST_F(Downloads, NothingHappensUnlessASongPlays) {
  for (int state : {0, 1, 8}) {
    // The player does have an address, so its state alone must hold the download back.
    player->url = server.url(QStringLiteral("/song.mp3"));
    player->state = state;
    form->downloadbuttonClick();
  }
  EXPECT_TRUE(dialogs->questions.empty());
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(Downloads, CancelCreatesNothing) {
  playing(server.url(QStringLiteral("/song.mp3")));
  // An empty optional is a cancelled question. No file may appear, so none can be created before
  // the name is known.
  dialogs->answers.push_back(std::nullopt);
  form->downloadbuttonClick();
  EXPECT_TRUE(filesHere().isEmpty());
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_TRUE(dialogs->notices.isEmpty());
}

// Each failure meets a file that already has the name typed. It must keep its content, which rules
// out writing the new song straight into it.
TEST_F(Downloads, FailedTransfersLeaveTheEarlierFileAlone) {
  struct Case {
    const char* name;
    LoopbackServer::Reply reply;
    bool refused;
  };
  LoopbackServer::Reply dropped = reply(song(200000, 'x'));
  // The connection ends after 100000 of 200000 bytes, so this failure comes when part of the song
  // has already arrived.
  dropped.drop_after = 100000;
  const Case cases[] = {
      {"error reply", reply("not here", 404), false},
      {"server error", reply("oops", 500), false},
      {"dropped half-way", dropped, false},
      {"refused connection", {}, true},
  };
  const RefusedPort closed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew each round, so no case depends on what the one before it left.
    writeFile(QStringLiteral("keep.mp3"), "the earlier song");
    server.route("/song.mp3", c.reply);
    playing(c.refused ? closed.url(QStringLiteral("/song.mp3")) : server.url(QStringLiteral("/song.mp3")));
    dialogs->answers.push_back(QStringLiteral("keep.mp3"));
    dialogs->notices.clear();
    form->downloadbuttonClick();
    EXPECT_EQ(dialogs->notices, QStringList{QStringLiteral("Can't download this song")});
    EXPECT_EQ(readFile(QStringLiteral("keep.mp3")), QByteArray("the earlier song"));
    // The only file left is the earlier one: what was received of the failed song must be gone
    // too.
    EXPECT_EQ(filesHere(), QStringList{QStringLiteral("keep.mp3")});
    EXPECT_EQ(form->ProgressBar->value(), 0);
    EXPECT_TRUE(form->downloadbutton->isEnabled());
  }
}

TEST_F(Downloads, ANameThatCannotBeCreatedSendsNoRequest) {
  playing(server.url(QStringLiteral("/song.mp3")));
  // The folder does not exist, so creating the file fails. That no request is seen shows that the
  // file is tried before the server is asked.
  dialogs->answers.push_back(QStringLiteral("no such folder/song.mp3"));
  form->downloadbuttonClick();
  EXPECT_EQ(dialogs->notices, QStringList{QStringLiteral("Can't download this song")});
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(Downloads, OnlyWebAddressesAreFetched) {
  writeFile(QStringLiteral("secret.txt"), "local data");
  // A file: address of a file that does exist, so only its scheme can be the reason for the
  // refusal.
  playing(QUrl::fromLocalFile(folder.filePath(QStringLiteral("secret.txt"))).toString());
  dialogs->answers.push_back(QStringLiteral("copy.mp3"));
  form->downloadbuttonClick();
  EXPECT_EQ(dialogs->notices, QStringList{QStringLiteral("Can't download this song")});
  EXPECT_FALSE(QFile::exists(QStringLiteral("copy.mp3")));
}

// The second of three songs fails with 404. It costs one notice and leaves no file, and the third
// is still fetched.
TEST_F(Downloads, WholePlaylistGoesOnPastAFailingEntry) {
  const QByteArray first = song(5000, 'a');
  const QByteArray third = song(7000, 'c');
  server.route("/1.mp3", reply(first));
  server.route("/2.mp3", reply("", 404));
  server.route("/3%20x.mp3", reply(third));
  addEntry(QStringLiteral("first"), server.url(QStringLiteral("/1.mp3")));
  addEntry(QStringLiteral("second"), server.url(QStringLiteral("/2.mp3")));
  addEntry(QStringLiteral("third"), server.url(QStringLiteral("/3 x.mp3")));
  form->playlistbuttonClick();
  // Selects the middle entry first, to show that a download of the list begins at entry 0 whatever
  // is selected.
  form->playlistbox->selectIndex(1);

  QList<int> selected;
  // Notes the selected row as each transfer begins; the selection follows the entry being fetched
  // and ends on the last.
  QObject::connect(form->getmp3, &HttpClient::workBegin,
                   [&](HttpClient::Direction, qint64) { selected.append(form->playlistbox->selectedIndex()); });
  form->downloadbuttonClick();

  EXPECT_TRUE(dialogs->questions.empty());
  EXPECT_EQ(dialogs->notices, QStringList{QStringLiteral("Error with :second.mp3")});
  EXPECT_EQ(readFile(QStringLiteral("first.mp3")), first);
  EXPECT_EQ(readFile(QStringLiteral("third.mp3")), third);
  EXPECT_FALSE(QFile::exists(QStringLiteral("second.mp3")));
  EXPECT_EQ(selected.first(), 0);
  EXPECT_EQ(form->playlistbox->selectedIndex(), 2);
  EXPECT_TRUE(form->downloadbutton->isEnabled());
}

TEST_F(Downloads, DisplayNamesCannotLeaveTheWorkingDirectory) {
  QDir(folder.path()).mkdir(QStringLiteral("inner"));
  // Works one folder further down, so a name that climbed out with "../" would land in folder,
  // where the test can see it.
  QDir::setCurrent(folder.filePath(QStringLiteral("inner")));
  server.route("/a.mp3", reply("A"));
  addEntry(QStringLiteral("../escaped"), server.url(QStringLiteral("/a.mp3")));
  addEntry(QStringLiteral("sub/dir"), server.url(QStringLiteral("/a.mp3")));
  form->playlistbuttonClick();
  form->downloadbuttonClick();
  EXPECT_TRUE(dialogs->notices.isEmpty());
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
  // Each slash becomes an underscore: "../escaped" is saved as ".._escaped.mp3" and "sub/dir" as
  // "sub_dir.mp3". The first begins with a dot, so the listing has to include hidden files.
  EXPECT_EQ(QDir(folder.filePath(QStringLiteral("inner"))).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QStringLiteral(".._escaped.mp3"), QStringLiteral("sub_dir.mp3")}));
}

TEST_F(Downloads, PlaylistGuards) {
  form->playlistbuttonClick();
  form->downloadbuttonClick();  // empty playlist
  addEntry(QStringLiteral("one"), server.url(QStringLiteral("/1.mp3")));
  // With dir_shown set, the click must do nothing even though the playlist now has an entry.
  form->dir_shown = true;
  form->downloadbuttonClick();
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_TRUE(dialogs->notices.isEmpty());
}

TEST_F(Downloads, UnknownSizeKeepsTheBarStill) {
  LoopbackServer::Reply unannounced = reply(song(100000, 'u'));
  // The reply carries no length, so the size is unknown until the transfer ends.
  unannounced.no_length = true;
  server.route("/song.mp3", unannounced);
  playing(server.url(QStringLiteral("/song.mp3")));
  dialogs->answers.push_back(QStringLiteral("u.mp3"));
  QList<int> maxima, values;
  QObject::connect(form->getmp3, &HttpClient::work, [&](HttpClient::Direction, qint64) {
    maxima.append(form->ProgressBar->maximum());
    values.append(form->ProgressBar->value());
  });
  form->downloadbuttonClick();
  ASSERT_FALSE(maxima.isEmpty());
  // Each maximum and value seen during the transfer must be 0, hence the lists of zeros of the
  // same length. The song itself still arrives whole.
  EXPECT_EQ(maxima.toVector(), QList<int>(maxima.size(), 0).toVector());
  EXPECT_EQ(values.toVector(), QList<int>(values.size(), 0).toVector());
  EXPECT_EQ(readFile(QStringLiteral("u.mp3")).size(), 100000);
}

// A transfer of unknown size (or of none) draws the bar standing still and empty, as
// between transfers, with the window's style applied: never the moving busy picture.
TEST_F(Downloads, UnknownSizeDrawsTheBarStillAndEmpty) {
  // The style sheet can change how a bar is drawn, so the pictures are taken with one applied.
  ASSERT_TRUE(apply_style(QStringLiteral("Aqua Light Slate")));
  form->show();
  const auto drawn = [&] { return form->ProgressBar->grab().toImage(); };
  const QImage idle = drawn();
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "transfer that fails" : "transfer that ends");
    // Calls the handlers directly, with 0 as the size, so the pictures do not depend on the timing
    // of a real transfer.
    form->getmp3WorkBegin(HttpClient::Direction::Receive, 0);
    const QImage begun = drawn();
    // A QProgressBar whose minimum and maximum are both 0 shows a moving busy picture. The pause
    // gives such a movement time to show as a difference between the images.
    QTest::qWait(250);
    form->getmp3Work(HttpClient::Direction::Receive, 5000);
    QTest::qWait(250);
    EXPECT_EQ(drawn(), begun);
    EXPECT_EQ(begun, idle);
    form->getmp3WorkEnd(HttpClient::Direction::Receive);
    const QImage ended = drawn();
    QTest::qWait(250);
    EXPECT_EQ(drawn(), ended);
    EXPECT_EQ(ended, idle);
  }
  // The style sheet belongs to the whole application, so it is taken off again for the tests that
  // follow.
  qApp->setStyleSheet(QString());
}

TEST_F(Downloads, ASecondClickDuringATransferIsIgnored) {
  // The second click comes while the first transfer waits for its answer: from the server,
  // as it takes the request.
  int clicks = 0;
  // Only the first request clicks again. Were that click obeyed, its own request would raise the
  // count to 2 without setting off further clicks.
  server.setFallback([&](const LoopbackServer::Request&) {
    if (clicks++ == 0) form->downloadbuttonClick();
    return reply("slow");
  });
  addEntry(QStringLiteral("slow"), server.url(QStringLiteral("/slow.mp3")));
  form->playlistbuttonClick();
  form->downloadbuttonClick();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(server.requests().size(), 1);
  EXPECT_EQ(readFile(QStringLiteral("slow.mp3")), QByteArray("slow"));
}

TEST_F(Downloads, HugeSizesAreScaledToTheBar) {
  // 5368709120 bytes, more than the 2147483647 that the bar's int can hold, so positions and
  // maximum must be scaled alike.
  const qint64 five_gib = 5LL << 30;
  form->getmp3WorkBegin(HttpClient::Direction::Receive, five_gib);
  // The scaled maximum must stay large, so that fine steps are kept. Dividing by four, for
  // example, gives 1342177280, which is above 1 << 30 = 1073741824.
  EXPECT_GT(form->ProgressBar->maximum(), 1 << 30);
  form->getmp3Work(HttpClient::Direction::Receive, five_gib / 2);
  EXPECT_NEAR(double(form->ProgressBar->value()) / form->ProgressBar->maximum(), 0.5, 0.001);
  form->getmp3Work(HttpClient::Direction::Receive, five_gib);
  EXPECT_EQ(form->ProgressBar->value(), form->ProgressBar->maximum());
  // Sending-direction events leave the bar alone.
  form->getmp3Work(HttpClient::Direction::Send, 0);
  // Taken as progress, the 0 just sent would have emptied the bar.
  EXPECT_EQ(form->ProgressBar->value(), form->ProgressBar->maximum());
  form->getmp3WorkEnd(HttpClient::Direction::Receive);
  EXPECT_EQ(form->ProgressBar->value(), 0);
}

// A saved song gets the mode of any new file of the user's (0666 less the file-creation mask),
// not the owner-only one of the part file it was written to. The program reads the mask once,
// at its start: the test runs in a process of its own, started with the mask 022 whatever the
// runner's.
TEST_F(Downloads, ASavedSongGetsTheUsualPermissions) {
  // In the test runner this starts the test again in a child process with the mask set, and
  // returns; the checks below run in that child.
  if (!in_own_process()) return run_in_own_process([] { ::umask(022); });
  server.route("/song.mp3", reply("abc"));
  playing(server.url(QStringLiteral("/song.mp3")));
  dialogs->answers.push_back(QStringLiteral("song.mp3"));
  form->downloadbuttonClick();
  // 0666 less 022 is 0644: the owner may read and write, others only read.
  const auto permissions = QFile::permissions(QStringLiteral("song.mp3"));
  EXPECT_TRUE(permissions & QFileDevice::ReadOther);
  EXPECT_TRUE(permissions & QFileDevice::WriteOwner);
  EXPECT_FALSE(permissions & QFileDevice::WriteOther);
}

// An address cut out of a page, or written in a playlist file, with white space around it is
// requested without it (a space after it would otherwise go out as "%20").
TEST_F(Downloads, AddressesAreRequestedWithoutTheWhiteSpaceAroundThem) {
  server.route("/song.mp3", LoopbackServer::html("the song", "audio/mpeg"));
  // Spaces, tabs and line ends, before the address, after it or on both sides.
  const std::pair<const char*, const char*> around[] = {
      {"", "\n"}, {"", "\r\n"}, {" ", " "}, {"\t", "\t "}, {" \t", " \t\r\n"},
  };
  for (const auto& [before, after] : around) {
    // White space would be invisible in a failure message, so it is shown percent-encoded, a line
    // feed as %0A.
    SCOPED_TRACE(QByteArray(before).toPercentEncoding().toStdString() + " " +
                 QByteArray(after).toPercentEncoding().toStdString());
    // Requests and questions add up over the rounds, and the checks below expect exactly one of
    // each.
    server.clearRequests();
    dialogs->questions.clear();
    playing(QString::fromLatin1(before) + server.url(QStringLiteral("/song.mp3")) + QString::fromLatin1(after));
    dialogs->answers = {QStringLiteral("typed.mp3")};
    form->downloadbuttonClick();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].target, "/song.mp3");
    ASSERT_EQ(dialogs->questions.size(), 1u);
    // The white space must not reach the name offered either.
    EXPECT_EQ(dialogs->questions[0].initial, QStringLiteral("song.mp3"));
    EXPECT_EQ(readFile(QStringLiteral("typed.mp3")), QByteArray("the song"));
  }

  // The same five addresses once more, now as playlist entries e0 to e4, which take another way to
  // the download.
  server.clearRequests();
  int i = 0;
  for (const auto& [before, after] : around)
    addEntry(QStringLiteral("e%1").arg(i++),
             QString::fromLatin1(before) + server.url(QStringLiteral("/song.mp3")) + QString::fromLatin1(after));
  form->playlistbuttonClick();
  form->downloadbuttonClick();
  EXPECT_TRUE(dialogs->notices.isEmpty()) << dialogs->notices.join(u'|').toStdString();
  ASSERT_EQ(server.requests().size(), 5);
  for (const auto& request : server.requests()) EXPECT_EQ(request.target, "/song.mp3");
  for (int k = 0; k < 5; ++k) EXPECT_EQ(readFile(QStringLiteral("e%1.mp3").arg(k)), QByteArray("the song")) << k;
}

// The playing song is offered under the name a person reads, and saved so when kept.
TEST_F(Downloads, ThePlayingSongIsOfferedUnderItsReadableName) {
  // %C3%A9 is "é" in UTF-8 and %20 a space. The name offered is decoded, while the request must go
  // out as it stands, without its percent signs being encoded again.
  const QByteArray target = "/download/x/01%20Caf%C3%A9%20del%20Mar.mp3";
  server.route(target, LoopbackServer::html("café", "audio/mpeg"));
  playing(server.url(QString::fromLatin1(target)));
  const QString offered = QStringLiteral("01 Caf\u00e9 del Mar.mp3");
  dialogs->answers = {offered};
  form->downloadbuttonClick();
  ASSERT_EQ(dialogs->questions.size(), 1u);
  EXPECT_EQ(dialogs->questions[0].initial, offered);
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(server.requests()[0].target, target);
  EXPECT_EQ(filesHere(), QStringList{offered});
  EXPECT_EQ(readFile(offered), QByteArray("café"));
}

// Each playlist file is named for the type of its song: the address's, else the reply's
// Content-Type, else ".mp3"; a failing entry is named the same way in its message.
TEST_F(Downloads, PlaylistFilesTakeTheTypeOfTheirSong) {
  // One playlist line, the reply to it, and the file name that must come of both.
  struct Entry {
    const char* name;
    const char* target;
    LoopbackServer::Reply reply;
    const char* file;  // saved under, or named in the message when failed is set
    bool failed;
  };
  // Breaks off half-way, after the headers have come, so the type is known and the message can say
  // F.ogg although the address has no ending.
  LoopbackServer::Reply half = LoopbackServer::html(QByteArray(20000, 'h'), "audio/ogg");
  half.drop_after = 10000;
  // The endings in turn: A has .ogg in its address, but audio/mpeg makes it .mp3. D's reply names
  // no type, so .WAV counts, in lower case. C has neither a telling type nor an ending and falls
  // back to .mp3. G fails with 404 and still takes .flac from its address.
  const std::vector<Entry> entries = {
      // The server's word on the type comes before the address's.
      {"A", "/a.ogg", LoopbackServer::html("ogg", "audio/mpeg"), "A.mp3", false},
      {"I", "/i.mp3", LoopbackServer::html("wav", "audio/x-wav"), "I.wav", false},
      {"B", "/b", LoopbackServer::html("flac", "audio/flac"), "B.flac", false},
      {"C", "/c", LoopbackServer::html("plain", "application/octet-stream"), "C.mp3", false},
      {"D", "/d.WAV", LoopbackServer::html("wav", ""), "D.wav", false},
      {"E", "/e?as=.ogg", LoopbackServer::html("opus", "audio/opus"), "E.opus", false},
      {"F", "/f", half, "F.ogg", true},
      {"G", "/g.flac", reply("missing", 404), "G.flac", true},
      {"H", "/h", reply("missing", 404), "H.mp3", true},
      // Two lines of one name (a list line's column padding aside): two files.
      {"Same  Name   ", "/s1.mp3", LoopbackServer::html("one", "audio/mpeg"), "Same Name.mp3", false},
      {"Same Name", "/s2.mp3", LoopbackServer::html("two", "audio/mpeg"), "Same Name (2).mp3", false},
  };
  // Built in the order of the entries, so the comparison of the notices also checks the order in
  // which they come.
  QStringList want_notices, want_files;
  for (const Entry& e : entries) {
    server.route(e.target, e.reply);
    addEntry(QString::fromLatin1(e.name), server.url(QString::fromLatin1(e.target)));
    if (e.failed)
      want_notices.append(QStringLiteral("Error with :") + QString::fromLatin1(e.file));
    else
      want_files.append(QString::fromLatin1(e.file));
  }
  form->playlistbuttonClick();
  form->downloadbuttonClick();
  EXPECT_EQ(dialogs->notices, want_notices);
  // The order of a folder listing says nothing about the downloads, so both lists are sorted
  // before they are compared.
  want_files.sort();
  QStringList files = filesHere();
  files.sort();
  EXPECT_EQ(files, want_files);
  EXPECT_EQ(readFile(QStringLiteral("B.flac")), QByteArray("flac"));
  // The contents show that the second song of the same name got a file of its own and did not
  // replace the first.
  EXPECT_EQ(readFile(QStringLiteral("Same Name.mp3")), QByteArray("one"));
  EXPECT_EQ(readFile(QStringLiteral("Same Name (2).mp3")), QByteArray("two"));
}
