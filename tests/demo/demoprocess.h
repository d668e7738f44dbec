#pragma once

#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

#include "support/waits.h"

// The narlo-demo-sites program, started with these arguments (and environment values) and
// waited for until it serves; stopped with SIGTERM when the object goes.
class DemoProcess {
 public:
  explicit DemoProcess(const QStringList& arguments, const QList<QPair<QString, QString>>& environment = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("NARLO_DEMO_PORT"));
    for (const auto& [name, value] : environment) env.insert(name, value);
    process_.setProcessEnvironment(env);
    process_.start(QStringLiteral(NARLO_DEMO_SITES), arguments);
    if (!process_.waitForStarted(kEventuallyMs)) return;
    started_ = QTest::qWaitFor(
                   [&] {
                     while (process_.canReadLine()) lines_.append(QString::fromUtf8(process_.readLine()).trimmed());
                     return (!lines_.isEmpty() && lines_.last().startsWith(QStringLiteral("Serving"))) ||
                            process_.state() == QProcess::NotRunning;
                   },
                   kEventuallyMs) &&
               process_.state() == QProcess::Running;
  }
  ~DemoProcess() {
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(pid_t(process_.processId()), SIGTERM);
    if (!process_.waitForFinished(kEventuallyMs)) process_.kill();
    process_.waitForFinished(kEventuallyMs);
  }

  bool started() const { return started_; }
  qint64 pid() const { return process_.processId(); }
  // What it printed on standard output before serving, one entry a line.
  QStringList lines() const { return lines_; }
  QString output() { return lines_.join(QLatin1Char('\n')) + QString::fromUtf8(process_.peek(4096)); }
  // A setting it printed ("NARLO_DILANDAU_HOST" gives "127.0.0.1:<port>").
  QString setting(const QString& name) const {
    for (const QString& line : lines_)
      if (line.startsWith(name + QLatin1Char('='))) return line.section(QLatin1Char('='), 1);
    return {};
  }
  quint16 port() const { return quint16(setting(QStringLiteral("NARLO_DILANDAU_HOST")).section(u':', 1).toUInt()); }
  QProcess& process() { return process_; }

 private:
  QProcess process_;
  QStringList lines_;
  bool started_ = false;
};
