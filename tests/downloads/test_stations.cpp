// A live station is never downloaded: the stream the radio tuned in to, a reply that is an
// ICY station's, and a reply without a length that outlives a song are refused with a box,
// nothing is kept, and Download works again afterwards.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>
#include <utility>

#include "app/form1.h"
#include "downloads/stationprobe.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "support/fakes.h"
#include "support/listmenus.h"
#include "support/loopbackwindow.h"
#include "support/printers.h"
#include "support/refusedport.h"
#include "support/waits.h"
#include "support/windowcommands.h"

namespace {

using Reply = LoopbackServer::Reply;

const QString kRefused = QStringLiteral("A radio station cannot be downloaded.");

// A body that never ends, at a stream's pace or at a few MiB a second: fast enough to pass
// the lowered byte bound at once, slow enough to fill no disk should a refusal not come.
Reply endless(qint64 bytes_per_second = 4 * 1024 * 1024) {
  Reply reply;
  reply.producer = [] { return QByteArray(16 * 1024, '\x55'); };
  reply.pace_bytes_per_second = bytes_per_second;
  reply.pace_burst = 16 * 1024;
  return reply;
}

class Stations : public LoopbackWindowTest {
 protected:
  // The window is as the user leaves it, and a song downloads again.
  void expectDownloadWorksAgain() {
    EXPECT_TRUE(form->downloadbutton->isEnabled());
    EXPECT_FALSE(form->download_state.downloading);
    EXPECT_EQ(form->ProgressBar->value(), 0);
    const bool in_playlist = form->playlist_mode;
    if (in_playlist) form->dlmp3Click();
    server.route("/after.mp3", LoopbackServer::html("a song", "audio/mpeg"));
    playing(server.url(QStringLiteral("/after.mp3")));
    dialogs->notices.clear();
    dialogs->answers = {QStringLiteral("after.mp3")};
    form->downloadbuttonClick();
    EXPECT_TRUE(dialogs->notices.isEmpty()) << dialogs->notices.join(u'|').toStdString();
    EXPECT_EQ(ScopedWorkingFolder::read(QStringLiteral("after.mp3")), QByteArray("a song"));
    QFile::remove(QStringLiteral("after.mp3"));
  }
};

// The stream the radio tuned in to, playing while the search view is shown: refused before
// a name is asked or a byte requested. The SHOUTcast stream keeps its playlist's line break.
TEST_F(Stations, TheTunedInStationIsRefusedAtOnce) {
  struct Case {
    const char* name;
    bool from_browser;
    const char* pls_line_end;
  };
  const Case cases[] = {
      {"SHOUTcast, LF", false, "\n"},
      {"SHOUTcast, CR LF", false, "\r\n"},
      {"Radio Browser", true, ""},
  };
  Reply icy = endless();
  icy.status_line = "ICY 200 OK";
  server.route("/stream/7", icy);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply pls;
    pls.body = "[playlist]\nFile1=" + server.url(QStringLiteral("/stream/7")).toUtf8() + c.pls_line_end +
               "Title1=Seven" + c.pls_line_end;
    server.route("/sbin/tunein-station.pls?id=7", pls);
    if (c.from_browser)
      tune_in(*form, QStringLiteral("96062a7b-0601-11e8-ae97-52543be04c81"), server.url(QStringLiteral("/stream/7")));
    else
      tune_in(*form, QStringLiteral("7"));
    ASSERT_EQ(player->url.trimmed(), server.url(QStringLiteral("/stream/7")));
    player->state = MediaPlayer::Playing;
    form->dlmp3Click();
    ASSERT_TRUE(form->downloadbutton->isEnabled());
    server.clearRequests();
    dialogs->notices.clear();
    dialogs->questions.clear();

    form->downloadbuttonClick();

    EXPECT_EQ(dialogs->notices, QStringList{kRefused});
    EXPECT_TRUE(dialogs->questions.empty());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(folder.files(), QStringList());
    expectDownloadWorksAgain();
  }
}

// Replies that are stations whoever hands out their address: a search result, a playlist
// entry. A reply without a length is held to the bounds set here, lowered for the test.
TEST_F(Stations, StationRepliesAreRefusedAndNothingIsKept) {
  struct Case {
    const char* name;
    std::function<Reply()> reply;
    qint64 live_after_bytes;
    qint64 live_after_ms;
    bool refused;
  };
  constexpr qint64 kNoBound = qint64(1) << 40;
  const Case cases[] = {
      // The head decides: these bodies would end and be kept, were they not refused.
      {"icy-name header",
       [] {
         Reply r = LoopbackServer::html(QByteArray(64 * 1024, 'x'), "audio/mpeg");
         r.no_length = true;
         return r.addHeader("icy-name", "Seven");
       },
       kNoBound, 3600000, true},
      {"icy-metaint header",
       [] {
         Reply r = LoopbackServer::html(QByteArray(64 * 1024, 'x'), "audio/mpeg");
         r.chunked = true;
         return r.addHeader("icy-metaint", "16000");
       },
       kNoBound, 3600000, true},
      {"ICY header with a length",
       [] {
         Reply r = LoopbackServer::html(QByteArray(5000, 'x'), "audio/mpeg");
         return r.addHeader("Icy-Br", "128");
       },
       kNoBound, 3600000, true},
      {"ICY status line",
       [] {
         Reply r = endless();
         r.status_line = "ICY 200 OK";
         return r;
       },
       kNoBound, 3600000, true},
      {"endless body past the byte bound", [] { return endless(); }, 256 * 1024, 3600000, true},
      {"endless body past the time bound", [] { return endless(16 * 1024); }, kNoBound, 300, true},
      {"chunked endless body past the byte bound",
       [] {
         Reply r = endless();
         r.chunked = true;
         return r;
       },
       256 * 1024, 3600000, true},
      // A station playlist names the stream it stands for: refused by its type whatever its
      // body, or by its first bytes whatever its type, however they come.
      {"PLS type", [] { return LoopbackServer::html(QByteArray(5000, 'x'), "audio/x-scpls"); }, kNoBound, 3600000,
       true},
      {"M3U type", [] { return LoopbackServer::html(QByteArray(5000, 'x'), "audio/x-mpegurl"); }, kNoBound, 3600000,
       true},
      {"HLS type, any case, with a parameter",
       [] { return LoopbackServer::html(QByteArray(5000, 'x'), "Application/VND.Apple.MpegURL; charset=utf-8"); },
       kNoBound, 3600000, true},
      {"PLS body sent as audio",
       [] { return LoopbackServer::html("[playlist]\nFile1=http://h/s\nTitle1=S\n", "audio/mpeg"); }, kNoBound, 3600000,
       true},
      {"M3U body without a type or a length",
       [] {
         Reply r;
         r.body = "#EXTM3U\n#EXTINF:-1,S\nhttp://h/s\n";
         r.no_length = true;
         return r;
       },
       kNoBound, 3600000, true},
      {"PLS body after a byte-order mark and blank lines, chunked",
       [] {
         Reply r = LoopbackServer::html("\xEF\xBB\xBF\r\n \t\r\n[PLAYLIST]\r\nFile1=http://h/s\r\n", "text/plain");
         r.chunked = true;
         return r;
       },
       kNoBound, 3600000, true},
      {"M3U body a few bytes at a time",
       [] {
         Reply r = LoopbackServer::html("\xEF\xBB\xBF\n#extM3U\n", "application/octet-stream");
         r.trickle_bytes = 3;
         r.trickle_ms = 30;
         return r;
       },
       kNoBound, 3600000, true},
      {"PLS start of a long body", [] { return LoopbackServer::html("[playlist]" + QByteArray(1 << 20, 'x')); },
       kNoBound, 3600000, true},
      // A song without a length inside the bounds, a song past the byte bound that announces
      // its length, and a song that names a playlist past its start, are songs.
      {"song without a length",
       [] {
         Reply r = LoopbackServer::html(QByteArray(100 * 1024, 's'), "audio/mpeg");
         r.no_length = true;
         return r;
       },
       256 * 1024, 3600000, false},
      {"long song with its length", [] { return LoopbackServer::html(QByteArray(512 * 1024, 'l'), "audio/mpeg"); },
       256 * 1024, 3600000, false},
      {"song naming a playlist past its start",
       [] { return LoopbackServer::html("ID3\x04 [playlist]\n#EXTM3U\n" + QByteArray(5000, 's'), "audio/mpeg"); },
       kNoBound, 3600000, false},
  };
  for (const Case& c : cases) {
    for (const bool in_playlist : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (in_playlist ? ", playlist" : ", playing song"));
      server.route("/live", c.reply());
      form->download_state.live_after_bytes = c.live_after_bytes;
      form->download_state.live_after_ms = c.live_after_ms;
      dialogs->notices.clear();
      if (in_playlist) {
        form->playlistbox->clear();
        form->playlist_urls.clear();
        form->playlistbox->addLine(QStringLiteral("Live"));
        form->playlist_urls.append(server.url(QStringLiteral("/live")));
        form->playlistbuttonClick();
      } else {
        form->dlmp3Click();
        playing(server.url(QStringLiteral("/live")));
        dialogs->answers = {QStringLiteral("live.mp3")};
      }

      // Should no refusal come, this ends the transfer, so the test fails rather than hangs.
      QTimer guard;
      guard.setSingleShot(true);
      QObject::connect(&guard, &QTimer::timeout, form.get(), [&] { form->getmp3->Disconnect(); });
      guard.start(kEventuallyMs);
      form->downloadbuttonClick();
      guard.stop();

      const QString file = QStringLiteral("live.mp3");
      if (c.refused) {
        EXPECT_EQ(dialogs->notices,
                  QStringList{in_playlist ? QStringLiteral("Error with :Live.mp3\n") + kRefused : kRefused});
        EXPECT_EQ(folder.files(), QStringList());
      } else {
        EXPECT_TRUE(dialogs->notices.isEmpty()) << dialogs->notices.join(u'|').toStdString();
        EXPECT_EQ(folder.files(), QStringList{in_playlist ? QStringLiteral("Live.mp3") : file});
        for (const QString& f : folder.files()) QFile::remove(f);
      }
      expectDownloadWorksAgain();
    }
  }
}

// A playlist goes on past a station, and an entry that holds the tuned-in stream is refused
// without a request.
TEST_F(Stations, APlaylistGoesOnPastItsStations) {
  form->download_state.live_after_bytes = 256 * 1024;
  Reply pls;
  pls.body = "[playlist]\nFile1=" + server.url(QStringLiteral("/stream/7")).toUtf8() + "\nTitle1=Seven\n";
  server.route("/sbin/tunein-station.pls?id=7", pls);
  tune_in(*form, QStringLiteral("7"));
  server.route("/one.mp3", LoopbackServer::html("one", "audio/mpeg"));
  server.route("/live", endless().addHeader("icy-name", "Live"));
  server.route("/two.ogg", LoopbackServer::html("two", "audio/ogg"));
  const QStringList names = {QStringLiteral("One"), QStringLiteral("Tuned"), QStringLiteral("Live"),
                             QStringLiteral("Two")};
  form->playlistbox->addLines(names);
  form->playlist_urls = {server.url(QStringLiteral("/one.mp3")), server.url(QStringLiteral("/stream/7")),
                         server.url(QStringLiteral("/live")), server.url(QStringLiteral("/two.ogg"))};
  form->playlistbuttonClick();
  server.clearRequests();

  form->downloadbuttonClick();

  EXPECT_EQ(dialogs->notices, (QStringList{QStringLiteral("Error with :Tuned.mp3\n") + kRefused,
                                           QStringLiteral("Error with :Live.mp3\n") + kRefused}));
  EXPECT_EQ(folder.files(), (QStringList{QStringLiteral("One.mp3"), QStringLiteral("Two.ogg")}));
  QList<QByteArray> targets;
  for (const auto& request : server.requests()) targets.append(request.target);
  EXPECT_EQ(targets, (QList<QByteArray>{"/one.mp3", "/live", "/two.ogg"}));
  EXPECT_EQ(form->playlistbox->selectedIndex(), 3);
  expectDownloadWorksAgain();
}

// A station added to the playlist from the radio view's menu keeps the address of its
// playlist, which a later play follows: a SHOUTcast station its tune-in request, a SomaFM
// channel its PLS. Downloading the playlist, or that entry alone, refuses it as a station
// (by its type, or by its first bytes where the type says nothing) and keeps nothing of it.
TEST_F(Stations, AStationAddedToThePlaylistIsNoSong) {
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  const QByteArray pls = "[playlist]\nNumberOfEntries=1\nFile1=" + server.url(QStringLiteral("/stream/22")).toUtf8() +
                         "\nTitle1=Demo FM\nLength1=-1\nVersion=2\n";
  server.route("/sbin/tunein-station.pls?id=22", LoopbackServer::html(pls, "audio/x-scpls"));
  server.route("/groove.pls", LoopbackServer::html("\xEF\xBB\xBF\r\n" + pls, "text/plain; charset=utf-8"));
  server.route("/song.mp3", LoopbackServer::html("a song", "audio/mpeg"));
  form->playlistbox->addLine(QStringLiteral("Song"));
  form->playlist_urls.append(server.url(QStringLiteral("/song.mp3")));

  // Listed as a search leaves them, then added through the menu.
  const auto add = [&](StationDirectory directory, const QString& id, const QString& title, const QString& playlist) {
    form->radiobuttonClick();
    form->radiobox->clear();
    form->radiobox->addLine(title);
    form->station_ids = {id};
    form->station_titles = {title};
    form->radio_state.stations_from = directory;
    form->radio_state.station_playlists = playlist.isEmpty() ? QStringList() : QStringList{playlist};
    dialogs->answers = {title};
    QMenu* menu = right_press(*form, form->radiobox, 0);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(choose(menu, QStringLiteral("Add to playlist")));
  };
  add(StationDirectory::Shoutcast, QStringLiteral("22"), QStringLiteral("Demo FM"), QString());
  add(StationDirectory::SomaFm, QStringLiteral("groovesalad"), QStringLiteral("Groove"),
      server.url(QStringLiteral("/groove.pls")));
  ASSERT_EQ(form->playlist_urls, (QStringList{server.url(QStringLiteral("/song.mp3")),
                                              server.url(QStringLiteral("/sbin/tunein-station.pls?id=22")),
                                              server.url(QStringLiteral("/groove.pls"))}));
  form->playlistbuttonClick();
  server.clearRequests();
  dialogs->notices.clear();

  form->downloadbuttonClick();

  EXPECT_EQ(dialogs->notices, (QStringList{QStringLiteral("Error with :Demo FM.mp3\n") + kRefused,
                                           QStringLiteral("Error with :Groove.mp3\n") + kRefused}));
  EXPECT_EQ(folder.files(), QStringList{QStringLiteral("Song.mp3")});
  QList<QByteArray> targets;
  for (const auto& request : server.requests()) targets.append(request.target);
  EXPECT_EQ(targets, (QList<QByteArray>{"/song.mp3", "/sbin/tunein-station.pls?id=22", "/groove.pls"}));
  EXPECT_EQ(form->playlistbox->selectedIndex(), 2);
  QFile::remove(QStringLiteral("Song.mp3"));

  for (const int row : {1, 2}) {
    SCOPED_TRACE(row);
    dialogs->notices.clear();
    dialogs->answers = {QStringLiteral("station.mp3")};
    QMenu* menu = right_press(*form, form->playlistbox, row);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(choose(menu, QStringLiteral("Download...")));
    EXPECT_EQ(dialogs->notices, QStringList{kRefused});
    EXPECT_EQ(folder.files(), QStringList());
  }
  expectDownloadWorksAgain();
}

// A server that closes the connection without an answer the client can read is asked once
// more, for its first bytes only; one that closes again, or goes quiet then, is no station
// and the download fails as usual, within the time the question may take.
TEST_F(Stations, AServerThatClosesUnansweredIsNoStation) {
  form->download_state.station_probe_ms = 300;
  for (const bool quiet_when_asked : {false, true}) {
    SCOPED_TRACE(quiet_when_asked ? "quiet when asked" : "closes again");
    server.setFallback([quiet_when_asked](const LoopbackServer::Request& request) {
      Reply r;
      // The question comes as HTTP/1.0 on a connection of its own, closed after it.
      if (quiet_when_asked && request.headers.value("connection") == "close")
        r.silent = true;
      else
        r.drop = true;
      return r;
    });
    playing(server.url(QStringLiteral("/closing.mp3")));
    dialogs->notices.clear();
    dialogs->answers = {QStringLiteral("closing.mp3")};

    form->downloadbuttonClick();

    EXPECT_EQ(dialogs->notices, QStringList{QStringLiteral("Can't download this song")});
    EXPECT_EQ(folder.files(), QStringList());
    EXPECT_TRUE(form->downloadbutton->isEnabled());
  }
}

// The question itself, against every kind of server: it tells a station by its first bytes
// and stops reading there, however much follows; anything else, a silence included, is no
// station; an address that is no plain http one is not even asked.
TEST(StationProbe, OnlyAnIcyAnswerIsAStation) {
  LoopbackServer server;
  Reply icy = endless();
  icy.pace_bytes_per_second = 0;
  icy.status_line = "ICY 200 OK";
  Reply http = endless();
  http.pace_bytes_per_second = 0;
  Reply dropped;
  dropped.drop = true;
  Reply silent;
  silent.silent = true;
  server.route("/icy?id=7", icy);
  server.route("/http", http);
  server.route("/dropped", dropped);
  server.route("/silent", silent);
  const RefusedPort refused;

  struct Case {
    const char* name;
    QUrl address;
    int limit_ms;
    bool station;
  };
  // The limit stands far beyond what an answer takes: a probe that read on past the first
  // bytes would run into it.
  constexpr int kLong = 20000;
  const Case cases[] = {
      {"ICY status, endless body", QUrl(server.url(QStringLiteral("/icy?id=7"))), kLong, true},
      {"HTTP status, endless body", QUrl(server.url(QStringLiteral("/http"))), kLong, false},
      {"closed unanswered", QUrl(server.url(QStringLiteral("/dropped"))), kLong, false},
      {"silent", QUrl(server.url(QStringLiteral("/silent"))), 300, false},
      {"refused", QUrl(refused.url(QStringLiteral("/"))), kLong, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(answers_as_icy_station(c.address, c.limit_ms), c.station);
    if (c.limit_ms == kLong) {
      EXPECT_LT(clock.elapsed(), kLong / 2);
    }
  }
  ASSERT_FALSE(server.requests().isEmpty());
  EXPECT_EQ(server.requests().front().target, QByteArray("/icy?id=7"));
  EXPECT_EQ(server.requests().front().headers.value("host"), server.host().toLatin1());

  server.clearRequests();
  const QString port = QString::number(server.port());
  for (const QString& address :
       {QStringLiteral("https://127.0.0.1:%1/icy?id=7").arg(port), QStringLiteral("ftp://127.0.0.1:%1/").arg(port),
        QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("http:///icy"), QString()}) {
    SCOPED_TRACE(address.toStdString());
    EXPECT_FALSE(answers_as_icy_station(QUrl(address), kLong));
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(server.requests().isEmpty());
}

// A station playlist's types, whatever their case and parameters; no other type is one.
TEST(StationPlaylists, TheirTypes) {
  const std::pair<QByteArray, bool> rows[] = {
      {"audio/x-scpls", true},
      {"Audio/X-SCPLS; charset=UTF-8", true},
      {" audio/x-mpegurl ", true},
      {"audio/mpegurl", true},
      {"application/x-mpegurl;q=1", true},
      {"application/vnd.apple.mpegurl", true},
      {"APPLICATION/VND.APPLE.MPEGURL", true},
      {"audio/mpeg", false},
      {"audio/x-scpls2", false},
      {"x-scpls", false},
      {"audio/x-scpls, audio/mpeg", false},
      {"text/plain", false},
      {"", false},
      {";audio/x-scpls", false},
      {QByteArray("audio/x-scpls\0", 14), false},
      {QByteArray(64 * 1024, 'a'), false},
  };
  for (const auto& [type, playlist] : rows)
    EXPECT_EQ(is_station_playlist_type(type), playlist) << type.left(40).toStdString();
}

// What a body's first bytes say: a playlist's mark after a byte-order mark and blank lines,
// in any case; unknown while more bytes could still make one; anything else, a mark past the
// lookahead included, is no playlist.
TEST(StationPlaylists, TheStartOfABody) {
  using enum BodyStart;
  const QByteArray blank_to_the_mark(kBodyStartLookahead - 10, '\n');
  const QByteArray blank_to_the_end(kBodyStartLookahead, '\n');
  const std::pair<QByteArray, BodyStart> rows[] = {
      {"[playlist]\nFile1=http://h/s\n", StationPlaylist},
      {"[PlayList]", StationPlaylist},
      {"#EXTM3U\nhttp://h/s\n", StationPlaylist},
      {"#extm3u", StationPlaylist},
      {"\xEF\xBB\xBF[playlist]", StationPlaylist},
      {"\xEF\xBB\xBF\r\n\r\n \t\n#EXTM3U\r\n", StationPlaylist},
      {"\n\n\v\f[playlist]", StationPlaylist},
      {blank_to_the_mark + "[playlist]", StationPlaylist},
      // More could still make one.
      {"", Unknown},
      {"\xEF", Unknown},
      {"\xEF\xBB\xBF", Unknown},
      {"\r\n  \t", Unknown},
      {"[play", Unknown},
      {"\xEF\xBB\xBF\n#EXT", Unknown},
      {"#", Unknown},
      // Anything else.
      {"ID3\x04\0\0\0\0\0\0", Other},
      {"OggS", Other},
      {"\xFF\xFB\x90", Other},
      {"[playlis]", Other},
      {"[ playlist]", Other},
      {"#EXTINF:-1,Seven\nhttp://h/s\n", Other},
      {"x[playlist]", Other},
      {"\xEF\xBB\x41[playlist]", Other},
      {"\xEF\xBB\xBF\xEF\xBB\xBF[playlist]", Other},
      {QByteArray("\0[playlist]", 11), Other},
      {blank_to_the_end + "[playlist]", Other},
      {blank_to_the_mark + "         [", Other},
      {blank_to_the_end, Other},
  };
  for (const auto& [head, start] : rows) EXPECT_EQ(body_start(head), start) << head.right(40).toStdString();
}

}  // namespace
