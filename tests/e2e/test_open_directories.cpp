#include <gtest/gtest.h>

#include <QRegularExpression>

#include "demosites.h"
#include "realwindow.h"

// The real program on the demo sites with the two open directories chosen in the directory
// box: the search lists stations and a double-click plays one.

namespace {

class OpenDirectories : public RealWindowTest, public ::testing::WithParamInterface<int> {
 protected:
  QString sitesHost() const override { return demo_.host(); }
  void servePages() override {
    demo_.setLog([this](const QString& line) { log_.append(line); });
  }
  void prepareEnvironment(QProcessEnvironment& env) override {
    env.insert(QStringLiteral("NARLO_ICECAST_DIRECTORY_URL"), demo_.base());
    env.insert(QStringLiteral("NARLO_SOMAFM_URL"), demo_.base());
  }

  // The first path answered with success that matches the pattern.
  QString answered(const QString& pattern) const {
    const QRegularExpression re(QStringLiteral("^GET (%1) 20[06] ").arg(pattern));
    for (const QString& line : log_) {
      const QRegularExpressionMatch m = re.match(line);
      if (m.hasMatch()) return m.captured(1);
    }
    return {};
  }

  DemoSites demo_;
  QStringList log_;
};

// 2: the Icecast directory, 3: SomaFM, chosen with the keyboard in the box's list.
TEST_P(OpenDirectories, SearchAndTuneIn) {
  const bool icecast = GetParam() == 2;
  click(353 + 15, 392 + 16);  // radio view
  click(179 + 45, 397 + 11);  // the directory box opens its list
  for (int i = 0; i < GetParam(); ++i) xdotool({QStringLiteral("key"), QStringLiteral("Down")});
  xdotool({QStringLiteral("key"), QStringLiteral("Return")});
  typeQuery(QStringLiteral("late"));
  const QString list = icecast ? QStringLiteral("/yp\\.xml") : QStringLiteral("/channels\\.json");
  ASSERT_TRUE(waitUntil([&] { return !answered(list).isEmpty(); })) << log_.join(u'\n').toStdString();
  for (int attempt = 0; attempt < 4 && answered(QStringLiteral("/stream/[0-9]+[^ ]*")).isEmpty(); ++attempt) {
    click(120, rowY(0), 2);
    waitUntil([&] { return !answered(QStringLiteral("/stream/[0-9]+[^ ]*")).isEmpty(); }, 5000);
  }
  ASSERT_FALSE(answered(QStringLiteral("/stream/[0-9]+[^ ]*")).isEmpty()) << log_.join(u'\n').toStdString();
  // SomaFM's channels play through their playlist, the Icecast directory's at once.
  EXPECT_EQ(answered(QStringLiteral("/[a-z]+\\.pls")).isEmpty(), icecast) << log_.join(u'\n').toStdString();
  EXPECT_TRUE(answered(QStringLiteral("/sbin/tunein-station\\.pls[^ ]*")).isEmpty());
  EXPECT_TRUE(waitUntil([&] { return title() == QStringLiteral("narlo [Playing]"); })) << title().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Directory, OpenDirectories, ::testing::Values(2, 3),
                         [](const ::testing::TestParamInfo<int>& directory) {
                           return directory.param == 2 ? std::string("Icecast") : std::string("SomaFm");
                         });

}  // namespace
