#pragma once

#include <QDir>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class MediaPlayer;
class PlayedStream;
class QThread;

// Records the station that plays, song by song, from the player's own stream (the one
// connection the station counts): a new file at each change of the stream title, cut where
// the player heard the change, in Recordings/<station>/ under a base folder, named after the
// song and tagged with it (artist and title from "Artist - Title", the station as album).
// The song playing when the recording began and the one the end cuts off are marked
// " (partial)". Each song is written to a hidden file beside its place, tagged, forced to
// disk and only then renamed to its name, on a thread of its own: a crash or a full disk
// loses at most the song in progress, never a finished one. A full disk (or any failure to
// keep a song) ends the recording and says so.
class StationRecorder : public QObject {
  Q_OBJECT

 public:
  // A song shorter than this is not kept (a stop right after a change of title).
  static constexpr double kShortestSeconds = 0.5;
  // Free space asked beyond a song's own size before it is written.
  static constexpr qint64 kSpareBytes = 64 * 1024;

  explicit StationRecorder(QObject* parent = nullptr);
  // Waits for the songs being finished.
  ~StationRecorder() override;

  // Starts recording what `player` plays now, as station `station` (its title; `key` tells
  // it from others), into Recordings/<station>/ under `base`. The song already playing
  // counts from now. False, with nothing started, when the player cannot keep its stream or
  // the folder cannot be made; why() says why.
  bool start(MediaPlayer& player, const QString& station, const QString& key, const QDir& base);
  // Ends the recording; the song in progress is kept, marked partial.
  void stop();

  bool isRecording() const { return bool(stream_); }
  // The station of the recording, or of the last one once it has ended.
  QString stationKey() const { return key_; }
  QString station() const { return station_; }
  // The song being recorded, as the stream names it; empty before it names one.
  QString song() const { return piece_.title; }
  // The folder the songs go to.
  QString folder() const { return folder_.absolutePath(); }
  QString why() const { return why_; }
  // Whether the last recording ended with its stream (the station dropped or ended, or the
  // player went on to something else) rather than by stop() or a failure.
  bool endedWithStream() const { return ended_with_stream_; }
  // Blocks until every song handed over is on disk or given up.
  void waitForSongs();

 signals:
  // The song being recorded changed (or got its name).
  void songChange(const QString& title);
  // A song is on disk under its name.
  void saved(const QString& path);
  // The recording ended (stopped, the stream went, or a failure).
  void stopped();
  // The recording ended on a failure: what to tell the user.
  void failed(const QString& message);

 private:
  struct Piece {
    QString title;
    double start = 0;
    bool partial = false;
  };
  void titleChange(const QString& title, double position);
  // Keeps the piece in progress as ending at `end`.
  void finishPiece(double end, bool partial);
  void end();
  void fail(const QString& message);

  std::unique_ptr<PlayedStream> stream_;
  QString station_;
  QString key_;
  QDir folder_;
  QString extension_;
  Piece piece_;
  QString why_;
  bool ended_with_stream_ = false;
  QList<QThread*> workers_;
};

// ---- naming and tagging, also for the tests ----

// The extension for a stream's codec: "mp3", "aac", "ogg" (Vorbis), "opus", "flac", "wav" (PCM);
// "mka" for anything else, which Matroska holds.
QString recording_extension(const QString& codec);

// A name from the outside (a stream title, a station title) made safe as a file or folder
// name here: bounded, on one line, with no control characters, path separators or leading
// dots, as download names are made; `fallback` when nothing is left.
QString recording_safe_name(const QString& text, const QString& fallback);

// "<safe title>[ (partial)][ (n)].<extension>", n from 2 when a name is taken.
QString recording_file_name(const QString& safe_title, bool partial, const QString& extension, int number = 1);

// Artist and title of "Artist - Title" (split at the first " - "); all title without one.
struct SongTags {
  QString artist;
  QString title;
  QString album;
};
SongTags song_tags(const QString& stream_title, const QString& station);

// Writes the tags into a file of that extension: ID3v2 for MP3, and before ADTS AAC frames
// (which have no tags of their own; the players built on FFmpeg and VLC read it there),
// Vorbis comments for Ogg Vorbis, Opus and FLAC; nothing for other files. Earlier tags are
// dropped. False when the file could not be written.
bool write_song_tags(const QString& path, const QString& extension, const SongTags& tags);
