#include "app/application.h"

#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <exception>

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
