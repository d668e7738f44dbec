#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "app/mpristexts.h"
#include "playback/mediaplayer.h"

class SongNotifier;
class TForm1;

// The window as a desktop media player on D-Bus, so that media keys, desktop panels and
// command-line controllers can drive it. Its calls run the transport buttons' own handlers
// and honour the buttons' enabled state, and pause, resume and seek the player; its
// properties follow the window and the player (play state, the track's metadata from what
// the window played and the media's own tags, volume slider, loop button, buttons) and each
// change is announced with PropertiesChanged. Every text it sends is bounded (bus_text).
//
// The service registers itself on the connection it is given, under kServiceName, or where
// another narlo holds that under instanceName(). Without a connection, or with both names
// taken, it stays off the bus and the window runs as before.
class MprisService : public QObject {
  Q_OBJECT

 public:
  static inline const QString kServiceName = QStringLiteral("org.mpris.MediaPlayer2.narlo");
  static inline const QString kObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");
  static inline const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

  MprisService(TForm1& form, QDBusConnection bus, QObject* parent = nullptr);
  ~MprisService() override;

  // The name of a narlo whose plain name another one holds: kServiceName.instance<pid>.
  static QString instanceName();

  // Whether the service holds a name on the bus, and which.
  bool isRegistered() const { return registered_; }
  QString serviceName() const { return service_name_; }

  // ---- the player's state as the bus sees it ----
  QString playbackStatus() const;
  QVariantMap metadata();
  double volume() const;
  // 0..1, clamped; the slider's own event carries it to the player.
  void setVolume(double volume);
  QString loopStatus() const;
  // "Track" and "Playlist" turn the loop on, "None" turns it off; anything else is ignored.
  void setLoopStatus(const QString& status);
  bool canPlay() const;
  bool canGoNext() const;
  bool canGoPrevious() const;
  // A playing or paused media can pause (or resume), and seek when its length is known.
  bool canPause() const;
  bool canSeek() const;
  // The player's position, in microseconds.
  qint64 position() const;

  // ---- the calls; a disabled button makes its call do nothing ----
  // A paused media resumes; otherwise the play button's handler runs.
  void play();
  void pause();
  // Pauses a playing media, resumes a paused one, and otherwise plays.
  void playPause();
  void stop();
  // Relative, in microseconds; past the end it acts as next(). Only where canSeek().
  void seek(qint64 offset);
  // To a position of the current track (microseconds); another track's id is ignored.
  void setPosition(const QDBusObjectPath& track, qint64 position);
  void next();
  void previous();
  void raise();
  void quit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The line of the station list that Play tunes in to in the radio view; -1 for none.
  int stationToTuneIn() const;
  // The window played a line or tuned in to a station: a new track.
  void takePlayed(const PlayedMedia& media);

  // What was last announced on the bus, to tell what changed.
  struct Snapshot {
    QString status;
    QVariantMap metadata;
    double volume = 0;
    QString loop;
    bool can_play = false;
    bool can_next = false;
    bool can_previous = false;
    bool can_pause = false;
    bool can_seek = false;
  };

  Snapshot current();
  // The current track's texts: what the window played (else the player's name of the
  // media) with the media's own tags.
  TrackTexts trackTexts() const;
  // The object path of the current track's id.
  QString trackPath() const;
  // Several changes in one pass of the event loop make one announcement, made once the
  // handler that caused them has finished (the status line changes after the player's
  // own events).
  void scheduleAnnouncement();
  void announce();
  // With notifications on: a new track that plays, or a station's new song, is shown.
  void notifyNewSong();
  // Runs a handler as a click would: what it throws is shown in the exception box.
  template <typename Handler>
  void run(Handler handler);

  TForm1& form_;
  QDBusConnection bus_;
  bool registered_ = false;
  QString service_name_;
  bool announcement_pending_ = false;
  Snapshot announced_;
  // The track number grows with each play and each new address of the player; what the
  // window said it played goes with it.
  QString track_url_;
  quint64 track_ = 0;
  PlayedMedia played_;
  SongNotifier* notifier_ = nullptr;  // only with notifications on
  quint64 notified_track_ = 0;
  TrackTexts notified_;
};

// org.mpris.MediaPlayer2: the program as a whole.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ canQuit)
  Q_PROPERTY(bool CanRaise READ canRaise)
  Q_PROPERTY(bool Fullscreen READ fullscreen WRITE setFullscreen)
  Q_PROPERTY(bool CanSetFullscreen READ canSetFullscreen)
  Q_PROPERTY(bool HasTrackList READ hasTrackList)
  Q_PROPERTY(QString Identity READ identity)
  Q_PROPERTY(QString DesktopEntry READ desktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

 public:
  explicit MprisRootAdaptor(MprisService* service);

  bool canQuit() const { return true; }
  bool canRaise() const { return true; }
  bool fullscreen() const { return false; }
  void setFullscreen(bool) {}
  bool canSetFullscreen() const { return false; }
  bool hasTrackList() const { return false; }
  QString identity() const { return QStringLiteral("narlo"); }
  QString desktopEntry() const { return QStringLiteral("narlo"); }
  QStringList supportedUriSchemes() const;
  QStringList supportedMimeTypes() const;

 public slots:
  void Raise();
  void Quit();

 private:
  MprisService* service_;
};

// org.mpris.MediaPlayer2.Player: the transport, the volume and the loop.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
  Q_PROPERTY(double Rate READ rate WRITE setRate)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(double Volume READ volume WRITE setVolume)
  Q_PROPERTY(qlonglong Position READ position)
  Q_PROPERTY(double MinimumRate READ rate)
  Q_PROPERTY(double MaximumRate READ rate)
  Q_PROPERTY(bool CanGoNext READ canGoNext)
  Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
  Q_PROPERTY(bool CanPlay READ canPlay)
  Q_PROPERTY(bool CanPause READ canPause)
  Q_PROPERTY(bool CanSeek READ canSeek)
  Q_PROPERTY(bool CanControl READ canControl)

 public:
  explicit MprisPlayerAdaptor(MprisService* service);

  QString playbackStatus() const { return service_->playbackStatus(); }
  QString loopStatus() const { return service_->loopStatus(); }
  void setLoopStatus(const QString& status) { service_->setLoopStatus(status); }
  // One speed only.
  double rate() const { return 1.0; }
  void setRate(double) {}
  QVariantMap metadata() const { return service_->metadata(); }
  double volume() const { return service_->volume(); }
  void setVolume(double volume) { service_->setVolume(volume); }
  qlonglong position() const { return service_->position(); }
  bool canGoNext() const { return service_->canGoNext(); }
  bool canGoPrevious() const { return service_->canGoPrevious(); }
  bool canPlay() const { return service_->canPlay(); }
  bool canPause() const { return service_->canPause(); }
  bool canSeek() const { return service_->canSeek(); }
  bool canControl() const { return true; }

 public slots:
  void Play();
  void PlayPause();
  void Pause();
  void Stop();
  void Next();
  void Previous();
  void Seek(qlonglong offset);
  void SetPosition(const QDBusObjectPath& track, qlonglong position);
  void OpenUri(const QString& uri);

 signals:
  void Seeked(qlonglong position);

 private:
  MprisService* service_;
};
