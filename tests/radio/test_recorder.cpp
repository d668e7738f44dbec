#include <gtest/gtest.h>
#include <sys/mount.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <memory>

#include "app/form1.h"
#include "catalogue.h"
#include "demosites.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "platform/scrolltext.h"
#include "playback/mpvplayer.h"
#include "radio/heardtitles.h"
#include "radio/recorder.h"
#include "radio/retuner.h"
#include "support/enginefile.h"
#include "support/fakes.h"
#include "support/icystation.h"
#include "support/listmenus.h"
#include "support/waits.h"

// Recording a station song by song from the player's own stream, against the demo sites'
// stations in MP3, AAC and Ogg Vorbis, whose pieces last 4 s here and whose log tells where
// each began and where its title was announced.
namespace {

constexpr double kPieceSeconds = 4;

QJsonObject get_json(const QString& url) {
  QNetworkAccessManager manager;
  std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest{QUrl(url)}));
  if (!QTest::qWaitFor([&] { return reply->isFinished(); }, kEventuallyMs)) return {};
  return QJsonDocument::fromJson(reply->readAll()).object();
}

// The files of a folder, hidden ones too, by name.
QStringList files_in(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// The title, artist and album a file's tags hold, read back with TagLib.
struct ReadTags {
  QString title, artist, album;
};

ReadTags read_tags(const QString& path, const QString& extension) {
  const QByteArray name = QFile::encodeName(path);
  const auto text = [](const TagLib::String& s) { return QString::fromUtf8(s.toCString(true)); };
  if (extension == u"ogg") {
    TagLib::Ogg::Vorbis::File file(name.constData());
    if (!file.isValid()) return {};
    return {text(file.tag()->title()), text(file.tag()->artist()), text(file.tag()->album())};
  }
  // MP3, and ADTS AAC with its ID3v2 header.
  TagLib::MPEG::File file(name.constData());
  if (!file.isValid() || !file.hasID3v2Tag()) return {};
  TagLib::ID3v2::Tag* tag = file.ID3v2Tag();
  return {text(tag->title()), text(tag->artist()), text(tag->album())};
}

// The demo sites' pieces of a station's latest listener.
QJsonArray pieces_of(const DemoSites& sites, int station) {
  return get_json(sites.base() + QStringLiteral("/stations/%1/pieces").arg(station))
      .value(QStringLiteral("pieces"))
      .toArray();
}

class Recording : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }

  QString stream(int station, const char* format) const {
    return sites.base() +
           QStringLiteral("/stream/%1.%2?piece_seconds=%3").arg(station).arg(QLatin1String(format)).arg(kPieceSeconds);
  }

  DemoSites sites;
  QTemporaryDir dir;
};

// Three changes of title, then a stop half-way through the fourth song: four files, the first
// and the last partial, each named and tagged after its song, each cut within a second of
// where the station changed the title, each playing to its end in the real engine; the
// station saw one connection.
TEST_F(Recording, EachTitleChangeStartsASongCutWhereTheStationChangedIt) {
  struct Format {
    const char* name;
    int station;
    // Where the station changed the title: MP3 and AAC say so in a metadata block after the
    // piece began; a chained Ogg stream begins each piece with its new comment header.
    const char* boundary;
  };
  const QList<Format> formats = {
      {"mp3", 101, "announced_seconds"}, {"aac", 102, "announced_seconds"}, {"ogg", 103, "start_seconds"}};
  // All three at once: each has its own player, recorder and folder.
  struct Run {
    std::unique_ptr<MpvPlayer> player = std::make_unique<MpvPlayer>();
    std::unique_ptr<StationRecorder> recorder = std::make_unique<StationRecorder>();
    QStringList saved;
    QStringList songs;
  };
  std::vector<Run> runs(formats.size());
  for (qsizetype i = 0; i < formats.size(); ++i) {
    Run& run = runs[size_t(i)];
    // Three songs kept means three title changes: a second into the fourth song, stop. Each
    // run by itself, as its station's pieces begin when it connects.
    QObject::connect(run.recorder.get(), &StationRecorder::saved, [&run](const QString& path) {
      run.saved.append(path);
      if (run.saved.size() == 3) QTimer::singleShot(1000, run.recorder.get(), [&run] { run.recorder->stop(); });
    });
    QObject::connect(run.recorder.get(), &StationRecorder::songChange,
                     [&run](const QString& song) { run.songs.append(song); });
    run.player->setURL(stream(formats[i].station, formats[i].name));
    const QDir base(dir.filePath(QLatin1String(formats[i].name)));
    ASSERT_TRUE(QDir().mkpath(base.path()));
    // From the first byte: the stream has not opened yet.
    ASSERT_TRUE(run.recorder->start(*run.player, QStringLiteral("Demo / Station"), QStringLiteral("k"), base))
        << run.recorder->why().toStdString();
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::all_of(runs.begin(), runs.end(), [](const Run& r) { return r.saved.size() >= 4; }); },
      kEventuallyMs));

  for (qsizetype i = 0; i < formats.size(); ++i) {
    const Format& format = formats[i];
    const Run& run = runs[size_t(i)];
    SCOPED_TRACE(format.name);
    EXPECT_FALSE(run.recorder->isRecording());
    const QJsonArray pieces = pieces_of(sites, format.station);
    ASSERT_GE(pieces.size(), 4);
    const QString folder = dir.filePath(QStringLiteral("%1/Recordings/Demo _ Station").arg(QLatin1String(format.name)));
    const QString ext = QLatin1String(format.name);
    QStringList expected;
    for (int n = 0; n < 4; ++n) {
      const QString title = pieces[n].toObject().value(QStringLiteral("title")).toString();
      expected.append(folder + QLatin1Char('/') + title +
                      (n == 0 || n == 3 ? QStringLiteral(" (partial)") : QString()) + QLatin1Char('.') + ext);
    }
    EXPECT_EQ(run.saved, expected);
    // Nothing else in the folder: no part file left behind.
    QStringList names;
    for (const QString& path : expected) names.append(QFileInfo(path).fileName());
    names.sort();
    EXPECT_EQ(files_in(folder), names);
    EXPECT_EQ(run.songs.first(), QString());  // before the stream named its song

    double cut = 0;  // where each file begins in the stream
    for (int n = 0; n < 4 && n < run.saved.size(); ++n) {
      SCOPED_TRACE(n);
      const QJsonObject piece = pieces[n].toObject();
      const ReadTags tags = read_tags(run.saved[n], ext);
      EXPECT_EQ(tags.title, piece.value(QStringLiteral("song")).toString());
      EXPECT_EQ(tags.artist, piece.value(QStringLiteral("artist")).toString());
      EXPECT_EQ(tags.album, QStringLiteral("Demo / Station"));
      if (n > 0) {
        const double boundary = piece.value(QLatin1String(format.boundary)).toDouble();
        EXPECT_NEAR(cut, boundary, 1.0);
      }
      const EnginePlayed played = play_file(run.saved[n]);
      EXPECT_TRUE(played.to_the_end);
      // The engine reads the tags too (from the ID3v2 header in front of the AAC frames).
      EXPECT_EQ(
          played.tags.value(format.name == QLatin1String("ogg") ? QStringLiteral("TITLE") : QStringLiteral("title"))
              .toString(),
          piece.value(QStringLiteral("song")).toString());
      cut += played.seconds;
    }
    // The piece cut off by the stop lasted about a second.
    EXPECT_GT(cut - pieces[3].toObject().value(QLatin1String(format.boundary)).toDouble(), 0.3);
    const QJsonObject counts = get_json(sites.base() + QStringLiteral("/stations/%1/listeners").arg(format.station));
    EXPECT_EQ(counts.value(QStringLiteral("connections")).toInt(), 1);
  }
}

// A station whose stream titles are hostile (a path out of the folder, thousands of
// characters with control characters inside, a hidden name, separators): every song stays in
// the station's folder under a safe, bounded name.
TEST_F(Recording, HostileTitlesBecomeSafeNamesInTheFolder) {
  const QList<QByteArray> titles = {"First - Song", "../../escape - x", "Long \x07" + QByteArray(4000, 'y'), ".hidden",
                                    "a/b\\c"};
  constexpr int kMetaInt = 16000;  // 2 s of the stream's 64 kbit/s
  LoopbackServer station;
  auto audio = std::make_shared<demo::RadioStream>(101, 0, demo::StreamFormat::Mp3);
  // The audio as the encoder gives it, a fifth of a second at a time.
  LoopbackServer::Reply reply = icy_station(
      [audio] { return audio->next(); },
      [titles](int block) { return titles[std::min<qsizetype>(block, titles.size() - 1)]; }, kMetaInt, "audio/mpeg");
  reply.addHeader("icy-name", "Hostile");
  reply.ready = [audio] { return audio->due(1); };
  station.route("/hostile", reply);

  MpvPlayer player;
  StationRecorder recorder;
  QStringList saved;
  QObject::connect(&recorder, &StationRecorder::saved, [&](const QString& path) { saved.append(path); });
  player.setURL(station.url(QStringLiteral("/hostile")));
  ASSERT_TRUE(recorder.start(player, QStringLiteral("../Hostile\nFM"), QStringLiteral("k"), QDir(dir.path())));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return saved.size() >= 4 && recorder.song() == QStringLiteral("a/b\\c"); }, kEventuallyMs));
  // A second into the last song.
  const qint64 last_named_at = player.position();
  ASSERT_TRUE(wait_until([&] { return player.position() >= last_named_at + 1000; }));
  recorder.stop();
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved.size() >= 5; }, kEventuallyMs));

  const QString folder = dir.filePath(QStringLiteral("Recordings/_Hostile FM"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("Recordings")});
  EXPECT_EQ(QDir(dir.filePath(QStringLiteral("Recordings")))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("_Hostile FM")});
  QStringList expected = {QStringLiteral("First - Song (partial).mp3"), QStringLiteral("_.._escape - x.mp3"),
                          QStringLiteral("Long ") + QString(115, QLatin1Char('y')) + QStringLiteral(".mp3"),
                          QStringLiteral("hidden.mp3"), QStringLiteral("a_b_c (partial).mp3")};
  QStringList names;
  for (const QString& path : saved) names.append(QFileInfo(path).fileName());
  EXPECT_EQ(names, expected);
  expected.sort();
  EXPECT_EQ(files_in(folder), expected);
  // The tags keep the title bounded, on one line.
  EXPECT_EQ(read_tags(saved[2], QStringLiteral("mp3")).title,
            QStringLiteral("Long ") + QString(HeardTitles::kMaxLength - 5, QLatin1Char('y')));
}

// ---- from the window ----

// The window on the demo sites' stations, its station list holding two of them, whose tune-in
// playlists lead to their MP3 streams with 4 s pieces. Songs are recorded under the current
// folder.
class RecordingWindow : public Recording {
 protected:
  void SetUp() override {
    Recording::SetUp();
    previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    for (const int station : {kStation, kOther}) {
      LoopbackServer::Reply pls;
      pls.body = "[playlist]\r\nFile1=" + stream(station, "mp3").toUtf8() + "\r\nTitle1=Demo\r\n";
      tunein.route("/sbin/tunein-station.pls?id=" + QByteArray::number(station), pls);
    }
    form = std::make_unique<TForm1>(sites_at(tunein.host()), std::make_unique<MpvPlayer>(), dialogs);
    form->show();
    form->radiobuttonClick();
    form->station_ids = {QString::number(kStation), QString::number(kOther)};
    form->station_titles = {QStringLiteral("Demo FM"), QStringLiteral("Other FM")};
    form->radiobox->addLines(form->station_titles);
    QObject::connect(form->recorder, &StationRecorder::saved, [this](const QString& path) { saved.append(path); });
  }
  void TearDown() override {
    form.reset();
    QDir::setCurrent(previous);
  }

  // Chooses an item of station `row`'s menu.
  bool chooseForStation(int row, const QString& item) {
    QMenu* menu = right_press(*form, form->radiobox, row);
    return menu && choose(menu, item);
  }
  // Whether station `row`'s menu shows Record checked, and Stop recording available.
  std::pair<bool, bool> recordState(int row) {
    QMenu* menu = right_press(*form, form->radiobox, row);
    if (!menu) return {};
    const QAccessibleInterface* record = menu_item(menu, QStringLiteral("Record"));
    const QAccessibleInterface* stop = menu_item(menu, QStringLiteral("Stop recording"));
    const std::pair<bool, bool> state{record && record->state().checked, stop && !stop->state().disabled};
    menu->close();
    return state;
  }
  int connections(int station) {
    return get_json(sites.base() + QStringLiteral("/stations/%1/listeners").arg(station))
        .value(QStringLiteral("connections"))
        .toInt();
  }
  QString folder() const { return dir.filePath(QStringLiteral("Recordings/Demo FM")); }

  static constexpr int kStation = 106;
  static constexpr int kOther = 107;
  LoopbackServer tunein;
  QString previous;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::unique_ptr<TForm1> form;
  QStringList saved;
};

// Record on a station that does not play tunes in and records it: the status line names the
// song being recorded, the station's menu shows Record checked; the Stop button ends it and
// keeps what was recorded. One connection to the station all along.
TEST_F(RecordingWindow, RecordTunesInAndTheStopButtonEndsIt) {
  EXPECT_EQ(recordState(0), std::make_pair(false, false));
  ASSERT_TRUE(chooseForStation(0, QStringLiteral("Record")));
  EXPECT_EQ(form->scroll1->notice(), QStringLiteral("Recording: Demo FM"));
  EXPECT_TRUE(form->recorder->isRecording());
  EXPECT_EQ(recordState(0), std::make_pair(true, true));
  EXPECT_EQ(recordState(1), std::make_pair(false, false));

  // The first song named, then kept once the next begins.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !saved.isEmpty(); }, kEventuallyMs));
  const QJsonArray pieces = pieces_of(sites, kStation);
  ASSERT_GE(pieces.size(), 2);
  const QString first = pieces[0].toObject().value(QStringLiteral("title")).toString();
  const QString second = pieces[1].toObject().value(QStringLiteral("title")).toString();
  EXPECT_EQ(saved, QStringList{folder() + QLatin1Char('/') + first + QStringLiteral(" (partial).mp3")});
  EXPECT_EQ(form->scroll1->notice(), QStringLiteral("Recording: ") + second);

  // A second and a half into the second song.
  const qint64 second_began = form->player->position();
  ASSERT_TRUE(wait_until([&] { return form->player->position() >= second_began + 1500; }));
  QTest::mouseClick(static_cast<QWidget*>(form->boutonstop), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved.size() == 2; }, kEventuallyMs));
  EXPECT_FALSE(form->recorder->isRecording());
  EXPECT_EQ(saved[1], folder() + QLatin1Char('/') + second + QStringLiteral(" (partial).mp3"));
  EXPECT_EQ(form->scroll1->notice(), QString());
  EXPECT_EQ(recordState(0), std::make_pair(false, false));
  EXPECT_EQ(connections(kStation), 1);
  EXPECT_TRUE(dialogs->notices.isEmpty());
}

// A station that plays is recorded over the connection it plays on; another tune-in, or
// closing the window, ends the recording and keeps the song in progress.
TEST_F(RecordingWindow, AnotherTuneInOrClosingTheWindowEndsIt) {
  enum class End { TuneIn, RecordAnother, Close };
  for (const End how : {End::TuneIn, End::RecordAnother, End::Close}) {
    SCOPED_TRACE(how == End::TuneIn  ? "another tune-in"
                 : how == End::Close ? "closing the window"
                                     : "recording another");
    if (how != End::TuneIn) {
      TearDown();
      SetUp();
    }
    const int before = connections(kStation);
    ASSERT_TRUE(chooseForStation(0, QStringLiteral("Tune in")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->player->playState() == MediaPlayer::Playing; }, kEventuallyMs));
    ASSERT_TRUE(chooseForStation(0, QStringLiteral("Record")));
    ASSERT_TRUE(form->recorder->isRecording());
    // Well into the first song (4 s from the connection), which is named by now.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->player->position() >= 2500; }, kEventuallyMs));
    if (how == End::Close)
      form->close();
    else
      ASSERT_TRUE(chooseForStation(1, how == End::TuneIn ? QStringLiteral("Tune in") : QStringLiteral("Record")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saved.isEmpty(); }, kEventuallyMs));
    if (how == End::RecordAnother) {
      // The other station plays and is recorded now: its song is named in the status line.
      const QString other = demo::plain_text(demo::station_track(kOther, 0).title);
      EXPECT_TRUE(QTest::qWaitFor([&] { return form->scroll1->notice().contains(other); }, kEventuallyMs))
          << form->scroll1->notice().toStdString();
      EXPECT_EQ(recordState(1), std::make_pair(true, true));
      form->stopRecording();
      ASSERT_TRUE(QTest::qWaitFor([&] { return saved.size() == 2; }, kEventuallyMs));
      saved.removeLast();
    }
    EXPECT_FALSE(form->recorder->isRecording());
    ASSERT_EQ(saved.size(), 1);
    const QString first = pieces_of(sites, kStation)[0].toObject().value(QStringLiteral("title")).toString();
    EXPECT_EQ(saved[0], folder() + QLatin1Char('/') + first + QStringLiteral(" (partial).mp3"));
    const EnginePlayed played = play_file(saved[0]);
    EXPECT_TRUE(played.to_the_end);
    EXPECT_GT(played.seconds, 2.0);
    EXPECT_EQ(connections(kStation), before + 1);
    saved.clear();
    QDir(folder()).removeRecursively();
  }
}

// A station added to the playlist from its menu plays from there: its tune-in playlist,
// which the player follows to the stream.
TEST_F(RecordingWindow, AStationAddedToThePlaylistPlaysFromIt) {
  dialogs->answers = {QStringLiteral("Demo FM")};
  ASSERT_TRUE(chooseForStation(0, QStringLiteral("Add to playlist")));
  ASSERT_EQ(form->playlist_urls.size(), 1);
  form->playlistbuttonClick();
  form->playlistbox->selectIndex(0);
  form->playlistboxDblClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->player->playState() == MediaPlayer::Playing; }, kEventuallyMs));
  const QString first = demo::plain_text(demo::station_track(kStation, 0).title);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->player->currentMediaName().contains(first); }, kEventuallyMs));
  EXPECT_EQ(connections(kStation), 1);
  form->boutonstopClick();
}

// A station that drops under the recording is tuned in again by itself, and the recording
// goes on from there: the song the drop cut off and the first one heard again are partial,
// and what follows is whole. The user's stop during the tries would end both.
TEST_F(RecordingWindow, ARecordingGoesOnWhenTheStationComesBack) {
  // The station closes each connection after 5 s of audio and is off the air for 2 s.
  LoopbackServer::Reply pls;
  pls.body = "[playlist]\r\nFile1=" + stream(kStation, "mp3").toUtf8() + "&drop_after=5&down_for=2\r\nTitle1=Demo\r\n";
  tunein.route("/sbin/tunein-station.pls?id=" + QByteArray::number(kStation), pls);
  form->retuner->setWaits({300}, 60000);
  ASSERT_TRUE(chooseForStation(0, QStringLiteral("Record")));
  ASSERT_TRUE(form->recorder->isRecording());

  bool reconnecting = false;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        reconnecting = reconnecting || form->scroll1->notice() == QStringLiteral("Reconnecting to Demo FM...");
        return !form->recorder->isRecording();
      },
      kEventuallyMs));
  const int before_drop = int(saved.size());
  ASSERT_GE(before_drop, 1);
  EXPECT_TRUE(saved.last().endsWith(QStringLiteral(" (partial).mp3"))) << saved.last().toStdString();

  // Back on the air: recorded again, named in the status line, into the same folder.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        reconnecting = reconnecting || form->scroll1->notice() == QStringLiteral("Reconnecting to Demo FM...");
        return form->recorder->isRecording();
      },
      kEventuallyMs));
  EXPECT_TRUE(reconnecting);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return form->scroll1->notice().startsWith(QStringLiteral("Recording: ")); }, kEventuallyMs))
      << form->scroll1->notice().toStdString();
  EXPECT_EQ(recordState(0), std::make_pair(true, true));
  ASSERT_TRUE(QTest::qWaitFor([&] { return int(saved.size()) == before_drop + 1; }, kEventuallyMs));
  EXPECT_TRUE(saved.last().endsWith(QStringLiteral(" (partial).mp3"))) << saved.last().toStdString();
  // A connection for each time it played (and one for each try it refused).
  EXPECT_GE(connections(kStation), 2);
  for (const QString& path : saved) EXPECT_EQ(QFileInfo(path).absolutePath(), folder());

  // Stopped for good: nothing waits to tune in or record again.
  form->boutonstopClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->recorder->isRecording(); }, kEventuallyMs));
  EXPECT_FALSE(form->retuner->waiting());
  EXPECT_TRUE(form->retuner->stream().isEmpty());
  EXPECT_FALSE(form->radio_state.record_when_back);
  EXPECT_TRUE(dialogs->notices.isEmpty());
}

// ---- a full disk ----

// A small file system of its own, mounted for the test (as root only).
class SmallDisk : public Recording {
 protected:
  void SetUp() override {
    Recording::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    mount_point = dir.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(mount_point));
    if (::mount("tmpfs", QFile::encodeName(mount_point).constData(), "tmpfs", 0, "size=256k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here";
    mounted = true;
  }
  void TearDown() override {
    if (mounted) ::umount2(QFile::encodeName(mount_point).constData(), MNT_DETACH);
  }
  // Fills the file system but for `spare` bytes.
  void fill(qint64 spare) {
    QFile filler(mount_point + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QStorageInfo info(mount_point);
    const qint64 size = info.bytesAvailable() - spare;
    if (size > 0) filler.write(QByteArray(size, 'x'));
    filler.close();
  }

  QString mount_point;
  bool mounted = false;
};

// The disk fills while a station is recorded: the recording stops and says why, the songs
// recorded before stay whole and play, and nothing half-written is left.
TEST_F(SmallDisk, AFullDiskStopsTheRecordingAndKeepsTheFinishedSongs) {
  MpvPlayer player;
  StationRecorder recorder;
  QStringList saved, failures;
  QObject::connect(&recorder, &StationRecorder::saved, [&](const QString& path) { saved.append(path); });
  QObject::connect(&recorder, &StationRecorder::failed, [&](const QString& message) { failures.append(message); });
  // Room for two songs or so.
  fill(160 * 1024);
  player.setURL(stream(104, "mp3"));
  ASSERT_TRUE(recorder.start(player, QStringLiteral("Full"), QStringLiteral("k"), QDir(mount_point)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !failures.isEmpty(); }, kEventuallyMs));
  EXPECT_FALSE(recorder.isRecording());
  ASSERT_EQ(failures.size(), 1);
  EXPECT_TRUE(failures[0].startsWith(QStringLiteral("The disk is full: the recording of Full has stopped.")))
      << failures[0].toStdString();
  recorder.waitForSongs();
  // What the songs on disk said is handled.
  ASSERT_TRUE(run_queued());
  const QString folder = mount_point + QStringLiteral("/Recordings/Full");
  ASSERT_GE(saved.size(), 1);
  QStringList names;
  for (const QString& path : saved) {
    names.append(QFileInfo(path).fileName());
    EXPECT_TRUE(play_file(path).to_the_end) << path.toStdString();
  }
  names.sort();
  EXPECT_EQ(files_in(folder), names);
}

// The engine tells a write that failed half-way only in its log: the kept stream hears it.
TEST_F(SmallDisk, AWriteIntoAFullDiskFails) {
  MpvPlayer player;
  player.setURL(stream(105, "mp3"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.playState() == MediaPlayer::Playing; }, kEventuallyMs));
  std::unique_ptr<PlayedStream> kept = player.keepPlayed();
  ASSERT_NE(kept, nullptr);
  ASSERT_TRUE(wait_until([&] { return kept->position() >= 2; }));
  fill(4096);
  const QString error = kept->write(0, kept->position(), mount_point + QStringLiteral("/song.mp3"));
  EXPECT_FALSE(error.isEmpty());
  // Where no disk is full, the same stretch is written.
  EXPECT_EQ(kept->write(0, kept->position(), dir.filePath(QStringLiteral("song.mp3"))), QString());
  EXPECT_TRUE(play_file(dir.filePath(QStringLiteral("song.mp3"))).to_the_end);
}

// ---- the recorder's rules, on a scripted stream ----

// A stream that plays what the test says: its position, where what is kept begins, and the
// titles it names. It writes each stretch as a line of text ("<from>-<to>").
class ScriptedStream : public PlayedStream {
 public:
  double at = 0;
  double kept_from = 0;
  QString fails;  // what write() answers, when set
  bool let_go = false;

  double position() override { return at; }
  double keptFrom() override { return kept_from; }
  QString codec() override { return QStringLiteral("pcm_s16le"); }
  double bitrate() override { return 0; }
  QString title() override { return {}; }
  QString write(double from, double to, const QString& path) override {
    if (!fails.isEmpty()) return fails;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    file.write(QByteArray::number(from) + '-' + QByteArray::number(to));
    return {};
  }
  void letGo() override { let_go = true; }

  void name(const QString& title, double position) {
    at = position;
    emit titleChange(title, position);
  }
  void end(double position) {
    at = position;
    emit ending();
  }
};

class ScriptedPlayer : public FakePlayer {
 public:
  QPointer<ScriptedStream> stream;
  std::unique_ptr<PlayedStream> keepPlayed() override {
    auto kept = std::make_unique<ScriptedStream>();
    stream = kept.get();
    return kept;
  }
};

// Each change of title closes a song where it came; the first song, a song whose start was no
// longer kept and the song the end cuts off are partial; a song of less than half a second is
// not kept; a name already taken gets a number; the end keeps the song in progress.
TEST(RecorderRules, SongsFollowTheTitlesTheStreamNames) {
  QTemporaryDir dir;
  ScriptedPlayer player;
  StationRecorder recorder;
  QStringList saved, songs;
  QObject::connect(&recorder, &StationRecorder::saved, [&](const QString& path) { saved.append(path); });
  QObject::connect(&recorder, &StationRecorder::songChange, [&](const QString& song) { songs.append(song); });
  const QString folder = dir.filePath(QStringLiteral("Recordings/FM"));
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile taken(folder + QStringLiteral("/Taken.wav"));
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.close();

  player.stream.clear();
  ASSERT_TRUE(recorder.start(player, QStringLiteral("FM"), QStringLiteral("k"), QDir(dir.path())));
  ScriptedStream& stream = *player.stream;
  stream.name(QStringLiteral("First"), 1);    // names the song already playing
  stream.name(QStringLiteral("Second"), 5);   // 0-5: First, partial
  stream.name(QStringLiteral("Third"), 5.3);  // 5-5.3: too short to keep
  stream.name(QStringLiteral("Third"), 7);    // the same title again: no change
  stream.kept_from = 9;
  stream.name(QStringLiteral("Taken"), 10);  // 5.3-10, its start no longer kept: partial
  stream.kept_from = 0;
  stream.name(QStringLiteral("First"), 20);  // 10-20: Taken, which is there already
  stream.name(QStringLiteral("Last"), 30);   // 20-30: First again
  stream.end(33);                            // 30-33: Last, cut off
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_TRUE(!player.stream || player.stream->let_go);
  recorder.waitForSongs();
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved.size() == 5; }, kEventuallyMs));

  // Each song is finished on a thread of its own: they may come in any order.
  QMap<QString, QString> kept;
  for (const QString& path : saved) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    ASSERT_EQ(QFileInfo(path).path(), folder);
    kept.insert(QFileInfo(path).fileName(), QString::fromLatin1(file.readAll()));
  }
  const QMap<QString, QString> expected = {{"First (partial).wav", "0-5"},
                                           {"Third (partial).wav", "5.3-10"},
                                           {"Taken (2).wav", "10-20"},
                                           {"First.wav", "20-30"},
                                           {"Last (partial).wav", "30-33"}};
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(songs, QStringList({"", "First", "Second", "Third", "Taken", "First", "Last"}));
}

// A stretch the engine cannot write ends the recording and says which song and why; no part
// file stays behind.
TEST(RecorderRules, ASongThatCannotBeWrittenEndsTheRecording) {
  QTemporaryDir dir;
  ScriptedPlayer player;
  StationRecorder recorder;
  QStringList failures;
  QObject::connect(&recorder, &StationRecorder::failed, [&](const QString& message) { failures.append(message); });
  ASSERT_TRUE(recorder.start(player, QStringLiteral("FM"), QStringLiteral("k"), QDir(dir.path())));
  player.stream->name(QStringLiteral("One"), 1);
  player.stream->fails = QStringLiteral("Writing packet failed.");
  player.stream->name(QStringLiteral("Two"), 4);
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_EQ(failures, QStringList{QStringLiteral(
                          "The recording of FM has stopped: \"One\" could not be written (Writing packet failed.).")});
  EXPECT_EQ(files_in(dir.filePath(QStringLiteral("Recordings/FM"))), QStringList());
}

// ---- names from the outside ----

TEST(RecordingNames, TitlesBecomeSafeBoundedNames) {
  struct Case {
    QString text, fallback, name;
  };
  const QList<Case> cases = {
      {"Abba - Waterloo", "Station", "Abba - Waterloo"},
      {"../../etc/passwd", "Station", "_.._etc_passwd"},
      {"..", "Station", "Station"},
      {".hidden song", "Station", "hidden song"},
      {"a\\b/c", "Station", "a_b_c"},
      {"line\nbreak\r\n\t tab", "Station", "line break tab"},
      {QString::fromUtf8("nul\x00inside", 10), "Station", "nul inside"},
      {QString::fromUtf8("bidi \xE2\x80\xAE"
                         "3pm.exe"),
       "Station", "bidi 3pm.exe"},
      {"   ", "", "Recording"},
      {"", "Radio / One", "Radio _ One"},
      {QString(500, QChar(u'x')), "Station", QString(120, QChar(u'x'))},
      // 120 characters of three bytes each are cut to 180 bytes, never in a character.
      {QString(130, QChar(0x266B)), "Station", QString(60, QChar(0x266B))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.left(40).toStdString());
    EXPECT_EQ(recording_safe_name(c.text, c.fallback), c.name);
  }
  EXPECT_EQ(recording_file_name(QStringLiteral("Song"), false, QStringLiteral("mp3")), QStringLiteral("Song.mp3"));
  EXPECT_EQ(recording_file_name(QStringLiteral("Song"), true, QStringLiteral("ogg")),
            QStringLiteral("Song (partial).ogg"));
  EXPECT_EQ(recording_file_name(QStringLiteral("Song"), true, QStringLiteral("aac"), 3),
            QStringLiteral("Song (partial) (3).aac"));
  EXPECT_EQ(recording_file_name(QStringLiteral("Song"), false, QStringLiteral("opus"), 2),
            QStringLiteral("Song (2).opus"));

  struct Codec {
    const char* codec;
    const char* extension;
  };
  for (const Codec& c : {Codec{"mp3", "mp3"}, Codec{"aac", "aac"}, Codec{"vorbis", "ogg"}, Codec{"opus", "opus"},
                         Codec{"flac", "flac"}, Codec{"pcm_s16le", "wav"}, Codec{"wmav2", "mka"}, Codec{"", "mka"}})
    EXPECT_EQ(recording_extension(QLatin1String(c.codec)), QLatin1String(c.extension)) << c.codec;

  struct Split {
    const char* stream_title;
    const char* artist;
    const char* title;
  };
  for (const Split& s :
       {Split{"Abba - Waterloo", "Abba", "Waterloo"}, Split{"Jay-Z - 99 Problems", "Jay-Z", "99 Problems"},
        Split{"A - B - C", "A", "B - C"}, Split{"No dash here", "", "No dash here"},
        Split{" - Leading", "", "- Leading"}, Split{"Trailing - ", "", "Trailing -"}}) {
    const SongTags tags = song_tags(QString::fromUtf8(s.stream_title), QStringLiteral("FM"));
    EXPECT_EQ(tags.artist, QString::fromUtf8(s.artist)) << s.stream_title;
    EXPECT_EQ(tags.title, QString::fromUtf8(s.title)) << s.stream_title;
    EXPECT_EQ(tags.album, QStringLiteral("FM"));
  }
}

// A title shortened to its limit never passes it, whatever stands at the cut: a blank before
// a character outside the basic plane takes a unit of its own.
TEST(RecordingNames, ShortenedTitlesStayWithinTheirLimit) {
  const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");  // two UTF-16 units
  struct Case {
    QString title;
    int limit;
    QString kept;
  };
  const QList<Case> cases = {
      {"ab " + clef, 4, "ab"},
      {"ab " + clef, 5, "ab " + clef},
      {"ab" + clef, 3, "ab"},
      {"a  \t\n b", 10, "a b"},
      {"ab  c", 3, "ab"},
      {clef + clef, 3, clef},
      {QString(1, QChar(0xD834)) + "x", 5, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString() + " / " + std::to_string(c.limit));
    const QString kept = bounded_title(c.title, c.limit);
    EXPECT_EQ(kept, c.kept);
    EXPECT_LE(kept.size(), c.limit);
  }
}

}  // namespace
