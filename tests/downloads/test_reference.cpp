// A second, literal reading of the download rules (the address as requested, the names
// files get), written apart from the program's own code, compared with the program's on
// generated addresses and names, and through the window on generated playlists whose
// entries succeed or fail, also while the playlist is changed under the download.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "app/form1.h"
#include "downloads/downloadnames.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "playlists/playlistfile.h"
#include "support/fakes.h"
#include "support/generated.h"
#include "support/printers.h"

namespace {

// ---- the reference ----
namespace ref {

// Every space becomes "%20", nothing else is escaped; through the code page and back,
// UTF-8 on this system, every character stays.
QString prepare(const QString& url) {
  // Built character by character so it shares no code with the program. A "%" already present is
  // left alone: "a b%20c" gives "a%20b%20c".
  QString out;
  for (QChar c : url) out += c == QLatin1Char(' ') ? QStringLiteral("%20") : QString(c);
  return out;
}

// What follows the last "/", searched from the end.
QString proposed(const QString& url) {
  // The index is signed, so an empty address starts at -1 and skips the loop. An address ending in
  // "/" yields an empty name, because mid() then starts at the end.
  for (qsizetype i = url.size() - 1; i >= 0; --i)
    if (url[i] == QLatin1Char('/')) return url.mid(i + 1);
  return url;  // no "/" at all: ours offers the whole address
}

// The file name of a playlist entry: the display name and ".mp3", kept inside the working
// directory.
QString entry_file(const QString& name) {
  // The suffix goes on before the separators are replaced, so "a/b" becomes "a_b.mp3" and "."
  // becomes "..mp3", which is an ordinary file name. "/" is the only separator the generator's
  // names contain.
  QString out = name + QStringLiteral(".mp3");
  out.replace(QLatin1Char('/'), QLatin1Char('_'));
  return out;
}

}  // namespace ref

class Gen : public Generated {
 public:
  using Generated::Generated;

  // Joins one or more fragments into text for a path or a display name. No fragment holds a "/",
  // "?" or "#", so a piece cannot add a path level, a query or a fragment to an address.
  QString piece() {
    static const QStringList bits = {QStringLiteral("a"),    QStringLiteral(" "), QStringLiteral("%20"),
                                     QStringLiteral("é"),    QStringLiteral("ő"), QStringLiteral("€"),
                                     QStringLiteral("Song"), QStringLiteral("-"), QStringLiteral("_1"),
                                     QStringLiteral("中"),   QStringLiteral("("), QStringLiteral("'")};
    QString out;
    // The added 1 keeps a piece from being empty; the empty display name comes from the list in
    // name() instead.
    const int n = 1 + below(4);
    for (int i = 0; i < n; ++i) out += pick(bits);
    return out;
  }
  // Mixes in names that are empty, mean a directory or contain a separator, which piece() alone
  // cannot produce.
  QString name() {
    static const QStringList odd = {
        QStringLiteral("a/b"), QStringLiteral(".."), QStringLiteral("."), QStringLiteral("../up"), QString(),
        QStringLiteral("/abs")};
    return chance(20) ? pick(odd) : piece();
  }
  QByteArray body() {
    // About a third of the bodies are under 10 bytes, possibly empty, to reach the edge cases of
    // cutting a transfer in half. The rest run from 1000 to 300999 bytes.
    QByteArray out(below(3) == 0 ? below(10) : 1000 + below(300000), '\0');
    for (auto& b : out) b = static_cast<char>(below(256));
    return out;
  }
};

// ---- the free functions against the reference ----

TEST(DownloadReference, AddressesAndNamesFollowTheReference) {
  Gen gen(3);
  for (int i = 0; i < 3000; ++i) {
    // Some addresses get no scheme or host. With no parts either, the address is empty; with parts
    // but no "/", the branch of ref::proposed() that returns everything is taken.
    QString url = gen.chance(90) ? QStringLiteral("http://h.example/") : QString();
    const int parts = gen.below(4);
    for (int k = 0; k < parts; ++k) url += gen.piece() + (gen.chance(60) ? QStringLiteral("/") : QString());
    ASSERT_EQ(prepare_download_address(url), ref::prepare(url)) << i;
    ASSERT_EQ(proposed_file_name(url), ref::proposed(url)) << i;
    const QString name = gen.name();
    // The suffix is added before the call, as for a playlist entry. The length check below relies
    // on each separator being replaced by one character: "a/b" has 3, and "a_b.mp3" has 3 + 4.
    const QString file = contained_file_name(name + QStringLiteral(".mp3"));
    // Whatever the name, the file stays in the working directory; names without a
    // separator stay as they are.
    ASSERT_FALSE(file.contains(QLatin1Char('/'))) << i;
    ASSERT_NE(file, QStringLiteral("."));
    ASSERT_NE(file, QStringLiteral(".."));
    if (!name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')))
      ASSERT_EQ(file, name + QStringLiteral(".mp3")) << i;
    else
      ASSERT_EQ(file.size(), name.size() + 4) << i;
  }
  // The loop cannot reach these two results, since it appends ".mp3" to every name, so the bare
  // directory names are checked here.
  EXPECT_EQ(contained_file_name(QStringLiteral(".")), QStringLiteral("_"));
  EXPECT_EQ(contained_file_name(QStringLiteral("..")), QStringLiteral("_"));
}

// ---- the window against the reference ----

class DownloadReferenceWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The old folder has to be read before the switch, as TearDown() returns to it. read(),
    // write() and the tests use relative names, which resolve in the temporary folder only after
    // the switch.
    previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // The form takes ownership of the player here. The raw pointer stays usable for setting up a
    // playing song until TearDown() destroys the form.
    form = std::make_unique<TForm1>(Settings{}, std::unique_ptr<MediaPlayer>(player), dialogs);
    // Looks up `replies` and `on_request` at each request, so a test can change them between
    // passes without registering again. The hook runs before the lookup. A target that matches no
    // key byte for byte gets a 404, so a wrongly escaped address shows up as a failed download.
    server.setFallback([this](const LoopbackServer::Request& request) {
      if (on_request) on_request(request);
      LoopbackServer::Reply missing;
      missing.status = 404;
      return replies.value(request.target, missing);
    });
  }
  void TearDown() override {
    // The form goes first, while its folder is still current and the server still exists. Leaving
    // the folder afterwards lets QTemporaryDir remove a directory that is no longer the current
    // one.
    form.reset();
    QDir::setCurrent(previous);
  }

  static QByteArray read(const QString& name) {
    QFile file(name);
    // The marker tells a file that is absent from one that arrived empty, which is a valid result
    // for an empty body.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  static void write(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    // A failed assertion returns from this helper only; the calling test is marked as failed but
    // carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  // The target the server sees for an address as the program requests it.
  static QByteArray target(const QString& prepared) {
    // Non-ASCII characters become percent-encoded UTF-8 while existing escapes stay: "é%20" turns
    // into "%C3%A9%20". Keys of `replies` have to be in this form to be found.
    const QUrl url(prepared);
    return url.path(QUrl::FullyEncoded).toUtf8() + (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded).toUtf8() : "");
  }
  QStringList files() const {
    // Names such as "..2.mp3" start with a dot and count as hidden on Unix, so without the Hidden
    // flag they would be left out. Sorting by name lets the list be compared directly with the
    // ordered keys of a QMap.
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }

  QTemporaryDir dir;
  QString previous;
  LoopbackServer server;
  QMap<QByteArray, LoopbackServer::Reply> replies;
  std::function<void(const LoopbackServer::Request&)> on_request;
  // Raw because the form becomes its owner in SetUp(); it must not be deleted here.
  FakePlayer* player = new FakePlayer;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::unique_ptr<TForm1> form;
};

TEST_F(DownloadReferenceWindow, GeneratedPlaylistsArriveLikeTheReference) {
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  // The system picked a free port, and closing the listener leaves nothing to accept a connection
  // there. The port is read before close(), since serverPort() returns 0 once the server stops
  // listening.
  const QString refused = QStringLiteral("http://127.0.0.1:%1/x.mp3").arg(closed.serverPort());
  closed.close();

  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    Gen gen(seed * 977);
    // One window and one server serve all seeds, so replies, recorded requests, files, both
    // playlist lists and notices are emptied before each pass.
    replies.clear();
    server.clearRequests();
    for (const QString& f : files()) QFile::remove(f);
    form->playlistbox->clear();
    form->playlist_urls.clear();
    form->playlistbuttonClick();
    dialogs->notices.clear();

    QStringList want_notices;
    QMap<QString, QByteArray> want_files;
    const int n = 1 + gen.below(5);
    for (int i = 0; i < n; ++i) {
      const QString name = gen.name() + QString::number(i);  // distinct files
      // arg() is applied before the piece is appended, so a "%20" in the piece cannot be taken for
      // a placeholder. The index in the path gives each entry its own key in `replies`.
      const QString url = server.base() + QStringLiteral("/s%1/").arg(i) + gen.piece() + QStringLiteral(".mp3");
      const QString file = ref::entry_file(name);
      form->playlistbox->addLine(name);
      // 0 is a refused connection, 1 a server error, 2 a connection cut half-way, 3 a body without
      // a length, 4 a chunked body and 5 a plain reply.
      const int fate = gen.below(6);
      if (fate == 0) {  // refused connection
        form->playlist_urls.append(refused);
      } else {
        form->playlist_urls.append(url);
      }
      // An earlier file of that name stays unless the entry arrives.
      if (gen.chance(30)) write(file, "earlier");
      const QByteArray body = gen.body();
      LoopbackServer::Reply reply;
      reply.body = body;
      if (fate == 1) reply.status = 500;
      // A body of 0 or 1 bytes halves to 0, so it is not cut and `fails` counts it as arriving. A
      // body of 3 bytes is cut after 1.
      if (fate == 2 && body.size() < 2)
        reply.drop_after = -1;
      else if (fate == 2)
        reply.drop_after = body.size() / 2;
      if (fate == 3) reply.no_length = true;
      if (fate == 4) reply.chunked = true;
      const bool fails = fate <= 1 || (fate == 2 && body.size() >= 2);
      if (fate != 0) replies[target(ref::prepare(url))] = reply;
      if (fails) {
        want_notices.append(QStringLiteral("Error with :") + file);
        // The folder was emptied for this seed and the names are distinct, so the file exists here
        // only if the earlier copy was written above.
        if (QFile::exists(file)) want_files[file] = "earlier";
      } else {
        want_files[file] = body;
      }
    }

    // The checks follow without any waiting, so they depend on the click returning only after the
    // last entry has ended.
    form->downloadbuttonClick();

    EXPECT_EQ(dialogs->notices, want_notices);
    QStringList want_names = want_files.keys();
    EXPECT_EQ(files(), (QStringList(want_names.begin(), want_names.end())));
    for (auto it = want_files.cbegin(); it != want_files.cend(); ++it)
      EXPECT_EQ(read(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(form->playlistbox->selectedIndex(), n - 1);
    EXPECT_EQ(form->ProgressBar->value(), 0);
    EXPECT_TRUE(form->downloadbutton->isEnabled());
  }
}

TEST_F(DownloadReferenceWindow, PlayingSongArrivesUnderTheTypedNameFromThePreparedAddress) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    Gen gen(seed * 13);
    replies.clear();
    server.clearRequests();
    dialogs->notices.clear();
    dialogs->questions.clear();
    const QString url = server.base() + QStringLiteral("/p/") + gen.piece() + QStringLiteral(".mp3");
    const QByteArray body = gen.body();
    // Seeds 3 and 6 fail, and those get an earlier file whose content must survive the 404.
    const bool fails = seed % 3 == 0;
    LoopbackServer::Reply reply;
    reply.body = body;
    if (fails) reply.status = 404;
    replies[target(ref::prepare(url))] = reply;
    player->url = url;
    player->state = MediaPlayer::Playing;
    const QString typed = QStringLiteral("typed%1.mp3").arg(seed);
    if (fails) write(typed, "earlier");
    // The answer must be in place before the click, which asks for the file name while it runs.
    dialogs->answers = {typed};

    form->downloadbuttonClick();

    ASSERT_EQ(dialogs->questions.size(), 1u);
    EXPECT_EQ(dialogs->questions[0].initial, ref::proposed(url));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].target, target(ref::prepare(url)));
    EXPECT_EQ(read(typed), fails ? QByteArray("earlier") : body);
    EXPECT_EQ(dialogs->notices, fails ? QStringList{QStringLiteral("Can't download this song")} : QStringList());
  }
}

// Names no file can have here: the request is never sent.
TEST_F(DownloadReferenceWindow, NamesThatCannotBeFilesSendNoRequest) {
  QDir().mkdir(QStringLiteral("folder"));
  // The first five name nothing or a directory, "missing/x.mp3" has no parent folder, "new/" ends
  // in a separator, and 300 characters exceed the 255 that common file systems allow.
  const QStringList names = {QString(),
                             QStringLiteral("."),
                             QStringLiteral(".."),
                             QStringLiteral("folder"),
                             QStringLiteral("folder/"),
                             QStringLiteral("missing/x.mp3"),
                             QStringLiteral("new/"),
                             QString(300, QLatin1Char('n'))};
  // The address has a valid reply, so the notice can only come from the name and not from a 404.
  replies["/song.mp3"] = LoopbackServer::Reply{};
  for (const QString& name : names) {
    SCOPED_TRACE(name.left(20).toStdString());
    server.clearRequests();
    dialogs->notices.clear();
    player->url = server.url(QStringLiteral("/song.mp3"));
    player->state = MediaPlayer::Playing;
    dialogs->answers = {name};

    form->downloadbuttonClick();

    EXPECT_EQ(dialogs->notices, QStringList{QStringLiteral("Can't download this song")});
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(files(), QStringList());
    EXPECT_TRUE(QFileInfo(QStringLiteral("folder")).isDir());
  }
}

// The playlist changed while a download runs: entries deleted by a timer, or a playlist
// file loaded. Each pass reads the entry that stands at its index when it starts.
TEST_F(DownloadReferenceWindow, PlaylistChangedDuringTheDownload) {
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    replies.clear();
    for (const QString& f : files()) QFile::remove(f);
    form->playlistbox->clear();
    form->playlist_urls.clear();
    form->playlistbuttonClick();
    if (form->dir_shown) form->playlistdirClick();
    dialogs->notices.clear();
    QStringList names, urls;
    for (int i = 0; i < 4; ++i) {
      names.append(QStringLiteral("e%1").arg(i));
      urls.append(server.url(QStringLiteral("/e%1.mp3").arg(i)));
      LoopbackServer::Reply reply;
      reply.body = QByteArray(2000, static_cast<char>('a' + i));
      // Only the first answer is held back, which leaves time for the playlist to change while
      // that entry is still waiting.
      if (i == 0) reply.delay_ms = 300;
      replies[QStringLiteral("/e%1.mp3").arg(i).toUtf8()] = reply;
    }
    replies["/l0.mp3"].body = "loaded zero";
    replies["/l1.mp3"].body = "loaded one";
    form->playlistbox->addLines(names);
    form->playlist_urls = urls;
    save_playlist(QStringLiteral("other.narlo"), {QStringLiteral("l0"), QStringLiteral("l1")},
                  {server.url(QStringLiteral("/l0.mp3")), server.url(QStringLiteral("/l1.mp3"))});

    bool changed = false;
    on_request = [&](const LoopbackServer::Request& request) {
      // Without this check the requests of later entries would change the playlist again.
      if (request.target != "/e0.mp3") return;
      // The change runs from the event loop, after the server's handler has returned. It uses this
      // pass's variables by reference, so it has to run before the pass ends; the delayed first
      // answer gives it that time.
      QTimer::singleShot(0, form.get(), [&] {
        if (variant == 0) {
          for (int k = 0; k < 2; ++k) {
            // Index 1 is deleted twice because the list closes up: e1 goes first, then e2, which
            // has moved into its place, leaving e0 and e3.
            form->playlistbox->selectIndex(1);
            form->DeleteitemplaylistClick();
          }
        } else {
          form->playlistdirClick();
          form->dirbox->selectIndex(form->dirbox->lines().indexOf(QStringLiteral("other.narlo")));
          form->PlaylistloadClick();
        }
        changed = true;
      });
    };

    form->downloadbuttonClick();
    // The hook refers to `changed` and `variant`, which end with this pass, so it is dropped
    // before they do.
    on_request = nullptr;

    // Without this, a change that never ran would show only as confusing mismatches below.
    ASSERT_TRUE(changed);
    EXPECT_EQ(form->playlistbox->count(), form->playlist_urls.size());
    EXPECT_EQ(read(QStringLiteral("e0.mp3")), QByteArray(2000, 'a'));  // pass 0 read its entry before
    // Four passes run although two entries remain. Pass 1 reads the new index 1, which is e3 after
    // the deletions or l1 after the load; l0 stands at index 0, already done, so it is not
    // fetched. Passes 2 and 3 find no entry, hence two notices without a file name.
    if (variant == 0) {
      EXPECT_EQ(form->playlistbox->lines(), (QStringList{QStringLiteral("e0"), QStringLiteral("e3")}));
      EXPECT_EQ(read(QStringLiteral("e3.mp3")), QByteArray(2000, 'd'));
      EXPECT_FALSE(QFile::exists(QStringLiteral("e1.mp3")));
    } else {
      EXPECT_EQ(form->playlistbox->lines(), (QStringList{QStringLiteral("l0"), QStringLiteral("l1")}));
      EXPECT_EQ(read(QStringLiteral("l1.mp3")), QByteArray("loaded one"));
      EXPECT_FALSE(QFile::exists(QStringLiteral("l0.mp3")));
    }
    // The passes past the end of the shorter playlist fail on their own.
    EXPECT_EQ(dialogs->notices, (QStringList{QStringLiteral("Error with :"), QStringLiteral("Error with :")}));
    EXPECT_TRUE(form->downloadbutton->isEnabled());
  }
}

// Byte counts of any size keep the bar's proportion.
TEST_F(DownloadReferenceWindow, ProgressKeepsItsProportionForAnySize) {
  Gen gen(5);
  for (int i = 0; i < 500; ++i) {
    // Half the sizes are below 2^30 and may be 0; the others lie between 2^31 and just over 2^60,
    // beyond what a 32-bit int holds, so the bar cannot simply be given the byte counts.
    const qint64 expected = gen.chance(50) ? gen.below(1 << 30) : (qint64(1) << (31 + gen.below(30))) + gen.below(1000);
    const qint64 so_far = expected == 0 ? 0 : qint64(double(expected) * gen.below(1001) / 1000.0);
    form->getmp3WorkBegin(HttpClient::Direction::Receive, expected);
    ASSERT_EQ(form->ProgressBar->value(), 0);
    ASSERT_FALSE(form->downloadbutton->isEnabled());
    form->getmp3Work(HttpClient::Direction::Receive, so_far);
    form->getmp3Work(HttpClient::Direction::Send, 1);  // ignored
    const int max = form->ProgressBar->maximum();
    // With a length of 0 there is no proportion to compare, and dividing by the maximum would
    // divide by zero.
    if (expected == 0) {
      EXPECT_EQ(max, 0);
    } else {
      ASSERT_GT(max, 0);
      // Rounding to a whole step may shift the ratio by up to 1/max, so a tolerance of 1e-6
      // demands a fine scale for large sizes.
      EXPECT_NEAR(double(form->ProgressBar->value()) / max, double(so_far) / double(expected), 1e-6) << expected;
    }
    // Ending the transfer must clear the bar and enable the button again, since the next round
    // reuses the same form.
    form->getmp3WorkEnd(HttpClient::Direction::Receive);
    ASSERT_EQ(form->ProgressBar->value(), 0);
    ASSERT_TRUE(form->downloadbutton->isEnabled());
  }
}

}  // namespace
