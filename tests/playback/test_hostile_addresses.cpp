#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <QUrl>
#include <memory>

#include "app/form1.h"
#include "localtraps.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "playback/mpvplayer.h"
#include "playlists/playlistfile.h"
#include "radio/stations.h"
#include "statelog.h"
#include "support/fakes.h"
#include "support/printers.h"
#include "support/waits.h"
#include "support/wav.h"
#include "support/windowcommands.h"
#include "support/workingfolder.h"

// The window with the real libmpv player, handed addresses that are not web addresses by
// each way one comes in from outside: a search result page, a station's tune-in reply, and
// a shared playlist file. Each is shown as not available and touches nothing local.
namespace {

const QString kNotAvailable = QStringLiteral("narlo [Song not available]");

class HostileAddressWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(workdir.entered());
    LoopbackServer::Reply song;
    song.body = make_wav(30);
    song.headers = {{"Content-Type", "audio/x-wav"}};
    server.route("/song.wav", song);

    form = std::make_unique<TForm1>(sites_at(server.host()), std::make_unique<MpvPlayer>(), dialogs);
  }

  void TearDown() override { form.reset(); }

  // Addresses a page or a file could carry, each naming something local.
  QList<QPair<const char*, QString>> hostile() const {
    return {
        {"filter graph writing a file", traps.graph(QStringLiteral("graph"))},
        {"local file", QStringLiteral("file://") + traps.pipe()},
        {"bare path", traps.pipe()},
        {"descriptor", QStringLiteral("fd://%1").arg(traps.descriptor())},
        {"edit list", QStringLiteral("edl://") + traps.pipe()},
    };
  }

  bool waitCaption(const QString& caption) {
    return QTest::qWaitFor([&] { return form->windowTitle() == caption; }, kEventuallyMs);
  }

  // After a while for the engine to act, had it been handed anything: nothing written,
  // nothing opened, and no request but the pages the test expected.
  void expectNothingTouched(const QByteArrayList& expected_targets) {
    QTest::qWait(1000);
    EXPECT_EQ(traps.written(), QStringList());
    EXPECT_FALSE(traps.pipeOpened());
    EXPECT_TRUE(traps.descriptorUntouched());
    for (const auto& request : server.requests())
      EXPECT_TRUE(expected_targets.contains(request.target)) << request.target.toStdString();
  }

  ScopedWorkingFolder workdir;
  LoopbackServer server;
  LocalTraps traps;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  std::unique_ptr<TForm1> form;
};

// A result page (plain http, so anyone on the way can change it) lists a hostile song
// address beside a real one; double-clicking it stops the real one and plays nothing.
TEST_F(HostileAddressWindow, SearchResultIsNotAvailable) {
  QByteArray page = "<html><body><div class=\"pages\"></div><script>var playlist = [";
  page +=
      "{ artist : \"Real\", title : \"Song\", file : \"" + server.url(QStringLiteral("/song.wav")).toUtf8() + "\" },";
  for (const auto& [what, url] : hostile())
    page += "{ artist : \"Bad\", title : \"" + QByteArray(what) + "\", file : \"" + url.toUtf8() + "\" },";
  page += "];</script></body></html>";
  server.route("/download_music/bad-1.html", LoopbackServer::html(page, "text/html; charset=utf-8"));

  search_songs(*form, 0, QStringLiteral("bad"));
  ASSERT_EQ(form->result_urls.size(), hostile().size() + 1);

  form->ListBox->selectIndex(0);
  form->ListBoxDblClick();
  ASSERT_TRUE(waitCaption(QStringLiteral("narlo [Playing]")));

  for (int i = 1; i < form->result_urls.size(); ++i) {
    SCOPED_TRACE(form->result_urls.at(i).toStdString());
    form->ListBox->selectIndex(i);
    form->ListBoxDblClick();
    EXPECT_EQ(form->windowTitle(), kNotAvailable);
    EXPECT_EQ(form->player->URL(), form->result_urls.at(i));
    EXPECT_EQ(form->player->playState(), MediaPlayer::Stopped);
    EXPECT_FALSE(form->lovebutton->isEnabled());
  }
  expectNothingTouched({"/download_music/bad-1.html", "/song.wav"});
  EXPECT_EQ(form->windowTitle(), kNotAvailable);
}

// A station's tune-in reply names a hostile stream.
TEST_F(HostileAddressWindow, TuneInReplyIsNotAvailable) {
  form->radiobuttonClick();
  QByteArrayList targets;
  for (const auto& [what, url] : hostile()) {
    SCOPED_TRACE(what);
    const QString id = QString::number(targets.size() + 1);
    const QByteArray target =
        QUrl(tunein_request(server.host(), id)).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    targets.append(target);
    server.route(target, LoopbackServer::html("[playlist]\nNumberOfEntries=1\nFile1=" + url.toUtf8() +
                                                  "\r\nTitle1=Bad\r\nLength1=-1\r\nVersion=2\r\n",
                                              "audio/x-scpls"));
    form->station_ids = QStringList{id};
    form->station_titles = QStringList{QString::fromUtf8(what)};
    form->radiobox->clear();
    form->radiobox->addLines(form->station_titles);
    form->radiobox->selectIndex(0);
    form->setWindowTitle(QStringLiteral("narlo"));

    form->radioboxDblClick();
    EXPECT_EQ(form->windowTitle(), kNotAvailable);
    EXPECT_EQ(form->player->URL().trimmed(), url);
  }
  expectNothingTouched(targets);
  EXPECT_EQ(form->windowTitle(), kNotAvailable);
}

// A station's stream is a list on the web naming other protocols' addresses: the station
// is not available, and nothing is reached on the way.
TEST_F(HostileAddressWindow, StationListLeadingToOtherProtocolsIsNotAvailable) {
  ForbiddenPort port;
  StateLog log(*form->player);
  form->radiobuttonClick();
  const QStringList leads = {QStringLiteral("rtsp://%1/live"), QStringLiteral("httpproxy://%1/"),
                             QStringLiteral("tls://%1/"), QStringLiteral("rtmp://%1/app/live")};
  for (int i = 0; i < leads.size(); ++i) {
    const QString lead = leads[i].arg(port.hostPort());
    SCOPED_TRACE(lead.toStdString());
    const QByteArray list = "/station" + QByteArray::number(i) + ".m3u";
    server.route(list, LoopbackServer::html("#EXTM3U\n#EXTINF:-1,Station\n" + lead.toUtf8() + "\n", "audio/x-mpegurl"));
    const QString id = QString::number(i + 1);
    server.route(QUrl(tunein_request(server.host(), id)).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority),
                 LoopbackServer::html("[playlist]\nNumberOfEntries=1\nFile1=" +
                                          server.url(QString::fromLatin1(list)).toUtf8() + "\nTitle1=Station\n",
                                      "audio/x-scpls"));
    form->station_ids = QStringList{id};
    form->station_titles = QStringList{QStringLiteral("Station")};
    form->radiobox->clear();
    form->radiobox->addLines(form->station_titles);
    form->radiobox->selectIndex(0);
    log.events.clear();

    form->radioboxDblClick();
    // Reported as a song that cannot be loaded (and stopped, as after any failed load).
    EXPECT_TRUE(log.waitFor(QStringLiteral("open 6"))) << log.events.join(", ").toStdString();
    EXPECT_FALSE(form->lovebutton->isEnabled());
    EXPECT_EQ(port.heard(), QStringList());
  }
  QTest::qWait(1000);
  EXPECT_EQ(port.heard(), QStringList());
}

// A shared playlist file holds hostile addresses; loaded and played in every way a
// playlist line is played.
TEST_F(HostileAddressWindow, PlaylistFileEntriesAreNotAvailable) {
  QStringList names, urls;
  for (const auto& [what, url] : hostile()) {
    names.append(QString::fromUtf8(what));
    urls.append(url);
  }
  save_playlist(QStringLiteral("shared.narlo"), names, urls);
  form->playlistbuttonClick();
  form->playlistdirClick();
  const int index = form->dirbox->lines().indexOf(QStringLiteral("shared.narlo"));
  ASSERT_GE(index, 0);
  form->dirbox->selectIndex(index);
  form->PlaylistloadClick();
  ASSERT_EQ(form->playlist_urls, urls);

  form->playlistbox->selectIndex(0);
  form->playlistboxDblClick();
  EXPECT_EQ(form->windowTitle(), kNotAvailable);
  for (int i = 1; i < urls.size(); ++i) {
    SCOPED_TRACE(urls.at(i).toStdString());
    form->setWindowTitle(QStringLiteral("narlo"));
    form->boutonnextClick();
    EXPECT_EQ(form->playlistbox->selectedIndex(), i);
    EXPECT_EQ(form->windowTitle(), kNotAvailable);
    EXPECT_EQ(form->player->URL(), urls.at(i));
  }
  form->setWindowTitle(QStringLiteral("narlo"));
  form->boutonplayClick();
  EXPECT_EQ(form->windowTitle(), kNotAvailable);
  // Nothing ended, so nothing moves on by itself.
  EXPECT_FALSE(form->media_ended);
  expectNothingTouched({});
}

}  // namespace
