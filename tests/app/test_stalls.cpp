#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/gifanimator.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "support/fakes.h"
#include "support/loopbackwindow.h"
#include "support/windowcommands.h"

namespace {

using Reply = LoopbackServer::Reply;

Reply silent() {
  Reply reply;
  reply.silent = true;
  return reply;
}

Reply page(const QByteArray& body) { return LoopbackServer::html(body, "text/html; charset=utf-8"); }

QByteArray dilandau_page(const QByteArray& title, const QByteArray& file) {
  return "<script>var playlist = [{ artist : \"A\", title : \"" + title + "\", file : \"" + file + "\" },];</script>";
}

// The window against sites that accept a request and then never answer. Every client waits
// a short time without a byte before it gives up, as it would wait a minute for real.
class Stalls : public LoopbackWindowTest {
 protected:
  void SetUp() override {
    LoopbackWindowTest::SetUp();
    // A site that answers does so within milliseconds, and within a tenth of this on a busy
    // machine.
    for (HttpClient* client : {form->http, form->getmp3, form->httpradio}) client->setInactivityTimeout(1000);
    form->show();
  }
};

// A search whose site never answers ends, quietly, and shows its list again; a search made
// while it waits ends with its own lines shown at once, not when the stalled one gives up.
TEST_F(Stalls, StalledSearchEndsAndTheListShows) {
  server.route("/download_music/stall-1.html", silent());
  server.route("/mp3/stall.html", silent());
  server.route("/download_music/quick-1.html", page(dilandau_page("Quick", "http://h/quick.mp3")));
  bool shown_after_inner = false;
  QObject::connect(&server, &LoopbackServer::requestReceived, form.get(), [&](const LoopbackServer::Request& r) {
    if (r.target != "/download_music/stall-1.html") return;
    QTimer::singleShot(0, form.get(), [&] {
      search_songs(*form, 0, QStringLiteral("quick"));
      shown_after_inner = shows_list(*form, form->ListBox);
    });
  });
  search_songs(*form, 0, QStringLiteral("stall"));
  EXPECT_TRUE(shown_after_inner);
  EXPECT_EQ(form->ListBox->count(), 1);
  EXPECT_EQ(form->result_urls, QStringList{QStringLiteral("http://h/quick.mp3")});
  EXPECT_TRUE(shows_list(*form, form->ListBox));

  // Both sites stalled, with the choice "All": both searches end, no message.
  QObject::disconnect(&server, &LoopbackServer::requestReceived, form.get(), nullptr);
  search_songs(*form, 2, QStringLiteral("stall"));
  EXPECT_EQ(form->ListBox->count(), 0);
  EXPECT_TRUE(shows_list(*form, form->ListBox));
  EXPECT_TRUE(dialogs->notices.isEmpty());
}

TEST_F(Stalls, StalledStationSearchAndTuneInEnd) {
  server.route("/Internet-Radio/stall", silent());
  search_stations(*form, TForm1::kShoutcastDirectory, QStringLiteral("stall"));
  EXPECT_TRUE(shows_list(*form, form->radiobox));
  EXPECT_EQ(form->radiobox->count(), 0);

  const QByteArray station = "<a href=\"http://" + server.host().toUtf8() +
                             "/sbin/tunein-station.pls?id=7\" title=\"Seven\">x</a>" + QByteArray(100, ' ');
  server.route("/Internet-Radio/seven", page(station));
  server.route("/radio/seven", page(QByteArray(100, ' ')));
  search_stations(*form, TForm1::kShoutcastDirectory, QStringLiteral("seven"));
  ASSERT_EQ(form->radiobox->lines(), QStringList{QStringLiteral("Seven")});
  server.route("/sbin/tunein-station.pls?id=7", silent());
  form->radiobox->selectIndex(0);
  form->radioboxDblClick();
  EXPECT_TRUE(player->calls.filter(QStringLiteral("setURL")).isEmpty());

  Reply pls;
  pls.body = "[playlist]\nFile1=http://h/live\nTitle1=Seven\n";
  server.route("/sbin/tunein-station.pls?id=7", pls);
  form->radioboxDblClick();
  EXPECT_EQ(player->url, QStringLiteral("http://h/live\n"));
}

// A download from a server that never answers fails like any other, and the download
// button works again afterwards.
TEST_F(Stalls, StalledDownloadFailsAndTheNextClickWorks) {
  player->url = server.url(QStringLiteral("/song.mp3"));
  player->state = MediaPlayer::Playing;
  server.route("/song.mp3", silent());
  dialogs->answers.push_back(QStringLiteral("song.mp3"));
  form->downloadbuttonClick();
  EXPECT_EQ(dialogs->notices, QStringList{QStringLiteral("Can't download this song")});
  EXPECT_TRUE(form->downloadbutton->isEnabled());

  // Headers, some bytes, then nothing more.
  Reply stalled;
  stalled.body = QByteArray(50000, 's');
  stalled.stall_after = 1000;
  server.route("/song.mp3", stalled);
  dialogs->answers.push_back(QStringLiteral("song.mp3"));
  form->downloadbuttonClick();
  EXPECT_EQ(dialogs->notices.size(), 2);
  EXPECT_TRUE(form->downloadbutton->isEnabled());
  EXPECT_EQ(form->ProgressBar->value(), 0);

  server.route("/song.mp3", LoopbackServer::html("the song", "audio/mpeg"));
  dialogs->answers.push_back(QStringLiteral("song.mp3"));
  form->downloadbuttonClick();
  EXPECT_EQ(dialogs->notices.size(), 2);
  QFile file(QStringLiteral("song.mp3"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("the song"));
  // No part file is left behind by the failed transfers.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("song.mp3")});
}

}  // namespace
