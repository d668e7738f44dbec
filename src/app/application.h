#pragma once

#include <QApplication>
#include <exception>
#include <functional>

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
};

// Shows a failure in the exception box. Handlers connected to Qt's signals and event
// filters catch what they throw and hand it here: an exception must never travel through
// Qt's own code.
void show_exception(const std::exception_ptr& failure);

// Applies the window style of this name, compiled in as a style sheet. An unknown name
// shows an error box naming the style, with a Close button, and leaves the look as it
// was. Returns whether the style was applied.
bool apply_style(const QString& name);

// Runs the work once, right after the window's first paint has reached the screen (queued
// behind it): for what the first frame does not need, so that it does not stand in the
// way of the window coming up. Nothing runs if the window goes before it is painted.
void after_first_paint(QWidget& window, std::function<void()> work);
