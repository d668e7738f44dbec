#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "app/form1.h"
#include "platform/paintedlistbox.h"
#include "support/fakes.h"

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
    ASSERT_TRUE(dir.isValid());
    previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    form.playlistbuttonClick();
  }
  void TearDown() override { QDir::setCurrent(previous); }

  static void write(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  static QByteArray read(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // Shows the directory view with the named entry selected.
  void selectInDir(const QString& name) {
    if (!form.dir_shown) form.playlistdirClick();
    const int index = form.dirbox->lines().indexOf(name);
    ASSERT_GE(index, 0) << name.toStdString();
    form.dirbox->selectIndex(index);
  }

  QTemporaryDir dir;
  QString previous;
  std::shared_ptr<Dialogs> dialogs;
  TForm1 form;
  FakePlayer& fake;
};
