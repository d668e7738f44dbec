#pragma once

#include <QObject>
#include <QString>

// What a recorder needs of the engine while a stream plays, over the connection that plays
// it: the stream is kept in memory as it came (a song's worth and more), and any stretch of
// it is written to a file as it came, in the container the file name's extension names, with
// nothing decoded or encoded. Positions are seconds of the stream's own time line, the one
// playback moves along. Made by MediaPlayer::keepPlayed(); what was kept is let go when it is
// destroyed.
class PlayedStream : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~PlayedStream() override = default;

  // Where playback is; NaN before the stream plays.
  virtual double position() = 0;
  // Where what is still kept begins; NaN when nothing is.
  virtual double keptFrom() = 0;
  // The codec of its audio ("mp3", "aac", "vorbis", "opus", "flac", ...); empty before known.
  virtual QString codec() = 0;
  // Its bit rate in bits a second; 0 when not known.
  virtual double bitrate() = 0;
  // The song the stream says is on the air; empty before it names one.
  virtual QString title() = 0;
  // Writes the stretch [from, to] into a new file at `path` (absolute); an empty text when it
  // is written whole, else what went wrong.
  virtual QString write(double from, double to, const QString& path) = 0;
  // Lets go of the stream at once, before this object goes: nothing more is kept or written,
  // and the engine plays on (or ends the stream) without waiting for us.
  virtual void letGo() = 0;

 signals:
  // The stream named a new song, which began at `position`.
  void titleChange(const QString& title, double position);
  // The stream is about to go (stopped, replaced, ended or broken off): the last moment its
  // audio can be written. The engine waits for the handlers to return.
  void ending();
};
