#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <ostream>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "radio/radiobrowser.h"
#include "support/fakes.h"
#include "support/windowcommands.h"

namespace {

using Reply = LoopbackServer::Reply;

// Every network command, waiting for a site that took the request and never answers, when
// the user closes the window: the command unwinds at once, the program's event loop returns,
// no box is shown and no part file stays behind.
using Command = NetworkCommand;

// Longer than the test may take: if the close did not end the wait, nothing else would.
constexpr int kGuardMs = 10000;

class CloseWhileWaiting : public ::testing::TestWithParam<Command> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // Searches and tune-ins get no answer at all; a download gets its head and some bytes,
    // so its part file is on disk when the window closes.
    server.setFallback([this](const LoopbackServer::Request&) {
      Reply reply;
      if (is_download(GetParam())) {
        reply = LoopbackServer::html(QByteArray(100000, 's'), "audio/mpeg");
        reply.stall_after = 20000;
      } else {
        reply.silent = true;
      }
      return reply;
    });
    auto fake = std::make_unique<FakePlayer>();
    player = fake.get();
    form = std::make_unique<TForm1>(sites_at(server.host()), std::move(fake), dialogs);
    form->show();
  }
  void TearDown() override {
    form.reset();
    QDir::setCurrent(previous);
  }

  void act() {
    switch (GetParam()) {
      case Command::Dilandau:
      case Command::MP3Skull:
        // "All": had the close left the first search running to its end, the second would follow.
        search_songs(*form, GetParam() == Command::Dilandau ? 2 : 1, QStringLiteral("stall"));
        break;
      case Command::StationSearch:
        search_stations(*form, TForm1::kShoutcastDirectory, QStringLiteral("stall"));
        break;
      case Command::TuneIn:
        tune_in(*form, QStringLiteral("7"));
        break;
      case Command::Download:
        player->url = server.url(QStringLiteral("/song.mp3"));
        player->state = MediaPlayer::Playing;
        dialogs->answers.push_back(QStringLiteral("song.mp3"));
        form->downloadbuttonClick();
        break;
      case Command::PlaylistDownload:
        form->playlistbuttonClick();
        for (const QString& name : {QStringLiteral("First"), QStringLiteral("Second")}) {
          form->playlistbox->addLine(name);
          form->playlist_urls.append(server.url(QStringLiteral("/%1.mp3").arg(name)));
        }
        form->downloadbuttonClick();
        break;
      case Command::Archive:
      case Command::ArchiveItems:
        search_songs(*form, 3, QStringLiteral("stall"));
        break;
      case Command::BrowserSearch:
        search_stations(*form, TForm1::kRadioBrowserDirectory, QStringLiteral("stall"));
        break;
      case Command::BrowserTuneIn:
        tune_in(*form, QStringLiteral("96062a7b-0601-11e8-ae97-52543be04c81"), server.url(QStringLiteral("/stream")));
        break;
    }
  }

  QTemporaryDir dir;
  QString previous;
  LoopbackServer server;
  RecordedExceptionBox box;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  FakePlayer* player = nullptr;
  std::unique_ptr<TForm1> form;
};

TEST_P(CloseWhileWaiting, ClosingTheWindowEndsTheCommandAndTheProgram) {
  bool returned = false;
  // The window closes once the site has the request (and a download has begun its file).
  QObject::connect(&server, &LoopbackServer::requestReceived, form.get(),
                   [&] { QTimer::singleShot(is_download(GetParam()) ? 200 : 0, form.get(), [&] { form->close(); }); });
  QTimer::singleShot(0, form.get(), [&] {
    act();
    returned = true;
  });
  // Should the close not end the wait, this ends it, so the test fails rather than hangs.
  bool guard = false;
  QTimer::singleShot(kGuardMs, form.get(), [&] {
    guard = true;
    for (HttpClient* client : {form->http, form->getmp3, form->httpradio, form->radiobrowser->client()})
      client->Disconnect();
    QApplication::quit();
  });
  // The program's own loop: it ends when the last window closes.
  QApplication::exec();
  EXPECT_FALSE(guard) << "the command went on waiting after the close";
  EXPECT_TRUE(returned);
  EXPECT_TRUE(form->isHidden());
  EXPECT_TRUE(dialogs->notices.isEmpty()) << dialogs->notices.join(u'|').toStdString();
  EXPECT_TRUE(box.texts.isEmpty()) << box.texts.join(u'|').toStdString();
  // Nothing more was asked for after the close (the second engine of "All", the second
  // entry of the playlist); the directory's two station searches go out together.
  EXPECT_EQ(server.requests().size(), GetParam() == Command::BrowserSearch ? 2 : 1);
  // A tune-in ended by the close plays nothing. A Radio Browser tune-in waits for nothing: it
  // played at once, and the close dropped its click count.
  if (GetParam() == Command::BrowserTuneIn) {
    EXPECT_EQ(player->url, server.url(QStringLiteral("/stream")));
  } else if (!is_download(GetParam())) {
    EXPECT_TRUE(player->url.isEmpty()) << player->url.toStdString();
  }
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
      << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, CloseWhileWaiting,
                         ::testing::Values(Command::Dilandau, Command::MP3Skull, Command::StationSearch,
                                           Command::TuneIn, Command::Download, Command::PlaylistDownload,
                                           Command::Archive, Command::BrowserSearch, Command::BrowserTuneIn),
                         ::testing::PrintToStringParamName());

}  // namespace
