// The window's station search and tune-in on every directory of the directory box, each
// played by the loopback server: what the user sees is the same whichever directory lists
// the stations.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/httpclient.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "radio/icecast.h"
#include "radio/radiobrowser.h"
#include "radiowindow.h"
#include "support/fakes.h"
#include "support/printers.h"
#include "support/repeatedbody.h"
#include "support/windowcommands.h"

namespace {

using Reply = LoopbackServer::Reply;

struct Station {
  QString name;
  QString stream;
};

class Directories : public RadioWindowTest, public ::testing::WithParamInterface<StationDirectory> {
 protected:
  StationDirectory directory() const { return GetParam(); }
  // Whether a tune-in asks the directory for the station's playlist before it plays.
  bool tuneInWaits() const {
    return directory() == StationDirectory::Shoutcast || directory() == StationDirectory::SomaFm;
  }

  // Serves a search for the query that finds these stations, and their tune-ins. The
  // Icecast directory and SomaFM serve one list for every query: it gathers every station
  // served so far, and their names hold the query.
  void serve(const QString& query, const QList<Station>& stations) {
    const QByteArray encoded = QUrl::toPercentEncoding(query);
    switch (directory()) {
      case StationDirectory::Shoutcast: {
        QString anchors;
        for (const Station& s : stations) {
          const QString id = QString::number(++next_id_);
          anchors += QStringLiteral("<li><a href=\"http://%1/sbin/tunein-station.pls?id=%2\" title=\"%3\">x</a></li>\n")
                         .arg(server.host(), id, s.name);
          tunein_[s.name] = "/sbin/tunein-station.pls?id=" + id.toUtf8();
          pages[tunein_[s.name]] = pls(s);
        }
        pages["/Internet-Radio/" + encoded] = shoutcastPage(anchors);
        pages["/radio/" + encoded] = shoutcastPage(QString());
        break;
      }
      case StationDirectory::RadioBrowser: {
        QJsonArray found;
        for (const Station& s : stations) {
          const QString uuid =
              QStringLiteral("0000%1-0000-0000-0000-000000000000").arg(++next_id_, 4, 10, QLatin1Char('0'));
          found.append(QJsonObject{{QStringLiteral("stationuuid"), uuid},
                                   {QStringLiteral("name"), s.name},
                                   {QStringLiteral("url"), s.stream},
                                   {QStringLiteral("url_resolved"), s.stream},
                                   {QStringLiteral("lastcheckok"), 1}});
          tunein_[s.name] = "/json/url/" + uuid.toUtf8();
          pages[tunein_[s.name]] = LoopbackServer::html("{\"ok\":true}", "application/json");
        }
        pages[browserSearch("name", encoded)] =
            LoopbackServer::html(QJsonDocument(found).toJson(QJsonDocument::Compact), "application/json");
        pages[browserSearch("tag", encoded)] = LoopbackServer::html("[]", "application/json");
        break;
      }
      case StationDirectory::Icecast: {
        for (const Station& s : stations)
          icecast_entries_ += "<entry><server_name>" + s.name.toHtmlEscaped().toUtf8() + "</server_name><listen_url>" +
                              s.stream.toUtf8() + "</listen_url><genre>Test</genre></entry>\n";
        pages["/yp.xml"] = LoopbackServer::html("<directory>\n" + icecast_entries_ + "</directory>\n", "text/xml");
        break;
      }
      case StationDirectory::SomaFm: {
        for (const Station& s : stations) {
          const QString id = QStringLiteral("channel%1").arg(++next_id_);
          tunein_[s.name] = "/" + id.toUtf8() + ".pls";
          pages[tunein_[s.name]] = pls(s);
          soma_channels_.append(QJsonObject{
              {QStringLiteral("id"), id},
              {QStringLiteral("title"), s.name},
              {QStringLiteral("genre"), QStringLiteral("test")},
              {QStringLiteral("playlists"),
               QJsonArray{QJsonObject{{QStringLiteral("url"), server.url(QString::fromUtf8(tunein_[s.name]))},
                                      {QStringLiteral("format"), QStringLiteral("mp3")},
                                      {QStringLiteral("quality"), QStringLiteral("highest")}}}}});
        }
        pages["/channels.json"] = LoopbackServer::html(
            QJsonDocument(QJsonObject{{QStringLiteral("channels"), soma_channels_}}).toJson(QJsonDocument::Compact),
            "application/json");
        break;
      }
    }
  }

  // The first request of a search for the query.
  QByteArray searchTarget(const QString& query) const {
    const QByteArray encoded = QUrl::toPercentEncoding(query);
    switch (directory()) {
      case StationDirectory::Shoutcast:
        return "/Internet-Radio/" + encoded;
      case StationDirectory::RadioBrowser:
        return browserSearch("name", encoded);
      case StationDirectory::Icecast:
        return "/yp.xml";
      case StationDirectory::SomaFm:
        return "/channels.json";
    }
    return {};
  }

  // The request a tune-in of the station makes (a playlist, or the Radio Browser's count);
  // empty for none.
  QByteArray tuneInTarget(const Station& s) const { return tunein_.value(s.name); }

  // What the player is handed for the station: as a SHOUTcast playlist is cut, line break
  // and all; elsewhere the address alone.
  QString played(const Station& s) const {
    return directory() == StationDirectory::Shoutcast ? s.stream + QStringLiteral("\n") : s.stream;
  }

  void doubleClick(int row) {
    form->radiobox->selectIndex(row);
    form->radioboxDblClick();
  }

  QStringList setUrls() const { return player->calls.filter(QStringLiteral("setURL ")); }

  static QByteArray browserSearch(const char* field, const QByteArray& encoded) {
    return "/json/stations/search?" + QByteArray(field) + "=" + encoded +
           "&hidebroken=true&order=clickcount&reverse=true&limit=100";
  }

  static Reply pls(const Station& s) {
    return LoopbackServer::html("[playlist]\nNumberOfEntries=1\nFile1=" + s.stream.toUtf8() +
                                    "\nTitle1=" + s.name.toUtf8() + "\nLength1=-1\nVersion=2\n",
                                "audio/x-scpls");
  }

  static Reply shoutcastPage(const QString& anchors) {
    return LoopbackServer::html(("<html><body><ul>\n" + anchors + "</ul>" + QString(100, QLatin1Char(' ')) +
                                 "<div class=\"footer\"></div></body></html>")
                                    .toUtf8(),
                                "text/html; charset=utf-8");
  }

  const Station alpha{QStringLiteral("Late Alpha"), QStringLiteral("http://alpha.example/live")};
  const Station beta{QStringLiteral("Late Beta"), QStringLiteral("https://beta.example/live")};

 private:
  int next_id_ = 0;
  QMap<QString, QByteArray> tunein_;
  QByteArray icecast_entries_;
  QJsonArray soma_channels_;
};

TEST_P(Directories, EnterListsTheStationsAndADoubleClickPlaysOne) {
  serve(QStringLiteral("late"), {alpha, beta});
  ASSERT_TRUE(search_stations(*form, int(directory()), QStringLiteral("late")));
  EXPECT_EQ(form->radiobox->lines(), (QStringList{alpha.name, beta.name}));
  EXPECT_EQ(form->station_titles, form->radiobox->lines());
  EXPECT_EQ(form->station_ids.size(), 2);
  EXPECT_FALSE(busy_at_request.isEmpty());
  EXPECT_FALSE(busy_at_request.contains(false));
  EXPECT_FALSE(busy());
  EXPECT_TRUE(form->scroll1->notice().isEmpty()) << form->scroll1->notice().toStdString();
  // The open directories are told who asks; the SHOUTcast pages get a browser's name.
  const QByteArray agent =
      directory() == StationDirectory::Shoutcast ? QByteArray(HttpClient::kUserAgent) : RadioBrowser::userAgent();
  for (const auto& request : server.requests()) EXPECT_EQ(request.headers.value("user-agent"), agent);

  server.clearRequests();
  doubleClick(1);
  EXPECT_EQ(setUrls(), QStringList{QStringLiteral("setURL ") + played(beta)});
  EXPECT_EQ(form->scroll1->items(), QStringList{beta.name});
  if (!tuneInTarget(beta).isEmpty()) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server.requests().isEmpty(); }, 10000));
    EXPECT_EQ(targets(), QList<QByteArray>{tuneInTarget(beta)});
  }
  EXPECT_TRUE(form->scroll1->notice().isEmpty()) << form->scroll1->notice().toStdString();
  EXPECT_TRUE(dialogs->notices.isEmpty());
}

TEST_P(Directories, AFailedSearchListsNothingAndSaysSo) {
  serve(QStringLiteral("late"), {alpha, beta});
  ASSERT_TRUE(search_stations(*form, int(directory()), QStringLiteral("late")));
  Reply down;
  down.status = 503;
  pages[searchTarget(QStringLiteral("gone"))] = down;
  // The Icecast directory's document is kept for the run: a search fetches it again only
  // once its time has passed.
  form->icecast->forget();
  ASSERT_TRUE(search_stations(*form, int(directory()), QStringLiteral("gone")));
  EXPECT_EQ(form->radiobox->count(), 0);
  EXPECT_TRUE(form->station_ids.isEmpty());
  EXPECT_TRUE(form->station_titles.isEmpty());
  EXPECT_TRUE(form->radio_state.station_streams.isEmpty());
  EXPECT_TRUE(form->radio_state.station_playlists.isEmpty());
  EXPECT_TRUE(form->scroll1->notice().startsWith(QStringLiteral("Station search failed: ")))
      << form->scroll1->notice().toStdString();
  EXPECT_FALSE(busy());
  EXPECT_TRUE(dialogs->notices.isEmpty());
}

// A playlist that cannot be had: the player keeps what it had, and the status line says why.
// The session ends (logout, SIGTERM) while a search waits for a directory that never
// answers: the search ends at once, and the window with it.
TEST_P(Directories, ASessionEndEndsAWaitingSearch) {
  Reply silent;
  silent.silent = true;
  pages[searchTarget(QStringLiteral("late"))] = silent;
  on_request = [&](const LoopbackServer::Request&) { QTimer::singleShot(0, form.get(), [&] { form->endSession(); }); };
  // Had the session's end not reached the search, this would, after a while.
  QTimer guard;
  bool guarded = false;
  QObject::connect(&guard, &QTimer::timeout, form.get(), [&] {
    guarded = true;
    for (HttpClient* client : form->findChildren<HttpClient*>()) client->Disconnect();
  });
  guard.start(10000);
  ASSERT_TRUE(search_stations(*form, int(directory()), QStringLiteral("late")));
  EXPECT_FALSE(guarded);
  EXPECT_EQ(form->radiobox->count(), 0);
  EXPECT_TRUE(form->isHidden());
  EXPECT_TRUE(dialogs->notices.isEmpty());
}

using WaitingDirectories = Directories;

TEST_P(WaitingDirectories, AFailedTuneInKeepsThePlayer) {
  serve(QStringLiteral("late"), {alpha, beta});
  ASSERT_TRUE(search_stations(*form, int(directory()), QStringLiteral("late")));
  Reply missing;
  missing.status = 404;
  pages[tuneInTarget(alpha)] = missing;
  form->scroll1->setItems({QStringLiteral("before")});
  doubleClick(0);
  EXPECT_TRUE(setUrls().isEmpty()) << setUrls().join('|').toStdString();
  EXPECT_EQ(form->scroll1->items(), QStringList{QStringLiteral("before")});
  EXPECT_TRUE(form->scroll1->notice().startsWith(QStringLiteral("Tune-in failed: ")))
      << form->scroll1->notice().toStdString();
}

// Enter while a search waits for its first reply: the later search takes the lists over,
// and the earlier one gives way without a word.
TEST_P(Directories, EnterDuringASearchStartsTheNewSearch) {
  const Station old_one{QStringLiteral("Old One"), QStringLiteral("http://old.example/")};
  const Station new_one{QStringLiteral("New One"), QStringLiteral("http://new.example/")};
  serve(QStringLiteral("old"), {old_one});
  serve(QStringLiteral("new"), {new_one});
  const QByteArray first = searchTarget(QStringLiteral("old"));
  const Reply fast = pages[first];
  Reply slow = fast;
  slow.delay_ms = 3000;
  pages[first] = slow;
  bool nested = false;
  int asked = 0;
  on_request = [&](const LoopbackServer::Request& request) {
    if (request.target != first || asked++ > 0) return;
    // Served slowly this once; the nested search finds it served at once.
    QTimer::singleShot(0, form.get(), [&] {
      pages[first] = fast;
      nested = search_stations(*form, int(directory()), QStringLiteral("new"));
    });
  };
  ASSERT_TRUE(search_stations(*form, int(directory()), QStringLiteral("old")));
  EXPECT_TRUE(nested);
  EXPECT_EQ(form->radiobox->lines(), QStringList{new_one.name});
  EXPECT_EQ(form->station_titles, QStringList{new_one.name});
  EXPECT_EQ(form->station_ids.size(), 1);
  // The earlier search asked for nothing more once it gave way.
  EXPECT_FALSE(targets().contains("/radio/old"));
  EXPECT_TRUE(form->scroll1->notice().isEmpty()) << form->scroll1->notice().toStdString();
  EXPECT_FALSE(busy());

  server.clearRequests();
  doubleClick(0);
  EXPECT_EQ(setUrls(), QStringList{QStringLiteral("setURL ") + played(new_one)});
}

// Station A double-clicked, then station B: B plays, whatever A's tune-in still waits for.
// Where a tune-in waits for a playlist, B is clicked while A's is on its way; A's reply comes
// first but A's handler can only go on once B's has ended, and it then changes nothing.
// Where the stream is known, A plays at once and B after it.
TEST_P(Directories, TheLatestTuneInWins) {
  serve(QStringLiteral("late"), {alpha, beta});
  ASSERT_TRUE(search_stations(*form, int(directory()), QStringLiteral("late")));
  server.clearRequests();
  if (!tuneInTarget(alpha).isEmpty()) {
    Reply first = pages[tuneInTarget(alpha)];
    first.delay_ms = 100;
    pages[tuneInTarget(alpha)] = first;
    Reply second = pages[tuneInTarget(beta)];
    second.delay_ms = 600;
    pages[tuneInTarget(beta)] = second;
  }
  bool b_clicked = false;
  if (tuneInWaits()) {
    on_request = [&](const LoopbackServer::Request& request) {
      if (request.target != tuneInTarget(alpha)) return;
      QTimer::singleShot(0, form.get(), [&] {
        b_clicked = true;
        doubleClick(1);
      });
    };
  }
  doubleClick(0);
  if (tuneInWaits()) {
    EXPECT_TRUE(b_clicked);
  } else {
    // Nothing held A: it played before B could be clicked.
    EXPECT_EQ(setUrls(), QStringList{QStringLiteral("setURL ") + played(alpha)});
    doubleClick(1);
  }
  const QStringList expected =
      tuneInWaits() ? QStringList{QStringLiteral("setURL ") + played(beta)}
                    : QStringList{QStringLiteral("setURL ") + played(alpha), QStringLiteral("setURL ") + played(beta)};
  EXPECT_EQ(setUrls(), expected);
  EXPECT_EQ(player->url, played(beta));
  EXPECT_EQ(form->scroll1->items(), QStringList{beta.name});
  EXPECT_TRUE(form->scroll1->notice().isEmpty()) << form->scroll1->notice().toStdString();
}

std::string param_name(const ::testing::TestParamInfo<StationDirectory>& info) { return directory_name(info.param); }

INSTANTIATE_TEST_SUITE_P(EveryDirectory, Directories,
                         ::testing::Values(StationDirectory::Shoutcast, StationDirectory::RadioBrowser,
                                           StationDirectory::Icecast, StationDirectory::SomaFm),
                         param_name);
// The directories whose tune-in reads a playlist first.
INSTANTIATE_TEST_SUITE_P(PlaylistDirectories, WaitingDirectories,
                         ::testing::Values(StationDirectory::Shoutcast, StationDirectory::SomaFm), param_name);

// The Icecast directory's document opens a comment that never ends, sent for ever: the
// search fails once the comment passes its bound, as for any document that is no station
// list, and the status line says why.
TEST_F(RadioWindowTest, AnEndlessCommentInTheIcecastDocumentFailsTheSearch) {
  Reply endless = LoopbackServer::html({}, "text/xml");
  endless.producer = repeated_body("<directory>\n<!--", "comment ", qint64(64) << 20);
  pages["/yp.xml"] = endless;
  ASSERT_TRUE(search_stations(*form, TForm1::kIcecastDirectory, QStringLiteral("jazz")));
  EXPECT_EQ(form->radiobox->count(), 0);
  EXPECT_EQ(form->scroll1->notice(),
            QStringLiteral("Station search failed: The Icecast directory sent no station list (the document holds a "
                           "comment of more than 65536 bytes)"));
  EXPECT_FALSE(busy());
}

// SomaFM lists every channel for an empty query; the other directories search for nothing.
TEST_F(RadioWindowTest, AnEmptyQueryListsEverySomaFmChannel) {
  pages["/channels.json"] = LoopbackServer::html(
      R"({"channels":[{"id":"a","title":"Alpha","playlists":[{"url":"http://p.example/a.pls","format":"mp3","quality":"high"}]},)"
      R"({"id":"b","title":"Beta","playlists":[{"url":"http://p.example/b.pls","format":"mp3","quality":"high"}]}]})",
      "application/json");
  QChar key(13);
  for (const int directory : {TForm1::kShoutcastDirectory, TForm1::kRadioBrowserDirectory, TForm1::kIcecastDirectory}) {
    form->directorycombo->setCurrentIndex(directory);
    form->search_radio->clear();
    key = QChar(13);
    form->search_radioKeyPress(form->search_radio, key);
    EXPECT_TRUE(key.isNull());
  }
  EXPECT_TRUE(server.requests().isEmpty());
  form->directorycombo->setCurrentIndex(TForm1::kSomaFmDirectory);
  key = QChar(13);
  form->search_radioKeyPress(form->search_radio, key);
  EXPECT_EQ(form->radiobox->lines(), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));
  EXPECT_EQ(form->radio_state.station_playlists,
            (QStringList{QStringLiteral("http://p.example/a.pls"), QStringLiteral("http://p.example/b.pls")}));
}

}  // namespace
