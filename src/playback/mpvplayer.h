#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <optional>

#include "playback/mediaplayer.h"

// What mpv is given for an address, or nothing when it is not a web address. libmpv opens
// whatever it is handed (filter graphs that write files, local files, descriptors, devices),
// so only http and https with a host pass, in the encoded form that starts with the checked
// scheme; characters a request line cannot carry (spaces, letters outside ASCII) are
// percent-encoded, as a browser would send them.
std::optional<QByteArray> engine_address(const QString& address);

// The names a media gives itself, from the engine's metadata as key and value pairs (keys in
// any letter case, values UTF-8 as the media has them): title, artist (else the album
// artist), album, and a stream's current song (its ICY title). Each on one line, control
// characters and runs of white space made single spaces; the first of a repeated key counts.
MediaTags media_tags(const QList<QPair<QByteArray, QByteArray>>& metadata);

struct mpv_handle;
struct mpv_event;
struct mpv_node;

// The media player on libmpv. The engine starts on first need (a command that loads media,
// or startEngine(), which the program calls once its window is up); until then the volume
// is only kept and a stop has nothing to stop. Created once; mpv's events reach the GUI
// thread through its wakeup callback and a queued call, and become the published state
// numbers. It plays web addresses only, at any depth: what a playlist, an HLS list or a
// reference file leads to is held to http and https as well. No external downloader, no
// scripts, no config files, no files read beside the media; with no audio device it plays
// into a null output with the same events. Starts with automatic start on and volume 50.
//
// The audio output can be forced with the environment variable NARLO_AUDIO_OUTPUT (an mpv
// output name such as "null"); tests use it to stay silent.
class MpvPlayer : public MediaPlayer {
  Q_OBJECT

 public:
  explicit MpvPlayer(QObject* parent = nullptr);
  ~MpvPlayer() override;

  // Loads libmpv and starts the engine, unless it runs already. Throws std::runtime_error
  // when libmpv cannot be loaded, created or started; the next need tries again.
  void startEngine();
  bool engineStarted() const { return mpv_ != nullptr; }

  // Keeps the address as given (URL() returns it unchanged) and plays it stripped of
  // surrounding white space. Only web addresses (http or https with a host) are played;
  // anything else never reaches the engine: it stops what played and reports no media, as
  // an empty address does.
  void setURL(const QString& url) override;
  QString URL() const override;
  int playState() const override;
  void play() override;
  void stop() override;
  void setMode(const QString& mode, bool on) override;
  bool mode(const QString& mode) const override;
  void pause() override;
  void resume() override;
  qint64 position() const override;
  qint64 length() const override;
  void seek(qint64 position) override;
  void setVolume(int volume) override;
  int volume() const override;
  // The stream's own title (ICY title, else the title tag) once known, else the last path
  // segment of the address, percent-decoded, without its extension.
  QString currentMediaName() const override;
  // The engine's demuxer cache holds the stream while it is kept (kKeptBytes, instead of the
  // few seconds it holds for playing), and the stretches are written from it with its
  // dump-cache command, through a client of the engine's own. Null when nothing plays or a
  // stream is kept already; throws std::runtime_error when the engine refuses the client.
  std::unique_ptr<PlayedStream> keepPlayed() override;
  // What the engine keeps of a stream while it is kept: well over a song at 320 kbit/s.
  static constexpr const char* kKeptBytes = "64MiB";
  MediaTags mediaTags() const override;

  // The engine's current value of an option or property as text; a null string when the
  // engine knows no such name. Starts the engine.
  QString engineOption(const char* name);

  // The name shown for an address before the media says better; empty for an empty address.
  static QString nameFromAddress(const QString& address);

 private:
  static void wakeup(void* context);
  // Drains mpv's event queue; runs on the GUI thread, queued by the wakeup callback.
  void drainEvents();
  void handleEvent(const mpv_event& event);
  void startCurrent();
  void loadCurrent();
  void command(const char* const* args);
  // The engine, started on first need.
  mpv_handle* handle();
  // Reads the media's tags once it is open; takeTags() keeps new ones and says so.
  void readTags();
  void takeTags(const MediaTags& tags);
  // The media's length, once it is loaded (see length()).
  void readLength();
  // Run for each entry the engine is about to open (the address set, or an entry of a
  // playlist it followed): anything but a web address opens as a refusal, which fails as an
  // unavailable song does.
  void admitEntry();
  void setOpenState(int state);
  void setPlayState(int state);
  // Stops the engine's media and forgets it (its pause too); the play state is the caller's.
  void unload();
  // Ends a pause (and a seek under way) before the media is stopped or replaced.
  void endPause();
  // Sets the engine's pause; throws when the engine refuses.
  void setEnginePause(bool pause);
  // A time property of the engine in milliseconds, or -1 when it has none.
  qint64 engineMilliseconds(const char* name) const;

  friend class MpvPlayedStream;
  mpv_handle* mpv_ = nullptr;
  // The stream kept now, if any: it lets go of the engine before the engine goes.
  class MpvPlayedStream* kept_ = nullptr;
  QString url_;      // as set
  QString address_;  // as played
  QString derived_name_;
  MediaTags tags_;  // the media's own, and the stream's current song (its ICY title)
  double duration_ = 0;
  bool sized_ = false;  // the media's size is known: it is no live stream
  int open_state_ = 0;
  int play_state_ = 0;
  bool loop_ = false;
  int volume_ = 50;
  // The playlist entry of the media we follow (0: none); events of earlier entries,
  // replaced by a newer load, are ignored.
  std::int64_t entry_ = 0;
  std::int64_t last_started_ = 0;  // entry of the last START_FILE
  bool loaded_ = false;            // FILE_LOADED seen for entry_
  bool paused_ = false;            // paused by pause(), until resumed, stopped or replaced
  bool seeking_ = false;           // a seek asked for, its restart not reported yet
  // Counts setURL/play/stop calls, so an event handler that runs one of them in the middle
  // of our own reaction is not overridden by it.
  std::uint64_t generation_ = 0;
};
