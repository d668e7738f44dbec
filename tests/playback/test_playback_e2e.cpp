#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "platform/scrolltext.h"
#include "playback/mpvplayer.h"
#include "support/fakes.h"
#include "support/icystation.h"
#include "support/waits.h"
#include "support/wav.h"
#include "support/windowcommands.h"

// The window with the real libmpv player, playing generated songs served on 127.0.0.1 into
// the null audio output. Waits are generous: the machine may be slow and busy.
namespace {

class PlaybackEndToEnd : public ::testing::Test {
 protected:
  PlaybackEndToEnd() : form(Settings{}, std::make_unique<MpvPlayer>(), std::make_shared<ScriptedDialogs>()) {
    for (const char* song : {"/a.wav", "/b.wav", "/c.wav"}) {
      LoopbackServer::Reply reply;
      reply.body = make_wav(0.4);
      reply.headers = {{"Content-Type", "audio/x-wav"}};
      server.route(song, reply);
    }
    LoopbackServer::Reply long_song;
    long_song.body = make_wav(30);
    long_song.headers = {{"Content-Type", "audio/x-wav"}};
    server.route("/long.wav", long_song);
    server.route("/page.mp3", LoopbackServer::html("<html><body>no song here</body></html>"));

    // What the window showed, and which address was playing each time the player said so.
    QObject::connect(&form, &QWidget::windowTitleChanged, &form, [this](const QString& title) {
      if (captions.isEmpty() || captions.last() != title) captions.append(title);
    });
    QObject::connect(form.player, &MediaPlayer::playStateChange, &form, [this](int state) {
      if (state != MediaPlayer::Playing) return;
      played.append(form.player->URL());
      selected.append(form.playlistbox->selectedIndex());
      status.append(form.scroll1->items().join(QStringLiteral(" / ")));
    });
    form.playlistbuttonClick();
  }

  ~PlaybackEndToEnd() override { form.boutonstopClick(); }

  void addEntry(const QString& line, const QString& url) {
    form.playlistbox->addLine(line);
    form.playlist_urls.append(url);
  }
  void addSongs() {
    addEntry(QStringLiteral("Song A"), server.url(QStringLiteral("/a.wav")));
    addEntry(QStringLiteral("Song B"), server.url(QStringLiteral("/b.wav")));
    addEntry(QStringLiteral("Song C"), server.url(QStringLiteral("/c.wav")));
  }
  QString song(char which) const { return server.url(QStringLiteral("/%1.wav").arg(QLatin1Char(which))); }
  int requestsFor(const QByteArray& target) const {
    int n = 0;
    for (const auto& request : server.requests()) n += request.target == target;
    return n;
  }
  bool waitPlayed(qsizetype count) {
    return QTest::qWaitFor([&] { return played.size() >= count; }, kEventuallyMs);
  }
  std::string trace() const {
    return (QStringLiteral("played: ") + played.join(QStringLiteral(", ")) + QStringLiteral("; captions: ") +
            captions.join(QStringLiteral(" | ")))
        .toStdString();
  }

  LoopbackServer server;
  TForm1 form;
  QStringList captions;
  QStringList played;
  QList<int> selected;  // the playlist line selected at each of them
  QStringList status;   // and what the status line held
};

TEST_F(PlaybackEndToEnd, PlaylistPlaysThroughInOrderAndWrapsWithLoopOff) {
  addSongs();
  form.boucleClick();
  ASSERT_FALSE(form.loop_on);

  form.playlistbox->selectIndex(0);
  form.playlistboxDblClick();

  ASSERT_TRUE(waitPlayed(4)) << trace();
  EXPECT_EQ(played.mid(0, 4), (QStringList{song('a'), song('b'), song('c'), song('a')})) << trace();
  EXPECT_EQ(selected.mid(0, 4), (QList<int>{0, 1, 2, 0}));
  EXPECT_EQ(status.mid(0, 4), (QStringList{QStringLiteral("Song A - a"), QStringLiteral("Song B - b"),
                                           QStringLiteral("Song C - c"), QStringLiteral("Song A - a")}));

  // The caption follows the player through connecting, open and playing.
  const QStringList steps{QStringLiteral("narlo [Connecting]"), QStringLiteral("narlo [Song is available]"),
                          QStringLiteral("narlo [Playing]")};
  const qsizetype first = captions.indexOf(steps[0]);
  ASSERT_GE(first, 0) << trace();
  EXPECT_EQ(captions.mid(first, 3), steps) << trace();
  EXPECT_TRUE(form.lovebutton->isEnabled());
}

TEST_F(PlaybackEndToEnd, LoopOnRepeatsTheSameSong) {
  addSongs();
  ASSERT_TRUE(form.loop_on);

  form.playlistbox->selectIndex(1);
  form.boutonplayClick();

  ASSERT_TRUE(waitPlayed(3)) << trace();
  EXPECT_EQ(played.mid(0, 3), (QStringList{song('b'), song('b'), song('b')})) << trace();
  EXPECT_EQ(selected.mid(0, 3), (QList<int>{1, 1, 1}));
  EXPECT_EQ(requestsFor("/a.wav") + requestsFor("/c.wav"), 0);
}

TEST_F(PlaybackEndToEnd, StopWhilePlaying) {
  addEntry(QStringLiteral("Long song"), server.url(QStringLiteral("/long.wav")));
  form.playlistbox->selectIndex(0);
  form.playlistboxDblClick();
  ASSERT_TRUE(waitPlayed(1)) << trace();

  form.boutonstopClick();

  EXPECT_EQ(form.windowTitle(), QStringLiteral("narlo"));
  EXPECT_TRUE(form.scroll1->items().isEmpty());
  // The player's own stopped report leaves the same caption.
  QTest::qWait(200);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("narlo"));
}

// A bad entry shows that the song is not available, turns the love button off and stops
// there: no end of song is reported, so the playlist does not run on through failures.
TEST_F(PlaybackEndToEnd, BadEntryIsNotAvailableAndThePlaylistDoesNotSpin) {
  addEntry(QStringLiteral("Missing"), server.url(QStringLiteral("/missing.mp3")));
  addEntry(QStringLiteral("Not audio"), server.url(QStringLiteral("/page.mp3")));
  addEntry(QStringLiteral("Song A"), song('a'));

  for (const bool loop : {false, true}) {
    if (form.loop_on != loop) form.boucleClick();
    for (int line : {0, 1}) {
      SCOPED_TRACE(::testing::Message() << "line " << line << ", loop " << loop);
      form.lovebutton->setEnabled(true);
      server.clearRequests();
      form.playlistbox->selectIndex(line);
      form.playlistboxDblClick();

      ASSERT_TRUE(QTest::qWaitFor([&] { return !form.lovebutton->isEnabled(); }, kEventuallyMs)) << trace();
      EXPECT_TRUE(captions.contains(QStringLiteral("narlo [Song not available]"))) << trace();
      // Room for several timer ticks: nothing more may be fetched or played.
      QTest::qWait(1500);
      EXPECT_EQ(server.requests().size(), 1);
      EXPECT_EQ(form.playlistbox->selectedIndex(), line);
      EXPECT_FALSE(form.media_ended);
      EXPECT_FALSE(form.lovebutton->isEnabled());
      EXPECT_TRUE(played.isEmpty()) << trace();
    }
  }

  // A good song afterwards turns the love button on again.
  form.playlistbox->selectIndex(2);
  form.boutonplayClick();
  ASSERT_TRUE(waitPlayed(1)) << trace();
  EXPECT_TRUE(form.lovebutton->isEnabled());
}

TEST_F(PlaybackEndToEnd, EmptyAddressIsNotAvailableAndDoesNotSpin) {
  addSongs();
  addEntry(QStringLiteral("No address"), QString());
  form.boucleClick();
  form.playlistbox->selectIndex(2);
  form.playlistboxDblClick();
  ASSERT_TRUE(waitPlayed(1)) << trace();

  // Song C ends and the advance lands on the entry without an address.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.playlistbox->selectedIndex() == 3; }, kEventuallyMs)) << trace();
  QTest::qWait(1500);
  EXPECT_EQ(form.playlistbox->selectedIndex(), 3);
  EXPECT_EQ(played, QStringList{song('c')}) << trace();
  EXPECT_FALSE(form.media_ended);
  EXPECT_EQ(form.scroll1->items(), QStringList{QStringLiteral("No address - ")});
  EXPECT_EQ(form.windowTitle(), QStringLiteral("narlo [Song not available]"));
  EXPECT_FALSE(form.lovebutton->isEnabled());
}

// The window with the real engine, a song whose tags name it and a station whose stream
// names its songs between the audio (ICY titles, a new one in every block).
class EngineNames : public ::testing::Test {
 protected:
  EngineNames() {
    LoopbackServer::Reply tagged;
    tagged.body = make_tagged_wav(30, "Tagged Title");
    tagged.headers = {{"Content-Type", "audio/x-wav"}};
    server.route("/tagged.wav", tagged);

    server.route("/radio",
                 icy_station(
                     endless_wav_producer(), [](int block) { return "Song " + QByteArray::number(block + 1); }, 4096));
    server.route(
        "/sbin/tunein-station.pls?id=7",
        LoopbackServer::html("[playlist]\nFile1=" + server.url(QStringLiteral("/radio")).toUtf8() + "\nTitle1=Seven\n",
                             "audio/x-scpls"));

    form = std::make_unique<TForm1>(sites_at(server.host()), std::make_unique<MpvPlayer>(),
                                    std::make_shared<ScriptedDialogs>());
    form->show();
    // What the status line held each time the media named itself anew.
    QObject::connect(form->player, &MediaPlayer::mediaNameChange, form.get(), [this] {
      names.append(form->player->currentMediaName());
      shown.append(form->scroll1->items().join(QStringLiteral(" / ")));
    });
  }
  ~EngineNames() override { form->boutonstopClick(); }

  LoopbackServer server;
  std::unique_ptr<TForm1> form;
  QStringList names;
  QStringList shown;
};

TEST_F(EngineNames, TheStatusLineKeepsItsTextWhenTheMediaNamesItself) {
  form->ListBox->addLine(QStringLiteral("Tagged song"));
  form->result_urls.append(server.url(QStringLiteral("/tagged.wav")));
  form->ListBoxDblClick();
  const QStringList song{QStringLiteral("Tagged song - tagged")};
  ASSERT_EQ(form->scroll1->items(), song);
  const QString text = form->scroll1->text();
  ASSERT_TRUE(QTest::qWaitFor([&] { return names.contains(QStringLiteral("Tagged Title")); }, kEventuallyMs))
      << names.join(u'|').toStdString();
  EXPECT_EQ(form->scroll1->items(), song);
  EXPECT_EQ(form->scroll1->text(), text);
  EXPECT_EQ(shown, QStringList(names.size(), song.front()));

  names.clear();
  shown.clear();
  tune_in(*form, QStringLiteral("7"));
  ASSERT_EQ(form->scroll1->items(), QStringList{QStringLiteral("Seven")});
  // Several songs of the station go by.
  ASSERT_TRUE(QTest::qWaitFor([&] { return names.size() >= 3; }, kEventuallyMs)) << names.join(u'|').toStdString();
  EXPECT_EQ(form->scroll1->items(), QStringList{QStringLiteral("Seven")});
  EXPECT_EQ(shown, QStringList(names.size(), QStringLiteral("Seven")));
}

}  // namespace
