#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "playback/playedstream.h"

// The names a media gives itself (its tags), as far as it gives them; empty where it does not.
struct MediaTags {
  QString title{};
  QString artist{};
  QString album{};
  // A stream's current song, as the station sends it ("Artist - Title" as a rule).
  QString stream_title{};

  friend bool operator==(const MediaTags&, const MediaTags&) = default;
};

// The song a stream says is on the air: its ICY title, else "Artist - Title" of its own tags
// (a chained Ogg stream names each song in its comment header), else the title; empty when
// it names none.
inline QString stream_title(const MediaTags& tags) {
  if (!tags.stream_title.isEmpty()) return tags.stream_title;
  if (tags.artist.isEmpty() || tags.title.isEmpty()) return tags.title;
  return tags.artist + QStringLiteral(" - ") + tags.title;
}

// What the window played, as it tells the media-player service: the line of the list (or
// the station's title), whether it was a station, and for a track of the Internet Archive
// its item.
struct PlayedMedia {
  QString line{};
  bool station = false;
  QString archive_identifier{};  // empty: not an archive track
  QString archive_title{};       // the item's title
  // The song's title and artist as its site names them apart (a search result), for a song
  // whose own tags name nothing; empty where only the line is known.
  QString title{};
  QString artist{};
};

// The media player as the window uses it: one address at a time, started automatically
// when set, reporting its progress through two events carrying these published numbers.
// Operations the engine refuses throw std::runtime_error.
class MediaPlayer : public QObject {
  Q_OBJECT

 public:
  enum OpenState { PlaylistOpenNoMedia = 6, MediaConnecting = 10, MediaOpen = 13, OpeningUnknownURL = 21 };
  // Paused is the published number of a pause; the window's own handlers leave it alone.
  enum PlayState { Stopped = 1, Paused = 2, Playing = 3, MediaEnded = 8 };

  using QObject::QObject;
  ~MediaPlayer() override = default;

  // Makes the address the current media and starts it (automatic start).
  virtual void setURL(const QString& url) = 0;
  // The address last set; empty before the first.
  virtual QString URL() const = 0;
  // The current play state number (Stopped, Paused, Playing, MediaEnded, or 0 before
  // anything).
  virtual int playState() const = 0;
  // controls.play: plays the current media.
  virtual void play() = 0;
  // controls.stop: stops playback; the current media stays set. Ends a pause.
  virtual void stop() = 0;
  // A playing media pauses where it is (play state Paused); anything else is left as it is.
  // A stop, a new address or a play of the current media ends the pause.
  virtual void pause() = 0;
  // A paused media plays on from where it paused; anything else is left as it is.
  virtual void resume() = 0;
  // How far the current media has played, in milliseconds (0 with nothing open).
  virtual qint64 position() const = 0;
  // currentMedia.duration: the current media's length in milliseconds once it is open, kept
  // after its end until another address is set; -1 before the media is open and for a live
  // stream, which has no length of its own.
  virtual qint64 length() const = 0;
  // Moves a playing or paused media of known length to the position (milliseconds, held to
  // 0..length); seeked() follows once it plays, or stands paused, there.
  virtual void seek(qint64 position) = 0;
  // settings.setMode: only "loop" is known; with loop on, the current media starts again
  // after reporting its end.
  virtual void setMode(const QString& mode, bool on) = 0;
  virtual bool mode(const QString& mode) const = 0;
  // settings.volume, 0..100.
  virtual void setVolume(int volume) = 0;
  virtual int volume() const = 0;
  // currentMedia.name: a display name of the current media, readable right after setURL.
  virtual QString currentMediaName() const = 0;
  // Keeps what the current media plays, so that stretches of it can be written to files (a
  // station recorded song by song); null when this player cannot.
  virtual std::unique_ptr<PlayedStream> keepPlayed() { return nullptr; }
  // The current media's own tags, once it is open (empty before, and for a media without).
  virtual MediaTags mediaTags() const = 0;

 signals:
  // OnOpenStateChange and OnPlayStateChange, raised once per change.
  void openStateChange(int NewState);
  void playStateChange(int NewState);
  // The media named itself (its tags, or a stream's current title) after it was set, or a
  // stream moved on to its next title: currentMediaName() and mediaTags() read the new names.
  void mediaNameChange();
  // A seek has been carried out: position() reads where the media now is.
  void seeked();
};
