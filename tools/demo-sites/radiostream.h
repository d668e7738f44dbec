#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "encoder.h"

namespace demo {

// One piece of a stream as one listener got it, for a test that checks where a recorder
// cut. Offsets count from the first byte of the body.
struct PieceLog {
  std::int64_t index = 0;    // the station's n-th piece for this listener, from 0
  QString title;             // "Artist - Title", as the stream names it
  QString artist, song;      // its two parts (the Ogg comment header's ARTIST and TITLE)
  qint64 audio_offset = 0;   // audio bytes before its first byte (metadata blocks not counted)
  qint64 stream_offset = 0;  // bytes of the body as sent before its first byte
  double start_seconds = 0;  // decoded audio before it, every earlier piece's start-up silence included
  qint64 sent_ms = 0;        // when its first byte was handed out, after the stream began
  // Where the first metadata block naming it sits (MP3, AAC and WAV with metadata): the
  // audio bytes before the block and the body bytes before it. -1 until it is sent.
  qint64 announced_audio_offset = -1;
  qint64 announced_stream_offset = -1;
  // The decoded audio before that block, in seconds, as start_seconds counts; -1 until sent.
  double announced_seconds = -1;
};

// What the demo sites keep of one listener's connection to a station.
struct ListenerLog {
  int id = 0;
  int station = -1;
  StreamFormat format = StreamFormat::Wav;
  int metaint = 0;
  bool connected = true;
  qint64 audio_bytes = 0;   // sent so far
  qint64 stream_bytes = 0;  // likewise, metadata blocks included
  QList<PieceLog> pieces;   // the latest kMaxPieces
  static constexpr int kMaxPieces = 1000;
};

// One listener's endless stream of a station, as an internet radio server sends it: one
// generated piece after the other (20 to 30 s each), as WAV (a header announcing endless
// data, then samples), MP3, AAC (ADTS) or chained Ogg Vorbis (a logical stream per piece,
// whose comment header carries TITLE and ARTIST). With a metadata interval (not for Ogg), a
// metadata block follows every `metaint` bytes of audio: a length byte (in units of 16) and
// "StreamTitle='Artist - Title';" padded with zeros, or a lone zero byte while the title
// stays the same. With `piece_seconds` (0 < s <= kMaxPieceSeconds) every piece lasts that
// long instead, for tests that want many title changes.
class RadioStream {
 public:
  static constexpr double kMaxPieceSeconds = 60;

  RadioStream(int station_id, int metaint, StreamFormat format = StreamFormat::Wav,
              std::shared_ptr<ListenerLog> log = nullptr, double piece_seconds = 0);

  // The next piece of the stream (a fraction of a second of audio); empty only when the
  // format's encoder failed, which ends the stream.
  QByteArray next();

  // Whether the format's encoder is there (WAV always is).
  bool ok() const { return !failed_; }

  // The title of the piece being sent now.
  QString currentTitle() const { return title_; }

  // Seconds of audio handed out so far (what a decoder makes of them).
  double secondsSent() const;
  // Whether more is due: less has been sent than the time since the stream began plus a
  // start of `burst_seconds`, so the stream comes at the pace it plays.
  bool due(double burst_seconds) const;

 private:
  void startPiece(QByteArray& out);
  // `audio` decodes to the stream's audio from `from_seconds` to `to_seconds`.
  void emitAudio(const QByteArray& audio, QByteArray& out, double from_seconds, double to_seconds);
  QByteArray metadataBlock(double seconds);

  int station_id_;
  int metaint_;
  StreamFormat format_;
  double piece_seconds_;
  std::unique_ptr<PieceEncoder> encoder_;
  std::shared_ptr<ListenerLog> log_;
  QElapsedTimer clock_;
  qint64 until_metadata_;
  qint64 audio_bytes_ = 0;
  qint64 stream_bytes_ = 0;
  std::int64_t pcm_samples_ = 0;
  std::int64_t piece_no_ = -1;
  std::vector<std::int16_t> samples_;
  std::size_t at_ = 0;
  bool header_sent_ = false;
  bool failed_ = false;
  QString title_;
  QString sent_title_;
};

// The metadata block that carries this stream title.
QByteArray icy_metadata_block(const QString& stream_title);

}  // namespace demo
