#include <gtest/gtest.h>

#include <QTcpServer>

#include "demofetch.h"
#include "demoprocess.h"
#include "demosites.h"

// The port of the demo sites: the same from run to run, so that a playlist saved on them
// plays again; another one only while it is taken.
namespace {

// A port nobody listens on right now.
quint16 free_port() {
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  return probe.serverPort();
}

QString taken_notice(const QStringList& lines) {
  for (const QString& line : lines)
    if (line.startsWith(QStringLiteral("Port "))) return line;
  return {};
}

TEST(DemoPort, TwoRunsServeOnTheSamePortUnlessItIsTaken) {
  const quint16 port = free_port();
  const QString chosen = QString::number(port);
  const QList<QPair<QString, QString>> env{{QStringLiteral("NARLO_DEMO_PORT"), chosen}};
  struct Run {
    const char* what;
    QStringList arguments;
    QList<QPair<QString, QString>> environment;
  };
  const QList<Run> runs = {
      {"from the environment", {}, env},
      {"again from the environment", {}, env},
      {"from the command line", {QStringLiteral("--port"), chosen}, {}},
      {"the command line before the environment",
       {QStringLiteral("--port"), chosen},
       {{QStringLiteral("NARLO_DEMO_PORT"), QStringLiteral("1")}}},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.what);
    DemoProcess sites(run.arguments, run.environment);
    ASSERT_TRUE(sites.started()) << sites.output().toStdString();
    EXPECT_EQ(sites.port(), port);
    EXPECT_EQ(sites.setting(QStringLiteral("NARLO_ARCHIVE_URL")), QStringLiteral("http://127.0.0.1:") + chosen);
    EXPECT_TRUE(taken_notice(sites.lines()).isEmpty());
    EXPECT_EQ(fetch(QStringLiteral("http://127.0.0.1:%1/").arg(port)).status, 200);
  }

  // Taken by another program: the sites serve on another port, and say so.
  QTcpServer holder;
  ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, port));
  for (const Run& run : runs.mid(1, 2)) {
    SCOPED_TRACE(run.what);
    DemoProcess sites(run.arguments, run.environment);
    ASSERT_TRUE(sites.started()) << sites.output().toStdString();
    EXPECT_NE(sites.port(), port);
    EXPECT_NE(sites.port(), 0);
    EXPECT_TRUE(
        taken_notice(sites.lines())
            .startsWith(QStringLiteral("Port %1 is taken: this run serves on port %2").arg(port).arg(sites.port())))
        << sites.output().toStdString();
    EXPECT_EQ(fetch(QStringLiteral("http://127.0.0.1:%1/").arg(sites.port())).status, 200);
  }
}

// Without a choice, the compiled-in port. Another run of the sites on this machine (a
// second test run, a user's) may hold it: then this test has nothing to check.
TEST(DemoPort, WithoutAChoiceTheFixedPort) {
  for (int run = 0; run < 2; ++run) {
    DemoProcess sites({});
    ASSERT_TRUE(sites.started()) << sites.output().toStdString();
    if (!taken_notice(sites.lines()).isEmpty()) GTEST_SKIP() << "port 8765 is in use on this machine";
    EXPECT_EQ(sites.port(), 8765) << run;
    EXPECT_EQ(sites.setting(QStringLiteral("NARLO_DILANDAU_HOST")), QStringLiteral("127.0.0.1:8765"));
  }
}

}  // namespace
