#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <span>
#include <vector>

// Generated music for the demo sites: short pieces with a key, a tempo, a chord progression
// played as a soft pad, a bass line, a melody on the scale and light drums, all chosen by a
// seed, so a song sounds the same every time it is asked for.

namespace demo {

inline constexpr int kSampleRate = 22050;  // mono, 16-bit

// One piece for this seed, between min_seconds and max_seconds long (at least a few bars).
std::vector<std::int16_t> compose(std::uint64_t seed, double min_seconds, double max_seconds);

// A whole WAV file (RIFF, PCM 16-bit mono) of these samples, with title and artist tags in
// a LIST/INFO chunk before the audio, as UTF-8.
QByteArray wav_file(const std::vector<std::int16_t>& samples, const QString& title, const QString& artist);

// The header of an endless WAV stream: it announces the largest data size there is.
QByteArray endless_wav_header();

// Samples as little-endian bytes.
QByteArray pcm_bytes(std::span<const std::int16_t> samples);

}  // namespace demo
