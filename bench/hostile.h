#pragma once

// Measuring a window command against hostile sites: the sites run in a process of their own
// (this program again, started with --serve), so that what they hold is not counted; the
// command runs here. Reported: the peak of resident memory over what the process held just
// before, what it still holds after, and the longest time the event loop went without
// turning.

#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "support/fakes.h"
#include "support/windowcommands.h"

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
inline qint64 status_kb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  const QByteArray prefix = QByteArray(field) + ':';
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

// Starts the peak (VmHWM) afresh at the current resident size.
inline bool reset_peak() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The server side: sets up the server, prints its port and serves until stdin closes.
inline int serve_until_stdin_closes(const std::function<void(LoopbackServer&)>& set_up) {
  LoopbackServer server;
  set_up(server);
  std::printf("%u\n", static_cast<unsigned>(server.port()));
  std::fflush(stdout);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, qApp, [] {
    char buffer[256];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QCoreApplication::quit();
  });
  return QCoreApplication::exec();
}

// The main of a benchmark with hostile sites: started with --serve, only the sites (serve
// makes its own application object); otherwise the window's side runs, offscreen unless a
// platform is named, with the C numeric locale the engine needs.
inline int hostile_main(int argc, char** argv, int (*serve)(int, char**), const std::function<void()>& run) {
  if (argc > 1 && QByteArray(argv[1]) == "--serve") return serve(argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  run();
  return 0;
}

// This program started again with --serve; its port, or 0 when it did not start.
class ServerProcess {
 public:
  ServerProcess() {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
    if (process_.waitForStarted(10000) && process_.waitForReadyRead(60000))
      port_ = process_.readLine().trimmed().toUShort();
  }
  ~ServerProcess() {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  quint16 port() const { return port_; }
  QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

 private:
  QProcess process_;
  quint16 port_ = 0;
};

// The window on the sites of a process of their own (so that their work never counts as the
// window's), shown, after a first search with this choice of engine: it opens what every later
// search shares (the network, the busy animation). Null when the sites did not start.
inline std::unique_ptr<TForm1> hostile_window(const ServerProcess& sites, int choice) {
  if (sites.port() == 0) {
    std::printf("the sites' process did not start\n");
    return nullptr;
  }
  auto form = std::make_unique<TForm1>(sites_at(sites.host()), std::make_unique<FakePlayer>(),
                                       std::make_shared<ScriptedDialogs>());
  form->show();
  search_songs(*form, choice, QStringLiteral("warm-up"));
  return form;
}

struct Measured {
  double seconds = 0;
  double over_idle_mb = 0;      // peak resident memory over the resident memory before
  double kept_mb = 0;           // resident memory after, over the resident memory before
  double longest_stall_ms = 0;  // longest gap between two turns of a 5 ms timer, less the 5 ms
};

// Runs the command once and measures it. Memory freed before is handed back to the system
// first, so that the command cannot hide its peak in it.
inline Measured measure(const std::function<void()>& command) {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  malloc_trim(0);
  const qint64 idle_kb = status_kb("VmRSS");
  const bool peak_reset = reset_peak();
  qint64 sampled_kb = idle_kb;

  Measured m;
  QElapsedTimer timer;
  QElapsedTimer since_tick;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(5);
  int ticks = 0;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    m.longest_stall_ms = std::max(m.longest_stall_ms, since_tick.nsecsElapsed() / 1e6 - 5);
    if (++ticks % 4 == 0) sampled_kb = std::max(sampled_kb, status_kb("VmRSS"));
    since_tick.restart();
  });
  timer.start();
  since_tick.start();
  ticker.start();
  command();
  ticker.stop();
  m.longest_stall_ms = std::max(m.longest_stall_ms, since_tick.nsecsElapsed() / 1e6 - 5);
  m.seconds = timer.nsecsElapsed() / 1e9;
  const qint64 peak_kb = std::max(peak_reset ? status_kb("VmHWM") : 0, std::max(sampled_kb, status_kb("VmRSS")));
  m.over_idle_mb = (peak_kb - idle_kb) / 1024.0;
  malloc_trim(0);
  m.kept_mb = (status_kb("VmRSS") - idle_kb) / 1024.0;
  return m;
}
