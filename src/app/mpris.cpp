#include "app/mpris.h"

#include <QDBusMessage>
#include <QEvent>

#include "app/application.h"
#include "app/form1.h"
#include "app/mpristexts.h"
#include "platform/picturebutton.h"
#include "platform/scrolltext.h"
#include "platform/volumeslider.h"
#include "playback/mediaplayer.h"
#include "playback/mpvplayer.h"

namespace {

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kTrackPrefix = QStringLiteral("/org/mpris/MediaPlayer2/narlo/track/");

}  // namespace

MprisService::MprisService(TForm1& form, QDBusConnection bus, QObject* parent)
    : QObject(parent), form_(form), bus_(std::move(bus)) {
  new MprisRootAdaptor(this);
  new MprisPlayerAdaptor(this);

  connect(form_.player, &MediaPlayer::playStateChange, this, &MprisService::scheduleAnnouncement);
  connect(form_.player, &MediaPlayer::openStateChange, this, &MprisService::scheduleAnnouncement);
  // A stream names its next song: the title changes while nothing else does.
  connect(form_.player, &MediaPlayer::mediaNameChange, this, &MprisService::scheduleAnnouncement);
  connect(form_.setvolume, &VolumeSlider::positionChanged, this, &MprisService::scheduleAnnouncement);
  connect(form_.boucle, &QAbstractButton::clicked, this, &MprisService::scheduleAnnouncement);
  // The views enable and disable the transport buttons; the window's caption follows the
  // player's states, which come together with the status line's changes.
  for (QObject* watched : {static_cast<QObject*>(form_.boutonplay), static_cast<QObject*>(form_.boutonnext),
                           static_cast<QObject*>(form_.boutonprevious), static_cast<QObject*>(&form_)})
    watched->installEventFilter(this);
  announced_ = current();

  // Off the bus, or another program holds the name: the window runs as before, silently.
  if (!bus_.isConnected()) return;
  if (!bus_.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) return;
  if (!bus_.registerService(kServiceName)) {
    bus_.unregisterObject(kObjectPath);
    return;
  }
  registered_ = true;
}

MprisService::~MprisService() {
  if (!registered_) return;
  bus_.unregisterService(kServiceName);
  bus_.unregisterObject(kObjectPath);
}

QString MprisService::playbackStatus() const {
  return form_.player->playState() == MediaPlayer::Playing ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

QVariantMap MprisService::metadata() {
  const QString url = form_.player->URL().trimmed();
  if (url.isEmpty()) return {};
  if (url != track_url_) {
    track_url_ = url;
    ++track_;
  }

  // The status line's entry, as the window shows it; the welcome banner is no title.
  const QStringList items = form_.scroll1->items();
  QString entry = items.value(0);
  if (entry == form_.welcomeBanner()) entry.clear();
  const PlayStatus& shown = form_.play_status;
  const QString title =
      media_title(entry, shown.entry, shown.item, form_.player->currentMediaName(), MpvPlayer::nameFromAddress(url));

  QVariantMap map;
  map.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath(kTrackPrefix + QString::number(track_))));
  map.insert(QStringLiteral("xesam:url"), bus_text(url));
  if (!title.isEmpty()) map.insert(QStringLiteral("xesam:title"), title);
  return map;
}

double MprisService::volume() const { return form_.setvolume->position() / 100.0; }

void MprisService::setVolume(double volume) {
  const std::optional<int> position = volume_position(volume);
  if (!position) return;
  run([&] { form_.setvolume->setPosition(*position); });
}

QString MprisService::loopStatus() const { return form_.loop_on ? QStringLiteral("Track") : QStringLiteral("None"); }

void MprisService::setLoopStatus(const QString& status) {
  const std::optional<bool> on = loop_status_on(status);
  if (on && *on != form_.loop_on) run([&] { form_.boucleClick(); });
}

bool MprisService::canPlay() const { return form_.boutonplay->isEnabled(); }
bool MprisService::canGoNext() const { return form_.boutonnext->isEnabled(); }
bool MprisService::canGoPrevious() const { return form_.boutonprevious->isEnabled(); }

void MprisService::play() {
  if (form_.boutonplay->isEnabled()) run([&] { form_.boutonplayClick(); });
}

// No pause: a playing song stops, anything else plays.
void MprisService::playPause() {
  if (form_.player->playState() == MediaPlayer::Playing)
    stop();
  else
    play();
}

void MprisService::stop() {
  if (form_.boutonstop->isEnabled()) run([&] { form_.boutonstopClick(); });
}

void MprisService::next() {
  if (form_.boutonnext->isEnabled()) run([&] { form_.boutonnextClick(); });
}

void MprisService::previous() {
  if (form_.boutonprevious->isEnabled()) run([&] { form_.boutonpreviousClick(); });
}

void MprisService::raise() {
  if (form_.isMinimized())
    form_.showNormal();
  else
    form_.show();
  form_.raise();
  form_.activateWindow();
}

void MprisService::quit() { form_.close(); }

bool MprisService::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::WindowTitleChange) scheduleAnnouncement();
  return QObject::eventFilter(watched, event);
}

MprisService::Snapshot MprisService::current() {
  return {playbackStatus(), metadata(), volume(), loopStatus(), canPlay(), canGoNext(), canGoPrevious()};
}

void MprisService::scheduleAnnouncement() {
  if (announcement_pending_) return;
  announcement_pending_ = true;
  QMetaObject::invokeMethod(this, &MprisService::announce, Qt::QueuedConnection);
}

void MprisService::announce() {
  announcement_pending_ = false;
  const Snapshot now = current();
  QVariantMap changed;
  if (now.status != announced_.status) changed.insert(QStringLiteral("PlaybackStatus"), now.status);
  if (now.metadata != announced_.metadata) changed.insert(QStringLiteral("Metadata"), now.metadata);
  if (now.volume != announced_.volume) changed.insert(QStringLiteral("Volume"), now.volume);
  if (now.loop != announced_.loop) changed.insert(QStringLiteral("LoopStatus"), now.loop);
  if (now.can_play != announced_.can_play) changed.insert(QStringLiteral("CanPlay"), now.can_play);
  if (now.can_next != announced_.can_next) changed.insert(QStringLiteral("CanGoNext"), now.can_next);
  if (now.can_previous != announced_.can_previous) changed.insert(QStringLiteral("CanGoPrevious"), now.can_previous);
  announced_ = now;
  if (changed.isEmpty() || !registered_) return;

  QDBusMessage signal =
      QDBusMessage::createSignal(kObjectPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"));
  signal << kPlayerInterface << changed << QStringList();
  bus_.send(signal);
}

template <typename Handler>
void MprisService::run(Handler handler) {
  try {
    handler();
  } catch (...) {
    show_exception(std::current_exception());
  }
  scheduleAnnouncement();
}

// ---- org.mpris.MediaPlayer2 ----

MprisRootAdaptor::MprisRootAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

QStringList MprisRootAdaptor::supportedUriSchemes() const { return {QStringLiteral("http"), QStringLiteral("https")}; }

QStringList MprisRootAdaptor::supportedMimeTypes() const {
  return {QStringLiteral("audio/mpeg"),  QStringLiteral("audio/aac"),     QStringLiteral("audio/ogg"),
          QStringLiteral("audio/x-wav"), QStringLiteral("audio/x-scpls"), QStringLiteral("audio/x-mpegurl")};
}

void MprisRootAdaptor::Raise() { service_->raise(); }

void MprisRootAdaptor::Quit() { service_->quit(); }

// ---- org.mpris.MediaPlayer2.Player ----

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service) : QDBusAbstractAdaptor(service), service_(service) {}

void MprisPlayerAdaptor::Play() { service_->play(); }

void MprisPlayerAdaptor::PlayPause() { service_->playPause(); }

// Without a pause there is nothing to do.
void MprisPlayerAdaptor::Pause() {}

void MprisPlayerAdaptor::Stop() { service_->stop(); }

void MprisPlayerAdaptor::Next() { service_->next(); }

void MprisPlayerAdaptor::Previous() { service_->previous(); }

// The window cannot seek, nor open an address that is not on one of its lists.
void MprisPlayerAdaptor::Seek(qlonglong) {}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath&, qlonglong) {}

void MprisPlayerAdaptor::OpenUri(const QString&) {}
