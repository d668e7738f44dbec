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
// An encoder holds back at most a few frames: this many calls without a byte means it failed.
constexpr int kMaxEmptyCalls = 64;

}  // namespace

QByteArray icy_metadata_block(const QString& stream_title) {
  QByteArray text = "StreamTitle='" + stream_title.toUtf8() + "';";
  text.truncate(kMaxMetadata);
  const qsizetype units = (text.size() + 15) / 16;
  text.append(QByteArray(units * 16 - text.size(), '\0'));
  return char(units) + text;
}

RadioStream::RadioStream(int station_id, int metaint, StreamFormat format, std::shared_ptr<ListenerLog> log)
    : station_id_(station_id),
      metaint_(metaint),
      format_(format),
      encoder_(PieceEncoder::create(format)),
      log_(std::move(log)),
      until_metadata_(metaint) {
  clock_.start();
  failed_ = format != StreamFormat::Wav && !encoder_;
}

double RadioStream::secondsSent() const {
  return double(encoder_ ? encoder_->decodedSamples() : pcm_samples_) / kSampleRate;
}

bool RadioStream::due(double burst_seconds) const {
  return secondsSent() < double(clock_.elapsed()) / 1000.0 + burst_seconds;
}

void RadioStream::startPiece(QByteArray& out) {
  ++piece_no_;
  const Song song = station_track(station_id_, piece_no_);
  // The station plays the catalogue's songs, in a radio edit of 20 to 30 s.
  samples_ = compose(song_seed(song.id), 20, 30);
  at_ = 0;
  const QString artist = plain_text(song.artist), name = plain_text(song.title);
  title_ = artist + QStringLiteral(" - ") + name;
  if (log_) {
    PieceLog piece;
    piece.index = piece_no_;
    piece.title = title_;
    piece.artist = artist;
    piece.song = name;
    piece.audio_offset = audio_bytes_;
    piece.stream_offset = stream_bytes_;
    piece.start_seconds = secondsSent();
    piece.sent_ms = clock_.elapsed();
    log_->pieces.append(piece);
    if (log_->pieces.size() > ListenerLog::kMaxPieces) log_->pieces.removeFirst();
  }
  if (encoder_) emitAudio(encoder_->begin(name, artist), out);
}

QByteArray RadioStream::metadataBlock() {
  if (title_ == sent_title_) return QByteArray(1, '\0');
  sent_title_ = title_;
  if (log_ && !log_->pieces.isEmpty() && log_->pieces.last().title == title_) {
    log_->pieces.last().announced_audio_offset = audio_bytes_;
    log_->pieces.last().announced_stream_offset = stream_bytes_;
  }
  return icy_metadata_block(title_);
}

// Adds audio bytes to the output, with a metadata block after every metaint of them.
void RadioStream::emitAudio(const QByteArray& audio, QByteArray& out) {
  qsizetype at = 0;
  while (at < audio.size()) {
    const qsizetype take = metaint_ > 0 ? std::min<qsizetype>(audio.size() - at, until_metadata_) : audio.size();
    out += audio.mid(at, take);
    at += take;
    audio_bytes_ += take;
    stream_bytes_ += take;
    if (metaint_ <= 0) continue;
    until_metadata_ -= take;
    if (until_metadata_ == 0) {
      const QByteArray block = metadataBlock();
      out += block;
      stream_bytes_ += block.size();
      until_metadata_ = metaint_;
    }
  }
  if (log_) {
    log_->audio_bytes = audio_bytes_;
    log_->stream_bytes = stream_bytes_;
  }
}

QByteArray RadioStream::next() {
  QByteArray out;
  if (failed_) return out;
  if (!header_sent_) {
    header_sent_ = true;
    if (format_ == StreamFormat::Wav) emitAudio(endless_wav_header(), out);
  }
  // An encoder may hold a call's samples back: go on until there is something to send.
  for (int calls = 0; out.isEmpty() && calls < kMaxEmptyCalls; ++calls) {
    if (at_ >= samples_.size()) {
      if (encoder_ && piece_no_ >= 0) emitAudio(encoder_->end(), out);
      startPiece(out);
    }
    // Never across the end of a piece, so every metadata block names the piece it sits in.
    const std::size_t count = std::min(kSamplesPerCall, samples_.size() - at_);
    if (encoder_) {
      emitAudio(encoder_->encode(samples_.data() + at_, count), out);
    } else {
      emitAudio(pcm_bytes(std::vector<std::int16_t>(samples_.begin() + std::ptrdiff_t(at_),
                                                    samples_.begin() + std::ptrdiff_t(at_ + count))),
                out);
      pcm_samples_ += std::int64_t(count);
    }
    at_ += count;
  }
  if (out.isEmpty()) failed_ = true;
  return out;
}

}  // namespace demo
