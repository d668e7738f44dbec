// Speed of a song download through the window: a 512 MB body from a loopback server in a
// process of its own, saved by the download button's path (downloadbuttonClick into
// HttpClient::getToFile), against `curl -o` of the same address in the same run. Reports
// the throughput ratio, the memory taken while downloading and the longest time the
// window's event loop went without turning.
// Built with -DNARLO_BUILD_BENCH=ON; run by hand: bench_download [rounds]
//   (bench_download --serve runs only the server and prints its port.)

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <memory>

#include "app/form1.h"
#include "hostile.h"
#include "loopback/loopbackserver.h"
#include "support/fakes.h"

namespace {

constexpr qint64 kBodySize = 512LL * 1024 * 1024;
constexpr qsizetype kProducerChunk = 256 * 1024;
constexpr const char* kSongPath = "/big/song.mp3";

// ---- the server process ----

// Serves the body at kSongPath with its length announced, until stdin closes (the
// measuring process ended) or it is killed.
int serve(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  return serve_until_stdin_closes([](LoopbackServer& server) {
    LoopbackServer::Reply reply;
    reply.addHeader("Content-Type", "audio/mpeg");
    reply.addHeader("Content-Length", QByteArray::number(kBodySize));
    reply.producer = [chunk = QByteArray(kProducerChunk, '\x5a'), left = kBodySize]() mutable {
      if (left <= 0) return QByteArray();
      const qint64 n = std::min<qint64>(left, chunk.size());
      left -= n;
      return n == chunk.size() ? chunk : chunk.left(n);
    };
    server.route(kSongPath, reply);
  });
}

// ---- the measuring process ----

struct CurlRun {
  double seconds = 0;
  qint64 bytes = 0;
  bool ok = false;
};

CurlRun run_curl(const QString& url, const QString& file) {
  QProcess curl;
  QElapsedTimer timer;
  timer.start();
  curl.start(QStringLiteral("curl"),
             {QStringLiteral("-s"), QStringLiteral("-S"), QStringLiteral("-f"), QStringLiteral("-o"), file, url});
  const bool finished = curl.waitForFinished(600000);
  CurlRun run;
  run.seconds = timer.nsecsElapsed() / 1e9;
  run.ok = finished && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
  run.bytes = QFileInfo(file).size();
  if (!run.ok) std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
  QFile::remove(file);
  return run;
}

struct NarloRun {
  double seconds = 0;
  qint64 bytes = 0;
  bool ok = false;
  qint64 idle_rss_kb = 0;
  qint64 peak_hwm_kb = 0;           // VmHWM after the transfer, reset just before it
  qint64 peak_sampled_kb = 0;       // largest VmRSS seen by the timer
  double longest_gap_ms = 0;        // longest wait between two turns of the 5 ms timer, during the body
  double longest_gap_all_ms = 0;    // the same from the click to the return (completing the file included)
  double to_begin = 0, to_end = 0;  // seconds from the click to the first and the last progress event
  int ticks = 0;
};

NarloRun run_narlo(TForm1& form, FakePlayer& player, ScriptedDialogs& dialogs, const QString& url,
                   const QString& file) {
  NarloRun run;
  QElapsedTimer timer;
  player.url = url;
  player.state = MediaPlayer::Playing;
  dialogs.answers.push_back(file);
  dialogs.notices.clear();

  // Let the window settle, then take the idle figures.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  run.idle_rss_kb = status_kb("VmRSS");
  const bool peak_reset = reset_peak();

  // The window's event loop turns this timer; a gap between two turns is time the loop was
  // blocked (beyond the 5 ms the timer waits anyway). Measured only while the transfer runs.
  QElapsedTimer since_tick;
  bool transferring = false;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    run.longest_gap_all_ms = std::max(run.longest_gap_all_ms, since_tick.nsecsElapsed() / 1e6);
    if (transferring) {
      run.longest_gap_ms = std::max(run.longest_gap_ms, since_tick.nsecsElapsed() / 1e6);
      ++run.ticks;
      if (run.ticks % 8 == 0) run.peak_sampled_kb = std::max(run.peak_sampled_kb, status_kb("VmRSS"));
    }
    since_tick.restart();
  });
  QObject::connect(form.getmp3, &HttpClient::workBegin, &ticker, [&](HttpClient::Direction, qint64) {
    transferring = true;
    since_tick.restart();
    run.to_begin = timer.nsecsElapsed() / 1e9;
  });
  QObject::connect(form.getmp3, &HttpClient::workEnd, &ticker, [&](HttpClient::Direction) {
    transferring = false;
    run.to_end = timer.nsecsElapsed() / 1e9;
  });
  ticker.start();
  since_tick.start();

  timer.start();
  form.downloadbuttonClick();
  run.seconds = timer.nsecsElapsed() / 1e9;
  run.longest_gap_all_ms = std::max(run.longest_gap_all_ms, since_tick.nsecsElapsed() / 1e6);
  ticker.stop();

  run.peak_hwm_kb = peak_reset ? status_kb("VmHWM") : -1;
  run.peak_sampled_kb = std::max(run.peak_sampled_kb, status_kb("VmRSS"));
  run.bytes = QFileInfo(file).size();
  run.ok = dialogs.notices.isEmpty() && run.bytes == kBodySize;
  if (!dialogs.notices.isEmpty()) std::fprintf(stderr, "narlo: %s\n", qPrintable(dialogs.notices.join(u'|')));
  QFile::remove(file);
  return run;
}

int measure(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;

  // The server: this program again, in its own process with its own event loop.
  const ServerProcess server;
  if (server.port() == 0) {
    std::fprintf(stderr, "the server process did not start\n");
    return 1;
  }
  const QString url = QStringLiteral("http://%1%2").arg(server.host(), QLatin1String(kSongPath));

  QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench_download-XXXXXX"));
  if (!dir.isValid()) {
    std::fprintf(stderr, "no temporary folder\n");
    return 1;
  }
  const QString previous = QDir::currentPath();
  QDir::setCurrent(dir.path());

  auto* player = new FakePlayer;
  auto dialogs = std::make_shared<ScriptedDialogs>();
  {
    TForm1 form(Settings{}, std::unique_ptr<MediaPlayer>(player), dialogs);
    form.show();

    std::printf("download of %lld MB from a loopback server in its own process, %d rounds, files in %s\n",
                kBodySize / (1024 * 1024), rounds, qPrintable(dir.path()));
    // narlo s: click to return; of it, body s: first to last progress event, after s: from the
    // last progress event to the return (the file made complete and renamed).
    // gap ms: longest stop of the event loop while the body arrives; all ms: from the click to the return.
    std::printf("%-6s %8s %8s %8s %8s %10s %7s %8s %8s %10s %8s %8s %8s\n", "round", "curl s", "narlo s", "body s",
                "after s", "narlo MB/s", "ratio", "idle MB", "peak MB", "sampled MB", "over MB", "gap ms", "all ms");
    double best_curl = 1e300, best_narlo = 1e300, best_body = 1e300, worst_gap = 0, worst_gap_all = 0;
    qint64 worst_over_kb = 0;
    bool all_ok = true;
    for (int round = 1; round <= rounds; ++round) {
      // Alternate the order, so neither side always finds the page cache warmer.
      CurlRun curl;
      NarloRun narlo;
      if (round % 2 == 1) {
        curl = run_curl(url, dir.filePath(QStringLiteral("curl.mp3")));
        narlo = run_narlo(form, *player, *dialogs, url, QStringLiteral("narlo.mp3"));
      } else {
        narlo = run_narlo(form, *player, *dialogs, url, QStringLiteral("narlo.mp3"));
        curl = run_curl(url, dir.filePath(QStringLiteral("curl.mp3")));
      }
      all_ok = all_ok && curl.ok && narlo.ok && curl.bytes == kBodySize;
      const qint64 peak_kb = std::max(narlo.peak_hwm_kb, narlo.peak_sampled_kb);
      const qint64 over_kb = peak_kb - narlo.idle_rss_kb;
      std::printf("%-6d %8.3f %8.3f %8.3f %8.3f %10.1f %7.2f %8.1f %8.1f %10.1f %8.1f %8.1f %8.1f%s\n", round,
                  curl.seconds, narlo.seconds, narlo.to_end - narlo.to_begin, narlo.seconds - narlo.to_end,
                  kBodySize / 1048576.0 / narlo.seconds, curl.seconds / narlo.seconds, narlo.idle_rss_kb / 1024.0,
                  narlo.peak_hwm_kb / 1024.0, narlo.peak_sampled_kb / 1024.0, over_kb / 1024.0, narlo.longest_gap_ms,
                  narlo.longest_gap_all_ms, curl.ok && narlo.ok ? "" : "  (FAILED)");
      best_curl = std::min(best_curl, curl.seconds);
      best_narlo = std::min(best_narlo, narlo.seconds);
      best_body = std::min(best_body, narlo.to_end - narlo.to_begin);
      worst_gap = std::max(worst_gap, narlo.longest_gap_ms);
      worst_gap_all = std::max(worst_gap_all, narlo.longest_gap_all_ms);
      worst_over_kb = std::max(worst_over_kb, over_kb);
    }
    const double ratio = best_curl / best_narlo;
    std::printf("\n%-34s %10s %10s %6s\n", "measure", "result", "goal", "met");
    std::printf("%-34s %10.2f %10s %6s\n", "throughput ratio (best of each)", ratio, ">= 0.90",
                ratio >= 0.9 ? "yes" : "NO");
    std::printf("%-34s %10.2f %10s %6s\n", "  body only (first to last byte)", best_curl / best_body, "", "");
    std::printf("%-34s %10.1f %10s %6s\n", "memory over idle, worst (MB)", worst_over_kb / 1024.0, "< 64",
                worst_over_kb < 64 * 1024 ? "yes" : "NO");
    std::printf("%-34s %10.1f %10s %6s\n", "event loop blocked, worst (ms)", worst_gap_all, "< 50",
                worst_gap_all < 50 ? "yes" : "NO");
    std::printf("%-34s %10.1f %10s %6s\n", "  while the body arrives", worst_gap, "< 50",
                worst_gap < 50 ? "yes" : "NO");
    std::printf("%-34s %10s\n", "all transfers complete", all_ok ? "yes" : "NO");
  }

  QDir::setCurrent(previous);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && QByteArray(argv[1]) == "--serve") return serve(argc, argv);
  return measure(argc, argv);
}
