#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTest>
#include <memory>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/gifanimator.h"
#include "platform/paintedlistbox.h"
#include "support/fakes.h"
#include "support/workingfolder.h"

// Whether the window looks as it does once a command has returned: `list` shown again, the
// busy animation hidden and stopped.
inline bool shows_list(const TForm1& form, const QWidget* list) {
  return !list->isHidden() && form.gifloader->isHidden() && !form.gifloader->isAnimating();
}

// A search whose command has returned: the result list and its addresses in step, and the
// window as a command leaves it, showing `list` (the result list unless another is named).
inline void expect_idle(const TForm1& form, const QWidget* list = nullptr) {
  EXPECT_EQ(form.ListBox->count(), form.result_urls.size());
  EXPECT_TRUE(shows_list(form, list ? list : form.ListBox));
}

// The main window with a scripted player and scripted dialogs, every outside site on one
// loopback server, working in a fresh folder. The window goes before the folder is left.
class LoopbackWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.entered());
    form = window(sites_at(sitesHost()));
  }
  void TearDown() override { form.reset(); }

  // A new window on these settings, sharing the dialogs; player is its player.
  std::unique_ptr<TForm1> window(const Settings& settings) {
    auto fake = std::make_unique<FakePlayer>();
    player = fake.get();
    return std::make_unique<TForm1>(settings, std::move(fake), dialogs);
  }

  // The host of every site the window is pointed at.
  virtual QString sitesHost() const { return server.host(); }

  // The player plays this address.
  void playing(const QString& url) {
    player->url = url;
    player->state = MediaPlayer::Playing;
  }

  ScopedWorkingFolder folder;
  LoopbackServer server;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  FakePlayer* player = nullptr;
  std::unique_ptr<TForm1> form;
};

// The same window shown and active, taking keys as the windowing system delivers them.
class ShownLoopbackWindowTest : public LoopbackWindowTest {
 protected:
  void SetUp() override {
    LoopbackWindowTest::SetUp();
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  // A key as the window receives it from the windowing system.
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(form->windowHandle(), key, modifiers);
  }
};
