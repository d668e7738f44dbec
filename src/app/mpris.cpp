#include "app/mpris.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QEvent>

#include "app/application.h"
#include "app/form1.h"
#include "app/mpristexts.h"
#include "app/notifier.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "platform/volumeslider.h"
#include "playback/mediaplayer.h"
#include "search/archiveurls.h"

namespace {

const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kTrackPrefix = QStringLiteral("/org/mpris/MediaPlayer2/narlo/track/");

}  // namespace

MprisService::MprisService(TForm1& form, QDBusConnection bus, QObject* parent)
    : QObject(parent), form_(form), bus_(std::move(bus)) {
  new MprisRootAdaptor(this);
  auto* player_adaptor = new MprisPlayerAdaptor(this);

  connect(form_.player, &MediaPlayer::playStateChange, this, &MprisService::scheduleAnnouncement);
  connect(form_.player, &MediaPlayer::openStateChange, this, &MprisService::scheduleAnnouncement);
  // A stream names its next song: the title changes while nothing else does.
  connect(form_.player, &MediaPlayer::mediaNameChange, this, &MprisService::scheduleAnnouncement);
  connect(&form_, &TForm1::played, this, &MprisService::takePlayed);
  // A seek moves the position at once, which the bus learns only from this signal.
  connect(form_.player, &MediaPlayer::seeked, player_adaptor,
          [this, player_adaptor] { emit player_adaptor->Seeked(position()); });
  connect(form_.setvolume, &VolumeSlider::positionChanged, this, &MprisService::scheduleAnnouncement);
  connect(form_.boucle, &QAbstractButton::clicked, this, &MprisService::scheduleAnnouncement);
  // In the radio view the selected station is what Play tunes in to.
  connect(form_.radiobox, &QListWidget::itemSelectionChanged, this, &MprisService::scheduleAnnouncement);
  // The views enable and disable the transport buttons; the window's caption follows the
  // player's states, which come together with the status line's changes.
  for (QObject* watched : {static_cast<QObject*>(form_.boutonplay), static_cast<QObject*>(form_.boutonnext),
                           static_cast<QObject*>(form_.boutonprevious), static_cast<QObject*>(&form_)})
    watched->installEventFilter(this);
  announced_ = current();
  if (form_.settings().notify) notifier_ = new SongNotifier(bus_, this);

  // Off the bus, or no name to be had: the window runs as before, silently.
  if (!bus_.isConnected()) return;
  if (!bus_.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) return;
  // A second narlo takes a name of its own beside the first, as media players do.
  for (const QString& name : {kServiceName, instanceName()}) {
    if (bus_.registerService(name)) {
      service_name_ = name;
      registered_ = true;
      return;
    }
  }
  qWarning("narlo: the media-player names %s and %s are both taken; media keys will not reach this window",
           qUtf8Printable(kServiceName), qUtf8Printable(instanceName()));
  bus_.unregisterObject(kObjectPath);
}

MprisService::~MprisService() {
  if (!registered_) return;
  bus_.unregisterService(service_name_);
  bus_.unregisterObject(kObjectPath);
}

QString MprisService::instanceName() {
  return kServiceName + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
}

QString MprisService::playbackStatus() const {
  switch (form_.player->playState()) {
    case MediaPlayer::Playing:
      return QStringLiteral("Playing");
    case MediaPlayer::Paused:
      return QStringLiteral("Paused");
    default:
      return QStringLiteral("Stopped");
  }
}

QVariantMap MprisService::metadata() {
  const QString url = form_.player->URL().trimmed();
  if (url.isEmpty()) return {};
  if (url != track_url_) {
    // An address the window did not say it played: nothing is known of it but itself.
    track_url_ = url;
    ++track_;
    played_ = {};
  }
  const TrackTexts texts = trackTexts();

  QVariantMap map;
  map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackPath())));
  map.insert(QStringLiteral("xesam:url"), bus_text(url));
  if (!texts.title.isEmpty()) map.insert(QStringLiteral("xesam:title"), texts.title);
  if (!texts.artist.isEmpty()) map.insert(QStringLiteral("xesam:artist"), QStringList{texts.artist});
  if (!texts.album.isEmpty()) map.insert(QStringLiteral("xesam:album"), texts.album);
  if (!texts.art_url.isEmpty()) map.insert(QStringLiteral("mpris:artUrl"), texts.art_url);
  if (const std::optional<qint64> length = track_length_us(form_.player->length()))
    map.insert(QStringLiteral("mpris:length"), qlonglong{*length});
  return map;
}

TrackTexts MprisService::trackTexts() const {
  PlayedMedia played = played_;
  if (played.line.isEmpty()) played.line = form_.player->currentMediaName();
  return track_texts(played, form_.player->mediaTags(), form_.settings().archive_url);
}

void MprisService::takePlayed(const PlayedMedia& media) {
  // Each play is a track of its own, the same address played again included.
  played_ = media;
  track_url_ = form_.player->URL().trimmed();
  // A track of an Internet Archive item, from any list: the item names its album and picture.
  if (!played_.station && played_.archive_identifier.isEmpty()) {
    played_.archive_identifier = archive_identifier_of(archive_base(form_.settings().archive_url), track_url_);
    played_.archive_title = form_.search_state.archive_titles.value(played_.archive_identifier);
  }
  ++track_;
  scheduleAnnouncement();
}

double MprisService::volume() const { return form_.setvolume->position() / 100.0; }

void MprisService::setVolume(double volume) {
  const std::optional<int> position = volume_position(volume);
  if (position) run([&] { form_.setvolume->setPosition(*position); });
}

QString MprisService::loopStatus() const { return form_.loop_on ? QStringLiteral("Track") : QStringLiteral("None"); }

void MprisService::setLoopStatus(const QString& status) {
  const std::optional<bool> on = loop_for_status(status);
  if (on && *on != form_.loop_on) run([&] { form_.boucleClick(); });
}

// The radio view has no play button: there a paused or playing station, or a selected line
// of the station list, is what can play.
bool MprisService::canPlay() const {
  return form_.boutonplay->isEnabled() || canPause() || stationToTuneIn() >= 0;
}

int MprisService::stationToTuneIn() const {
  return form_.radio_mode && form_.radiobox->selectedIndex() >= 0 ? form_.radiobox->selectedIndex() : -1;
}
bool MprisService::canGoNext() const { return form_.boutonnext->isEnabled(); }
bool MprisService::canGoPrevious() const { return form_.boutonprevious->isEnabled(); }

bool MprisService::canPause() const {
  const int state = form_.player->playState();
  return state == MediaPlayer::Playing || state == MediaPlayer::Paused;
}

bool MprisService::canSeek() const { return canPause() && track_length_us(form_.player->length()); }

qint64 MprisService::position() const { return form_.player->position() * 1000; }

// A paused media plays on; anything else is the play button's, and in the radio view, where
// there is none, the selected station is tuned in unless something plays already.
void MprisService::play() {
  const int state = form_.player->playState();
  if (state == MediaPlayer::Paused)
    run([&] { form_.player->resume(); });
  else if (form_.boutonplay->isEnabled())
    run([&] { form_.boutonplayClick(); });
  else if (state != MediaPlayer::Playing && stationToTuneIn() >= 0)
    run([&] { form_.radioboxDblClick(); });
}

void MprisService::pause() {
  if (form_.player->playState() == MediaPlayer::Playing) run([&] { form_.player->pause(); });
}

void MprisService::playPause() {
  if (form_.player->playState() == MediaPlayer::Playing)
    pause();
  else
    play();
}

void MprisService::seek(qint64 offset) {
  if (!canSeek()) return;
  const std::optional<qint64> target = seek_target(position(), offset, *track_length_us(form_.player->length()));
  if (target)
    run([&] { form_.player->seek(*target / 1000); });
  else
    next();
}

void MprisService::setPosition(const QDBusObjectPath& track, qint64 position) {
  if (!canSeek()) return;
  const bool current = !track_url_.isEmpty() && track.path() == trackPath();
  if (set_position_applies(current, position, *track_length_us(form_.player->length())))
    run([&] { form_.player->seek(position / 1000); });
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

QString MprisService::trackPath() const { return kTrackPrefix + QString::number(track_); }

MprisService::Snapshot MprisService::current() {
  return {playbackStatus(), metadata(),      volume(),   loopStatus(), canPlay(),
          canGoNext(),      canGoPrevious(), canPause(), canSeek()};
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
  if (now.can_pause != announced_.can_pause) changed.insert(QStringLiteral("CanPause"), now.can_pause);
  if (now.can_seek != announced_.can_seek) changed.insert(QStringLiteral("CanSeek"), now.can_seek);
  announced_ = now;
  notifyNewSong();
  if (changed.isEmpty() || !registered_) return;

  QDBusMessage signal =
      QDBusMessage::createSignal(kObjectPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"));
  signal << kPlayerInterface << changed << QStringList();
  bus_.send(signal);
}

void MprisService::notifyNewSong() {
  if (!notifier_ || form_.player->playState() != MediaPlayer::Playing) return;
  const TrackTexts texts = trackTexts();
  // A new track once it plays; on a station, each new song it names as well. The moments
  // in which a station names no song (a reconnect after a drop) show nothing, so the song
  // it names again afterwards is no new one.
  const bool new_track = track_ != notified_track_;
  const MediaTags tags = form_.player->mediaTags();
  const bool names_song = !tags.stream_title.trimmed().isEmpty() || !tags.title.trimmed().isEmpty();
  const bool new_song = played_.station && names_song &&
                        (texts.title != notified_.title || texts.artist != notified_.artist);
  if (!new_track && !new_song) return;
  notified_track_ = track_;
  notified_ = texts;
  notifier_->show(texts);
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

void MprisPlayerAdaptor::Pause() { service_->pause(); }

void MprisPlayerAdaptor::Stop() { service_->stop(); }

void MprisPlayerAdaptor::Next() { service_->next(); }

void MprisPlayerAdaptor::Previous() { service_->previous(); }

void MprisPlayerAdaptor::Seek(qlonglong offset) { service_->seek(offset); }

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& track, qlonglong position) {
  service_->setPosition(track, position);
}

// The window opens no address that is not on one of its lists.

void MprisPlayerAdaptor::OpenUri(const QString&) {}
