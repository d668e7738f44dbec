// Click to playing: a running mpv's own time from `loadfile` to playing (its
// "playback-restart" event, through its IPC socket), against narlo's time from the second
// press of a double-click on a search result to the caption "narlo [Playing]". narlo runs
// in this process: the real window with the real player, the double-click sent to the
// result list as the window system delivers it (press, release, press + double-click,
// release). Both play the same song from the demo sites, a separate process on 127.0.0.1,
// into the null audio output, in alternating runs; medians.
//
// Built with -DNARLO_BUILD_BENCH=ON; run by bench/click_to_play.sh (which installs mpv and
// starts Xvfb), or by hand: bench_click_to_play [RUNS]  (needs mpv on the PATH, a display
// or QT_QPA_PLATFORM=offscreen, and build/narlo-demo-sites).

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/form1.h"
#include "platform/paintedlistbox.h"
#include "playback/mpvplayer.h"
#include "support/fakes.h"

namespace {

constexpr int kWaitMs = 15000;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// mpv started idle with its IPC socket; commands out, events in.
class MpvProcess {
 public:
  bool start(QString* why) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (program.isEmpty()) {
      *why = QStringLiteral("mpv is not installed (apt-get install mpv)");
      return false;
    }
    socket_path_ = dir_.filePath(QStringLiteral("mpv.sock"));
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, {QStringLiteral("--idle=yes"), QStringLiteral("--no-config"), QStringLiteral("--ao=null"),
                             QStringLiteral("--vid=no"), QStringLiteral("--no-terminal"),
                             QStringLiteral("--input-ipc-server=") + socket_path_});
    if (!process_.waitForStarted(kWaitMs)) {
      *why = QStringLiteral("mpv did not start");
      return false;
    }
    const bool connected = QTest::qWaitFor(
        [&] {
          socket_.connectToServer(socket_path_);
          return socket_.waitForConnected(100);
        },
        kWaitMs);
    if (!connected) *why = QStringLiteral("no IPC socket from mpv");
    return connected;
  }

  ~MpvProcess() {
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
  }

  void send(const QJsonArray& command) {
    socket_.write(QJsonDocument(QJsonObject{{QStringLiteral("command"), command}}).toJson(QJsonDocument::Compact) +
                  '\n');
    socket_.flush();
  }

  // Milliseconds from sending loadfile to the playback-restart event; -1 on a time-out.
  double loadToPlaying(const QString& url) {
    socket_.readAll();
    QElapsedTimer timer;
    timer.start();
    send({QStringLiteral("loadfile"), url, QStringLiteral("replace")});
    while (timer.elapsed() < kWaitMs) {
      if (!socket_.canReadLine() && !socket_.waitForReadyRead(kWaitMs)) break;
      while (socket_.canReadLine()) {
        const QJsonObject message = QJsonDocument::fromJson(socket_.readLine()).object();
        const QString event = message.value(QStringLiteral("event")).toString();
        if (event == QStringLiteral("file-loaded")) loaded_ms = timer.nsecsElapsed() / 1e6;
        if (event == QStringLiteral("playback-restart")) return timer.nsecsElapsed() / 1e6;
      }
    }
    return -1;
  }

  // When the last load's file-loaded event came.
  double loaded_ms = -1;

  void stop() {
    send({QStringLiteral("stop")});
    QTest::qWait(200);
  }

 private:
  QTemporaryDir dir_;
  QString socket_path_;
  QProcess process_;
  QLocalSocket socket_;
};

void send_mouse(QWidget* target, QEvent::Type type, const QPoint& at) {
  QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// Where narlo's time went in the last run: the double-click handler returned (the engine
// told to load), the media opened (state 13), all from the second press.
struct Steps {
  double handled_ms = -1, opened_ms = -1;
};
Steps steps;

// Milliseconds from the second press of a double-click on the first result to the caption
// "narlo [Playing]"; -1 on a time-out.
double clickToPlaying(TForm1& form) {
  steps = {};
  QWidget* view = form.ListBox->viewport();
  const QPoint at = form.ListBox->visualItemRect(form.ListBox->item(0)).center();
  QElapsedTimer timer;
  double playing_ms = -1;
  QEventLoop loop;
  const auto connection = QObject::connect(&form, &QWidget::windowTitleChanged, [&](const QString& title) {
    if (title == QStringLiteral("narlo [Playing]") && playing_ms < 0) {
      playing_ms = timer.nsecsElapsed() / 1e6;
      loop.quit();
    }
  });
  const auto opened = QObject::connect(form.player, &MediaPlayer::openStateChange, [&](int state) {
    if (state == MediaPlayer::MediaOpen && steps.opened_ms < 0) steps.opened_ms = timer.nsecsElapsed() / 1e6;
  });
  QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
  send_mouse(view, QEvent::MouseButtonPress, at);
  send_mouse(view, QEvent::MouseButtonRelease, at);
  timer.start();
  send_mouse(view, QEvent::MouseButtonPress, at);
  send_mouse(view, QEvent::MouseButtonDblClick, at);
  steps.handled_ms = timer.nsecsElapsed() / 1e6;
  send_mouse(view, QEvent::MouseButtonRelease, at);
  if (playing_ms < 0) loop.exec();
  QObject::disconnect(connection);
  QObject::disconnect(opened);
  return playing_ms;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
  if (!qEnvironmentVariableIsSet("NARLO_AUDIO_OUTPUT")) qputenv("NARLO_AUDIO_OUTPUT", "null");

  // The song, from the demo sites in a process of their own.
  QProcess sites;
  sites.setStandardErrorFile(QProcess::nullDevice());  // its log of requests
  sites.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../narlo-demo-sites"), {});
  if (!sites.waitForStarted(kWaitMs) || !sites.waitForReadyRead(kWaitMs)) {
    std::fprintf(stderr, "the demo sites did not start (build/narlo-demo-sites)\n");
    return 2;
  }
  const QString host = QString::fromUtf8(sites.readLine()).trimmed().section(u'=', 1);
  const QString url = QStringLiteral("http://%1/songs/3.wav").arg(host);

  QString why;
  MpvProcess mpv;
  if (!mpv.start(&why)) {
    std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
    return 2;
  }

  auto dialogs = std::make_shared<ScriptedDialogs>();
  auto engine = std::make_unique<MpvPlayer>();
  MpvPlayer& player = *engine;
  TForm1 form(Settings::fromEnvironment(), std::move(engine), dialogs);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 2;
  player.startEngine();  // as the program does right after its first paint
  form.ListBox->addLine(QStringLiteral("Demo Artist - Song three"));
  form.result_urls = {url};

  std::vector<double> mpv_ms, narlo_ms;
  // One of each first, not counted: the song is composed on its first request.
  for (int run = -1; run < runs; ++run) {
    const double m = mpv.loadToPlaying(url);
    mpv.stop();
    form.boutonstopClick();
    QTest::qWait(200);
    const double n = clickToPlaying(form);
    form.boutonstopClick();
    QTest::qWait(200);
    if (m < 0 || n < 0) {
      std::fprintf(stderr, "no playing within %d ms (mpv %.1f, narlo %.1f)\n", kWaitMs, m, n);
      return 1;
    }
    if (run < 0) continue;
    mpv_ms.push_back(m);
    narlo_ms.push_back(n);
    std::printf("run %d: mpv %5.1f ms (file loaded at %5.1f) | narlo %5.1f ms (handler done at %4.1f, open at %5.1f)\n",
                run + 1, m, mpv.loaded_ms, n, steps.handled_ms, steps.opened_ms);
  }
  const double m = median(mpv_ms), n = median(narlo_ms);
  std::printf(
      "medians of %d: mpv loadfile to playing %.1f ms, narlo second press to \"narlo [Playing]\" %.1f ms, "
      "ratio %.2f\n",
      runs, m, n, n / m);
  sites.terminate();
  sites.waitForFinished(3000);
  return 0;
}
