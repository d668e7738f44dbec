#include "music.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "wav/wavbytes.h"

namespace demo {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// A small deterministic generator (SplitMix64): the same seed gives the same piece on
// every machine.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t x = (state_ += 0x9E3779B97F4A7C15ull);
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
  }
  int below(int n) { return int(next() % std::uint64_t(n)); }
  double uniform(double lo, double hi) { return lo + (hi - lo) * double(next() >> 11) / double(1ull << 53); }
  bool chance(double p) { return uniform(0, 1) < p; }

 private:
  std::uint64_t state_;
};

double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

constexpr std::array<int, 7> kMajor = {0, 2, 4, 5, 7, 9, 11};
constexpr std::array<int, 7> kMinor = {0, 2, 3, 5, 7, 8, 10};

// Progressions as scale degrees (0 = the tonic chord), four bars each.
constexpr std::array<std::array<int, 4>, 5> kMajorProgressions = {{
    {0, 4, 5, 3},  // I V vi IV
    {5, 3, 0, 4},  // vi IV I V
    {0, 5, 3, 4},  // I vi IV V
    {0, 3, 4, 3},  // I IV V IV
    {3, 0, 4, 5},  // IV I V vi
}};
constexpr std::array<std::array<int, 4>, 4> kMinorProgressions = {{
    {0, 5, 2, 6},  // i VI III VII
    {0, 3, 4, 0},  // i iv v i
    {0, 6, 5, 6},  // i VII VI VII
    {0, 5, 3, 4},  // i VI iv v
}};

// Melody rhythms for one bar, in eighth notes (each adds up to 8).
constexpr std::array<std::array<int, 6>, 6> kRhythms = {{
    {2, 2, 2, 2, 0, 0},
    {1, 1, 2, 1, 1, 2},
    {3, 1, 2, 2, 0, 0},
    {2, 1, 1, 4, 0, 0},
    {4, 2, 2, 0, 0, 0},
    {2, 2, 1, 1, 2, 0},
}};

struct Scale {
  int root;  // MIDI note of the tonic, around C3
  const std::array<int, 7>* steps;
  // The MIDI note of scale degree `degree` (any integer; 7 is the tonic an octave up).
  int note(int degree) const {
    const int octave = degree >= 0 ? degree / 7 : -((-degree + 6) / 7);
    return root + 12 * octave + (*steps)[std::size_t(degree - 7 * octave)];
  }
};

// Adds one note into the mix: a sum of harmonics under an attack / decay / release envelope.
struct Voice {
  std::array<double, 3> harmonics;  // amplitude of the 1st, 2nd and 3rd harmonic
  double attack;                    // seconds
  double decay;                     // seconds for the level to fall to sustain
  double sustain;                   // 0..1
  double release;                   // seconds after the note's end
  double detune = 0;                // a second, slightly detuned copy (pads), as a ratio
};

// A sine oscillator by rotation: two multiplications a sample instead of a sin() call.
class Phasor {
 public:
  explicit Phasor(double hz)
      : step_cos_(std::cos(kTwoPi * hz / kSampleRate)), step_sin_(std::sin(kTwoPi * hz / kSampleRate)) {}
  double cos() const { return c_; }
  double sin() const { return s_; }
  void advance() {
    const double c = c_ * step_cos_ - s_ * step_sin_;
    s_ = s_ * step_cos_ + c_ * step_sin_;
    c_ = c;
    if (++since_ == 4096) {  // rounding would slowly change the level: back onto the circle
      const double r = 1 / std::sqrt(c_ * c_ + s_ * s_);
      c_ *= r;
      s_ *= r;
      since_ = 0;
    }
  }

 private:
  double step_cos_, step_sin_;
  double c_ = 1, s_ = 0;
  int since_ = 0;
};

void play(std::vector<float>& mix, const Voice& v, double hz, double start, double length, double gain) {
  const auto first = std::size_t(std::max(0.0, start * kSampleRate));
  const auto count = std::size_t((length + v.release) * kSampleRate);
  const std::size_t end = std::min(mix.size(), first + count);
  Phasor main(hz), detuned(hz * (1 + v.detune));
  for (std::size_t i = first; i < end; ++i) {
    const double t = double(i - first) / kSampleRate;
    double level;
    if (t < v.attack)
      level = t / v.attack;
    else if (t < v.attack + v.decay)
      level = 1 - (1 - v.sustain) * (t - v.attack) / v.decay;
    else
      level = v.sustain;
    if (t > length) level *= std::max(0.0, 1 - (t - length) / v.release);
    // The 2nd and 3rd harmonics follow from the first: sin 2x = 2 sin x cos x,
    // sin 3x = sin x (3 - 4 sin^2 x).
    const double s1 = main.sin();
    double s = v.harmonics[0] * s1 + v.harmonics[1] * 2 * s1 * main.cos() + v.harmonics[2] * s1 * (3 - 4 * s1 * s1);
    if (v.detune != 0) s = 0.5 * (s + detuned.sin());
    mix[i] += float(gain * level * s);
    main.advance();
    detuned.advance();
  }
}

void kick(std::vector<float>& mix, double start, double gain) {
  const auto first = std::size_t(start * kSampleRate);
  const std::size_t end = std::min(mix.size(), first + std::size_t(0.18 * kSampleRate));
  double phase = 0;
  for (std::size_t i = first; i < end; ++i) {
    const double t = double(i - first) / kSampleRate;
    phase += kTwoPi * (45 + 90 * std::exp(-t * 30)) / kSampleRate;
    mix[i] += float(gain * std::exp(-t * 18) * std::sin(phase));
  }
}

void noise_hit(std::vector<float>& mix, Rng& rng, double start, double seconds, double gain) {
  const auto first = std::size_t(start * kSampleRate);
  const std::size_t end = std::min(mix.size(), first + std::size_t(seconds * kSampleRate));
  double previous = 0;
  for (std::size_t i = first; i < end; ++i) {
    const double t = double(i - first) / kSampleRate;
    const double white = rng.uniform(-1, 1);
    // The difference of two samples leaves mostly the highs: a hat rather than a hiss.
    mix[i] += float(gain * std::exp(-t * 5 / seconds) * (white - previous) * 0.5);
    previous = white;
  }
}

}  // namespace

std::vector<std::int16_t> compose(std::uint64_t seed, double min_seconds, double max_seconds) {
  Rng rng(seed);
  const bool minor = rng.chance(0.3);
  const Scale scale{48 + rng.below(12), minor ? &kMinor : &kMajor};
  const std::array<int, 4> progression =
      minor ? kMinorProgressions[std::size_t(rng.below(4))] : kMajorProgressions[std::size_t(rng.below(5))];
  const double bpm = rng.uniform(78, 128);
  const double beat = 60 / bpm;
  const double bar = 4 * beat;
  const double eighth = beat / 2;
  const double tail = 2.0;  // the last chord rings out

  // As many bars as fit the wanted length, the final chord and its tail included.
  const double target = rng.uniform(min_seconds, max_seconds);
  int bars = std::max(2, int((target - tail) / bar));
  while (bars > 2 && (bars + 1) * bar + tail > max_seconds) --bars;
  while ((bars + 1) * bar + tail < min_seconds) ++bars;
  const double seconds = (bars + 1) * bar + tail;

  std::vector<float> mix(std::size_t(seconds * kSampleRate) + 1, 0.0f);
  const Voice pad{{1, 0.2, 0.05}, 0.35, 0.5, 0.8, 0.6, 0.003};
  const Voice bass{{1, 0.35, 0.1}, 0.01, 0.3, 0.5, 0.08};
  const Voice lead{{1, 0.3, 0.12}, 0.012, 0.15, 0.65, 0.12};
  const bool drums = rng.chance(0.75);
  const int rhythm_a = rng.below(int(kRhythms.size()));
  const int rhythm_b = rng.below(int(kRhythms.size()));

  int melody = 9 + rng.below(5);  // scale degree, around the octave above the tonic
  for (int b = 0; b <= bars; ++b) {
    const bool last = b == bars;
    const int degree = last ? 0 : progression[std::size_t(b % 4)];
    const double at = b * bar;
    const double length = last ? bar + tail - 0.7 : bar;

    // Pad: the triad on this degree, from the tonic up.
    for (int k = 0; k < 3; ++k) play(mix, pad, midi_hz(scale.note(degree + 2 * k)), at, length, 0.09);

    // Bass: the root on beats 1 and 3, the fifth or the octave in between.
    const double root = scale.note(degree) - 12;
    for (int beat_no = 0; beat_no < (last ? 1 : 4); ++beat_no) {
      const double note = beat_no % 2 == 0 ? root : root + (rng.chance(0.5) ? 7 : 12);
      play(mix, bass, midi_hz(note), at + beat_no * beat, last ? length : beat * 0.8, 0.28);
    }

    if (drums && !last) {
      for (int beat_no = 0; beat_no < 4; ++beat_no) {
        if (beat_no % 2 == 0) kick(mix, at + beat_no * beat, 0.45);
        noise_hit(mix, rng, at + beat_no * beat + eighth, 0.04, 0.08);
        if (beat_no % 2 == 1) noise_hit(mix, rng, at + beat_no * beat, 0.12, 0.12);
      }
    }

    // Melody: a rhythm per half of the phrase; notes walk the scale and land on a chord
    // tone at the start of each bar; now and then a rest.
    if (last) {
      play(mix, lead, midi_hz(scale.note(7)), at, length, 0.24);
      continue;
    }
    const auto& rhythm = kRhythms[std::size_t((b / 2) % 2 == 0 ? rhythm_a : rhythm_b)];
    double t = at;
    for (std::size_t n = 0; n < rhythm.size() && rhythm[n] > 0; ++n) {
      const double duration = rhythm[n] * eighth;
      if (n == 0) {
        // The chord tone nearest the melody.
        int best = -100;
        for (int k = -1; k <= 2; ++k)
          for (int tone = 0; tone < 3; ++tone) {
            const int candidate = degree + 2 * tone + 7 * k;
            if (std::abs(candidate - melody) < std::abs(best - melody)) best = candidate;
          }
        melody = best;
      } else {
        const int moves[] = {-2, -1, -1, 1, 1, 2, 0, 3, -3};
        melody += moves[rng.below(9)];
      }
      melody = std::clamp(melody, 7, 16);
      if (n == 0 || !rng.chance(0.12)) play(mix, lead, midi_hz(scale.note(melody)), t, duration * 0.9, 0.26);
      t += duration;
    }
  }

  // Loud enough, never clipped; a short fade at both ends keeps the joins silent.
  float peak = 0;
  for (float s : mix) peak = std::max(peak, std::abs(s));
  const double scale_to = peak > 0 ? 0.85 * 32767 / peak : 0;
  std::vector<std::int16_t> samples(mix.size());
  const std::size_t fade = kSampleRate / 100;
  for (std::size_t i = 0; i < mix.size(); ++i) {
    double s = mix[i] * scale_to;
    if (i < fade) s *= double(i) / fade;
    if (mix.size() - i <= fade) s *= double(mix.size() - i - 1) / fade;
    samples[i] = std::int16_t(std::lround(std::clamp(s, -32767.0, 32767.0)));
  }
  return samples;
}

QByteArray pcm_bytes(std::span<const std::int16_t> samples) {
  QByteArray out;
  out.resize(qsizetype(samples.size()) * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) qToLittleEndian(samples[i], out.data() + i * 2);
  return out;
}

QByteArray wav_file(const std::vector<std::int16_t>& samples, const QString& title, const QString& artist) {
  const QByteArray pcm = pcm_bytes(samples);
  return wav::with_info(wav::header(kSampleRate, std::uint32_t(pcm.size())) + pcm,
                        wav::info_entry("INAM", title.toUtf8()) + wav::info_entry("IART", artist.toUtf8()));
}

QByteArray endless_wav_header() { return wav::header(kSampleRate, wav::kEndlessSize); }

}  // namespace demo
