// Cost of the demo sites' generated music: a whole song file on its first request (the
// piece composed and written as WAV), an hour of one station's radio stream and ten minutes
// of it in MP3, AAC and Ogg Vorbis, against the length of what they play.
// Built with -DNARLO_BUILD_BENCH=ON (a Release build is what counts); run by hand: bench_demo_music

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

#include "catalogue.h"
#include "encoder.h"
#include "music.h"
#include "radiostream.h"
#include "timing.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);

  std::printf("song files (first request):\n");
  double worst_ms = 0, worst_ratio = 0;
  for (int id = 0; id < 48; ++id) {
    const demo::Song song = demo::song(id);
    qsizetype size = 0;
    const double ms = best_ms(
        3, [&] { size = demo::wav_file(demo::compose(demo::song_seed(id), 10, 40), song.title, song.artist).size(); });
    const double seconds = double(size) / (demo::kSampleRate * 2);
    worst_ms = std::max(worst_ms, ms);
    worst_ratio = std::max(worst_ratio, ms / seconds);
    if (id < 6) std::printf("  song %2d: %5.1f s of music in %6.1f ms\n", id, seconds, ms);
  }
  std::printf("  worst of 48 songs: %.1f ms; %.2f ms per second of music\n", worst_ms, worst_ratio);

  const double hour_ms = best_ms(1, [] {
    demo::RadioStream stream(101, 16000);
    qint64 bytes = 0;
    while (bytes < qint64(3600) * demo::kSampleRate * 2) bytes += stream.next().size();
  });
  std::printf("radio stream: one hour of audio generated in %.0f ms (%.2f%% of one core while playing)\n", hour_ms,
              100 * hour_ms / 3.6e6);

  // The compressed streams: composing plus encoding, ten minutes of each.
  for (const demo::StreamFormat format : {demo::StreamFormat::Mp3, demo::StreamFormat::Aac, demo::StreamFormat::Ogg}) {
    double seconds = 0;
    qint64 bytes = 0;
    const double ms = best_ms(1, [&] {
      demo::RadioStream stream(101, format == demo::StreamFormat::Ogg ? 0 : 16000, format);
      while (stream.secondsSent() < 600) bytes += stream.next().size();
      seconds = stream.secondsSent();
    });
    std::printf("radio stream %s: %.0f s of audio (%.0f kbit/s) in %.0f ms (%.2f%% of one core while playing)\n",
                demo::format_name(format), seconds, double(bytes) * 8 / seconds / 1000, ms,
                100 * ms / (seconds * 1000));
  }
  return 0;
}
