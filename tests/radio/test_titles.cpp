// Station titles are shown as a browser shows them, character references decoded, while
// the station id goes into the tune-in request exactly as cut.

#include <gtest/gtest.h>

#include "app/form1.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "radiowindow.h"
#include "support/printers.h"
#include "support/windowcommands.h"

namespace {

// Serves made-up station directory pages over loopback, runs a search in the window and compares
// the listed titles and ids with the markup. The helpers build UTF-8 replies and station anchors.
// The test then double-clicks a row, so an id is followed from the page through the window's lists
// into the tune-in request and on to the player.
class StationTitles : public RadioWindowTest {
 protected:
  static LoopbackServer::Reply utf8(const QString& text) {
    LoopbackServer::Reply reply;
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    reply.body = text.toUtf8();
    return reply;
  }

  // Both values go in unescaped, so a test writes references exactly as the page would carry them.
  QString anchor(const QString& id, const QString& title) const {
    return QStringLiteral("<li><a href=\"http://%1/sbin/tunein-station.pls?id=%2\" title=\"%3\">x</a></li>\n")
        .arg(server.host(), id, title);
  }
};

TEST_F(StationTitles, ReferencesAreDecodedInTitlesOnly) {
  // Ends the page the way a real one ends: the pass after the last anchor finds an empty
  // attribute value.
  const QString end = QString(80, QLatin1Char(' ')) + QStringLiteral("<div class=\"footer\"></div>");
  pages["/Internet-Radio/jazz"] =
      utf8(anchor(QStringLiteral("1"), QStringLiteral("Jazz &amp; Blues")) +
           anchor(QStringLiteral("2"),
                  QStringLiteral("&lt;Radio&gt; &quot;Caf&#233;&quot; &#x263A;&#X263a; &#39;n&#39; &amp;lt; &#150;")) +
           anchor(QStringLiteral("3"), QStringLiteral("&amp &#xZZ; &#99999999; &#xD800; &#0; &#; &eacute;")) +
           anchor(QStringLiteral("4"), QStringLiteral(u"Радио&#10;Москва &#x1F3B5; Δ")) +
           anchor(QStringLiteral("5&amp;x=6"), QStringLiteral("Five")) + end);
  // This page has no anchors, so all five expected rows come from the page above.
  pages["/radio/jazz"] = utf8(end);
  const QString pls = QStringLiteral("[playlist]\nFile1=http://stream.example/five\nTitle1=Five\n");
  pages["/sbin/tunein-station.pls?id=5&amp;x=6"] = utf8(pls);

  search_stations(*form, TForm1::kShoutcastDirectory, QStringLiteral("jazz"));

  // Decoding is a single pass: &amp;lt; gives &lt; and not <. &#150; becomes U+2013, as in
  // windows-1252, and &#10; shows as a space. The third title stays as written: no semicolon, bad
  // digits, out of range, a surrogate, zero, empty, or the name eacute.
  const QStringList shown = {QStringLiteral("Jazz & Blues"),
                             QStringLiteral(u"<Radio> \"Café\" \u263A\u263A 'n' &lt; \u2013"),
                             QStringLiteral("&amp &#xZZ; &#99999999; &#xD800; &#0; &#; &eacute;"),
                             QStringLiteral(u"Радио Москва \U0001F3B5 Δ"), QStringLiteral("Five")};
  EXPECT_EQ(form->radiobox->lines(), shown);
  EXPECT_EQ(form->station_titles, shown);
  EXPECT_EQ(form->station_ids, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                            QStringLiteral("4"), QStringLiteral("5&amp;x=6")}));

  // Drops the search's own requests so that the count below covers the tune-in alone.
  server.clearRequests();
  form->radiobox->selectIndex(4);
  form->radioboxDblClick();
  ASSERT_EQ(server.requests().size(), 1);
  // A decoded id would read 5&x=6 and turn x into a second parameter.
  EXPECT_EQ(server.requests()[0].target, QByteArray("/sbin/tunein-station.pls?id=5&amp;x=6"));
  // The address keeps the line break that ended its File1 line.
  EXPECT_EQ(player->url, QStringLiteral("http://stream.example/five\n"));
  EXPECT_EQ(form->scroll1->items(), QStringList{QStringLiteral("Five")});
}

}  // namespace
