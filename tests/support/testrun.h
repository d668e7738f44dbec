#pragma once

#include <gtest/gtest.h>

#include <QtGlobal>

// What every test program does before its application object exists: the engine plays into
// the null audio output, silent and the same on every machine, unless the caller chose an
// output (an empty value tries the usual ones). The programs a test starts inherit it.
inline void prepare_test_process() {
  if (!qEnvironmentVariableIsSet("NARLO_AUDIO_OUTPUT")) qputenv("NARLO_AUDIO_OUTPUT", "null");
}

// The exit code of a run that skipped every test it ran, which CTest reports as skipped
// (SKIP_RETURN_CODE in tests/cmake/AddTestSuites.cmake).
inline constexpr int kAllSkipped = 77;

// Runs the tests the command line selects: 0 when all passed, kAllSkipped when none passed
// and some were skipped, 1 on any failure.
inline int run_tests() {
  const int result = RUN_ALL_TESTS();
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  if (result == 0 && unit.successful_test_count() == 0 && unit.skipped_test_count() > 0) return kAllSkipped;
  return result;
}
