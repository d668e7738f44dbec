// The tests of the status line on a real X server: a program with an X server of its own,
// started before the application object so that the toolkit talks to it over xcb.

#include <gtest/gtest.h>

#include <QByteArray>
#include <clocale>
#include <string>

#include "app/application.h"
#include "support/testrun.h"
#include "support/xvfb.h"
#include "x11/display.h"

std::string& noDisplay() {
  static std::string why;
  return why;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Xvfb server;
  if (!::testing::GTEST_FLAG(list_tests)) {
    const std::string display = server.start(&noDisplay());
    if (!display.empty()) {
      qputenv("DISPLAY", QByteArray::fromStdString(display));
      qunsetenv("WAYLAND_DISPLAY");
    }
  }
  qputenv("QT_QPA_PLATFORM", noDisplay().empty() && !::testing::GTEST_FLAG(list_tests) ? "xcb" : "offscreen");
  prepare_test_process();
  NarloApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  return run_tests();
}
