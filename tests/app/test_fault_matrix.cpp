#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <ostream>
#include <tuple>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/gifanimator.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "platform/scrolltext.h"
#include "radio/radiobrowser.h"
#include "support/enumnames.h"
#include "support/fakes.h"
#include "support/loopbackwindow.h"
#include "support/refusedport.h"
#include "support/windowcommands.h"

namespace {

using Reply = LoopbackServer::Reply;

// Every network command of the window against every way a site can misbehave. A command
// that fails must fail the way it always does: no box, lists in step, the busy state off,
// its own message (or none), and nothing lost or left behind on disk.
// Archive: its search misbehaves. ArchiveItems: the search answers, and so does one of its
// two items; the other item misbehaves (a fault of the whole host fails the search).
using Command = NetworkCommand;

enum class Fault {
  Refused,          // nothing listens
  NeverReplies,     // the request is read, no answer ever comes
  AcceptsOnly,      // the connection is accepted and never read
  HalfWay,          // half the announced body, then the connection closes
  NotFound,         // 404
  ServerError,      // 500
  RedirectLoop,     // the address redirects to itself
  RedirectToFile,   // Location: file:///etc/passwd
  RedirectToFtp,    // Location: ftp://...
  Truncated,        // the whole body, announced longer than sent, then the connection closes
  Huge,             // 1 GiB announced
  BadCharset,       // declared utf-8, holds bytes invalid in it
  ClosedAfterHead,  // the head, then the connection closes
  Endless,          // a body that never ends
};

const char* fault_name(Fault f) {
  using enum Fault;
  // clang-format off
  return name_of(f, {{Refused, "Refused"}, {NeverReplies, "NeverReplies"}, {AcceptsOnly, "AcceptsOnly"},
                     {HalfWay, "HalfWay"}, {NotFound, "NotFound"}, {ServerError, "ServerError"},
                     {RedirectLoop, "RedirectLoop"}, {RedirectToFile, "RedirectToFile"},
                     {RedirectToFtp, "RedirectToFtp"}, {Truncated, "Truncated"}, {Huge, "Huge"},
                     {BadCharset, "BadCharset"}, {ClosedAfterHead, "ClosedAfterHead"}, {Endless, "Endless"}});
  // clang-format on
}

// Readable parameters in failure messages.
void PrintTo(Fault f, std::ostream* os) { *os << fault_name(f); }

bool is_archive(Command c) { return c == Command::Archive || c == Command::ArchiveItems; }
bool is_host_fault(Fault f) { return f == Fault::Refused || f == Fault::AcceptsOnly; }

// The one fault that is no failure: a page lists its invalid bytes as U+FFFD, and a
// download stores the bytes as they came.
bool fails(Fault f) { return f != Fault::BadCharset; }

constexpr qint64 kPageLimit = 1 << 20;

const QString kStationUuid = QStringLiteral("9617a958-0601-11e8-ae97-52543be04c81");

// An endless source of body bytes.
std::function<QByteArray()> endless() {
  return [] { return QByteArray(64 * 1024, 'x'); };
}

// The byte sequence inside every good body: "é" in UTF-8, or a byte no UTF-8 text holds.
QByteArray marker(Fault f) { return f == Fault::BadCharset ? QByteArray("\xFF") : QByteArray("\xC3\xA9"); }

class FaultMatrix : public LoopbackWindowTest, public ::testing::WithParamInterface<std::tuple<Command, Fault>> {
 protected:
  Command command() const { return std::get<0>(GetParam()); }
  Fault fault() const { return std::get<1>(GetParam()); }

  void SetUp() override {
    ASSERT_NE(refused.port(), 0);
    // The system completes the handshake; nothing ever reads what is sent.
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost));

    server.setFallback([this](const LoopbackServer::Request& r) { return answer(r); });
    LoopbackWindowTest::SetUp();
    for (HttpClient* client : {form->http, form->getmp3, form->httpradio, form->radiobrowser->client()}) {
      // A site that answers does so within milliseconds, and within a tenth of this on a
      // busy machine; a site that stays quiet this long has given up.
      client->setInactivityTimeout(1000);
      // Connections to this machine are made at once or refused: never reached.
      client->setConnectTimeout(10000);
      client->setPageLimit(kPageLimit);
    }
    form->show();
  }

  QString sitesHost() const override { return faulty_host(); }

  QString faulty_host() const {
    if (fault() == Fault::Refused) return refused.host();
    if (fault() == Fault::AcceptsOnly) return QStringLiteral("127.0.0.1:%1").arg(mute.serverPort());
    return server.host();
  }

  // What the command's site serves when all is well.
  QByteArray good_body(const QByteArray& target = QByteArray()) const {
    const QByteArray m = marker(fault());
    switch (command()) {
      case Command::Archive:
      case Command::ArchiveItems:
        if (target.startsWith("/advancedsearch.php?"))
          return R"({"responseHeader":{"status":0},"response":{"numFound":2,"start":0,"docs":[)"
                 R"({"identifier":"fault","title":"Caf)" +
                 m + R"("},{"identifier":"good","title":"Good","creator":["A","B"]}]}})";
        return R"({"files":[{"name":"cafe.mp3","source":"original","format":"VBR MP3","title":"Caf)" + m +
               R"(","track":"1","length":"12.5"}],"metadata":{"identifier":"x","creator":"A"}})";
      case Command::Dilandau:
        return "<script>var playlist = [{ artist : \"A\", title : \"Caf" + m +
               "\", file : \"http://h/cafe.mp3\" },];</script>";
      case Command::MP3Skull:
        return "<html><body><div><!-- info mp3 here -->\n<div style=\"font-size:15px;\"><b>Caf" + m +
               "</b></div><div style=\"float:left;\"><a href=\"http://h/cafe.mp3\" rel=\"nofollow\">Download</a>"
               "</div></div></body></html>";
      case Command::StationSearch:
        return "<a href=\"http://" + server.host().toUtf8() + "/sbin/tunein-station.pls?id=7\" title=\"Caf" + m +
               "\">x</a>" + QByteArray(100, ' ');
      case Command::TuneIn:
        return "[playlist]\nFile1=http://h/live\nTitle1=Caf" + m + "\n";
      case Command::Download:
      case Command::PlaylistDownload:
        return "ID3" + m + QByteArray(100000, 'm');
      case Command::BrowserSearch:
        return "[{\"stationuuid\":\"" + kStationUuid.toUtf8() + "\",\"name\":\"Caf" + m +
               "\",\"url\":\"http://h/x.pls\",\"url_resolved\":\"http://h/live\",\"tags\":\"jazz\","
               "\"clickcount\":5,\"lastcheckok\":1}]";
      case Command::BrowserTuneIn:
        return "{\"ok\":true,\"message\":\"retrieved station url\",\"stationuuid\":\"" + kStationUuid.toUtf8() +
               "\",\"name\":\"Caf" + m + "\",\"url\":\"http://h/live\"}";
    }
    return {};
  }

  // Everything under /ok/ is served as it should be; every other address misbehaves.
  Reply answer(const LoopbackServer::Request& request) const {
    Reply reply =
        LoopbackServer::html(good_body(request.target), is_download(command())  ? "audio/mpeg; charset=utf-8"
                                                        : is_archive(command()) ? "application/json; charset=utf-8"
                                                                                : "text/html; charset=utf-8");
    if (request.target.startsWith("/ok/")) return reply;
    if (command() == Command::Archive && request.target.startsWith("/metadata/")) return reply;
    if (command() == Command::ArchiveItems &&
        (request.target.startsWith("/advancedsearch.php?") || request.target == "/metadata/good"))
      return reply;
    const qint64 size = reply.body.size();
    switch (fault()) {
      case Fault::Refused:
      case Fault::AcceptsOnly:
      case Fault::BadCharset:
        break;
      case Fault::NeverReplies:
        reply.silent = true;
        break;
      case Fault::HalfWay:
        reply.drop_after = size / 2;
        break;
      case Fault::NotFound:
        reply.status = 404;
        break;
      case Fault::ServerError:
        reply.status = 500;
        break;
      case Fault::RedirectLoop:
        return LoopbackServer::redirect(server.url(QString::fromUtf8(request.target)).toUtf8());
      case Fault::RedirectToFile:
        return LoopbackServer::redirect("file:///etc/passwd");
      case Fault::RedirectToFtp:
        return LoopbackServer::redirect("ftp://127.0.0.1:" + QByteArray::number(server.port()) + request.target);
      case Fault::Truncated:
        reply.no_length = true;
        reply.addHeader("Content-Length", QByteArray::number(size + 1000));
        break;
      case Fault::Huge:
        reply.producer = endless();
        reply.addHeader("Content-Length", QByteArray::number(qint64(1) << 30));
        // Downloads have no cap: a real gigabyte would only take long, so the body stops
        // coming after a while and the inactivity limit ends it.
        if (is_download(command())) reply.stall_after = 4 * kPageLimit;
        break;
      case Fault::ClosedAfterHead:
        reply.drop_after = 0;
        break;
      case Fault::Endless:
        reply.producer = endless();
        // As above: an endless download would never end by itself, so it goes quiet instead.
        if (is_download(command())) reply.stall_after = 4 * kPageLimit;
        break;
    }
    return reply;
  }

  void act() {
    const QString host = faulty_host();
    switch (command()) {
      case Command::Archive:
      case Command::ArchiveItems:
        search_songs(*form, 3, QStringLiteral("fault"));
        break;
      case Command::Dilandau:
      case Command::MP3Skull:
        search_songs(*form, command() == Command::Dilandau ? 0 : 1, QStringLiteral("fault"));
        break;
      case Command::StationSearch:
        search_stations(*form, TForm1::kShoutcastDirectory, QStringLiteral("fault"));
        break;
      case Command::TuneIn:
        tune_in(*form, QStringLiteral("7"));
        break;
      case Command::Download:
        folder.write(QStringLiteral("song.mp3"), "earlier");
        player->url = QStringLiteral("http://%1/fault/song.mp3").arg(host);
        player->state = MediaPlayer::Playing;
        dialogs->answers.push_back(QStringLiteral("song.mp3"));
        form->downloadbuttonClick();
        break;
      case Command::BrowserSearch:
        search_stations(*form, TForm1::kRadioBrowserDirectory, QStringLiteral("fault"));
        break;
      case Command::BrowserTuneIn:
        tune_in(*form, kStationUuid, QStringLiteral("http://h/live"));
        break;
      case Command::PlaylistDownload:
        folder.write(QStringLiteral("First.mp3"), "earlier");
        form->playlistbuttonClick();
        form->playlistbox->addLine(QStringLiteral("First"));
        form->playlist_urls.append(QStringLiteral("http://%1/fault/first.mp3").arg(host));
        form->playlistbox->addLine(QStringLiteral("Second"));
        form->playlist_urls.append(server.url(QStringLiteral("/ok/second.mp3")));
        form->downloadbuttonClick();
        break;
    }
  }

  // What every station search leaves: its lists in step and shown, no box; a failed one
  // lists nothing and says so.
  void expectStationSearchOutcome(bool failed, const QString& notice) const {
    EXPECT_EQ(form->radiobox->lines(), form->station_titles);
    EXPECT_EQ(form->station_ids.size(), form->station_titles.size());
    EXPECT_TRUE(shows_list(*form, form->radiobox));
    EXPECT_TRUE(dialogs->notices.isEmpty()) << dialogs->notices.join('|').toStdString();
    if (failed) {
      EXPECT_EQ(form->radiobox->count(), 0);
      EXPECT_TRUE(notice.startsWith(QStringLiteral("Station search failed"))) << notice.toStdString();
    } else {
      EXPECT_TRUE(notice.isEmpty()) << notice.toStdString();
    }
  }

  RefusedPort refused;  // nobody listens there, and no other test's server can
  QTcpServer mute;
  RecordedExceptionBox box;
};

TEST_P(FaultMatrix, FailsTheWayItAlwaysDoes) {
  // The window keeps handling events while a command waits.
  int ticks = 0;
  QTimer ticker;
  ticker.setInterval(20);
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start();
  act();
  ticker.stop();
  // A Radio Browser tune-in waits for nothing: its click count goes out beside the play.
  if ((fault() == Fault::NeverReplies || fault() == Fault::AcceptsOnly) && command() != Command::BrowserTuneIn) {
    EXPECT_GT(ticks, 0);
  }

  const bool failed = fails(fault());
  const QString notice = form->scroll1->notice();
  const QChar expected_char = failed ? QChar() : QChar(0xFFFD);
  switch (command()) {
    case Command::Dilandau:
    case Command::MP3Skull: {
      expect_idle(*form);
      EXPECT_TRUE(dialogs->notices.isEmpty()) << dialogs->notices.join('|').toStdString();
      const QString site = command() == Command::Dilandau ? QStringLiteral("Dilandau") : QStringLiteral("MP3Skull");
      if (failed) {
        EXPECT_EQ(form->ListBox->count(), 0);
        EXPECT_TRUE(notice.startsWith(QStringLiteral("Search on %1 failed").arg(site))) << notice.toStdString();
      } else {
        ASSERT_EQ(form->ListBox->count(), 1);
        EXPECT_TRUE(form->ListBox->line(0).contains(expected_char)) << form->ListBox->line(0).toStdString();
        EXPECT_EQ(form->result_urls, QStringList{QStringLiteral("http://h/cafe.mp3")});
        EXPECT_TRUE(notice.isEmpty()) << notice.toStdString();
      }
      break;
    }
    case Command::Archive:
    case Command::ArchiveItems: {
      expect_idle(*form);
      EXPECT_TRUE(dialogs->notices.isEmpty()) << dialogs->notices.join('|').toStdString();
      const QString base = QStringLiteral("http://") + faulty_host();
      if (!failed) {
        // Both items list their track, the faulty characters as U+FFFD.
        ASSERT_EQ(form->ListBox->count(), 2);
        EXPECT_TRUE(form->ListBox->line(0).contains(expected_char)) << form->ListBox->line(0).toStdString();
        EXPECT_EQ(form->result_urls.first(), base + QStringLiteral("/download/fault/cafe.mp3"));
        EXPECT_TRUE(notice.isEmpty()) << notice.toStdString();
      } else if (command() == Command::Archive || is_host_fault(fault())) {
        EXPECT_EQ(form->ListBox->count(), 0);
        EXPECT_TRUE(notice.startsWith(QStringLiteral("Search on Internet Archive failed"))) << notice.toStdString();
      } else {
        // The faulty item is skipped, quietly; the good one lists.
        EXPECT_EQ(form->result_urls, QStringList{base + QStringLiteral("/download/good/cafe.mp3")});
        EXPECT_TRUE(notice.isEmpty()) << notice.toStdString();
      }
      break;
    }
    case Command::StationSearch:
      expectStationSearchOutcome(failed, notice);
      if (!failed) {
        // Both directory pages name the same station.
        ASSERT_EQ(form->radiobox->count(), 2);
        EXPECT_TRUE(form->radiobox->line(0).contains(expected_char)) << form->radiobox->line(0).toStdString();
        EXPECT_EQ(form->station_ids.first(), QStringLiteral("7"));
      }
      break;
    case Command::TuneIn:
      EXPECT_EQ(form->radiobox->lines(), form->station_titles);
      EXPECT_EQ(form->station_ids.size(), form->station_titles.size());
      EXPECT_TRUE(dialogs->notices.isEmpty()) << dialogs->notices.join('|').toStdString();
      if (failed) {
        EXPECT_TRUE(player->calls.filter(QStringLiteral("setURL")).isEmpty()) << player->calls.join('|').toStdString();
        EXPECT_TRUE(notice.startsWith(QStringLiteral("Tune-in failed"))) << notice.toStdString();
      } else {
        EXPECT_EQ(player->url, QStringLiteral("http://h/live\n"));
        EXPECT_TRUE(notice.isEmpty()) << notice.toStdString();
      }
      break;
    case Command::BrowserSearch:
      expectStationSearchOutcome(failed, notice);
      EXPECT_EQ(form->radio_state.station_streams.size(), form->station_titles.size());
      if (!failed) {
        // The name and the tag search find the same station: it is listed once.
        ASSERT_EQ(form->radiobox->count(), 1);
        EXPECT_TRUE(form->radiobox->line(0).contains(expected_char)) << form->radiobox->line(0).toStdString();
        EXPECT_EQ(form->radio_state.station_streams, QStringList{QStringLiteral("http://h/live")});
      }
      break;
    case Command::BrowserTuneIn:
      // Whatever becomes of the click count, the station plays.
      EXPECT_EQ(form->radiobox->lines(), form->station_titles);
      EXPECT_TRUE(dialogs->notices.isEmpty()) << dialogs->notices.join('|').toStdString();
      EXPECT_EQ(player->calls.filter(QStringLiteral("setURL")), QStringList{QStringLiteral("setURL http://h/live")});
      EXPECT_EQ(form->scroll1->items(), QStringList{QStringLiteral("Seven")});
      EXPECT_TRUE(notice.isEmpty()) << notice.toStdString();
      break;
    case Command::Download:
      EXPECT_EQ(dialogs->notices, failed ? QStringList{QStringLiteral("Can't download this song")} : QStringList());
      EXPECT_EQ(folder.read(QStringLiteral("song.mp3")), failed ? QByteArray("earlier") : good_body());
      break;
    case Command::PlaylistDownload:
      EXPECT_EQ(dialogs->notices, failed ? QStringList{QStringLiteral("Error with :First.mp3")} : QStringList());
      EXPECT_EQ(folder.read(QStringLiteral("First.mp3")), failed ? QByteArray("earlier") : good_body());
      // The fault of the first entry does not stop the second.
      EXPECT_EQ(folder.read(QStringLiteral("Second.mp3")), good_body());
      break;
  }
  if (is_download(command())) {
    EXPECT_TRUE(form->downloadbutton->isEnabled());
    EXPECT_EQ(form->ProgressBar->value(), 0);
  }
  EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral(".narlo-*.part")}, QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_TRUE(box.texts.isEmpty()) << box.texts.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, FaultMatrix,
    ::testing::Combine(::testing::Values(Command::Dilandau, Command::MP3Skull, Command::StationSearch, Command::TuneIn,
                                         Command::Download, Command::PlaylistDownload, Command::BrowserSearch,
                                         Command::BrowserTuneIn, Command::Archive, Command::ArchiveItems),
                       ::testing::Values(Fault::Refused, Fault::NeverReplies, Fault::AcceptsOnly, Fault::HalfWay,
                                         Fault::NotFound, Fault::ServerError, Fault::RedirectLoop,
                                         Fault::RedirectToFile, Fault::RedirectToFtp, Fault::Truncated, Fault::Huge,
                                         Fault::BadCharset, Fault::ClosedAfterHead, Fault::Endless)),
    [](const ::testing::TestParamInfo<std::tuple<Command, Fault>>& param_info) {
      return std::string(command_name(std::get<0>(param_info.param))) + "_" + fault_name(std::get<1>(param_info.param));
    });

}  // namespace
