// Soak: a playlist of 200 one-second songs, served from the loopback server, plays through
// twice by itself with the real player (libmpv, null audio output): the window's own timer
// starts each next song, loop mode off, and the playlist wraps from its last line to line 0.
// At every song start the process's resident memory, the bytes its allocations hold, open
// file descriptors and threads are sampled (the loopback server runs in the same process; its
// songs are made before the first sample). Fails (exit code 1) when resident memory grows by
// more than kMaxGrowthKiB from the end of the first pass to the end of the last, when
// descriptors or threads end above the most the first pass saw, or when a song does not
// start in time.
// Built with -DNARLO_BUILD_BENCH=ON; run by hand (about 8 minutes):
//   QT_QPA_PLATFORM=offscreen bench_soak [songs] [passes]

#include <malloc.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "music.h"
#include "platform/paintedlistbox.h"
#include "playback/mediaplayer.h"
#include "playback/mpvplayer.h"
#include "playlists/playlistfile.h"
#include "support/fakes.h"

namespace {

constexpr qint64 kMaxGrowthKiB = 10 * 1024;
// A one-second song that has not started after this long means the program is stuck.
constexpr int kSongLimitMs = 20000;

struct Sample {
  qint64 rss_kib;
  // What the program's allocations hold (all allocator arenas, mapped blocks included), as
  // against what the process keeps resident: tells a leak from memory freed but kept.
  qint64 heap_kib;
  int fds;
  int threads;
};

qint64 rssKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

int entries(const QString& folder) {
  return int(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

qint64 heapKiB() {
  const struct mallinfo2 info = mallinfo2();
  return qint64((info.uordblks + info.hblkhd) / 1024);
}

Sample sample() {
  return {rssKiB(), heapKiB(), entries(QStringLiteral("/proc/self/fd")), entries(QStringLiteral("/proc/self/task"))};
}

// One second of a tone, a different pitch for every song.
QByteArray song(int index) {
  std::vector<std::int16_t> samples(demo::kSampleRate);
  const double hz = 220.0 + 5.0 * index;
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = std::int16_t(8000 * std::sin(2 * M_PI * hz * double(i) / demo::kSampleRate));
  return demo::wav_file(samples, QStringLiteral("Song %1").arg(index + 1), QStringLiteral("Soak"));
}

template <typename Field>
void printRow(const char* what, const std::vector<Sample>& pass1, const std::vector<Sample>& all, Field field) {
  std::vector<qint64> values;
  for (const Sample& s : all) values.push_back(qint64(s.*field));
  const qint64 end1 = qint64(pass1.back().*field);
  std::printf("%-12s %10lld %10lld %10lld %10lld %12lld %12lld\n", what, (long long)values.front(),
              (long long)*std::min_element(values.begin(), values.end()),
              (long long)*std::max_element(values.begin(), values.end()), (long long)values.back(), (long long)end1,
              (long long)(values.back() - end1));
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("NARLO_AUDIO_OUTPUT")) qputenv("NARLO_AUDIO_OUTPUT", "null");
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  const int songs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 200;
  const int passes = argc > 2 ? std::max(2, std::atoi(argv[2])) : 2;

  LoopbackServer server;
  QStringList names, urls;
  for (int i = 0; i < songs; ++i) {
    const QString path = QStringLiteral("/songs/%1.wav").arg(i + 1);
    server.route(path.toUtf8(), LoopbackServer::html(song(i), "audio/wav"));
    names.append(QStringLiteral("Soak - Song %1").arg(i + 1));
    urls.append(server.url(path));
  }

  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("soak.narlo"));
  save_playlist(file, names, urls);

  TForm1 form(Settings{}, std::make_unique<MpvPlayer>(), std::make_shared<ScriptedDialogs>());
  form.show();
  form.openPlaylistFile(file);
  form.playlistbuttonClick();
  // Loop mode is on at start; off, the timer goes on to the next line.
  form.boucleClick();
  if (form.playlistbox->count() != songs || form.loop_on) {
    std::fprintf(stderr, "the playlist did not load (%d lines)\n", form.playlistbox->count());
    return 1;
  }

  // A sample at every start of a song, in the order they play.
  std::vector<Sample> samples;
  std::vector<int> order;
  const int total = songs * passes;
  QElapsedTimer since_start;
  QObject::connect(form.player, &MediaPlayer::playStateChange, &form, [&](int state) {
    if (state != MediaPlayer::Playing) return;
    // The server's log of requests would grow with every song: it is the bench's, not narlo's.
    server.clearRequests();
    samples.push_back(sample());
    order.push_back(form.playlistbox->selectedIndex());
    since_start.restart();
    if (samples.size() % 50 == 0) {
      std::printf("  %4zu started: rss %lld KiB, heap in use %lld KiB, %d fds, %d threads\n", samples.size(),
                  (long long)samples.back().rss_kib, (long long)samples.back().heap_kib, samples.back().fds,
                  samples.back().threads);
      std::fflush(stdout);
    }
    if (int(samples.size()) >= total) QApplication::quit();
  });
  bool stuck = false;
  QTimer watchdog;
  QObject::connect(&watchdog, &QTimer::timeout, &form, [&] {
    if (since_start.elapsed() < kSongLimitMs) return;
    stuck = true;
    QApplication::quit();
  });
  watchdog.start(1000);

  std::printf("soak: %d songs of 1 s, %d passes, by the window's timer (loop off)\n", songs, passes);
  std::fflush(stdout);
  const Sample before = sample();
  QElapsedTimer clock;
  clock.start();
  since_start.start();
  form.playlistbox->selectIndex(0);
  form.playlistboxDblClick();
  app.exec();
  const double seconds = clock.elapsed() / 1000.0;

  bool failed = false;
  if (stuck) {
    std::printf("FAIL: song %zu did not start within %d s\n", samples.size() + 1, kSongLimitMs / 1000);
    failed = true;
  }
  // Every pass plays every line once, in order.
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] != int(i) % songs) {
      std::printf("FAIL: start %zu played line %d, expected %d\n", i + 1, order[i], int(i) % songs);
      failed = true;
      break;
    }
  }
  if (int(samples.size()) < 2 * songs) {
    std::printf("FAIL: only %zu of %d songs started\n", samples.size(), total);
    return 1;
  }

  const std::vector<Sample> pass1(samples.begin(), samples.begin() + songs);
  std::printf("%d starts in %.1f s (%.2f s a song); before the first: rss %lld KiB, %d fds, %d threads\n",
              int(samples.size()), seconds, seconds / samples.size(), (long long)before.rss_kib, before.fds,
              before.threads);
  std::printf("%-12s %10s %10s %10s %10s %12s %12s\n", "", "first", "min", "max", "last", "end pass 1", "growth after");
  printRow("rss (KiB)", pass1, samples, &Sample::rss_kib);
  printRow("heap (KiB)", pass1, samples, &Sample::heap_kib);
  printRow("fds", pass1, samples, &Sample::fds);
  printRow("threads", pass1, samples, &Sample::threads);

  const Sample end1 = pass1.back();
  const Sample last = samples.back();
  if (last.rss_kib - end1.rss_kib > kMaxGrowthKiB) {
    std::printf("FAIL: memory grew by %lld KiB after the first pass (limit %lld)\n",
                (long long)(last.rss_kib - end1.rss_kib), (long long)kMaxGrowthKiB);
    failed = true;
  }
  int fds1 = 0, threads1 = 0;
  for (const Sample& s : pass1) {
    fds1 = std::max(fds1, s.fds);
    threads1 = std::max(threads1, s.threads);
  }
  if (last.fds > fds1) {
    std::printf("FAIL: %d descriptors open at the end, at most %d in the first pass\n", last.fds, fds1);
    failed = true;
  }
  if (last.threads > threads1) {
    std::printf("FAIL: %d threads at the end, at most %d in the first pass\n", last.threads, threads1);
    failed = true;
  }
  std::printf(failed ? "soak FAILED\n" : "soak passed\n");
  return failed ? 1 : 0;
}
