#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace demo {

// One listener's endless stream of a station, as an internet radio server sends it: a WAV
// header announcing endless data, then one generated piece after the other (20 to 30 s
// each). With a metadata interval, a metadata block follows every `metaint` bytes of audio:
// a length byte (in units of 16) and "StreamTitle='Artist - Title';" padded with zeros, or
// a lone zero byte while the title stays the same.
class RadioStream {
 public:
  RadioStream(int station_id, int metaint);

  // The next piece of the stream (a fraction of a second of audio, never empty).
  QByteArray next();

  // The title of the piece being sent now.
  QString currentTitle() const { return title_; }

 private:
  void startPiece();
  QByteArray metadataBlock();

  int station_id_;
  int metaint_;
  qint64 until_metadata_;
  std::int64_t piece_no_ = -1;
  std::vector<std::int16_t> samples_;
  std::size_t at_ = 0;
  bool header_sent_ = false;
  QString title_;
  QString sent_title_;
};

// The metadata block that carries this stream title.
QByteArray icy_metadata_block(const QString& stream_title);

}  // namespace demo
