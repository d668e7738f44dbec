#pragma once

#include <QObject>
#include <QString>

// The media player as the window uses it: one address at a time, started automatically
// when set, reporting its progress through two events carrying these published numbers.
// Operations the engine refuses throw std::runtime_error.
class MediaPlayer : public QObject {
  Q_OBJECT

 public:
  enum OpenState { PlaylistOpenNoMedia = 6, MediaConnecting = 10, MediaOpen = 13, OpeningUnknownURL = 21 };
  enum PlayState { Stopped = 1, Playing = 3, MediaEnded = 8 };

  using QObject::QObject;
  ~MediaPlayer() override = default;

  // Makes the address the current media and starts it (automatic start).
  virtual void setURL(const QString& url) = 0;
  // The address last set; empty before the first.
  virtual QString URL() const = 0;
  // The current play state number (Stopped, Playing, MediaEnded, or 0 before anything).
  virtual int playState() const = 0;
  // controls.play: plays the current media.
  virtual void play() = 0;
  // controls.stop: stops playback; the current media stays set.
  virtual void stop() = 0;
  // settings.setMode: only "loop" is known; with loop on, the current media starts again
  // after reporting its end.
  virtual void setMode(const QString& mode, bool on) = 0;
  virtual bool mode(const QString& mode) const = 0;
  // settings.volume, 0..100.
  virtual void setVolume(int volume) = 0;
  virtual int volume() const = 0;
  // currentMedia.name: a display name of the current media, readable right after setURL.
  virtual QString currentMediaName() const = 0;
  // currentMedia.duration: the current media's length in seconds once it is open, kept after
  // its end until another address is set; 0 for a live stream, which has no length of its
  // own, and before the media is open.
  virtual double duration() const { return 0; }

 signals:
  // OnOpenStateChange and OnPlayStateChange, raised once per change.
  void openStateChange(int NewState);
  void playStateChange(int NewState);
  // The media named itself (its tags, or a stream's current title) after it was set, or a
  // stream moved on to its next title: currentMediaName() reads the new name.
  void mediaNameChange();
};
