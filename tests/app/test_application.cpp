#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <QtTest/QTest>
#include <functional>
#include <stdexcept>
#include <vector>

#include "app/application.h"
#include "app/form1.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "platform/volumeslider.h"
#include "platform/wheelreporter.h"
#include "support/fakes.h"
#include "support/waits.h"
#include "support/workingfolder.h"

using RecordedBox = RecordedExceptionBox;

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
  ScopedWorkingFolder folder;
  ASSERT_TRUE(folder.entered());
  QDir(folder.path()).mkdir(QStringLiteral("x.narlo"));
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
}

// Handlers reached through Qt's signals catch what they throw themselves: the failure is
// shown in the exception box even when the signal is emitted with no event around it (an
// exception thrown through Qt's signal code would be undefined behaviour).
TEST(ExceptionBox, HandlersCatchWhatTheyThrowAtTheirConnection) {
  RecordedBox box;
  ScopedWorkingFolder folder;
  ASSERT_TRUE(folder.entered());
  QDir(folder.path()).mkdir(QStringLiteral("folder.narlo"));
  {
    auto dialogs = std::make_shared<ScriptedDialogs>();
    TForm1 form(Settings{}, std::make_unique<FakePlayer>(), dialogs);
    auto& fake = static_cast<FakePlayer&>(*form.player);
    form.playlistbuttonClick();
    form.playlistbox->addLine(QStringLiteral("song"));
    form.playlist_urls.append(QStringLiteral("http://h/song.mp3"));

    struct Case {
      const char* name;
      std::function<void()> act;
      QString shown;  // part of the text the box shows
    };
    const std::vector<Case> cases{
        {"loop button", [&] { form.boucle->click(); }, QStringLiteral("player refused")},
        {"volume through the wheel", [&] { emit form.MSWheel1->wheelEvent(120); }, QStringLiteral("player refused")},
        {"stop button", [&] { form.boutonstop->click(); }, QStringLiteral("player refused")},
        {"save into a missing folder",
         [&] {
           dialogs->answers.push_back(QStringLiteral("missing/inside"));
           form.playlistsave->click();
         },
         QStringLiteral("missing/inside.narlo")},
        {"load of a folder",
         [&] {
           form.playlistdirClick();
           form.dirbox->selectIndex(0);
           form.Playlistload->click();
           form.playlistdirClick();
         },
         QStringLiteral("folder.narlo")},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      box.texts.clear();
      fake.refuse = true;
      EXPECT_NO_THROW(c.act());
      fake.refuse = false;
      ASSERT_EQ(box.texts.size(), 1);
      EXPECT_TRUE(box.texts.front().contains(c.shown)) << box.texts.front().toStdString();
    }
    EXPECT_EQ(form.playlistbox->lines(), QStringList{QStringLiteral("song")});
  }
}

// What the first frame does not need runs once, after the window's first paint and not
// before it, whatever is painted later; a window that goes unpainted takes it along.
TEST(FirstPaint, WorkRunsOnceRightAfterTheFirstPaint) {
  QWidget window;
  window.resize(120, 80);
  int painted = 0, runs = 0, painted_at_run = -1;
  struct PaintCounter : QObject {
    int* count;
    explicit PaintCounter(int* c) : count(c) {}
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++*count;
      return false;
    }
  } counter(&painted);
  window.installEventFilter(&counter);
  after_first_paint(window, [&] {
    ++runs;
    painted_at_run = painted;
  });
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 0);  // nothing painted yet

  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, kEventuallyMs));
  EXPECT_EQ(painted_at_run, 1);
  window.repaint();
  window.update();
  // Both later paints are done, and what they might have queued has run.
  EXPECT_TRUE(QTest::qWaitFor([&] { return painted >= 3; }, kEventuallyMs)) << painted;
  EXPECT_TRUE(run_queued());
  EXPECT_EQ(runs, 1);

  auto* unpainted = new QWidget;
  bool ran = false;
  after_first_paint(*unpainted, [&] { ran = true; });
  delete unpainted;
  EXPECT_TRUE(run_queued());
  EXPECT_FALSE(ran);
}

// The display connection sends pixels through the socket, unless the user chose with the
// variable; the choice holds only while the connection opens, so programs started from here
// do not inherit it, and a user's value is never changed or removed.
TEST(PixelTransport, SocketIsChosenOnlyWhileTheDisplayOpensAndTheUsersValueStands) {
  const char* name = "QT_XCB_NO_MITSHM";
  const bool wasSet = qEnvironmentVariableIsSet(name);
  const QByteArray was = qgetenv(name);
  struct Case {
    const char* user;  // nullptr: not set
    const char* whileOpening;
  };
  for (const Case& c : {Case{nullptr, "1"}, Case{"0", "0"}, Case{"1", "1"}, Case{"", ""}}) {
    SCOPED_TRACE(c.user ? c.user : "(unset)");
    if (c.user)
      qputenv(name, c.user);
    else
      qunsetenv(name);
    const bool chosen = choose_socket_pixels();
    EXPECT_TRUE(qEnvironmentVariableIsSet(name));
    EXPECT_EQ(qgetenv(name), QByteArray(c.whileOpening));
    forget_socket_pixels(chosen);
    EXPECT_EQ(qEnvironmentVariableIsSet(name), c.user != nullptr);
    if (c.user) {
      EXPECT_EQ(qgetenv(name), QByteArray(c.user));
    }
  }
  if (wasSet)
    qputenv(name, was);
  else
    qunsetenv(name);
}
