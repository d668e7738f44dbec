/*
 * Computes sine-tone audio in memory, each sample from its absolute index, so whole files and
 * streamed chunks share one generator; the wav helpers add headers and tags around the samples.
 */
#include "wav.h"

#include <QtEndian>
#include <cmath>
#include <numbers>

#include "wav/wavbytes.h"

QByteArray pcm_sine(std::int64_t first_sample, int count, int sample_rate, double hz) {
  QByteArray out;
  out.resize(qsizetype(count) * 2);
  for (int i = 0; i < count; ++i) {
    const double t = double(first_sample + i) / sample_rate;
    // The peak of 12000 fits 16 bits; at 8000 Hz and 440 Hz, sample 1 is 12000 * sin(0.3456),
    // rounded to 4065.
    const auto sample = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2 * std::numbers::pi * hz * t)));
    qToLittleEndian(sample, out.data() + qsizetype(i) * 2);
  }
  return out;
}

QByteArray make_wav(double seconds, int sample_rate, double hz) {
  const int count = static_cast<int>(std::lround(seconds * sample_rate));
  // The header takes bytes, two per sample: 0.5 s at 8000 Hz is 4000 samples, 8000 bytes.
  return wav::header(sample_rate, static_cast<std::uint32_t>(count) * 2) + pcm_sine(0, count, sample_rate, hz);
}

QByteArray make_tagged_wav(double seconds, const QList<QPair<QByteArray, QByteArray>>& info) {
  QByteArray entries;
  for (const auto& [id, text] : info) entries += wav::info_entry(id, text);
  return wav::with_info(make_wav(seconds), entries);
}

std::function<QByteArray()> endless_wav_producer(int sample_rate, double hz, int chunk_samples) {
  // The position lives in the function itself, so every copy (one per request) starts with
  // the header; -1 means the header is still to be sent.
  return [=, next = std::int64_t{-1}]() mutable {
    if (next < 0) {
      next = 0;
      return wav::header(sample_rate, wav::kEndlessSize);
    }
    QByteArray chunk = pcm_sine(next, chunk_samples, sample_rate, hz);
    // The next chunk starts where this one ended (0, 4000, 8000 by default), which keeps the
    // wave's phase.
    next += chunk_samples;
    return chunk;
  };
}

QByteArray make_tagged_wav(double seconds, const QByteArray& title) {
  return make_tagged_wav(seconds, {{"INAM", title}});
}
