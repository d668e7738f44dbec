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

RadioStream::RadioStream(int station_id, int metaint, StreamFormat format, std::shared_ptr<ListenerLog> log,
                         double piece_seconds)
    : station_id_(station_id),
      metaint_(metaint),
      format_(format),
      piece_seconds_(piece_seconds),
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
  // The station plays the catalogue's songs, in a radio edit of 20 to 30 s, or cut to the
  // length asked for, with a short fade so that the cut does not click.
  if (piece_seconds_ > 0) {
    samples_ = compose(song_seed(song.id), piece_seconds_, piece_seconds_);
    samples_.resize(std::size_t(piece_seconds_ * kSampleRate));
    const std::size_t fade = std::min<std::size_t>(samples_.size(), kSampleRate / 50);
    for (std::size_t i = 0; i < fade; ++i) {
      std::int16_t& sample = samples_[samples_.size() - 1 - i];
      sample = std::int16_t(sample * double(i) / double(fade));
    }
  } else {
    samples_ = compose(song_seed(song.id), 20, 30);
  }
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
  if (encoder_) {
    const double from = secondsSent();
    const QByteArray start = encoder_->begin(name, artist);
    emitAudio(start, out, from, secondsSent());
  }
}

QByteArray RadioStream::metadataBlock(double seconds) {
  if (title_ == sent_title_) return QByteArray(1, '\0');
  sent_title_ = title_;
  if (log_ && !log_->pieces.isEmpty() && log_->pieces.last().title == title_) {
    log_->pieces.last().announced_audio_offset = audio_bytes_;
    log_->pieces.last().announced_stream_offset = stream_bytes_;
    log_->pieces.last().announced_seconds = seconds;
  }
  return icy_metadata_block(title_);
}

// Adds audio bytes to the output, with a metadata block after every metaint of them. A block
// inside the bytes is timed as if they decoded evenly from from_seconds to to_seconds.
void RadioStream::emitAudio(const QByteArray& audio, QByteArray& out, double from_seconds, double to_seconds) {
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
      const double seconds = from_seconds + (to_seconds - from_seconds) * double(at) / double(audio.size());
      const QByteArray block = metadataBlock(seconds);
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
    if (format_ == StreamFormat::Wav) emitAudio(endless_wav_header(), out, 0, 0);
  }
  // An encoder may hold a call's samples back: go on until there is something to send.
  for (int calls = 0; out.isEmpty() && calls < kMaxEmptyCalls; ++calls) {
    if (at_ >= samples_.size()) {
      if (encoder_ && piece_no_ >= 0) {
        const double from = secondsSent();
        const QByteArray rest = encoder_->end();
        emitAudio(rest, out, from, secondsSent());
      }
      startPiece(out);
    }
    // Never across the end of a piece, so every metadata block names the piece it sits in.
    const std::size_t count = std::min(kSamplesPerCall, samples_.size() - at_);
    const double from = secondsSent();
    if (encoder_) {
      const QByteArray bytes = encoder_->encode(samples_.data() + at_, count);
      emitAudio(bytes, out, from, secondsSent());
    } else {
      const QByteArray bytes = pcm_bytes(std::span(samples_).subspan(at_, count));
      emitAudio(bytes, out, from, from + double(count) / kSampleRate);
      pcm_samples_ += std::int64_t(count);
    }
    at_ += count;
  }
  if (out.isEmpty()) failed_ = true;
  return out;
}

}  // namespace demo
