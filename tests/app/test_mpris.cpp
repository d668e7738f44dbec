#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "app/form1.h"
#include "app/mpris.h"
#include "demosites.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "platform/scrolltext.h"
#include "platform/volumeslider.h"
#include "playback/mpvplayer.h"
#include "radio/retuner.h"
#include "radio/stations.h"
#include "support/fakes.h"
#include "support/mprisclient.h"
#include "support/icystation.h"
#include "support/printers.h"
#include "support/sessionbus.h"
#include "support/waits.h"
#include "support/wav.h"

namespace {

const QString kRootInterface = MprisClient::kRootInterface;
const QString kPlayer = MprisService::kPlayerInterface;
const QString kProperties = MprisClient::kPropertiesInterface;
constexpr int kCallTimeoutMs = 5000;

// Hears PropertiesChanged and Seeked on the bus.
class ChangeRecorder : public QObject {
  Q_OBJECT

 public:
  QList<QVariantMap> changes;
  QList<qlonglong> seeks;

 public slots:
  void changed(const QString& interface, const QVariantMap& properties, const QStringList&) {
    if (interface == MprisService::kPlayerInterface) changes.append(properties);
    emit heard();
  }
  void seeked(qlonglong position) { seeks.append(position); }

 signals:
  void heard();
};

// A desktop notification service of the test's own: records what it is asked to show, and
// answers with a new id each time, or (not answering) never.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Shown {
    QString app, icon, summary, body;
    uint replaces = 0;
    QVariantMap hints;
  };
  QList<Shown> shown;
  bool answering = true;

  // Takes the service's name on a connection of its own.
  bool start(QDBusConnection bus) {
    bus_ = std::make_unique<QDBusConnection>(bus);
    return bus_->registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                QDBusConnection::ExportAllSlots) &&
           bus_->registerService(QStringLiteral("org.freedesktop.Notifications"));
  }

 public slots:
  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap& hints, int, const QDBusMessage& message) {
    shown.append({app_name, app_icon, summary, body, replaces_id, hints});
    if (!answering) message.setDelayedReply(true);
    return 100 + static_cast<uint>(shown.size());
  }

 private:
  std::unique_ptr<QDBusConnection> bus_;
};

// Reports the stop at once, inside stop(), as the engine does: the window empties its status
// line only after that.
class ReportingPlayer : public FakePlayer {
 public:
  void stop() override {
    FakePlayer::stop();
    if (state != Stopped) raisePlay(Stopped);
  }
};

const QStringList kResultLines{QStringLiteral("r0"), QStringLiteral("r1"), QStringLiteral("r2")};
const QStringList kResultUrls{QStringLiteral("http://r/0.mp3"), QStringLiteral("http://r/1.mp3"),
                              QStringLiteral("http://r/2.mp3")};
const QStringList kPlaylistLines{QStringLiteral("p0"), QStringLiteral("p1"), QStringLiteral("p2")};
const QStringList kPlaylistUrls{QStringLiteral("http://p/0.mp3"), QStringLiteral("http://p/1.mp3"),
                                QStringLiteral("http://p/2.mp3")};

const QStringList kStationLines{QStringLiteral("s0"), QStringLiteral("s1"), QStringLiteral("s2")};
const QStringList kStationUrls{QStringLiteral("http://s/0.mp3"), QStringLiteral("http://s/1.mp3"),
                               QStringLiteral("http://s/2.mp3")};

// The window with a scripted player, its service on a private bus, and a second
// connection that plays the desktop's part, as a panel or a media-key daemon would.
class Mpris : public ::testing::Test {
 protected:
  // The window's player: a scripted one here, the real engine in the fixture below.
  virtual std::unique_ptr<MediaPlayer> makePlayer() {
    fake = new ReportingPlayer;
    return std::unique_ptr<MediaPlayer>(fake);
  }
  virtual Settings settings() {
    Settings settings;
    settings.archive_url = QStringLiteral("https://archive.example/");
    return settings;
  }

  void SetUp() override {
    if (!bus.running()) GTEST_SKIP() << "dbus-daemon could not be started";
    form = std::make_unique<TForm1>(settings(), makePlayer(), std::make_shared<ScriptedDialogs>());
    service = std::make_unique<MprisService>(*form, bus.connect());
    ASSERT_TRUE(service->isRegistered());
    client = std::make_unique<QDBusConnection>(bus.connect());
    ASSERT_TRUE(client->isConnected());
    media.emplace(*client, MprisService::kServiceName, kCallTimeoutMs);
    ASSERT_TRUE(client->connect(MprisService::kServiceName, MprisService::kObjectPath, kProperties,
                                QStringLiteral("PropertiesChanged"), &recorder,
                                SLOT(changed(QString, QVariantMap, QStringList))));
    ASSERT_TRUE(client->connect(MprisService::kServiceName, MprisService::kObjectPath, kPlayer,
                                QStringLiteral("Seeked"), &recorder, SLOT(seeked(qlonglong))));
  }
  void TearDown() override {
    service.reset();
    form.reset();
  }

  // The service answers from this same thread: the client's waits run the event loop.
  QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {}) {
    return media->call(interface, method, args);
  }
  void player(const QString& method) { ASSERT_EQ(media->player(method), QString()) << method.toStdString(); }
  QVariant get(const QString& property, const QString& interface = kPlayer) {
    const QVariant value = media->get(property, interface);
    EXPECT_TRUE(value.isValid()) << property.toStdString() << " was not answered";
    return value;
  }
  void set(const QString& property, const QVariant& value) {
    const QDBusMessage reply = media->set(property, value);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage)
        << property.toStdString() << ": " << reply.errorMessage().toStdString();
  }
  static QVariantMap map(const QVariant& value) { return MprisClient::map(value); }
  QVariantMap metadata() { return media->metadata(); }
  // Waits until an announcement carrying this property has come, and returns its value.
  QVariant announced(const QString& property) {
    const auto find = [&]() -> std::optional<QVariant> {
      for (const QVariantMap& change : recorder.changes)
        if (change.contains(property)) return change.value(property);
      return std::nullopt;
    };
    if (!QTest::qWaitFor([&] { return find().has_value(); }, kEventuallyMs)) return {};
    return find().value_or(QVariant());
  }
  // Lets any pending announcement reach the client.
  bool delivered() { return deliver_bus_messages(*client, MprisService::kServiceName); }
  // Lets any pending announcement go out, then forgets what was heard.
  void settle() {
    ASSERT_TRUE(delivered());
    recorder.changes.clear();
  }
  void fillLists() {
    form->ListBox->addLines(kResultLines);
    form->result_urls = kResultUrls;
    form->playlistbox->addLines(kPlaylistLines);
    form->playlist_urls = kPlaylistUrls;
    form->ListBox->selectIndex(1);
    form->playlistbox->selectIndex(1);
    // Stations of a directory that lists their streams: a tune-in asks no server.
    form->radio_state.stations_from = StationDirectory::Icecast;
    form->radiobox->addLines(kStationLines);
    form->station_ids = form->radio_state.station_streams = kStationUrls;
    form->station_titles = kStationLines;
    form->radiobox->selectIndex(1);
    fake->calls.clear();
  }

  SessionBus bus;
  FakePlayer* fake = nullptr;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<MprisService> service;
  std::unique_ptr<QDBusConnection> client;
  std::optional<MprisClient> media;
  ChangeRecorder recorder;
};

QStringList plays(const QString& url) {
  return {QStringLiteral("stop"), QStringLiteral("setURL ") + url, QStringLiteral("play")};
}

enum class View { Search, Playlist, Radio };

struct TransportCase {
  View view;
  const char* method;
  int play_state;
  QStringList calls;
  int selected_after;  // on the list the buttons act on; -1 where the radio view has none
};

const TransportCase kTransportCases[] = {
    {View::Search, "Play", 1, plays(QStringLiteral("http://r/1.mp3")), 1},
    {View::Search, "Next", 1, plays(QStringLiteral("http://r/2.mp3")), 2},
    {View::Search, "Previous", 1, plays(QStringLiteral("http://r/0.mp3")), 0},
    {View::Search, "Stop", 3, {QStringLiteral("stop")}, 1},
    {View::Search, "PlayPause", 1, plays(QStringLiteral("http://r/1.mp3")), 1},
    // A playing media pauses, a paused one plays on from there; Play resumes it too.
    {View::Search, "PlayPause", 3, {QStringLiteral("pause")}, 1},
    {View::Search, "PlayPause", 2, {QStringLiteral("resume")}, 1},
    {View::Search, "Play", 2, {QStringLiteral("resume")}, 1},
    {View::Search, "Pause", 3, {QStringLiteral("pause")}, 1},
    {View::Search, "Pause", 2, {}, 1},
    {View::Search, "Pause", 1, {}, 1},
    {View::Search, "Stop", 2, {QStringLiteral("stop")}, 1},
    {View::Playlist, "Play", 1, plays(QStringLiteral("http://p/1.mp3")), 1},
    {View::Playlist, "Next", 1, plays(QStringLiteral("http://p/2.mp3")), 2},
    {View::Playlist, "Previous", 1, plays(QStringLiteral("http://p/0.mp3")), 0},
    {View::Playlist, "PlayPause", 0, plays(QStringLiteral("http://p/1.mp3")), 1},
    {View::Playlist, "Next", 2, plays(QStringLiteral("http://p/2.mp3")), 2},
    // The radio view disables play, next and previous: next and previous do nothing there,
    // and a station pauses and resumes.
    // The radio view has no play button: Play and PlayPause tune in to the selected station,
    // and Play leaves a station that plays alone.
    {View::Radio, "Play", 1, {QStringLiteral("setURL http://s/1.mp3")}, -1},
    {View::Radio, "Play", 3, {}, -1},
    {View::Radio, "Play", 2, {QStringLiteral("resume")}, -1},
    {View::Radio, "Next", 1, {}, -1},
    {View::Radio, "Previous", 1, {}, -1},
    {View::Radio, "PlayPause", 1, {QStringLiteral("setURL http://s/1.mp3")}, -1},
    {View::Radio, "PlayPause", 3, {QStringLiteral("pause")}, -1},
    {View::Radio, "PlayPause", 2, {QStringLiteral("resume")}, -1},
    {View::Radio, "Stop", 3, {QStringLiteral("stop")}, -1},
};

TEST_F(Mpris, CallsRunTheTransportHandlersOfTheShownView) {
  for (const TransportCase& c : kTransportCases) {
    SCOPED_TRACE(::testing::Message() << c.method << " in view " << static_cast<int>(c.view) << ", play state "
                                      << c.play_state);
    form->ListBox->clear();
    form->playlistbox->clear();
    form->radiobox->clear();
    if (c.view == View::Search) form->dlmp3Click();
    if (c.view == View::Playlist) form->playlistbuttonClick();
    if (c.view == View::Radio) form->radiobuttonClick();
    fillLists();
    fake->state = c.play_state;

    player(QString::fromLatin1(c.method));

    EXPECT_EQ(fake->calls, c.calls);
    PaintedListBox* acted = c.view == View::Playlist ? form->playlistbox : form->ListBox;
    EXPECT_EQ(acted->selectedIndex(), c.selected_after < 0 ? 1 : c.selected_after);
  }
}

// A track of 30 s at 10 s: Seek moves relative to the position, at most to the end and at
// least to the start; past the end it is Next. SetPosition takes the current track's id only.
TEST_F(Mpris, SeekAndSetPositionMoveATrackOfKnownLength) {
  fillLists();
  constexpr qlonglong kMax = std::numeric_limits<qlonglong>::max();
  constexpr qlonglong kMin = std::numeric_limits<qlonglong>::min();
  const QStringList next = plays(QStringLiteral("http://r/2.mp3"));
  enum Method { Seek, SetOwnPosition, SetOtherPosition };

  struct Case {
    const char* what;
    int state;
    qint64 length;
    Method method;
    qlonglong value;  // the offset, or the position
    QStringList calls;
  };
  const Case cases[] = {
      {"forward", 3, 30000, Seek, 5'000'000, {"seek 15000"}},
      {"back", 3, 30000, Seek, -4'000'000, {"seek 6000"}},
      {"back past the start", 3, 30000, Seek, -60'000'000, {"seek 0"}},
      {"to the end", 3, 30000, Seek, 20'000'000, {"seek 30000"}},
      {"past the end", 3, 30000, Seek, 20'000'001, next},
      {"largest offset", 3, 30000, Seek, kMax, next},
      {"smallest offset", 3, 30000, Seek, kMin, {"seek 0"}},
      {"while paused", 2, 30000, Seek, 1'000'000, {"seek 11000"}},
      {"a stream", 3, -1, Seek, 1'000'000, {}},
      {"stopped", 1, 30000, Seek, 1'000'000, {}},
      {"set", 3, 30000, SetOwnPosition, 20'000'000, {"seek 20000"}},
      {"set to the start", 2, 30000, SetOwnPosition, 0, {"seek 0"}},
      {"set to the end", 3, 30000, SetOwnPosition, 30'000'000, {"seek 30000"}},
      {"set past the end", 3, 30000, SetOwnPosition, 30'000'001, {}},
      {"set before the start", 3, 30000, SetOwnPosition, -1, {}},
      {"set another track", 3, 30000, SetOtherPosition, 5'000'000, {}},
      {"set a stream", 3, -1, SetOwnPosition, 0, {}},
      // A header that claims ten trillion seconds: a length the bus cannot carry is none.
      {"a length past the bus's", 3, 10'000'000'000'000'000, Seek, 1'000'000, {}},
      {"set, a length past the bus's", 3, 10'000'000'000'000'000, SetOwnPosition, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake->url = QStringLiteral("http://r/1.mp3");
    fake->state = c.state;
    fake->len = c.length;
    fake->pos = 10000;
    form->ListBox->selectIndex(1);
    const QString own = metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
    fake->calls.clear();
    QDBusMessage reply;
    if (c.method == Seek) {
      reply = call(kPlayer, QStringLiteral("Seek"), {c.value});
    } else {
      const QString track = c.method == SetOwnPosition ? own : own + QStringLiteral("0");
      reply = call(kPlayer, QStringLiteral("SetPosition"), {QVariant::fromValue(QDBusObjectPath(track)), c.value});
    }
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(fake->calls, c.calls);
  }

  // Where the player stands, and where a seek took it.
  fake->pos = 7250;
  EXPECT_EQ(get(QStringLiteral("Position")).toLongLong(), 7'250'000);
  fake->raiseSeeked(12345);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !recorder.seeks.isEmpty(); }, kEventuallyMs));
  EXPECT_EQ(recorder.seeks, QList<qlonglong>{12'345'000});
}

// A pause is announced as such; pause and seek are offered for a media that plays or is
// paused, seek only when its length is known.
TEST_F(Mpris, PauseAndSeekAreOfferedForAPlayingMedia) {
  fake->url = QStringLiteral("http://r/1.mp3");
  const struct {
    int state;
    qint64 length;
    const char* status;
    bool can_pause, can_seek;
  } cases[] = {
      {3, 30000, "Playing", true, true},   {2, 30000, "Paused", true, true},
      {3, -1, "Playing", true, false},     {3, 10'000'000'000'000'000, "Playing", true, false},
      {2, -1, "Paused", true, false},      {1, 30000, "Stopped", false, false},
      {8, 30000, "Stopped", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    settle();
    fake->len = c.length;
    fake->raisePlay(c.state);
    EXPECT_EQ(get(QStringLiteral("PlaybackStatus")).toString(), QString::fromLatin1(c.status));
    EXPECT_EQ(get(QStringLiteral("CanPause")).toBool(), c.can_pause);
    EXPECT_EQ(get(QStringLiteral("CanSeek")).toBool(), c.can_seek);
  }
  settle();
  fake->raisePlay(MediaPlayer::Playing);
  EXPECT_EQ(announced(QStringLiteral("CanPause")), QVariant(true));
  settle();
  fake->raisePlay(MediaPlayer::Paused);
  EXPECT_EQ(announced(QStringLiteral("PlaybackStatus")), QVariant(QStringLiteral("Paused")));
  // The window leaves a pause alone: its caption stays.
  EXPECT_EQ(form->windowTitle(), QStringLiteral("narlo [Playing]"));
}

TEST_F(Mpris, AFailingHandlerShowsTheExceptionBoxAndTheCallStillAnswers) {
  RecordedExceptionBox box;
  fake->calls.clear();
  fake->refuse = true;

  player(QStringLiteral("Stop"));

  EXPECT_EQ(box.texts, QStringList{QStringLiteral("player refused")});
  fake->refuse = false;
  player(QStringLiteral("Stop"));
  EXPECT_EQ(fake->calls, QStringList{QStringLiteral("stop")});
}

TEST_F(Mpris, VolumeFollowsTheSliderBothWays) {
  struct Case {
    double set;
    int position;
  };
  const Case cases[] = {{0.25, 25}, {0.0, 0}, {1.0, 100}, {0.333, 33}, {1.7, 100}, {-3.0, 0}, {0.5, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    set(QStringLiteral("Volume"), c.set);
    EXPECT_EQ(form->setvolume->position(), c.position);
    // The slider's own event carries it to the player.
    EXPECT_EQ(fake->vol, c.position);
    EXPECT_DOUBLE_EQ(get(QStringLiteral("Volume")).toDouble(), c.position / 100.0);
  }

  // Not a number, or not even a number's type: the volume stays where it is.
  set(QStringLiteral("Volume"), std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(form->setvolume->position(), 50);
  const QDBusMessage refused =
      call(kProperties, QStringLiteral("Set"),
           {kPlayer, QStringLiteral("Volume"), QVariant::fromValue(QDBusVariant(QStringLiteral("loud")))});
  EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(form->setvolume->position(), 50);
  set(QStringLiteral("Volume"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(form->setvolume->position(), 100);
  set(QStringLiteral("Volume"), 0.5);

  // The wheel moves the slider; the bus reads it.
  form->MSWheel1WheelEvent(120);
  EXPECT_DOUBLE_EQ(get(QStringLiteral("Volume")).toDouble(), 0.52);
}

TEST_F(Mpris, LoopStatusFollowsTheLoopButtonBothWays) {
  // The window starts with the loop on.
  ASSERT_TRUE(form->loop_on);
  EXPECT_EQ(get(QStringLiteral("LoopStatus")).toString(), QStringLiteral("Track"));

  struct Case {
    const char* set;
    bool loop_on;
    QStringList calls;
  };
  const Case cases[] = {
      {"None", false, {QStringLiteral("setMode loop 0")}},
      {"None", false, {}},
      {"Playlist", true, {QStringLiteral("setMode loop 1")}},
      {"Track", true, {}},
      {"Shuffle", true, {}},
      {"None", false, {QStringLiteral("setMode loop 0")}},
      {"Track", true, {QStringLiteral("setMode loop 1")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    fake->calls.clear();
    set(QStringLiteral("LoopStatus"), QString::fromLatin1(c.set));
    EXPECT_EQ(form->loop_on, c.loop_on);
    EXPECT_EQ(fake->calls, c.calls);
    EXPECT_EQ(get(QStringLiteral("LoopStatus")).toString(),
              c.loop_on ? QStringLiteral("Track") : QStringLiteral("None"));
  }

  // A click on the button is read back.
  form->boucle->click();
  EXPECT_FALSE(form->loop_on);
  EXPECT_EQ(get(QStringLiteral("LoopStatus")).toString(), QStringLiteral("None"));
}

TEST_F(Mpris, CanPlayAndSkipFollowTheButtonsOfTheView) {
  const auto can = [&](const char* property) { return get(QString::fromLatin1(property)).toBool(); };
  EXPECT_TRUE(can("CanPlay"));
  EXPECT_TRUE(can("CanGoNext"));
  EXPECT_TRUE(can("CanGoPrevious"));
  EXPECT_FALSE(can("CanPause"));
  EXPECT_FALSE(can("CanSeek"));
  EXPECT_TRUE(can("CanControl"));

  settle();
  form->radiobuttonClick();
  EXPECT_FALSE(can("CanPlay"));
  EXPECT_FALSE(can("CanGoNext"));
  EXPECT_FALSE(can("CanGoPrevious"));
  EXPECT_EQ(announced(QStringLiteral("CanGoNext")), QVariant(false));
  EXPECT_EQ(announced(QStringLiteral("CanGoPrevious")), QVariant(false));
  EXPECT_EQ(announced(QStringLiteral("CanPlay")), QVariant(false));

  // There, a station line to tune in to, or a station that plays or is paused, can play: a
  // media key and a panel's play button work in every view.
  settle();
  fillLists();
  EXPECT_TRUE(can("CanPlay"));
  EXPECT_EQ(announced(QStringLiteral("CanPlay")), QVariant(true));
  form->radiobox->clearSelection();
  EXPECT_FALSE(can("CanPlay"));
  for (const int state : {MediaPlayer::Playing, MediaPlayer::Paused}) {
    fake->raisePlay(state);
    EXPECT_TRUE(can("CanPlay")) << state;
  }

  settle();
  form->playlistbuttonClick();
  EXPECT_TRUE(can("CanGoNext"));
  EXPECT_EQ(announced(QStringLiteral("CanGoNext")), QVariant(true));
}

TEST_F(Mpris, ChangesAreAnnouncedWithOnlyWhatChanged) {
  fillLists();
  settle();

  form->setvolume->setPosition(30);
  EXPECT_EQ(announced(QStringLiteral("Volume")), QVariant(0.3));
  ASSERT_EQ(recorder.changes.size(), 1);
  EXPECT_EQ(recorder.changes.front().keys(), QStringList{QStringLiteral("Volume")});

  settle();
  form->boucle->click();
  EXPECT_EQ(announced(QStringLiteral("LoopStatus")), QVariant(QStringLiteral("None")));

  // Play over the bus: the scripted player reports playing; the track is the played line.
  settle();
  fake->name = QStringLiteral("1");
  player(QStringLiteral("Play"));
  fake->raisePlay(MediaPlayer::Playing);
  EXPECT_EQ(announced(QStringLiteral("PlaybackStatus")), QVariant(QStringLiteral("Playing")));
  const QVariantMap playing = map(announced(QStringLiteral("Metadata")));
  EXPECT_EQ(playing.value(QStringLiteral("xesam:url")).toString(), QStringLiteral("http://r/1.mp3"));
  EXPECT_EQ(playing.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("r1"));

  // The media names itself later (tags, a stream's next song): announced on its own.
  settle();
  fake->raiseTags({QStringLiteral("Tagged"), QStringLiteral("Band")});
  const QVariantMap tagged = map(announced(QStringLiteral("Metadata")));
  EXPECT_EQ(tagged.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Tagged"));
  EXPECT_EQ(tagged.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Band")});
  ASSERT_EQ(recorder.changes.size(), 1);
  EXPECT_EQ(recorder.changes.front().keys(), QStringList{QStringLiteral("Metadata")});

  // A stop changes the status, not the track.
  settle();
  form->boutonstop->click();
  EXPECT_EQ(announced(QStringLiteral("PlaybackStatus")), QVariant(QStringLiteral("Stopped")));
  for (const QVariantMap& change : recorder.changes) EXPECT_FALSE(change.contains(QStringLiteral("Metadata")));

  // Nothing changed, nothing announced.
  settle();
  form->setvolume->setPosition(30);
  form->boucle->click();
  form->boucle->click();
  ASSERT_TRUE(delivered());
  EXPECT_TRUE(recorder.changes.isEmpty());
}

// The track as the window played it and as the media names itself; every field shown only
// where there is something to show.
TEST_F(Mpris, MetadataNamesWhatWasPlayed) {
  EXPECT_TRUE(metadata().isEmpty()) << "no address yet";

  const QString archive_art = QStringLiteral("https://archive.example/services/img/gd1977-05-08");
  struct Case {
    const char* what;
    PlayedMedia played;
    MediaTags tags;
    qint64 length;
    const char* title;  // nullptr: not shown, and so on
    const char* artist;
    const char* album;
    QString art;
  };
  std::vector<Case> cases = {
      {"song without tags",
       {QStringLiteral("Some Song     Some Band")},
       {},
       -1,
       "Some Song Some Band",
       nullptr,
       nullptr,
       {}},
      {"tagged song",
       {QStringLiteral("line")},
       {QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Album")},
       30000,
       "Title",
       "Artist",
       "Album",
       {}},
      {"title tag only", {QStringLiteral("line")}, {QStringLiteral("Title")}, -1, "Title", nullptr, nullptr, {}},
      // A search result names its title and artist apart; the media's own tags come first.
      {"result without tags",
       {QStringLiteral("Some Song     Some Band"), false, {}, {}, QStringLiteral("Some  Song"), QStringLiteral("Some Band")},
       {},
       -1,
       "Some Song",
       "Some Band",
       nullptr,
       {}},
      {"result with an artist tag",
       {QStringLiteral("line"), false, {}, {}, QStringLiteral("Some Song"), QStringLiteral("Some Band")},
       {{}, QStringLiteral("Tag Artist")},
       -1,
       "Some Song",
       "Tag Artist",
       nullptr,
       {}},
      {"archive track",
       {QStringLiteral("Scarlet Begonias"), false, QStringLiteral("gd1977-05-08"), QStringLiteral("Live at  Cornell")},
       {},
       -1,
       "Scarlet Begonias",
       nullptr,
       "Live at Cornell",
       archive_art},
      {"archive track with an album tag",
       {QStringLiteral("line"), false, QStringLiteral("gd1977-05-08"), QStringLiteral("Live at Cornell")},
       {QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Cornell '77")},
       -1,
       "Title",
       "Artist",
       "Cornell '77",
       archive_art},
      {"archive identifier not of the archive's form",
       {QStringLiteral("line"), false, QStringLiteral("../x"), QStringLiteral("Item")},
       {},
       -1,
       "line",
       nullptr,
       "Item",
       {}},
      {"station, no song yet", {QStringLiteral("Jazz FM"), true}, {}, -1, "Jazz FM", nullptr, "Jazz FM", {}},
      {"station naming its songs in tags",
       {QStringLiteral("Jazz FM"), true},
       {QStringLiteral("So What"), QStringLiteral("Miles Davis"), QStringLiteral("Kind of Blue")},
       -1,
       "So What",
       "Miles Davis",
       "Jazz FM",
       {}},
  };
  // A station's current song as its stream names it: the album is the station.
  struct StreamSong {
    const char* what;
    const char* stream_title;
    const char* title;
    const char* artist;
  };
  for (const StreamSong& song : {StreamSong{"station with a song", "Miles Davis - So What", "So What", "Miles Davis"},
                                 StreamSong{"station with a song of two dashes", "A - B - C", "B - C", "A"},
                                 StreamSong{"station with a jingle", "Jingle", "Jingle", nullptr},
                                 StreamSong{"station whose song has no artist", " - So What", "- So What", nullptr}})
    cases.push_back({song.what,
                     {QStringLiteral("Jazz FM"), true},
                     {{}, {}, {}, QString::fromUtf8(song.stream_title)},
                     -1,
                     song.title,
                     song.artist,
                     "Jazz FM",
                     {}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake->url = QStringLiteral("http://r/1.mp3");
    fake->tags = c.tags;
    fake->len = c.length;
    form->notePlayed(c.played);

    const QVariantMap m = metadata();
    const auto shown = [&](const char* key) { return m.value(QString::fromLatin1(key)); };
    EXPECT_EQ(shown("xesam:url").toString(), QStringLiteral("http://r/1.mp3"));
    EXPECT_EQ(shown("xesam:title"), c.title ? QVariant(QString::fromUtf8(c.title)) : QVariant());
    EXPECT_EQ(shown("xesam:artist").toStringList(),
              c.artist ? QStringList{QString::fromUtf8(c.artist)} : QStringList());
    EXPECT_EQ(shown("xesam:album"), c.album ? QVariant(QString::fromUtf8(c.album)) : QVariant());
    EXPECT_EQ(shown("mpris:artUrl"), c.art.isEmpty() ? QVariant() : QVariant(c.art));
    EXPECT_EQ(shown("mpris:length"), c.length > 0 ? QVariant(qlonglong{c.length} * 1000) : QVariant());
  }
  // A length whose microseconds would not fit is none, never a negative one.
  fake->len = 10'000'000'000'000'000;
  form->notePlayed({QStringLiteral("line")});
  EXPECT_FALSE(metadata().contains(QStringLiteral("mpris:length")));

  // An address the window did not say it played: the player's name for it.
  fake->url = QStringLiteral("http://r/2.mp3");
  fake->tags = {};
  fake->name = QStringLiteral("2");
  EXPECT_EQ(metadata().value(QStringLiteral("xesam:title")).toString(), QStringLiteral("2"));
}

TEST_F(Mpris, TrackIdChangesWithEachNewAddress) {
  const auto trackid = [&] {
    return metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
  };
  fake->url = QStringLiteral("http://r/1.mp3");
  const QString first = trackid();
  EXPECT_EQ(trackid(), first);
  fake->url = QStringLiteral("http://r/2.mp3");
  const QString second = trackid();
  EXPECT_NE(second, first);
  fake->url = QStringLiteral("http://r/1.mp3");
  EXPECT_NE(trackid(), second);
  EXPECT_NE(trackid(), first) << "playing the first again is a new track";
}

TEST_F(Mpris, HostileTitlesReachTheBusAsValidText) {
  // A null character and half a UTF-16 pair, as a scraped page may carry, and a huge title.
  fake->url = QStringLiteral("http://r/1.mp3");
  QString hostile = QStringLiteral("a");
  hostile.append(QChar(0));
  hostile.append(QStringLiteral("b"));
  hostile.append(QChar(0xD800));
  hostile.append(QStringLiteral("c"));
  form->notePlayed({hostile});
  const QString title = metadata().value(QStringLiteral("xesam:title")).toString();
  EXPECT_TRUE(title.startsWith(QStringLiteral("ab"))) << title.toStdString();
  EXPECT_TRUE(title.endsWith(QStringLiteral("c"))) << title.toStdString();
  EXPECT_FALSE(title.contains(QChar(0)));

  // A megabyte in every field a page or a stream fills.
  const QString huge(1 << 20, QLatin1Char('x'));
  form->notePlayed({huge, false, QStringLiteral("item"), huge});
  fake->tags = {huge, huge};
  const QVariantMap m = metadata();
  for (const char* key : {"xesam:title", "xesam:album"})
    EXPECT_LE(m.value(QString::fromLatin1(key)).toString().toUtf8().size(), 4096) << key;
  EXPECT_LE(m.value(QStringLiteral("xesam:artist")).toStringList().value(0).toUtf8().size(), 4096);
  form->notePlayed({huge, true});
  fake->tags = {{}, {}, {}, huge + QStringLiteral(" - ") + huge};
  for (const char* key : {"xesam:title", "xesam:artist", "xesam:album"}) {
    const QVariant value = metadata().value(QString::fromLatin1(key));
    EXPECT_LE(
        (value.typeId() == QMetaType::QStringList ? value.toStringList().value(0) : value.toString()).toUtf8().size(),
        4096)
        << key;
  }

  // The service is still there.
  EXPECT_EQ(get(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
}

// A plain-http page declared windows-1252 can hand the player an address of 31 MiB of 0x80
// bytes, each a euro sign: the service sends it cut, and the bus keeps the service.
TEST_F(Mpris, AHugeAddressIsCutAndTheServiceStaysOnTheBus) {
  const QString address = QStringLiteral("http://r/") + QString(31 << 20, QChar(0x20AC));
  fake->url = address;
  settle();
  fake->raisePlay(MediaPlayer::Playing);

  const QVariantMap announced_metadata = map(announced(QStringLiteral("Metadata")));
  for (const QVariantMap& m : {announced_metadata, metadata()}) {
    const QString url = m.value(QStringLiteral("xesam:url")).toString();
    EXPECT_TRUE(url.startsWith(QStringLiteral("http://r/\u20ac\u20ac"))) << url.left(20).toStdString();
    EXPECT_LE(url.toUtf8().size(), 4096);
    EXPECT_LE(m.value(QStringLiteral("xesam:title")).toString().toUtf8().size(), 4096);
  }
  // Still on the bus, and still answering.
  EXPECT_EQ(get(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
  EXPECT_TRUE(client->interface()->isServiceRegistered(MprisService::kServiceName).value());
}

TEST_F(Mpris, EveryPropertyOfBothInterfacesCanBeRead) {
  for (const QString& interface : {kRootInterface, kPlayer}) {
    const QDBusMessage reply = call(kProperties, QStringLiteral("GetAll"), {interface});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const QVariantMap all = qdbus_cast<QVariantMap>(reply.arguments().constFirst().value<QDBusArgument>());
    EXPECT_FALSE(all.isEmpty()) << interface.toStdString();
  }
  EXPECT_EQ(get(QStringLiteral("Identity"), kRootInterface).toString(), QStringLiteral("narlo"));
  EXPECT_EQ(get(QStringLiteral("DesktopEntry"), kRootInterface).toString(), QStringLiteral("narlo"));
  EXPECT_TRUE(get(QStringLiteral("CanQuit"), kRootInterface).toBool());
  EXPECT_TRUE(get(QStringLiteral("CanRaise"), kRootInterface).toBool());
  EXPECT_FALSE(get(QStringLiteral("HasTrackList"), kRootInterface).toBool());
  EXPECT_FALSE(get(QStringLiteral("Fullscreen"), kRootInterface).toBool());
  EXPECT_EQ(get(QStringLiteral("SupportedUriSchemes"), kRootInterface).toStringList(),
            (QStringList{QStringLiteral("http"), QStringLiteral("https")}));
  EXPECT_EQ(get(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
  EXPECT_DOUBLE_EQ(get(QStringLiteral("Rate")).toDouble(), 1.0);
}

TEST_F(Mpris, RaiseShowsTheWindowAndQuitClosesIt) {
  form->hide();
  const QDBusMessage raised = call(kRootInterface, QStringLiteral("Raise"));
  EXPECT_EQ(raised.type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(form->isVisible());

  const QDBusMessage quit = call(kRootInterface, QStringLiteral("Quit"));
  EXPECT_EQ(quit.type(), QDBusMessage::ReplyMessage);
  EXPECT_FALSE(form->isVisible());
}

TEST_F(Mpris, ASecondWindowTakesANameOfItsOwn) {
  EXPECT_EQ(service->serviceName(), MprisService::kServiceName);
  TForm1 second(Settings{}, std::make_unique<FakePlayer>(), std::make_shared<ScriptedDialogs>());
  second.setvolume->setPosition(40);
  const QString instance =
      QStringLiteral("org.mpris.MediaPlayer2.narlo.instance%1").arg(QCoreApplication::applicationPid());
  {
    MprisService other(second, bus.connect());
    ASSERT_TRUE(other.isRegistered());
    EXPECT_EQ(other.serviceName(), instance);
    // Each answers for its own window.
    EXPECT_DOUBLE_EQ(MprisClient(*client, instance, kCallTimeoutMs).get(QStringLiteral("Volume")).toDouble(), 0.4);
    EXPECT_EQ(get(QStringLiteral("Volume")).toDouble(), form->setvolume->position() / 100.0);
  }
  // Its name goes with it.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return !client->interface()->isServiceRegistered(instance).value(); }, kCallTimeoutMs));
}

TEST_F(Mpris, WithoutTheNameTheWindowRunsOffTheBus) {
  // Other programs hold both names: this one stays off the bus.
  TForm1 second(Settings{}, std::make_unique<FakePlayer>(), std::make_shared<ScriptedDialogs>());
  QDBusConnection squatter = bus.connect();
  ASSERT_TRUE(squatter.registerService(MprisService::instanceName()));
  MprisService taken(second, bus.connect());
  EXPECT_FALSE(taken.isRegistered());
  player(QStringLiteral("Play"));
  EXPECT_EQ(get(QStringLiteral("Volume")).toDouble(), form->setvolume->position() / 100.0);

  // No bus at all.
  const QDBusConnection none =
      QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/narlo-bus"), QStringLiteral("narlo-no-bus"));
  {
    MprisService off(second, none);
    EXPECT_FALSE(off.isRegistered());
    // The window goes on working, and the service's own reads too.
    second.setvolume->setPosition(40);
    EXPECT_DOUBLE_EQ(off.volume(), 0.4);
  }
  QDBusConnection::disconnectFromBus(QStringLiteral("narlo-no-bus"));
}

// The window with the real engine (null audio output), playing songs from a loopback server.
class MprisEngine : public Mpris {
 protected:
  std::unique_ptr<MediaPlayer> makePlayer() override { return std::make_unique<MpvPlayer>(); }
  Settings settings() override {
    Settings settings = Mpris::settings();
    settings.tunein_host = server.host();
    return settings;
  }

  // Plays the address as the only line of the result list, and waits until it plays.
  void playResult(const QString& line, const QString& url) {
    form->dlmp3Click();
    form->ListBox->clear();
    form->ListBox->addLines({line});
    form->result_urls = {url};
    form->ListBox->selectIndex(0);
    form->ListBoxDblClick();
    ASSERT_TRUE(waitStatus(QStringLiteral("Playing")));
  }
  bool waitStatus(const QString& status) {
    return QTest::qWaitFor([&] { return get(QStringLiteral("PlaybackStatus")).toString() == status; }, kEventuallyMs);
  }
  qlonglong position() { return get(QStringLiteral("Position")).toLongLong(); }

  // Tunes in to a station of the directory, whose tune-in reply names the stream.
  void tuneIn(const QString& title, const QString& stream) {
    const QByteArray target = QUrl(tunein_request(form->settings().tunein_host, QStringLiteral("1")))
                                  .toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    server.route(target, LoopbackServer::html("[playlist]\nNumberOfEntries=1\nFile1=" + stream.toUtf8() +
                                                  "\nTitle1=Station\nLength1=-1\n",
                                              "audio/x-scpls"));
    form->radiobuttonClick();
    form->station_ids = QStringList{QStringLiteral("1")};
    form->station_titles = QStringList{title};
    form->radiobox->clear();
    form->radiobox->addLines(form->station_titles);
    form->radiobox->selectIndex(0);
    form->radioboxDblClick();
    ASSERT_TRUE(waitStatus(QStringLiteral("Playing")));
  }

  // An endless ICY stream (48 kHz, 96 KB a second) naming its first song in the metadata
  // blocks of its first four seconds of sound, the second after them. The engine opens a
  // stream with the names it has read by then (some 130 KB in), and shows each later title
  // when the play reaches it.
  static LoopbackServer::Reply icyStation(const QByteArray& first, const QByteArray& second) {
    constexpr int kFirstBlocks = 96;
    return icy_station(
        endless_wav_producer(48000), [=](int block) { return block < kFirstBlocks ? first : second; }, 4096);
  }
  QString trackId() { return metadata().value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(); }

  LoopbackServer server;
};

TEST_F(MprisEngine, PauseAndResumeKeepThePosition) {
  server.route("/song.wav", LoopbackServer::html(make_wav(30), "audio/x-wav"));
  playResult(QStringLiteral("Song"), server.url(QStringLiteral("/song.wav")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return position() >= 500'000; }, kEventuallyMs));
  EXPECT_TRUE(get(QStringLiteral("CanPause")).toBool());

  settle();
  player(QStringLiteral("Pause"));
  EXPECT_EQ(get(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
  EXPECT_EQ(announced(QStringLiteral("PlaybackStatus")), QVariant(QStringLiteral("Paused")));
  const qlonglong paused_at = position();
  QTest::qWait(1000);
  EXPECT_LE(std::abs(position() - paused_at), 20'000);
  // The window leaves the pause alone.
  EXPECT_EQ(form->windowTitle(), QStringLiteral("narlo [Playing]"));

  // Play-pause plays on from there, and pauses again; play plays on as well.
  for (const char* method : {"PlayPause", "Play"}) {
    SCOPED_TRACE(method);
    const qlonglong from = position();
    player(QString::fromLatin1(method));
    EXPECT_EQ(get(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
    EXPECT_GE(position(), from - 20'000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return position() >= from + 300'000; }, kEventuallyMs));
    EXPECT_LT(position(), from + 10'000'000);
    player(QStringLiteral("PlayPause"));
    EXPECT_EQ(get(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
  }
  // A stop ends the pause.
  player(QStringLiteral("Stop"));
  EXPECT_EQ(get(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Stopped"));
  EXPECT_FALSE(get(QStringLiteral("CanPause")).toBool());
}

TEST_F(MprisEngine, SeekAndSetPositionMoveThePositionAndAreAnnounced) {
  server.route("/song.wav", LoopbackServer::html(make_wav(30), "audio/x-wav"));
  playResult(QStringLiteral("Song"), server.url(QStringLiteral("/song.wav")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return get(QStringLiteral("CanSeek")).toBool(); }, kEventuallyMs));
  // The test's server sends no byte ranges: the engine seeks within what it has read, here
  // the whole song once it rests.
  auto* engine = static_cast<MpvPlayer*>(form->player);
  ASSERT_TRUE(QTest::qWaitFor([&] { return engine->engineOption("demuxer-cache-idle") == QStringLiteral("yes"); },
                              kEventuallyMs));
  const QString track = trackId();

  // Each lands where asked (less what the output holds already, a fifth of a second at most),
  // and the bus hears it from Seeked. Paused, so that where it starts from is known exactly.
  player(QStringLiteral("Pause"));
  const struct {
    const char* what;
    bool relative;
    qlonglong value;
  } moves[] = {
      {"seek forward", true, 12'000'000},
      {"set position", false, 20'000'000},
      {"seek back", true, -15'000'000},
      {"set to the start", false, 0},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.what);
    recorder.seeks.clear();
    const qlonglong target = m.relative ? position() + m.value : m.value;
    const QDBusMessage reply = m.relative ? call(kPlayer, QStringLiteral("Seek"), {m.value})
                                          : call(kPlayer, QStringLiteral("SetPosition"),
                                                 {QVariant::fromValue(QDBusObjectPath(track)), m.value});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.seeks.size() == 1; }, kEventuallyMs));
    EXPECT_NEAR(recorder.seeks.front(), target, 250'000);
    EXPECT_NEAR(position(), target, 250'000);
    EXPECT_EQ(get(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Paused"));
  }
  // Where it rests once the engine has announced the seek: a position read before that may
  // still be moving.
  recorder.seeks.clear();
  call(kPlayer, QStringLiteral("SetPosition"), {QVariant::fromValue(QDBusObjectPath(track)), qlonglong{20'000'000}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.seeks.size() == 1 && position() >= 19'000'000; }, kEventuallyMs));

  // Another track's id is stale: nothing moves.
  recorder.seeks.clear();
  const qlonglong before = position();
  call(kPlayer, QStringLiteral("SetPosition"),
       {QVariant::fromValue(QDBusObjectPath(track + QStringLiteral("0"))), qlonglong{25'000'000}});
  QTest::qWait(1000);
  EXPECT_TRUE(recorder.seeks.isEmpty());
  EXPECT_EQ(position(), before);

  // Played on, the track moves from where it was set.
  player(QStringLiteral("Play"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return position() >= before + 300'000; }, kEventuallyMs));
  EXPECT_LT(position(), before + 10'000'000);
  player(QStringLiteral("Stop"));
}

// A tagged song: its own title, artist, album and length.
TEST_F(MprisEngine, MetadataOfATaggedSong) {
  server.route("/tagged.wav",
               LoopbackServer::html(
                   make_tagged_wav(30, {{"INAM", "Tagged Title"}, {"IART", "Tag Artist"}, {"IPRD", "Tag Album"}}),
                   "audio/x-wav"));
  playResult(QStringLiteral("Line of the list"), server.url(QStringLiteral("/tagged.wav")));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return metadata().value(QStringLiteral("xesam:title")).toString() == QStringLiteral("Tagged Title"); },
      kEventuallyMs))
      << metadata().value(QStringLiteral("xesam:title")).toString().toStdString();
  const QVariantMap m = metadata();
  EXPECT_EQ(m.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Tag Artist")});
  EXPECT_EQ(m.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Tag Album"));
  EXPECT_NEAR(m.value(QStringLiteral("mpris:length")).toLongLong(), 30'000'000, 20'000);
  EXPECT_FALSE(m.contains(QStringLiteral("mpris:artUrl")));
  player(QStringLiteral("Stop"));
}

// An Internet Archive track without tags: the list line as title, the item's title as
// album, the item's picture as art.
TEST_F(MprisEngine, MetadataOfAnArchiveTrack) {
  server.route("/download/gd77/track01.wav", LoopbackServer::html(make_wav(30), "audio/x-wav"));
  playResult(QStringLiteral("Scarlet Begonias"), server.url(QStringLiteral("/download/gd77/track01.wav")));
  // As the search tells it, once it knows the item.
  settle();
  form->notePlayed(
      {QStringLiteral("Scarlet Begonias"), false, QStringLiteral("gd77"), QStringLiteral("Live at Cornell")});
  const QVariantMap m = map(announced(QStringLiteral("Metadata")));
  EXPECT_EQ(m.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Scarlet Begonias"));
  EXPECT_EQ(m.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Live at Cornell"));
  EXPECT_EQ(m.value(QStringLiteral("mpris:artUrl")).toString(),
            QStringLiteral("https://archive.example/services/img/gd77"));
  EXPECT_FALSE(m.contains(QStringLiteral("xesam:artist")));
  player(QStringLiteral("Stop"));
}

// A station tuned in from the directory, sending its songs' titles in the stream: its name
// as album, the song as artist and title, each new song announced.
TEST_F(MprisEngine, MetadataOfAStationFollowsItsSongs) {
  server.route("/station", icyStation("First Band - First Song", "Second Band - Second Song"));
  tuneIn(QStringLiteral("Test Station"), server.url(QStringLiteral("/station")));

  const auto song = [&](const QVariantMap& m) {
    return m.value(QStringLiteral("xesam:artist")).toStringList().value(0) + QStringLiteral(" / ") +
           m.value(QStringLiteral("xesam:title")).toString() + QStringLiteral(" / ") +
           m.value(QStringLiteral("xesam:album")).toString();
  };
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return song(metadata()) == QStringLiteral("First Band / First Song / Test Station"); }, kEventuallyMs))
      << song(metadata()).toStdString();
  EXPECT_FALSE(metadata().contains(QStringLiteral("mpris:length")));
  // The next song is announced, as panels follow the announcements.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        for (const QVariantMap& change : recorder.changes)
          if (song(map(change.value(QStringLiteral("Metadata")))) ==
              QStringLiteral("Second Band / Second Song / Test Station"))
            return true;
        return false;
      },
      kEventuallyMs));
  player(QStringLiteral("Stop"));
}

// In the radio view, where the window has no play button, the media keys still work: a
// station pauses, plays on, stops, and Play tunes in to the selected station again.
TEST_F(MprisEngine, MediaKeysWorkInTheRadioView) {
  server.route("/station", icyStation("First Band - First Song", "Second Band - Second Song"));
  tuneIn(QStringLiteral("Test Station"), server.url(QStringLiteral("/station")));
  ASSERT_TRUE(form->radio_mode);
  EXPECT_TRUE(get(QStringLiteral("CanPlay")).toBool());
  EXPECT_TRUE(get(QStringLiteral("CanPause")).toBool());
  EXPECT_EQ(metadata().value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Test Station"));
  for (const char* status : {"Paused", "Playing", "Paused"}) {
    player(QStringLiteral("PlayPause"));
    EXPECT_TRUE(waitStatus(QString::fromLatin1(status))) << status;
  }
  player(QStringLiteral("Play"));
  EXPECT_TRUE(waitStatus(QStringLiteral("Playing")));
  player(QStringLiteral("Stop"));
  EXPECT_TRUE(waitStatus(QStringLiteral("Stopped")));
  EXPECT_TRUE(get(QStringLiteral("CanPlay")).toBool());
  const int requests = int(server.requests().size());
  player(QStringLiteral("PlayPause"));
  EXPECT_TRUE(waitStatus(QStringLiteral("Playing")));
  EXPECT_GT(server.requests().size(), requests);
  EXPECT_EQ(form->scroll1->items(), QStringList{QStringLiteral("Test Station")});
  player(QStringLiteral("Stop"));
}

// The window with notifications on (NARLO_NOTIFY=1), and a notification service on the bus.
class MprisNotifications : public MprisEngine {
 protected:
  Settings settings() override {
    Settings settings = MprisEngine::settings();
    settings.notify = true;
    return settings;
  }
  void SetUp() override {
    MprisEngine::SetUp();
    if (!bus.running()) return;
    ASSERT_TRUE(notifications.start(bus.connect()));
    server.route("/first.wav", LoopbackServer::html(
                                   make_tagged_wav(30, {{"INAM", "First"}, {"IART", "Band & <Co>"}, {"IPRD", "Album"}}),
                                   "audio/x-wav"));
    server.route("/second.wav", LoopbackServer::html(make_wav(30), "audio/x-wav"));
  }
  // Waits until this many notifications were asked for, and a moment more for any other.
  bool waitShown(qsizetype count) {
    const bool reached = QTest::qWaitFor([&] { return notifications.shown.size() >= count; }, kEventuallyMs);
    QTest::qWait(300);
    return reached && notifications.shown.size() == count;
  }

  FakeNotifications notifications;
};

// Each new song is shown once, replacing the one before: a song with its tags, then one
// with only its line; a pause and a resume show nothing new.
TEST_F(MprisNotifications, EachNewSongIsShownOnce) {
  playResult(QStringLiteral("first line"), server.url(QStringLiteral("/first.wav")));
  ASSERT_TRUE(waitShown(1));
  const FakeNotifications::Shown first = notifications.shown.at(0);
  EXPECT_EQ(first.app, QStringLiteral("narlo"));
  EXPECT_EQ(first.summary, QStringLiteral("First"));
  EXPECT_EQ(first.body, QStringLiteral("Band &amp; &lt;Co&gt;\nAlbum"));
  EXPECT_EQ(first.replaces, 0u);
  EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("narlo"));

  player(QStringLiteral("Pause"));
  player(QStringLiteral("Play"));
  ASSERT_TRUE(waitStatus(QStringLiteral("Playing")));
  EXPECT_TRUE(waitShown(1));

  playResult(QStringLiteral("Second   line"), server.url(QStringLiteral("/second.wav")));
  ASSERT_TRUE(waitShown(2));
  EXPECT_EQ(notifications.shown.at(1).summary, QStringLiteral("Second line"));
  EXPECT_EQ(notifications.shown.at(1).body, QString());
  EXPECT_EQ(notifications.shown.at(1).replaces, 101u);
  player(QStringLiteral("Stop"));
}

// A station is shown when it is tuned in, and again with each song it names.
TEST_F(MprisNotifications, AStationIsShownWithEachNewSong) {
  server.route("/station", icyStation("First Band - First Song", "Second Band - Second Song"));
  tuneIn(QStringLiteral("Test Station"), server.url(QStringLiteral("/station")));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !notifications.shown.isEmpty() && notifications.shown.last().summary == QStringLiteral("Second Song");
      },
      kEventuallyMs));
  QStringList shown;
  for (const auto& n : notifications.shown) shown.append(n.summary + QStringLiteral(" | ") + n.body);
  // The station's name may come alone first, before the stream names its first song.
  shown.removeAll(QStringLiteral("Test Station | "));
  EXPECT_EQ(shown, QStringList({QStringLiteral("First Song | First Band\nTest Station"),
                                QStringLiteral("Second Song | Second Band\nTest Station")}));
  player(QStringLiteral("Stop"));
}

// A station that drops and is tuned in again by itself is the same station playing the same
// song: neither is shown again, however often it drops. The demo sites' station drops its
// listeners after 2 s, and names its song in the stream only after the engine plays.
TEST_F(MprisNotifications, AReconnectShowsNothingAgain) {
  DemoSites sites;
  form->retuner->setWaits({100}, 60000);
  QSignalSpy back(form->retuner, &StationRetuner::back);
  tuneIn(QStringLiteral("Drop Out Radio"), sites.base() + QStringLiteral("/stream/105.mp3?drop_after=2&down_for=1"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return back.size() >= 2; }, kEventuallyMs)) << back.size();
  // The song the third connection names.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->player->mediaTags().stream_title.isEmpty(); }, kEventuallyMs));
  ASSERT_TRUE(waitStatus(QStringLiteral("Playing")));
  QStringList shown;
  for (const auto& n : notifications.shown) shown.append(n.summary + QStringLiteral(" | ") + n.body);
  // The station's name may come alone first, before the stream names its first song.
  shown.removeOne(QStringLiteral("Drop Out Radio | "));
  ASSERT_FALSE(shown.isEmpty());
  // Each song once (a piece may end meanwhile and the next be named), the station never again.
  EXPECT_EQ(QSet<QString>(shown.cbegin(), shown.cend()).size(), shown.size()) << shown.join(u'/').toStdString();
  EXPECT_FALSE(shown.contains(QStringLiteral("Drop Out Radio | "))) << shown.join(u'/').toStdString();
  player(QStringLiteral("Stop"));
}

// A notification service that never answers holds nothing up: the next song plays and the
// bus service answers at once.
TEST_F(MprisNotifications, AServiceThatNeverAnswersHoldsNothingUp) {
  notifications.answering = false;
  // A call that waited would wait for the bus's own limit (25 s) each time.
  QElapsedTimer elapsed;
  elapsed.start();
  playResult(QStringLiteral("first line"), server.url(QStringLiteral("/first.wav")));
  ASSERT_TRUE(waitShown(1));
  EXPECT_EQ(get(QStringLiteral("PlaybackStatus")).toString(), QStringLiteral("Playing"));
  playResult(QStringLiteral("second line"), server.url(QStringLiteral("/second.wav")));
  ASSERT_TRUE(waitShown(2));
  EXPECT_LT(elapsed.elapsed(), 20000);
  // Without an answer there is no id to replace.
  EXPECT_EQ(notifications.shown.at(1).replaces, 0u);
  player(QStringLiteral("Stop"));
}

// Off by default; on with no notification service, nothing is shown and nothing fails.
TEST_F(MprisEngine, NotificationsAreOffByDefaultAndNeedAService) {
  FakeNotifications notifications;
  ASSERT_TRUE(notifications.start(bus.connect()));
  server.route("/song.wav", LoopbackServer::html(make_wav(30), "audio/x-wav"));
  playResult(QStringLiteral("Song"), server.url(QStringLiteral("/song.wav")));
  QTest::qWait(500);
  EXPECT_TRUE(notifications.shown.isEmpty());
  player(QStringLiteral("Stop"));
}

}  // namespace

#include "test_mpris.moc"
