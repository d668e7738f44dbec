#include "radiostream.h"

#include <algorithm>

#include "catalogue.h"
#include "music.h"

namespace demo {

namespace {

// Audio handed out per call: about a fifth of a second.
constexpr std::size_t kSamplesPerCall = 4096;
// A metadata block holds at most 255 * 16 bytes.
constexpr qsizetype kMaxMetadata = 255 * 16;

}  // namespace

QByteArray icy_metadata_block(const QString& stream_title) {
  QByteArray text = "StreamTitle='" + stream_title.toUtf8() + "';";
  text.truncate(kMaxMetadata);
  const qsizetype units = (text.size() + 15) / 16;
  text.append(QByteArray(units * 16 - text.size(), '\0'));
  return char(units) + text;
}

RadioStream::RadioStream(int station_id, int metaint)
    : station_id_(station_id), metaint_(metaint), until_metadata_(metaint) {}

void RadioStream::startPiece() {
  ++piece_no_;
  const Song song = station_track(station_id_, piece_no_);
  // The station plays the catalogue's songs, in a radio edit of 20 to 30 s.
  samples_ = compose(song_seed(song.id), 20, 30);
  at_ = 0;
  title_ = plain_text(song.artist) + QStringLiteral(" - ") + plain_text(song.title);
}

QByteArray RadioStream::metadataBlock() {
  if (title_ == sent_title_) return QByteArray(1, '\0');
  sent_title_ = title_;
  return icy_metadata_block(title_);
}

QByteArray RadioStream::next() {
  QByteArray audio;
  if (!header_sent_) {
    header_sent_ = true;
    audio = endless_wav_header();
  }
  if (at_ >= samples_.size()) startPiece();
  // Never across the end of a piece, so every metadata block names the piece it sits in.
  const std::size_t count = std::min(kSamplesPerCall, samples_.size() - at_);
  audio += pcm_bytes(std::vector<std::int16_t>(samples_.begin() + std::ptrdiff_t(at_),
                                               samples_.begin() + std::ptrdiff_t(at_ + count)));
  at_ += count;
  if (metaint_ <= 0) return audio;

  QByteArray out;
  out.reserve(audio.size() + 64);
  qsizetype at = 0;
  while (at < audio.size()) {
    const qsizetype take = std::min<qsizetype>(audio.size() - at, until_metadata_);
    out += audio.mid(at, take);
    at += take;
    until_metadata_ -= take;
    if (until_metadata_ == 0) {
      out += metadataBlock();
      until_metadata_ = metaint_;
    }
  }
  return out;
}

}  // namespace demo
