#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <map>
#include <memory>
#include <ostream>

#include "app/application.h"
#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "radio/radiobrowser.h"
#include "support/fakes.h"
#include "support/loopbackwindow.h"
#include "support/replygate.h"
#include "support/waits.h"
#include "support/windowcommands.h"

namespace {

using Reply = LoopbackServer::Reply;
using Command = NetworkCommand;

// A downloaded song's size.
constexpr qint64 kSongBytes = 60000;

// What each command asks of its sites when it runs to its end against sites that answer 404
// (and deliver every song): "All" runs both engines, the Radio Browser's two searches go out
// together, a playlist download fetches both entries.
const std::map<Command, int> kRequestsToTheEnd{
    {Command::Dilandau, 2}, {Command::MP3Skull, 1},      {Command::StationSearch, 1},
    {Command::TuneIn, 1},   {Command::Download, 1},      {Command::PlaylistDownload, 2},
    {Command::Archive, 1},  {Command::BrowserSearch, 2}, {Command::BrowserTuneIn, 1},
};

// The window with every network command started as the user starts it: a key press in a
// query box, a click on a button, a double-click on a list, each through the window's own
// events.
class WindowCommands : public LoopbackWindowTest, public ::testing::WithParamInterface<Command> {
 protected:
  void SetUp() override {
    LoopbackWindowTest::SetUp();
    form->show();
    // Should the program's loop not end by itself, this ends it, so the test fails rather
    // than hangs.
    QTimer::singleShot(kEventuallyMs, form.get(), [this] {
      guard = true;
      form->endSession();
      QApplication::quit();
    });
  }

  void act() {
    switch (GetParam()) {
      case Command::Dilandau:
      case Command::MP3Skull:
        // "All" for Dilandau: the MP3Skull search follows it.
        enterSongs(GetParam() == Command::Dilandau ? 2 : 1);
        break;
      case Command::Archive:
      case Command::ArchiveItems:
        enterSongs(3);
        break;
      case Command::StationSearch:
      case Command::BrowserSearch:
        form->radiobutton->click();
        form->directorycombo->setCurrentIndex(GetParam() == Command::BrowserSearch ? TForm1::kRadioBrowserDirectory
                                                                                   : TForm1::kShoutcastDirectory);
        form->search_radio->setText(QStringLiteral("late"));
        QTest::keyClick(form->search_radio, Qt::Key_Return);
        break;
      case Command::TuneIn:
        list_one_station(*form, QStringLiteral("7"));
        emit form->radiobox->dblClick();
        break;
      case Command::BrowserTuneIn:
        list_one_station(*form, QStringLiteral("96062a7b-0601-11e8-ae97-52543be04c81"),
                         server.url(QStringLiteral("/stream")));
        emit form->radiobox->dblClick();
        break;
      case Command::Download:
        player->url = server.url(QStringLiteral("/song.mp3"));
        player->state = MediaPlayer::Playing;
        dialogs->answers.push_back(QStringLiteral("song.mp3"));
        form->downloadbutton->click();
        break;
      case Command::PlaylistDownload:
        form->playlistbutton->click();
        for (const QString& name : {QStringLiteral("First"), QStringLiteral("Second")}) {
          form->playlistbox->addLine(name);
          form->playlist_urls.append(server.url(QStringLiteral("/%1.mp3").arg(name)));
        }
        form->downloadbutton->click();
        break;
    }
  }

  void enterSongs(int engine) {
    form->combo->setCurrentIndex(engine);
    form->search->setText(QStringLiteral("late"));
    QTest::keyClick(form->search, Qt::Key_Return);
  }

  // Songs come whole; everything else is answered 404. Each reply waits at its gate.
  void serveHeld(const ReplyGate& songs, const ReplyGate& pages) {
    server.setFallback([songs, pages](const LoopbackServer::Request& request) {
      if (request.target.endsWith(".mp3"))
        return songs.hold(LoopbackServer::html(QByteArray(kSongBytes, 's'), "audio/mpeg"));
      Reply missing;
      missing.status = 404;
      return pages.hold(missing);
    });
  }

  RecordedExceptionBox box;
  bool guard = false;
};

// A close while the command waits for its site: the window stays up and works, the command
// runs to its end as if no close had come (a download keeps its whole file), and then the
// window closes and the program's loop returns.
using CloseWhileWaiting = WindowCommands;

TEST_P(CloseWhileWaiting, TheWindowClosesOnceTheCommandHasReturned) {
  // Every reply waits until the window has been closed and used.
  ReplyGate gate;
  serveHeld(gate, gate);
  bool stayed = false;
  bool works = false;
  bool returned = false;
  bool up_at_return = false;
  bool asked = false;
  QObject::connect(&server, &LoopbackServer::requestReceived, form.get(), [&] {
    if (std::exchange(asked, true)) return;
    QTimer::singleShot(0, form.get(), [&] {
      form->close();
      // A second close changes nothing.
      form->close();
      stayed = form->isVisible() && form->closePending();
      // The window still takes commands: the loop button's handler runs.
      const bool loop = form->loop_on;
      form->boucle->click();
      works = form->loop_on != loop;
      gate.open();
    });
  });
  QTimer::singleShot(0, form.get(), [&] {
    act();
    returned = true;
    up_at_return = form->isVisible();
  });
  QApplication::exec();

  EXPECT_FALSE(guard) << "the program's loop did not end";
  // A Radio Browser tune-in waits for nothing (its click count goes out beside the play): it
  // has returned when the close comes, and the window goes at once.
  if (GetParam() != Command::BrowserTuneIn) {
    EXPECT_TRUE(stayed) << "the window went at the close";
    EXPECT_TRUE(works);
  }
  EXPECT_TRUE(returned);
  EXPECT_TRUE(up_at_return);
  EXPECT_TRUE(form->isHidden());
  EXPECT_FALSE(form->closePending());
  EXPECT_TRUE(box.texts.isEmpty()) << box.texts.join(u'|').toStdString();
  EXPECT_EQ(server.requests().size(), kRequestsToTheEnd.at(GetParam()));
  // The Radio Browser's station plays: its address was known from the search.
  if (GetParam() == Command::BrowserTuneIn) {
    EXPECT_EQ(player->url, server.url(QStringLiteral("/stream")));
  }
  QStringList files;
  if (GetParam() == Command::Download) files = QStringList{QStringLiteral("song.mp3")};
  if (GetParam() == Command::PlaylistDownload)
    files = QStringList{QStringLiteral("First.mp3"), QStringLiteral("Second.mp3")};
  EXPECT_EQ(folder.files(), files);
  for (const QString& file : files)
    EXPECT_EQ(QFileInfo(folder.filePath(file)).size(), kSongBytes) << file.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CloseWhileWaiting,
                         ::testing::Values(Command::Dilandau, Command::MP3Skull, Command::StationSearch,
                                           Command::TuneIn, Command::Download, Command::PlaylistDownload,
                                           Command::Archive, Command::BrowserSearch, Command::BrowserTuneIn),
                         ::testing::PrintToStringParamName());

// Two commands inside each other, closed twice while both wait: a search started during a
// download returns first and the window stays for the download, which completes its file;
// then the window closes.
TEST_F(WindowCommands, ACloseWaitsForEveryCommandRunningInsideAnother) {
  // The song waits until the search has returned, the search until the window is closed.
  ReplyGate song, search;
  serveHeld(song, search);
  QStringList seen;  // whether the window was up as each command returned, and then
  QObject::connect(&server, &LoopbackServer::requestReceived, form.get(), [&](const LoopbackServer::Request& request) {
    if (request.target == "/song.mp3") {
      QTimer::singleShot(0, form.get(), [&] {
        enterSongs(1);
        seen.append(form->isVisible() ? QStringLiteral("search returned, up")
                                      : QStringLiteral("search returned, gone"));
        song.open();
      });
    } else {
      QTimer::singleShot(0, form.get(), [&] {
        form->close();
        form->close();
        search.open();
      });
    }
  });
  QTimer::singleShot(0, form.get(), [&] {
    player->url = server.url(QStringLiteral("/song.mp3"));
    player->state = MediaPlayer::Playing;
    dialogs->answers.push_back(QStringLiteral("song.mp3"));
    form->downloadbutton->click();
    seen.append(form->isVisible() ? QStringLiteral("download returned, up")
                                  : QStringLiteral("download returned, gone"));
  });
  QApplication::exec();

  EXPECT_FALSE(guard);
  EXPECT_EQ(seen, (QStringList{QStringLiteral("search returned, up"), QStringLiteral("download returned, up")}));
  EXPECT_TRUE(form->isHidden());
  EXPECT_EQ(folder.files(), QStringList{QStringLiteral("song.mp3")});
  EXPECT_EQ(QFileInfo(folder.filePath(QStringLiteral("song.mp3"))).size(), kSongBytes);
  EXPECT_TRUE(box.texts.isEmpty()) << box.texts.join(u'|').toStdString();
}

// The session ends (SIGTERM) while a command waits for a site that never answers, or for
// the rest of a song that never comes: the program ends at once, the command unwinds without
// a box, nothing more is asked for, nothing plays, and no file, partial or whole, stays.
using SessionEndWhileWaiting = WindowCommands;

TEST_P(SessionEndWhileWaiting, SigtermEndsTheProgramAtOnce) {
  server.setFallback([](const LoopbackServer::Request&) {
    Reply reply;
    if (is_download(GetParam())) {
      reply = LoopbackServer::html(QByteArray(100000, 's'), "audio/mpeg");
      reply.stall_after = 20000;
    } else {
      reply.silent = true;
    }
    return reply;
  });
  SessionEnd session([this] { form->endSession(); });
  bool returned = false;
  // The signal comes once the site has the request, and for a download once its first
  // bytes are in (its progress shows them).
  QTimer watch;
  QObject::connect(&server, &LoopbackServer::requestReceived, form.get(), [&] { watch.start(5); });
  QObject::connect(&watch, &QTimer::timeout, form.get(), [&] {
    if (is_download(GetParam()) && form->ProgressBar->value() == 0) return;
    watch.stop();
    ::raise(SIGTERM);
  });
  QTimer::singleShot(0, form.get(), [&] {
    act();
    returned = true;
  });
  QApplication::exec();

  EXPECT_FALSE(guard) << "the command went on waiting after SIGTERM";
  EXPECT_TRUE(returned);
  EXPECT_TRUE(form->isHidden());
  EXPECT_TRUE(dialogs->notices.isEmpty()) << dialogs->notices.join(u'|').toStdString();
  EXPECT_TRUE(box.texts.isEmpty()) << box.texts.join(u'|').toStdString();
  EXPECT_EQ(server.requests().size(), GetParam() == Command::BrowserSearch ? 2 : 1);
  // A Radio Browser tune-in waits for nothing: its station played before the signal came.
  if (GetParam() == Command::BrowserTuneIn) {
    EXPECT_EQ(player->url, server.url(QStringLiteral("/stream")));
  } else if (!is_download(GetParam())) {
    EXPECT_TRUE(player->url.isEmpty()) << player->url.toStdString();
  }
  EXPECT_EQ(folder.files(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, SessionEndWhileWaiting,
                         ::testing::Values(Command::Dilandau, Command::MP3Skull, Command::StationSearch,
                                           Command::TuneIn, Command::Download, Command::PlaylistDownload,
                                           Command::Archive, Command::BrowserSearch, Command::BrowserTuneIn),
                         ::testing::PrintToStringParamName());

}  // namespace
