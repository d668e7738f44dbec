// Addresses outside ASCII on their whole way: saved in a playlist, loaded back, and
// downloaded. The server must see the address's own characters, percent-encoded as UTF-8,
// never a "?" that would start a query string.

#include <gtest/gtest.h>

#include <QFile>

#include "app/form1.h"
#include "loopback/loopbackserver.h"
#include "platform/paintedlistbox.h"
#include "playlists/playlistwindow.h"
#include "support/printers.h"

namespace {

class Addresses : public PlaylistWindowTest<> {
 protected:
  void SetUp() override {
    PlaylistWindowTest::SetUp();
    // Answers any target by repeating it in the body, so a saved file tells which request it came
    // from.
    server.setFallback([this](const LoopbackServer::Request& request) {
      LoopbackServer::Reply reply;
      reply.body = "song at " + request.target;
      return reply;
    });
  }

  LoopbackServer server;
};

// Takes the entries through the list, a playlist file and the download in turn, comparing after
// each stage, so a failure shows where a character was lost.
TEST_F(Addresses, SavedLoadedAndDownloadedWithEveryCharacter) {
  struct Entry {
    QString name;
    QString path;     // after the server's base address
    QByteArray wire;  // the target the server must see
  };
  // The Cyrillic "п" is D0 BF in UTF-8 and goes out as %D0%BF, a space as %20. The "?" in the
  // third address is its own: it stays, and only the text after it is encoded.
  const std::vector<Entry> entries = {
      {QStringLiteral(u"песня"), QStringLiteral(u"/песня.mp3"), "/%D0%BF%D0%B5%D1%81%D0%BD%D1%8F.mp3"},
      {QStringLiteral(u"Ωμέγα"), QStringLiteral(u"/a b/Ωμέγα.mp3"), "/a%20b/%CE%A9%CE%BC%CE%AD%CE%B3%CE%B1.mp3"},
      {QStringLiteral(u"歌"), QStringLiteral(u"/歌.mp3?q=日"), "/%E6%AD%8C.mp3?q=%E6%97%A5"},
      {QStringLiteral(u"Łódź ő"), QStringLiteral(u"/Łódź ő.mp3"), "/%C5%81%C3%B3d%C5%BA%20%C5%91.mp3"},
      {QStringLiteral(u"note"), QStringLiteral(u"/\U0001F3B5.mp3"), "/%F0%9F%8E%B5.mp3"},
  };
  QStringList names, urls;
  for (const Entry& e : entries) {
    names.append(e.name);
    urls.append(server.base() + e.path);
  }
  form.playlistbox->addLines(names);
  form.playlist_urls = urls;
  dialogs->answers = {QStringLiteral("addresses")};
  form.playlistsaveClick();

  // Both lists are emptied, so what is compared below can only come from the file.
  form.playlistbox->clear();
  form.playlist_urls.clear();
  ASSERT_NO_FATAL_FAILURE(selectInDir(QStringLiteral("addresses.narlo")));
  form.PlaylistloadClick();
  ASSERT_EQ(form.playlistbox->lines(), names);
  ASSERT_EQ(form.playlist_urls, urls);

  dialogs->notices.clear();
  form.downloadbuttonClick();

  EXPECT_TRUE(dialogs->notices.isEmpty()) << dialogs->notices.join(QLatin1Char('|')).toStdString();
  // Stops here on a wrong count, as the loop indexes the requests by entry.
  ASSERT_EQ(server.requests().size(), static_cast<qsizetype>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name.toStdString());
    EXPECT_EQ(server.requests()[static_cast<qsizetype>(i)].target, entries[i].wire);
    EXPECT_EQ(read(entries[i].name + QStringLiteral(".mp3")), "song at " + entries[i].wire);
  }
}

// The same rule outside playlist mode, where the address comes from the player and the file name
// from the dialog.
TEST_F(Addresses, ThePlayingSongIsRequestedUnderItsOwnAddress) {
  form.dlmp3Click();
  ASSERT_FALSE(form.playlist_mode);
  fake.url = server.base() + QStringLiteral(u"/альбом/песня 1.mp3");
  fake.state = MediaPlayer::Playing;
  dialogs->answers = {QStringLiteral("saved.mp3")};

  form.downloadbuttonClick();

  ASSERT_EQ(server.requests().size(), 1);
  // The slash between the folder and the song stays a separator; the space before the 1 becomes
  // %20.
  const QByteArray wire = "/%D0%B0%D0%BB%D1%8C%D0%B1%D0%BE%D0%BC/%D0%BF%D0%B5%D1%81%D0%BD%D1%8F%201.mp3";
  EXPECT_EQ(server.requests()[0].target, wire);
  EXPECT_EQ(read(QStringLiteral("saved.mp3")), "song at " + wire);
  EXPECT_TRUE(dialogs->notices.isEmpty());
}

}  // namespace
