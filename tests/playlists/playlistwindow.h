#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/form1.h"
#include "platform/paintedlistbox.h"
#include "support/fakes.h"
#include "support/workingfolder.h"

// The main window in playlist mode, working in a fresh temporary directory (the previous
// working directory comes back afterwards). Dialogs is the scripted dialogs class to use.
template <typename Dialogs = ScriptedDialogs>
class PlaylistWindowTest : public ::testing::Test {
 protected:
  PlaylistWindowTest()
      : dialogs(std::make_shared<Dialogs>()),
        form(Settings{}, std::make_unique<FakePlayer>(), dialogs),
        fake(static_cast<FakePlayer&>(*form.player)) {}

  void SetUp() override {
    ASSERT_TRUE(folder.entered());
    form.playlistbuttonClick();
  }

  static void write(const QString& name, const QByteArray& bytes) { ScopedWorkingFolder::write(name, bytes); }
  static QByteArray read(const QString& name) { return ScopedWorkingFolder::read(name); }
  // Shows the directory view with the named entry selected.
  void selectInDir(const QString& name) {
    if (!form.dir_shown) form.playlistdirClick();
    const int index = form.dirbox->lines().indexOf(name);
    ASSERT_GE(index, 0) << name.toStdString();
    form.dirbox->selectIndex(index);
  }

  ScopedWorkingFolder folder;
  std::shared_ptr<Dialogs> dialogs;
  TForm1 form;
  FakePlayer& fake;
};
