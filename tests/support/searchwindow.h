#pragma once

// What the song search tests share: a working folder of their own, a window whose outside
// sites are one loopback server, and the look of a window whose search has ended (the pages
// they serve are in searchpages.h).

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/gifanimator.h"
#include "platform/paintedlistbox.h"
#include "support/fakes.h"
#include "support/searchpages.h"

// The process's working folder is a new, empty temporary folder for the life of the object
// (downloads and playlists land there), and the one before afterwards.
class ScopedWorkingFolder {
 public:
  ScopedWorkingFolder() : previous_(QDir::currentPath()) {
    if (dir_.isValid()) QDir::setCurrent(dir_.path());
  }
  ~ScopedWorkingFolder() { QDir::setCurrent(previous_); }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

  bool isValid() const { return dir_.isValid(); }
  QString path() const { return dir_.path(); }
  QString filePath(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
  QString previous_;
};

// A search whose command has returned: the list and its addresses in step, the list shown,
// the busy animation hidden and stopped.
inline void expect_idle(TForm1& form) {
  EXPECT_EQ(form.ListBox->count(), form.result_urls.size());
  EXPECT_FALSE(form.ListBox->isHidden());
  EXPECT_TRUE(form.gifloader->isHidden());
  EXPECT_FALSE(form.gifloader->isAnimating());
}

// A window with every outside site on one loopback server, a scripted player and scripted
// dialogs.
class SearchWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { form = window(sites_at(server.host())); }

  // A new window on these settings, sharing the dialogs; player is its player.
  std::unique_ptr<TForm1> window(const Settings& settings) {
    auto fake = std::make_unique<FakePlayer>();
    player = fake.get();
    return std::make_unique<TForm1>(settings, std::move(fake), dialogs);
  }

  // The targets the server was asked for, in the order the requests came.
  QStringList targets() const {
    QStringList list;
    for (const auto& request : server.requests()) list.append(QString::fromUtf8(request.target));
    return list;
  }

  LoopbackServer server;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  FakePlayer* player = nullptr;
  std::unique_ptr<TForm1> form;
};
