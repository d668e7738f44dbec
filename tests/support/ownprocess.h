#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <functional>

#include "support/waits.h"

// For a test of what a process does once, at its start or on its first window: the test runs
// again in a new process of its test program, alone, where no test before it has loaded or set
// anything, whichever tests run beside it in the process that asked.

// Whether this process was started by run_in_own_process().
inline bool in_own_process() { return qEnvironmentVariableIsSet("NARLO_TEST_OWN_PROCESS"); }

// Runs the current test in a new process of this program and fails when it fails there (with
// its output). `in_child` runs in the new process before the program starts (after its fork),
// to set what the program reads at start.
inline void run_in_own_process(const std::function<void()>& in_child = {}) {
  const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("NARLO_TEST_OWN_PROCESS"), QStringLiteral("1"));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  if (in_child) child.setChildProcessModifier(in_child);
  child.start(
      QCoreApplication::applicationFilePath(),
      {QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(test.test_suite_name()), QLatin1String(test.name()))});
  ASSERT_TRUE(child.waitForFinished(kEventuallyMs)) << child.readAll().toStdString();
  const QByteArray output = child.readAll();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // A filter that matched nothing would pass as well.
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}
