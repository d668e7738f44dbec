#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <stdexcept>

#include "app/application.h"
#include "app/form1.h"
#include "platform/paintedlistbox.h"
#include "support/fakes.h"

namespace {

// Records what the exception box would show, for the life of the test.
struct RecordedBox {
  QStringList texts;
  RecordedBox() {
    NarloApplication::setExceptionBox([this](const QString& text) { texts.append(text); });
  }
  ~RecordedBox() { NarloApplication::setExceptionBox({}); }
};

}  // namespace

TEST(ExceptionBox, AFailureInAHandlerIsShownAndTheProgramGoesOn) {
  RecordedBox box;
  QPushButton button;
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] {
    if (++clicks == 1) throw std::runtime_error("the disk is full");
  });
  button.show();
  QTest::mouseClick(&button, Qt::LeftButton);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(box.texts, QStringList{QStringLiteral("the disk is full")});
}

TEST(ExceptionBox, LoadingAFolderNamedLikeAPlaylistShowsWhyAndChangesNothing) {
  RecordedBox box;
  QTemporaryDir dir;
  const QString previous = QDir::currentPath();
  QDir::setCurrent(dir.path());
  QDir(dir.path()).mkdir(QStringLiteral("x.narlo"));
  {
    TForm1 form(Settings{}, std::make_unique<FakePlayer>(), std::make_shared<ScriptedDialogs>());
    form.show();
    form.playlistbuttonClick();
    form.playlistbox->addLine(QStringLiteral("kept"));
    form.playlist_urls.append(QStringLiteral("http://kept"));
    form.playlistdirClick();
    ASSERT_EQ(form.dirbox->lines(), QStringList{QStringLiteral("x.narlo")});
    form.dirbox->selectIndex(0);
    QTest::mouseClick(form.Playlistload, Qt::LeftButton);
    ASSERT_EQ(box.texts.size(), 1);
    EXPECT_TRUE(box.texts.front().contains(QStringLiteral("x.narlo"))) << box.texts.front().toStdString();
    EXPECT_EQ(form.playlistbox->lines(), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(form.playlist_urls, QStringList{QStringLiteral("http://kept")});
    EXPECT_TRUE(form.dir_shown);
  }
  QDir::setCurrent(previous);
}
