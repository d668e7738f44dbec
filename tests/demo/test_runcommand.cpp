#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include "app/settings.h"
#include "demoprocess.h"

// The run command hands narlo what the demo sites print: every setting of theirs must reach
// the settings narlo reads, or a feature quietly goes to the real site instead.
namespace {

// The environment that the run command's settings step makes of a log of the demo sites, in
// an otherwise empty one.
QMap<QString, QString> settings_step(const QString& log) {
  QProcess bash;
  bash.setProcessEnvironment(QProcessEnvironment());
  bash.start(QStringLiteral("/bin/bash"),
             {QStringLiteral("-c"), QStringLiteral("source \"$0\" && demo_settings \"$1\" && env"),
              QStringLiteral(NARLO_SOURCE_DIR "/scripts/demo-settings.sh"), log});
  EXPECT_TRUE(bash.waitForFinished(30000));
  EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
  QMap<QString, QString> env;
  for (const QString& line : QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts))
    env.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
  return env;
}

TEST(DemoRunCommand, EverySettingTheDemoSitesPrintReachesNarlo) {
  DemoProcess sites({QStringLiteral("--port"), QStringLiteral("0")});
  ASSERT_TRUE(sites.started()) << sites.output().toStdString();
  QTemporaryDir dir;
  QFile log(dir.filePath(QStringLiteral("demo.log")));
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  log.write(sites.lines().join(u'\n').toUtf8());
  log.close();

  const QMap<QString, QString> env = settings_step(log.fileName());
  int printed = 0;
  for (const QString& line : sites.lines()) {
    if (!line.startsWith(QStringLiteral("NARLO_"))) continue;
    ++printed;
    const QString name = line.section(u'=', 0, 0);
    EXPECT_EQ(env.value(name).toStdString(), line.section(u'=', 1).toStdString()) << name.toStdString();
  }
  EXPECT_EQ(printed, 8);

  // And narlo, started with them, asks the demo sites for every service.
  for (auto it = env.cbegin(); it != env.cend(); ++it)
    if (it.key().startsWith(QStringLiteral("NARLO_"))) qputenv(it.key().toUtf8().constData(), it.value().toUtf8());
  const Settings settings = Settings::fromEnvironment();
  const QString host = QStringLiteral("127.0.0.1:%1").arg(sites.port());
  const QString base = QStringLiteral("http://") + host;
  EXPECT_EQ(settings.dilandau_host, host);
  EXPECT_EQ(settings.mp3skull_host, host);
  EXPECT_EQ(settings.shoutcast_host, host);
  EXPECT_EQ(settings.tunein_host, host);
  EXPECT_EQ(settings.radiobrowser_url, base);
  EXPECT_EQ(settings.archive_url, base);
  EXPECT_EQ(settings.icecast_directory_url, base);
  EXPECT_EQ(settings.somafm_url, base);
  for (auto it = env.cbegin(); it != env.cend(); ++it)
    if (it.key().startsWith(QStringLiteral("NARLO_"))) qunsetenv(it.key().toUtf8().constData());
}

}  // namespace
