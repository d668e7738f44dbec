#include "wav.h"

#include <QtEndian>
#include <cmath>
#include <numbers>

namespace {

// Appends a number as a WAV file holds it: little-endian, in exactly the type's width.
template <typename Number>
void append_le(QByteArray& out, Number value) {
  char bytes[sizeof(Number)];
  qToLittleEndian(value, bytes);
  out.append(bytes, sizeof(Number));
}

}  // namespace

QByteArray wav_header(int sample_rate, std::uint32_t data_bytes) {
  QByteArray out;
  out.reserve(44);
  out.append("RIFF");
  // An endless stream announces the largest size in both places.
  append_le<std::uint32_t>(out, data_bytes == kEndlessWavSize ? kEndlessWavSize : 36 + data_bytes);
  out.append("WAVEfmt ");
  append_le<std::uint32_t>(out, 16);                                           // format chunk size
  append_le<std::uint16_t>(out, 1);                                            // PCM
  append_le<std::uint16_t>(out, 1);                                            // mono
  append_le<std::uint32_t>(out, static_cast<std::uint32_t>(sample_rate));      // samples per second
  append_le<std::uint32_t>(out, static_cast<std::uint32_t>(sample_rate) * 2);  // bytes per second
  append_le<std::uint16_t>(out, 2);                                            // bytes per frame
  append_le<std::uint16_t>(out, 16);                                           // bits per sample
  out.append("data");
  append_le<std::uint32_t>(out, data_bytes);
  return out;
}

QByteArray pcm_sine(std::int64_t first_sample, int count, int sample_rate, double hz) {
  QByteArray out;
  out.resize(qsizetype(count) * 2);
  for (int i = 0; i < count; ++i) {
    const double t = double(first_sample + i) / sample_rate;
    const auto sample = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2 * std::numbers::pi * hz * t)));
    qToLittleEndian(sample, out.data() + qsizetype(i) * 2);
  }
  return out;
}

QByteArray make_wav(double seconds, int sample_rate, double hz) {
  const int count = static_cast<int>(std::lround(seconds * sample_rate));
  return wav_header(sample_rate, static_cast<std::uint32_t>(count) * 2) + pcm_sine(0, count, sample_rate, hz);
}

QByteArray make_tagged_wav(double seconds, const QList<QPair<QByteArray, QByteArray>>& info) {
  QByteArray list = "INFO";
  for (const auto& [id, text] : info) {
    QByteArray value = text + '\0';
    list.append(id.left(4));
    append_le<std::uint32_t>(list, static_cast<std::uint32_t>(value.size()));
    if (value.size() % 2) value.append('\0');
    list.append(value);
  }
  QByteArray chunk = "LIST";
  append_le<std::uint32_t>(chunk, static_cast<std::uint32_t>(list.size()));
  chunk.append(list);

  QByteArray wav = make_wav(seconds);
  // After the format chunk (36 bytes from the start), before the samples; the RIFF size
  // grows by the chunk.
  wav.insert(36, chunk);
  const std::uint32_t riff =
      qFromLittleEndian<std::uint32_t>(wav.constData() + 4) + static_cast<std::uint32_t>(chunk.size());
  qToLittleEndian(riff, wav.data() + 4);
  return wav;
}

std::function<QByteArray()> endless_wav_producer(int sample_rate, double hz, int chunk_samples) {
  // The position lives in the function itself, so every copy (one per request) starts with
  // the header; -1 means the header is still to be sent.
  return [=, next = std::int64_t{-1}]() mutable {
    if (next < 0) {
      next = 0;
      return wav_header(sample_rate);
    }
    QByteArray chunk = pcm_sine(next, chunk_samples, sample_rate, hz);
    next += chunk_samples;
    return chunk;
  };
}

QByteArray make_tagged_wav(double seconds, const QByteArray& title, int sample_rate) {
  const int count = static_cast<int>(std::lround(seconds * sample_rate));
  const auto data_bytes = static_cast<std::uint32_t>(count) * 2;
  // The title with its terminating NUL, padded to an even size as every RIFF chunk is.
  QByteArray name = title + '\0';
  if (name.size() % 2) name.append('\0');
  QByteArray info("INFO");
  info.append("INAM");
  append_le<std::uint32_t>(info, static_cast<std::uint32_t>(title.size() + 1));
  info.append(name);
  QByteArray list("LIST");
  append_le<std::uint32_t>(list, static_cast<std::uint32_t>(info.size()));
  list.append(info);

  QByteArray plain = wav_header(sample_rate, data_bytes);
  // The header's 44 bytes end with the data chunk's head: the tags go before it.
  QByteArray out = plain.left(36) + list + plain.mid(36) + pcm_sine(0, count, sample_rate);
  qToLittleEndian(static_cast<std::uint32_t>(out.size() - 8), out.data() + 4);
  return out;
}
