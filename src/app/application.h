#pragma once

#include <QApplication>
#include <exception>
#include <functional>

class QSocketNotifier;

// The application object. An exception that escapes a handler ends up here and is shown
// in a message box captioned "narlo" with its text; the program goes on.
class NarloApplication : public QApplication {
  Q_OBJECT

 public:
  NarloApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // What shows an escaped exception's text; the message box unless replaced (tests record
  // the texts instead). An empty function restores the message box.
  using ExceptionBox = std::function<void(const QString& text)>;
  static void setExceptionBox(ExceptionBox box);

 signals:
  // The application is told to quit (by the session manager at logout, or a quit() call),
  // before the toolkit closes its windows.
  void quitRequested();

 protected:
  bool event(QEvent* event) override;
};

// How the window's pixels reach an X server. By default Qt shares them with the server
// through shared memory, and then every repaint of a part the server was last told to read
// waits for a round trip to the server first: the status line repaints its incoming column
// 20 times a second, so each tick would wake the program twice. The pixels of a window this
// small cost less to send through the socket. The choice is read once, when the display
// connection opens: choose_socket_pixels() before the application object is made (it leaves
// a value the user set in QT_XCB_NO_MITSHM alone and returns whether it set one), and
// forget_socket_pixels() with its result after it, so programs started from here choose for
// themselves.
bool choose_socket_pixels();
void forget_socket_pixels(bool chosen);

// Shows a failure in the exception box. Handlers connected to Qt's signals and event
// filters catch what they throw and hand it here: an exception must never travel through
// Qt's own code.
void show_exception(const std::exception_ptr& failure);

// Applies the window style of this name, compiled in as a style sheet. An unknown name
// shows an error box naming the style, with a Close button, and leaves the look as it
// was. Returns whether the style was applied.
bool apply_style(const QString& name);

// Watches for the end of the session for as long as it lives: SIGTERM, SIGINT and SIGHUP
// (a logout, a shutdown, a terminal that goes), the session manager asking the program to
// commit its data at logout, and the application told to quit. Each calls `end` on the GUI
// thread, from the event loop; the signals then also quit the application, which ends every
// event loop, a question's too. Those signals no longer end the process by themselves
// meanwhile; the watcher's end puts back what was there before. One at a time.
class SessionEnd : public QObject {
 public:
  explicit SessionEnd(std::function<void()> end, QObject* parent = nullptr);
  ~SessionEnd() override;
  SessionEnd(const SessionEnd&) = delete;
  SessionEnd& operator=(const SessionEnd&) = delete;

 private:
  void signalled();

  std::function<void()> end_;
  int fds_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
};

// Runs the work once, right after the window's first paint has reached the screen (queued
// behind it): for what the first frame does not need, so that it does not stand in the
// way of the window coming up. Nothing runs if the window goes before it is painted.
void after_first_paint(QWidget& window, std::function<void()> work);
