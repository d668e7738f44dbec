#include <gtest/gtest.h>

#include <clocale>

#include "app/application.h"
#include "support/testrun.h"

// Every test program runs with the program's own application object (on the offscreen platform
// under CTest), so widgets, timers and sockets work as in the program.
int main(int argc, char** argv) {
  // Offscreen unless the caller chose a platform (a real X display for window tests).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  prepare_test_process();
  NarloApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  ::testing::InitGoogleTest(&argc, argv);
  return run_tests();
}
