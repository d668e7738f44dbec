// What downloads leave behind, case by case: the requests the server sees, the files in
// the working folder and the boxes shown, for playlists whose entries succeed or fail, for
// the playing song, for names no file can have, and for a playlist changed under the
// download.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTcpServer>
#include <functional>
#include <utility>
#include <vector>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "playlists/playlistfile.h"
#include "support/fakes.h"
#include "support/generated.h"
#include "support/loopbackwindow.h"
#include "support/printers.h"
#include "support/refusedport.h"

namespace {

using Reply = LoopbackServer::Reply;

// Bytes of every value, different for each seed.
QByteArray body(int size, int seed) {
  QByteArray out(size, '\0');
  for (int i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + seed * 7) & 0xff);
  return out;
}

// Every request is answered from `replies` (404 for a target not in it), after `on_request`
// has seen it.
class DownloadOutcomes : public LoopbackWindowTest {
 protected:
  void SetUp() override {
    LoopbackWindowTest::SetUp();
    server.setFallback([this](const LoopbackServer::Request& request) {
      if (on_request) on_request(request);
      taken = false;
      Reply missing;
      missing.status = 404;
      return replies.value(request.target, missing);
    });
    QObject::connect(form->getmp3, &HttpClient::work, form.get(), [this] { taken = true; });
  }

  // A body without a length, which ends where the server closes the connection, in two
  // halves: the second once the download has taken some of the first. Sent whole at once, a
  // server in this process can beat Qt's network thread to the end of its own sending, and
  // Qt then asks a second time (see HttpClient); sent so, as by a server farther away, the
  // requests seen are the ones the download makes.
  Reply unframed(const QByteArray& body) {
    QList<QByteArray> halves;
    for (const QByteArray& half : {body.left(body.size() / 2), body.mid(body.size() / 2)})
      if (!half.isEmpty()) halves.append(half);
    Reply reply;
    reply.ready = [this, first = true]() mutable { return std::exchange(first, false) || taken; };
    reply.producer = [halves]() mutable { return halves.isEmpty() ? QByteArray() : halves.takeFirst(); };
    return reply;
  }

  static QByteArray read(const QString& name) { return ScopedWorkingFolder::read(name); }
  static void write(const QString& name, const QByteArray& bytes) { ScopedWorkingFolder::write(name, bytes); }
  QStringList files() const { return folder.files(); }

  QMap<QByteArray, Reply> replies;
  std::function<void(const LoopbackServer::Request&)> on_request;
  // The download has taken bytes of the latest answer.
  bool taken = false;
};

// A playlist with an entry of each kind: odd display names, addresses outside ASCII, every
// way a transfer can end, with and without an earlier file of the same name.
TEST_F(DownloadOutcomes, EveryEntryEndsAsItsRowSays) {
  const RefusedPort closed;
  ASSERT_NE(closed.port(), 0);
  const QString refused = closed.url(QStringLiteral("/x.mp3"));

  enum Fate { Plain, ServerError, DroppedHalfWay, NoLength, Chunked, Refused };
  struct Row {
    QString name;     // display name
    QString path;     // address after the server's base
    QByteArray wire;  // the target the server sees
    Fate fate;
    int size;
    bool earlier;  // a file of that name is there before
    QString file;  // the file it lands in, or the one its message names
  };
  const std::vector<Row> rows = {
      {QStringLiteral("Song0"), QStringLiteral("/s0/a b.mp3"), "/s0/a%20b.mp3", Plain, 3000, false,
       QStringLiteral("Song0.mp3")},
      {QStringLiteral("a/b1"), QStringLiteral(u"/s1/é%20€.mp3"), "/s1/%C3%A9%20%E2%82%AC.mp3", ServerError, 200, true,
       QStringLiteral("a_b1.mp3")},
      {QStringLiteral("..2"), QStringLiteral(u"/s2/中(1)'.mp3"), "/s2/%E4%B8%AD(1)'.mp3", DroppedHalfWay, 4000, false,
       QStringLiteral("..2.mp3")},
      {QStringLiteral("3"), QStringLiteral(u"/s3/ő%20 .mp3"), "/s3/%C5%91%20%20.mp3", NoLength, 5000, true,
       QStringLiteral("3.mp3")},
      {QStringLiteral("../up4"), QStringLiteral("/s4/Song-_1.mp3"), "/s4/Song-_1.mp3", Chunked, 300000, false,
       QStringLiteral(".._up4.mp3")},
      {QStringLiteral("/abs5"), QString(), QByteArray(), Refused, 0, true, QStringLiteral("_abs5.mp3")},
      {QStringLiteral(".6"), QStringLiteral("/s6/x.mp3"), "/s6/x.mp3", Plain, 0, false, QStringLiteral(".6.mp3")},
      {QStringLiteral("7"), QStringLiteral("/s7/y.mp3"), "/s7/y.mp3", Chunked, 1, true, QStringLiteral("7.mp3")},
      {QStringLiteral("."), QStringLiteral("/s8/z.mp3"), "/s8/z.mp3", DroppedHalfWay, 2, true, QStringLiteral("..mp3")},
  };
  QStringList want_notices;
  QMap<QString, QByteArray> want_files;
  for (int i = 0; i < int(rows.size()); ++i) {
    const Row& row = rows[size_t(i)];
    form->playlistbox->addLine(row.name);
    form->playlist_urls.append(row.fate == Refused ? refused : server.url(row.path));
    if (row.earlier) write(row.file, "earlier");
    Reply reply = row.fate == NoLength ? unframed(body(row.size, i)) : Reply{};
    reply.body = body(row.size, i);
    reply.status = row.fate == ServerError ? 500 : 200;
    if (row.fate == DroppedHalfWay) reply.drop_after = row.size / 2;
    reply.chunked = row.fate == Chunked;
    if (row.fate != Refused) replies[row.wire] = reply;
    const bool fails = row.fate == ServerError || row.fate == DroppedHalfWay || row.fate == Refused;
    if (fails) {
      want_notices.append(QStringLiteral("Error with :") + row.file);
      if (row.earlier) want_files[row.file] = "earlier";
    } else {
      want_files[row.file] = reply.body;
    }
  }
  form->playlistbuttonClick();

  form->downloadbuttonClick();

  EXPECT_EQ(dialogs->notices, want_notices);
  EXPECT_EQ(files(), QStringList(want_files.keyBegin(), want_files.keyEnd()));
  for (auto it = want_files.cbegin(); it != want_files.cend(); ++it)
    EXPECT_EQ(read(it.key()), it.value()) << it.key().toStdString();
  QList<QByteArray> targets;
  for (const auto& request : server.requests()) targets.append(request.target);
  QList<QByteArray> want_targets;
  for (const Row& row : rows)
    if (row.fate != Refused) want_targets.append(row.wire);
  EXPECT_EQ(targets, want_targets);
  EXPECT_EQ(form->playlistbox->selectedIndex(), int(rows.size()) - 1);
  EXPECT_EQ(form->ProgressBar->value(), 0);
  EXPECT_TRUE(form->downloadbutton->isEnabled());
}

// The playing song: the name offered, the target requested, and the file under the typed
// name; a failed one leaves the earlier file alone.
TEST_F(DownloadOutcomes, PlayingSongArrivesUnderTheTypedName) {
  struct Row {
    QString path;
    QByteArray wire;
    QString offered;
    int size;
    bool fails;
  };
  const std::vector<Row> rows = {
      {QStringLiteral("/p/a b.mp3"), "/p/a%20b.mp3", QStringLiteral("a b.mp3"), 300000, false},
      {QStringLiteral(u"/p/%20é.mp3"), "/p/%20%C3%A9.mp3", QStringLiteral(u" é.mp3"), 10, false},
      {QStringLiteral(u"/p/€ő'.mp3"), "/p/%E2%82%AC%C5%91'.mp3", QStringLiteral(u"€ő'.mp3"), 2000, true},
      {QStringLiteral(u"/p/Song_1(中).mp3"), "/p/Song_1(%E4%B8%AD).mp3", QStringLiteral(u"Song_1(中).mp3"), 0, false},
      {QStringLiteral("/p/-%20-.mp3"), "/p/-%20-.mp3", QStringLiteral("- -.mp3"), 7000, false},
      {QStringLiteral("/p/a  a.mp3"), "/p/a%20%20a.mp3", QStringLiteral("a  a.mp3"), 5000, true},
  };
  for (int i = 0; i < int(rows.size()); ++i) {
    const Row& row = rows[size_t(i)];
    SCOPED_TRACE(row.path.toStdString());
    replies.clear();
    server.clearRequests();
    dialogs->notices.clear();
    dialogs->questions.clear();
    Reply reply;
    reply.body = body(row.size, i);
    if (row.fails) reply.status = 404;
    replies[row.wire] = reply;
    playing(server.url(row.path));
    const QString typed = QStringLiteral("typed%1.mp3").arg(i);
    if (row.fails) write(typed, "earlier");
    dialogs->answers = {typed};

    form->downloadbuttonClick();

    ASSERT_EQ(dialogs->questions.size(), 1u);
    EXPECT_EQ(dialogs->questions[0].initial, row.offered);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].target, row.wire);
    EXPECT_EQ(read(typed), row.fails ? QByteArray("earlier") : reply.body);
    EXPECT_EQ(dialogs->notices, row.fails ? QStringList{QStringLiteral("Can't download this song")} : QStringList());
  }
}

// Names no file can have here: the request is never sent.
TEST_F(DownloadOutcomes, NamesThatCannotBeFilesSendNoRequest) {
  QDir().mkdir(QStringLiteral("folder"));
  const QStringList names = {QString(),
                             QStringLiteral("."),
                             QStringLiteral(".."),
                             QStringLiteral("folder"),
                             QStringLiteral("folder/"),
                             QStringLiteral("missing/x.mp3"),
                             QStringLiteral("new/"),
                             QString(300, QLatin1Char('n'))};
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

// The playlist changed while a download runs (while the first entry waits for its answer):
// entries deleted, or a playlist file loaded. Each pass reads the entry that stands at its
// index when it starts.
TEST_F(DownloadOutcomes, PlaylistChangedDuringTheDownload) {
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
      if (request.target != "/e0.mp3") return;
      if (variant == 0) {
        for (int k = 0; k < 2; ++k) {
          form->playlistbox->selectIndex(1);
          form->DeleteitemplaylistClick();
        }
      } else {
        form->playlistdirClick();
        form->dirbox->selectIndex(form->dirbox->lines().indexOf(QStringLiteral("other.narlo")));
        form->PlaylistloadClick();
      }
      changed = true;
    };

    form->downloadbuttonClick();
    on_request = nullptr;

    ASSERT_TRUE(changed);
    EXPECT_EQ(form->playlistbox->count(), form->playlist_urls.size());
    EXPECT_EQ(read(QStringLiteral("e0.mp3")), QByteArray(2000, 'a'));  // pass 0 read its entry before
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
TEST_F(DownloadOutcomes, ProgressKeepsItsProportionForAnySize) {
  Generated gen(5);
  for (int i = 0; i < 500; ++i) {
    const qint64 expected = gen.chance(50) ? gen.below(1 << 30) : (qint64(1) << (31 + gen.below(30))) + gen.below(1000);
    const qint64 so_far = expected == 0 ? 0 : qint64(double(expected) * gen.below(1001) / 1000.0);
    form->getmp3WorkBegin(HttpClient::Direction::Receive, expected);
    ASSERT_EQ(form->ProgressBar->value(), 0);
    ASSERT_FALSE(form->downloadbutton->isEnabled());
    form->getmp3Work(HttpClient::Direction::Receive, so_far);
    form->getmp3Work(HttpClient::Direction::Send, 1);  // ignored
    const int max = form->ProgressBar->maximum();
    if (expected == 0) {
      EXPECT_EQ(max, 0);
    } else {
      ASSERT_GT(max, 0);
      EXPECT_NEAR(double(form->ProgressBar->value()) / max, double(so_far) / double(expected), 1e-6) << expected;
    }
    form->getmp3WorkEnd(HttpClient::Direction::Receive);
    ASSERT_EQ(form->ProgressBar->value(), 0);
    ASSERT_TRUE(form->downloadbutton->isEnabled());
  }
}

}  // namespace
