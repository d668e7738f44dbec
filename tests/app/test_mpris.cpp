#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>

#include "app/form1.h"
#include "app/mpris.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "platform/scrolltext.h"
#include "platform/volumeslider.h"
#include "support/fakes.h"
#include "support/printers.h"

namespace {

const QString kRootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = MprisService::kPlayerInterface;
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kCallTimeoutMs = 5000;

// A bus of the test's own: a session dbus-daemon that lives as long as the object.
class PrivateBus {
 public:
  PrivateBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    daemon_.start();
    if (!daemon_.waitForStarted(kCallTimeoutMs)) return;
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(kCallTimeoutMs)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.terminate();
    if (!daemon_.waitForFinished(kCallTimeoutMs)) daemon_.kill();
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool running() const { return !address_.isEmpty(); }
  // A new connection to this bus, of its own, closed with the bus.
  QDBusConnection connect() {
    static int made = 0;
    const QString name = QStringLiteral("narlo-test-bus-%1").arg(++made);
    names_.append(name);
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  QProcess daemon_;
  QString address_;
  QStringList names_;
};

// Hears PropertiesChanged on the bus.
class ChangeRecorder : public QObject {
  Q_OBJECT

 public:
  QList<QVariantMap> changes;

 public slots:
  void changed(const QString& interface, const QVariantMap& properties, const QStringList&) {
    if (interface == MprisService::kPlayerInterface) changes.append(properties);
    emit heard();
  }

 signals:
  void heard();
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

// The window with a scripted player, its service on a private bus, and a second
// connection that plays the desktop's part, as a panel or a media-key daemon would.
class Mpris : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bus.running()) GTEST_SKIP() << "dbus-daemon could not be started";
    fake = new ReportingPlayer;
    form =
        std::make_unique<TForm1>(Settings{}, std::unique_ptr<MediaPlayer>(fake), std::make_shared<ScriptedDialogs>());
    service = std::make_unique<MprisService>(*form, bus.connect());
    ASSERT_TRUE(service->isRegistered());
    client = std::make_unique<QDBusConnection>(bus.connect());
    ASSERT_TRUE(client->isConnected());
    ASSERT_TRUE(client->connect(MprisService::kServiceName, MprisService::kObjectPath, kProperties,
                                QStringLiteral("PropertiesChanged"), &recorder,
                                SLOT(changed(QString, QVariantMap, QStringList))));
  }
  void TearDown() override {
    service.reset();
    form.reset();
  }

  QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {}) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(MprisService::kServiceName, MprisService::kObjectPath, interface, method);
    message.setArguments(args);
    // The service answers from this same thread, so the wait must run the event loop.
    return client->call(message, QDBus::BlockWithGui, kCallTimeoutMs);
  }
  void player(const QString& method) {
    const QDBusMessage reply = call(kPlayer, method);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage)
        << method.toStdString() << ": " << reply.errorMessage().toStdString();
  }
  QVariant get(const QString& property, const QString& interface = kPlayer) {
    const QDBusMessage reply = call(kProperties, QStringLiteral("Get"), {interface, property});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
        << property.toStdString() << ": " << reply.errorMessage().toStdString();
    if (reply.arguments().isEmpty()) return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
  }
  void set(const QString& property, const QVariant& value) {
    const QDBusMessage reply =
        call(kProperties, QStringLiteral("Set"), {kPlayer, property, QVariant::fromValue(QDBusVariant(value))});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage)
        << property.toStdString() << ": " << reply.errorMessage().toStdString();
  }
  // Metadata arrives as a D-Bus map; the trackid inside as an object path.
  static QVariantMap map(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
  }
  QVariantMap metadata() { return map(get(QStringLiteral("Metadata"))); }
  // Waits until an announcement carrying this property has come, and returns its value.
  QVariant announced(const QString& property) {
    const auto find = [&]() -> std::optional<QVariant> {
      for (const QVariantMap& change : recorder.changes)
        if (change.contains(property)) return change.value(property);
      return std::nullopt;
    };
    if (!QTest::qWaitFor([&] { return find().has_value(); }, kCallTimeoutMs)) return {};
    return find().value_or(QVariant());
  }
  // Lets any pending announcement go out, then forgets what was heard.
  void settle() {
    QTest::qWait(50);
    recorder.changes.clear();
  }
  void fillLists() {
    form->ListBox->addLines(kResultLines);
    form->result_urls = kResultUrls;
    form->playlistbox->addLines(kPlaylistLines);
    form->playlist_urls = kPlaylistUrls;
    form->ListBox->selectIndex(1);
    form->playlistbox->selectIndex(1);
    fake->calls.clear();
  }

  PrivateBus bus;
  FakePlayer* fake = nullptr;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<MprisService> service;
  std::unique_ptr<QDBusConnection> client;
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
    {View::Search, "PlayPause", 3, {QStringLiteral("stop")}, 1},
    {View::Search, "Pause", 3, {}, 1},
    {View::Playlist, "Play", 1, plays(QStringLiteral("http://p/1.mp3")), 1},
    {View::Playlist, "Next", 1, plays(QStringLiteral("http://p/2.mp3")), 2},
    {View::Playlist, "Previous", 1, plays(QStringLiteral("http://p/0.mp3")), 0},
    {View::Playlist, "PlayPause", 0, plays(QStringLiteral("http://p/1.mp3")), 1},
    // The radio view disables play, next and previous: those calls do nothing there.
    {View::Radio, "Play", 1, {}, -1},
    {View::Radio, "Next", 1, {}, -1},
    {View::Radio, "Previous", 1, {}, -1},
    {View::Radio, "PlayPause", 1, {}, -1},
    {View::Radio, "PlayPause", 3, {QStringLiteral("stop")}, -1},
    {View::Radio, "Stop", 3, {QStringLiteral("stop")}, -1},
};

TEST_F(Mpris, CallsRunTheTransportHandlersOfTheShownView) {
  for (const TransportCase& c : kTransportCases) {
    SCOPED_TRACE(::testing::Message() << c.method << " in view " << static_cast<int>(c.view) << ", play state "
                                      << c.play_state);
    form->ListBox->clear();
    form->playlistbox->clear();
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

  // Play over the bus: the scripted player reports playing, the status line has the song.
  settle();
  fake->name = QStringLiteral("1");
  player(QStringLiteral("Play"));
  fake->raisePlay(MediaPlayer::Playing);
  EXPECT_EQ(announced(QStringLiteral("PlaybackStatus")), QVariant(QStringLiteral("Playing")));
  const QVariantMap playing = map(announced(QStringLiteral("Metadata")));
  EXPECT_EQ(playing.value(QStringLiteral("xesam:url")).toString(), QStringLiteral("http://r/1.mp3"));
  EXPECT_EQ(playing.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("r1 - 1"));

  // The media names itself later (tags, a stream's next song): announced on its own.
  settle();
  fake->raiseName(QStringLiteral("Tagged"));
  EXPECT_EQ(map(announced(QStringLiteral("Metadata"))).value(QStringLiteral("xesam:title")).toString(),
            QStringLiteral("r1 - Tagged"));

  // A stop from the window empties the status line after the player has reported it: the
  // announcement still carries the emptied line's consequence, the player's own name.
  settle();
  form->boutonstop->click();
  EXPECT_EQ(announced(QStringLiteral("PlaybackStatus")), QVariant(QStringLiteral("Stopped")));
  EXPECT_EQ(map(announced(QStringLiteral("Metadata"))).value(QStringLiteral("xesam:title")).toString(),
            QStringLiteral("Tagged"));

  // Nothing changed, nothing announced.
  settle();
  form->setvolume->setPosition(30);
  form->boucle->click();
  form->boucle->click();
  QTest::qWait(100);
  EXPECT_TRUE(recorder.changes.isEmpty());
}

TEST_F(Mpris, MetadataNamesTheSongOfTheStatusLine) {
  EXPECT_TRUE(metadata().isEmpty()) << "no address yet";

  struct Case {
    const char* url;
    QStringList status;
    const char* name;
    const char* title;  // nullptr: no title at all
  };
  const QString banner = form->welcomeBanner();
  const Case cases[] = {
      // A song: the status line's entry.
      {"http://r/1.mp3", {QStringLiteral("r1 - 1")}, "1", "r1 - 1"},
      // A station: its title; then the stream's own title beside it, once known.
      {"http://station/stream\r\n", {QStringLiteral("Jazz FM")}, "stream", "Jazz FM"},
      {"http://station/stream\r\n", {QStringLiteral("Jazz FM")}, "Miles - So What", "Jazz FM - Miles - So What"},
      // Nothing in the status line (after a stop): the player's name.
      {"http://r/1.mp3", {}, "1", "1"},
      {"http://r/1.mp3", {banner}, "1", "1"},
      {"http://r/1.mp3", {}, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    fake->url = QString::fromUtf8(c.url);
    fake->name = QString::fromUtf8(c.name);
    form->scroll1->setItems(c.status);

    const QVariantMap m = metadata();
    EXPECT_EQ(m.value(QStringLiteral("xesam:url")).toString(), QString::fromUtf8(c.url).trimmed());
    if (c.title)
      EXPECT_EQ(m.value(QStringLiteral("xesam:title")).toString(), QString::fromUtf8(c.title));
    else
      EXPECT_FALSE(m.contains(QStringLiteral("xesam:title")));
    const QString trackid = m.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path();
    EXPECT_TRUE(trackid.startsWith(QStringLiteral("/org/mpris/MediaPlayer2/narlo/track/"))) << trackid.toStdString();
  }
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
  form->scroll1->setItems({hostile});
  const QString title = metadata().value(QStringLiteral("xesam:title")).toString();
  EXPECT_TRUE(title.startsWith(QStringLiteral("ab"))) << title.toStdString();
  EXPECT_TRUE(title.endsWith(QStringLiteral("c"))) << title.toStdString();
  EXPECT_FALSE(title.contains(QChar(0)));

  form->scroll1->setItems({QString(1 << 20, QLatin1Char('x'))});
  EXPECT_LE(metadata().value(QStringLiteral("xesam:title")).toString().toUtf8().size(), 4096);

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

TEST_F(Mpris, WithoutTheNameTheWindowRunsOffTheBus) {
  // Another instance already holds the name: the second stays off the bus.
  TForm1 second(Settings{}, std::make_unique<FakePlayer>(), std::make_shared<ScriptedDialogs>());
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

}  // namespace

#include "test_mpris.moc"
