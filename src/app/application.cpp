#include "app/application.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QMessageBox>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <exception>
#include <iterator>

namespace {

void messageBox(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("narlo"), text, QMessageBox::Ok);
  box.exec();
}

NarloApplication::ExceptionBox& exceptionBox() {
  static NarloApplication::ExceptionBox box = messageBox;
  return box;
}

// Watches a window for its first paint event, then queues the work and goes away.
class FirstPaint : public QObject {
 public:
  FirstPaint(QWidget& window, std::function<void()> work) : QObject(&window), work_(std::move(work)) {
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched == parent()) {
      watched->removeEventFilter(this);
      // The paint event comes before the frame is flushed to the screen: the work waits
      // until the event loop is back.
      QTimer::singleShot(0, watched, std::move(work_));
      deleteLater();
    }
    return false;
  }

 private:
  std::function<void()> work_;
};

}  // namespace

void after_first_paint(QWidget& window, std::function<void()> work) { new FirstPaint(window, std::move(work)); }

namespace {

constexpr char kNoSharedPixels[] = "QT_XCB_NO_MITSHM";

// Whether the pixel transport was chosen here, for the constructor to forget it again.
bool chosenHere = false;

// Runs before QApplication's constructor opens the display.
int& beforeDisplay(int& argc) {
  chosenHere = choose_socket_pixels();
  return argc;
}

}  // namespace

bool choose_socket_pixels() {
  if (qEnvironmentVariableIsSet(kNoSharedPixels)) return false;
  qputenv(kNoSharedPixels, "1");
  return true;
}

void forget_socket_pixels(bool chosen) {
  if (chosen) qunsetenv(kNoSharedPixels);
}

NarloApplication::NarloApplication(int& argc, char** argv) : QApplication(beforeDisplay(argc), argv) {
  forget_socket_pixels(chosenHere);
}

bool NarloApplication::event(QEvent* event) {
  if (event->type() == QEvent::Quit) emit quitRequested();
  return QApplication::event(event);
}

bool NarloApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    show_exception(std::current_exception());
  }
  return false;
}

void show_exception(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    exceptionBox()(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    exceptionBox()(QStringLiteral("Unknown error"));
  }
}

void NarloApplication::setExceptionBox(ExceptionBox box) { exceptionBox() = box ? std::move(box) : messageBox; }

bool apply_style(const QString& name) {
  QFile sheet(QStringLiteral(":/styles/") + name + QStringLiteral(".qss"));
  if (!sheet.open(QIODevice::ReadOnly)) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("narlo"), QStringLiteral("Style \"%1\" not found.").arg(name),
                    QMessageBox::Close);
    box.exec();
    return false;
  }
  qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
  return true;
}

namespace {

// The signals that end the session, and what they did before the watcher.
constexpr int kSessionSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction before[std::size(kSessionSignals)];

// The end of the socket pair that the signal handler writes to.
volatile std::sig_atomic_t signal_fd = -1;

// Only what is safe inside a signal handler: one byte to the event loop.
extern "C" void noteSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(signal_fd, &byte, 1);
  errno = saved;
}

}  // namespace

SessionEnd::SessionEnd(std::function<void()> end, QObject* parent) : QObject(parent), end_(std::move(end)) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) == 0) {
    signal_fd = fds_[0];
    notifier_ = new QSocketNotifier(fds_[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SessionEnd::signalled);
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSessionSignals); ++i) ::sigaction(kSessionSignals[i], &action, &before[i]);
  }
  // At logout the session manager asks for the program's data first; it has none to save,
  // and a command that waits for a site must not hold the logout up.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { end_(); });
  // The toolkit would close the windows first, and the window waits for a running command.
  if (auto* app = qobject_cast<NarloApplication*>(QCoreApplication::instance()))
    connect(app, &NarloApplication::quitRequested, this, [this] { end_(); });
}

SessionEnd::~SessionEnd() {
  if (!notifier_) return;
  for (std::size_t i = 0; i < std::size(kSessionSignals); ++i) ::sigaction(kSessionSignals[i], &before[i], nullptr);
  signal_fd = -1;
  delete notifier_;
  ::close(fds_[0]);
  ::close(fds_[1]);
}

void SessionEnd::signalled() {
  char bytes[16];
  while (::read(fds_[1], bytes, sizeof bytes) > 0) {
  }
  end_();
  // Every event loop ends, a question's among them, so nothing holds the program up.
  QCoreApplication::quit();
}
