#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "support/fakes.h"

// A fresh temporary folder as the process's working directory for the life of the object;
// the working directory it replaced comes back afterwards.
class ScopedWorkingFolder {
 public:
  ScopedWorkingFolder() : previous_(QDir::currentPath()) { entered_ = dir_.isValid() && QDir::setCurrent(dir_.path()); }
  ~ScopedWorkingFolder() { QDir::setCurrent(previous_); }
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

  // The folder was made and is the working directory.
  bool entered() const { return entered_; }
  QString path() const { return dir_.path(); }
  QString filePath(const QString& name) const { return dir_.filePath(name); }
  // The names of the files in it, hidden ones too, sorted by name.
  QStringList files() const {
    return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  }

  // A file's bytes, or "<missing>" when it cannot be read.
  static QByteArray read(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  static void write(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }

 private:
  QString previous_;
  QTemporaryDir dir_;
  bool entered_ = false;
};

// The main window with a scripted player and scripted dialogs, every outside site on one
// loopback server, working in a fresh folder. The window goes before the folder is left.
class LoopbackWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.entered());
    auto fake = std::make_unique<FakePlayer>();
    player = fake.get();
    form = std::make_unique<TForm1>(sites_at(server.host()), std::move(fake), dialogs);
  }
  void TearDown() override { form.reset(); }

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
