/*
 * Drives the window's searches and tune-in against a local HTTP server and checks the notice shown
 * in the status line. Routes are set before a command runs, and the window is then inspected
 * directly. The notice and the scrolling items are checked separately, because a failure must show
 * the first without changing the second.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "support/fakes.h"
#include "support/loopbackwindow.h"
#include "support/windowcommands.h"

namespace {

using Reply = LoopbackServer::Reply;

Reply status(int code) {
  Reply reply = LoopbackServer::html("<html>error</html>");
  reply.status = code;
  return reply;
}

// A failed network command says what failed in the status line, without a box, and the
// lists stay as the failure left them; the next search takes the notice away.
class FailureNotices : public LoopbackWindowTest {
 protected:
  // The base set-up comes first because form is used right after it. The preset item lets the
  // tests see whether a failure disturbs what was scrolling.
  void SetUp() override {
    LoopbackWindowTest::SetUp();
    form->scroll1->setItems({QStringLiteral("Song - playing")});
  }
};

TEST_F(FailureNotices, EachFailedCommandSaysWhatFailed) {
  // Each address fails with its own code, so the number in a notice shows which request it came
  // from.
  server.route("/download_music/down-1.html", status(500));
  server.route("/mp3/down.html", status(503));
  server.route("/Internet-Radio/down", status(404));
  server.route("/sbin/tunein-station.pls?id=9", status(502));
  // Each text in shown must occur somewhere in the status line, so the case with both sites needs
  // both messages but fixes neither their order nor what separates them.
  struct Case {
    const char* name;
    std::function<void()> act;
    QStringList shown;
  };
  const std::vector<Case> cases{
      {"Dilandau",
       [&] { search_songs(*form, 0, QStringLiteral("down")); },
       {QStringLiteral("Search on Dilandau failed: HTTP/1.1 500")}},
      {"MP3Skull",
       [&] { search_songs(*form, 1, QStringLiteral("down")); },
       {QStringLiteral("Search on MP3Skull failed: HTTP/1.1 503")}},
      {"both sites",
       [&] { search_songs(*form, 2, QStringLiteral("down")); },
       {QStringLiteral("Search on Dilandau failed: HTTP/1.1 500"),
        QStringLiteral("Search on MP3Skull failed: HTTP/1.1 503")}},
      {"station search",
       [&] { search_stations(*form, TForm1::kShoutcastDirectory, QStringLiteral("down")); },
       {QStringLiteral("Station search failed: HTTP/1.1 404")}},
      {"tune-in",
       [&] {
         // Rows and station_ids run in parallel: row 0, "Nine", stands for id 9, which leads to
         // the tune-in address answered with 502 above.
         form->station_ids = QStringList{QStringLiteral("9")};
         form->radiobox->clear();
         form->radiobox->addLine(QStringLiteral("Nine"));
         form->radiobox->selectIndex(0);
         form->radioboxDblClick();
       },
       {QStringLiteral("Tune-in failed: HTTP/1.1 502")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's notice, which could otherwise satisfy this case's check.
    form->scroll1->setNotice(QString());
    c.act();
    for (const QString& part : c.shown)
      EXPECT_TRUE(form->scroll1->text().contains(part)) << form->scroll1->text().toStdString();
    EXPECT_EQ(form->scroll1->items(), QStringList{QStringLiteral("Song - playing")});
    EXPECT_TRUE(dialogs->notices.isEmpty());
  }
  // Checked once over all the cases: no failed command, the tune-in included, handed the player an
  // address.
  EXPECT_TRUE(player->calls.filter(QStringLiteral("setURL")).isEmpty());
}

TEST_F(FailureNotices, TheNextSearchOrPlayTakesTheNoticeAway) {
  server.route("/download_music/down-1.html", status(500));
  server.route(
      "/download_music/up-1.html",
      LoopbackServer::html("<script>var playlist = [{ artist : \"A\", title : \"T\", file : \"http://h/t.mp3\" "
                           "},];</script>"));
  search_songs(*form, 0, QStringLiteral("down"));
  // Makes sure there is a notice to remove; without it the emptiness check after the next search
  // would prove nothing.
  ASSERT_FALSE(form->scroll1->notice().isEmpty());
  search_songs(*form, 0, QStringLiteral("up"));
  EXPECT_TRUE(form->scroll1->notice().isEmpty());
  // With the notice gone, the line shows the preset item again: a search that succeeds leaves the
  // items alone.
  EXPECT_EQ(form->scroll1->text(), QStringLiteral("Song - playing"));
  EXPECT_EQ(form->ListBox->count(), 1);

  search_songs(*form, 0, QStringLiteral("down"));
  ASSERT_FALSE(form->scroll1->notice().isEmpty());
  // A row and its address are added together, since the list and result_urls are matched by
  // position.
  form->ListBox->addLine(QStringLiteral("Earlier line"));
  form->result_urls.append(QStringLiteral("http://h/earlier.mp3"));
  form->ListBoxDblClick();
  EXPECT_TRUE(form->scroll1->notice().isEmpty());
  // Playing leaves a single item, not a second one beside the preset.
  EXPECT_EQ(form->scroll1->items().size(), 1);

  // An empty query starts nothing and leaves the notice.
  form->scroll1->setNotice(QStringLiteral("Search on Dilandau failed: x"));
  // The notice was set by hand just before, as the play above had cleared it, so its survival can
  // only be due to this call.
  search_songs(*form, 0, QString());
  EXPECT_EQ(form->scroll1->notice(), QStringLiteral("Search on Dilandau failed: x"));
}

}  // namespace
