#include <gtest/gtest.h>

#include <QImage>
#include <QSet>
#include <QStandardPaths>
#include <array>
#include <optional>

#include "loopback/loopbackserver.h"
#include "realwindow.h"
#include "support/wav.h"
#include "xconnection.h"

namespace {

// A Dilandau result page: the entries of its script playlist, one page only.
QByteArray dilandauPage(const QList<std::array<QString, 3>>& entries) {
  QByteArray page =
      "<!DOCTYPE html><html><head><title>Results</title></head><body>\n"
      "<script type=\"text/javascript\">\nvar playlist = [";
  for (const auto& [artist, title, file] : entries)
    page += "{ id : \"1\", artist : \"" + artist.toUtf8() + "\", title : \"" + title.toUtf8() + "\", file : \"" +
            file.toUtf8() + "\" },";
  return page + "];\n</script>\n</body></html>\n";
}

// An MP3Skull result page: one block per entry.
QByteArray mp3skullPage(const QList<std::array<QString, 2>>& entries) {
  QByteArray page = "<!DOCTYPE html><html><body><div id=\"content\">\n";
  for (const auto& [name, file] : entries)
    page +=
        "<div id=\"song_html\" class=\"show1\">\n<!-- info mp3 here -->\n<div class=\"left\">192 kbps<br />3:45</div>\n"
        "<div style=\"font-size:15px;\"><b>" +
        name.toUtf8() + "</b></div>\n<div style=\"float:left;\"><a href=\"" + file.toUtf8() +
        "\" rel=\"nofollow\" target=\"_blank\">Download</a></div>\n</div>\n";
  return page + "</div></body></html>\n";
}

LoopbackServer::Reply audio(const QByteArray& body) {
  LoopbackServer::Reply reply;
  reply.body = body;
  reply.addHeader("Content-Type", "audio/x-wav");
  return reply;
}

// The program against pages of the test's own, served from this process.
class RealWindow : public RealWindowTest {
 protected:
  // The pages and songs of the outside sites, all on the one loopback server.
  void servePages() {
    const QString songs = server_.url(QStringLiteral("/songs/"));
    server_.route(
        "/download_music/blue-moon-1.html",
        LoopbackServer::html(dilandauPage(
            {{QStringLiteral("First Artist"), QStringLiteral("First Song"), songs + QStringLiteral("first.wav")},
             {QStringLiteral("Second Artist"), QStringLiteral("Second Song"), songs + QStringLiteral("second.wav")}})));
    server_.route("/mp3/blue_moon.html",
                  LoopbackServer::html(mp3skullPage(
                      {{QStringLiteral("Third Artist - Third Song mp3"), songs + QStringLiteral("third.wav")}})));
    for (const char* name : {"first", "second", "third"})
      server_.route("/songs/" + QByteArray(name) + ".wav", audio(make_wav(60)));

    const QByteArray tunein = "http://" + server_.host().toUtf8() + "/sbin/tunein-station.pls";
    server_.route("/Internet-Radio/jazz",
                  LoopbackServer::html("<html><body><ul>\n<li><a href=\"" + tunein +
                                       "?id=4242\" title=\"Smooth Jazz Loop\">Smooth Jazz Loop</a></li>\n"
                                       "</ul><div class=\"\"></div></body></html>\n"));
    server_.route("/radio/jazz", LoopbackServer::html("<html><body><p>No more stations.</p></body></html>\n"));
    server_.route("/sbin/tunein-station.pls?id=4242",
                  LoopbackServer::html("[playlist]\nNumberOfEntries=1\nFile1=" +
                                           server_.url(QStringLiteral("/streams/jazz.wav")).toUtf8() +
                                           "\nTitle1=Smooth Jazz Loop\nLength1=-1\nVersion=2\n",
                                       "audio/x-scpls"));
    LoopbackServer::Reply stream;
    stream.addHeader("Content-Type", "audio/x-wav");
    stream.producer = endless_wav_producer();
    server_.route("/streams/jazz.wav", stream);
  }
};

}  // namespace

TEST_F(RealWindow, SearchBothSitesThenPlayResultsByDoubleClick) {
  EXPECT_EQ(title(), QStringLiteral("narlo"));
  typeQuery(QStringLiteral("blue moon"));

  // "All" is the engine at start: Dilandau (probe and page 1), then MP3Skull.
  ASSERT_TRUE(wait_until([&] { return requested("/mp3/blue_moon.html"); })) << "no MP3Skull search";
  EXPECT_EQ(count("/download_music/blue-moon-1.html"), 2);
  EXPECT_LT(firstIndexOf("/download_music/blue-moon-1.html"), firstIndexOf("/mp3/blue_moon.html"));

  // Row 0 is the first Dilandau entry.
  ASSERT_TRUE(playRow(0, "/songs/first.wav")) << "a double-click on the first result fetched nothing";
  EXPECT_TRUE(titleBecomes(QStringLiteral("narlo [Playing]"))) << "title: " << title().toStdString();
  EXPECT_FALSE(requested("/songs/second.wav"));

  // The stop button ends it; row 2, the MP3Skull entry listed after the two Dilandau ones,
  // plays again.
  click(65 + 15, 392 + 16);
  EXPECT_TRUE(titleBecomes(QStringLiteral("narlo"))) << "title after Stop: " << title().toStdString();
  ASSERT_TRUE(playRow(2, "/songs/third.wav")) << "a double-click on the MP3Skull result fetched nothing";
  EXPECT_TRUE(titleBecomes(QStringLiteral("narlo [Playing]"))) << "title: " << title().toStdString();

  if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty()) {
    std::fprintf(stderr, "no screenshot: import (imagemagick) is not installed\n");
    return;
  }
  const QString shot = home_.filePath(QStringLiteral("screen.png"));
  runTool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
  QImage image(shot);
  ASSERT_FALSE(image.isNull()) << "no screenshot";
  // The window with its pictures, list text and status line: many colours, not a blank screen.
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 32) << "the screen looks blank";
}

TEST_F(RealWindow, RadioViewSearchesAndTunesInThenSearchViewReturns) {
  // The radio button at the bottom swaps the query box and the list for the radio ones.
  click(353 + 15, 392 + 16);
  typeQuery(QStringLiteral("jazz"));
  ASSERT_TRUE(wait_until([&] { return requested("/radio/jazz"); })) << "no station search";
  EXPECT_TRUE(requested("/Internet-Radio/jazz"));
  EXPECT_FALSE(requested("/download_music/jazz-1.html"));
  EXPECT_FALSE(requested("/mp3/jazz.html"));

  ASSERT_TRUE(playRow(0, "/sbin/tunein-station.pls?id=4242")) << "a double-click on the station did not tune in";
  EXPECT_TRUE(wait_until([&] { return requested("/streams/jazz.wav"); })) << "the stream was not fetched";
  EXPECT_TRUE(titleBecomes(QStringLiteral("narlo [Playing]"))) << "title: " << title().toStdString();

  // The search button brings the song search back: the query box searches songs again.
  click(293 + 15, 392 + 16);
  typeQuery(QStringLiteral("blue moon"));
  EXPECT_TRUE(wait_until([&] { return requested("/mp3/blue_moon.html"); })) << "no song search after going back";
  EXPECT_TRUE(requested("/download_music/blue-moon-1.html"));
  EXPECT_EQ(count("/Internet-Radio/jazz"), 1);
  EXPECT_FALSE(requested("/Internet-Radio/blue%20moon"));
}

// Without the mouse: what is typed at start goes into the search box, Enter searches, Tab
// reaches the result list and Enter on its selected first line plays it.
TEST_F(RealWindow, TheKeyboardSearchesAndPlaysWithoutTheMouse) {
  XConnection x(display_name_);
  ASSERT_TRUE(x.ok()) << "no connection to the X server";
  // The end of the result list's first line, past its text: the colour of an even line once
  // the search has listed its page and shown the list again.
  const QRgb kEvenLine = qRgb(227, 227, 227);
  const auto firstLineEnd = [&] { return x.pixel(window_.toUInt(), 440, rowY(0)); };
  ASSERT_NE(firstLineEnd(), std::optional<QRgb>(kEvenLine)) << "a line is drawn before any search";

  xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("blue moon")});
  xdotool({QStringLiteral("key"), QStringLiteral("Return")});
  ASSERT_TRUE(wait_until([&] { return requested("/mp3/blue_moon.html"); })) << "no search";
  ASSERT_TRUE(wait_until([&] { return firstLineEnd() == kEvenLine; })) << "the list of results is not shown";
  // Tab makes the first line the list's current one without selecting it: Down and Up select it.
  xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("Down"), QStringLiteral("Up"),
           QStringLiteral("Return")});
  EXPECT_TRUE(wait_until([&] { return requested("/songs/first.wav"); })) << "Enter on the first result played nothing";
  EXPECT_TRUE(titleBecomes(QStringLiteral("narlo [Playing]"))) << "title: " << title().toStdString();
}
