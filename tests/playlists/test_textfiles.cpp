// Save and Load in the window with text in any script and any control character: what is
// saved loads back, files of other programs load in their encoding, and binary files are
// refused without touching the playlist.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QStringEncoder>

#include "playlistwindow.h"
#include "support/printers.h"

namespace {

// Drives Save and Load through the window's own click handlers and checks the result in two
// parallel lists: line i of the list box is the name for address i of playlist_urls. Each test
// fills or clears both with set() or writes a file by hand, loads it, then compares both lists.
class TextFiles : public PlaylistWindowTest<> {
 protected:
  // The answer is queued before the click because the handler takes the name while it runs. It is
  // given without the extension: the file is read back as name plus ".narlo".
  void save(const QString& name) {
    dialogs->answers = {name};
    form.playlistsaveClick();
  }
  void load(const QString& file) {
    // A failed selection returns from load() only, so the calling test still goes on to its own
    // expectations.
    ASSERT_NO_FATAL_FAILURE(selectInDir(file));
    form.PlaylistloadClick();
  }
  void set(const QStringList& names, const QStringList& urls) {
    form.playlistbox->clear();
    form.playlistbox->addLines(names);
    form.playlist_urls = urls;
  }
};

TEST_F(TextFiles, EveryCharacterAndControlComesBack) {
  // Every control character, in a name of its own and in an address; then names in other
  // scripts and characters outside the basic plane.
  QStringList names, urls;
  // Starts at 1, so NUL is not covered. CR and LF are left out because they end a line in the
  // file. That leaves 29 characters below 0x20 and 33 from 0x7F to 0x9F.
  for (char16_t c = 1; c < 0xA0; ++c) {
    if ((c >= 0x20 && c < 0x7F) || c == u'\r' || c == u'\n') continue;
    names.append(QStringLiteral("Song") + QChar(c) + QStringLiteral("end"));
    urls.append(QStringLiteral("http://h/") + QChar(c));
  }
  // The lone escape character is paired with the empty address below: its blank line must keep its
  // place in the file, or every later pair would shift.
  names << QString(QChar(0x1B)) << QStringLiteral(u"Песня — Δέλτα") << QStringLiteral(u"中文歌曲 🎵")
        << QStringLiteral(u"\U0010FFFD\uFFFD\u200F\uFEFF");
  urls << QString() << QStringLiteral(u"http://h/песня.mp3") << QStringLiteral(u"http://h/中.mp3?q=日")
       << QStringLiteral(u"http://h/\U0001F3B5");
  set(names, urls);

  save(QStringLiteral(u"мой список"));
  const QByteArray bytes = read(QStringLiteral(u"мой список.narlo"));
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_TRUE(bytes.contains(QStringLiteral(u"http://h/песня.mp3\r\n").toUtf8()));

  set({QStringLiteral("kept")}, {QStringLiteral("http://kept")});
  // The window holds other entries by now, so a match can only come from the file.
  load(QStringLiteral(u"мой список.narlo"));
  EXPECT_EQ(form.playlistbox->lines(), names);
  EXPECT_EQ(form.playlist_urls, urls);
  EXPECT_FALSE(form.dir_shown);
}

TEST_F(TextFiles, FilesOfOtherProgramsLoadInTheirEncoding) {
  const QString text = QStringLiteral(u"Déjà vu — Москва\r\nhttp://h/1\r\nΔ 中\nhttp://h/2");
  const QStringList names{QStringLiteral(u"Déjà vu — Москва"), QStringLiteral(u"Δ 中")};
  const QStringList urls{QStringLiteral("http://h/1"), QStringLiteral("http://h/2")};
  // By default these encoders write no byte order mark, so each is prepended by hand.
  QStringEncoder le(QStringConverter::Utf16LE), be(QStringConverter::Utf16BE);
  write(QStringLiteral("utf8.narlo"), "\xEF\xBB\xBF" + text.toUtf8());
  write(QStringLiteral("utf16le.narlo"), "\xFF\xFE" + QByteArray(le.encode(text)));
  write(QStringLiteral("utf16be.narlo"), "\xFE\xFF" + QByteArray(be.encode(text)));
  for (const QString file : {"utf8.narlo", "utf16le.narlo", "utf16be.narlo"}) {
    SCOPED_TRACE(file.toStdString());
    set({}, {});
    load(file);
    EXPECT_EQ(form.playlistbox->lines(), names);
    EXPECT_EQ(form.playlist_urls, urls);
  }
  // Without a mark: Windows-1252, as the original platform wrote it, control bytes and all.
  write(QStringLiteral("old.narlo"), "D\xE9j\xE0 \x96 \x80\x1B\r\nhttp://h/caf\xE9\r\n");
  load(QStringLiteral("old.narlo"));
  // Bytes 0x96 and 0x80 tell Windows-1252 from Latin-1: they become a dash and a euro sign, not
  // control characters.
  EXPECT_EQ(form.playlistbox->lines(), QStringList{QStringLiteral(u"Déjà – €\u001B")});
  EXPECT_EQ(form.playlist_urls, QStringList{QStringLiteral(u"http://h/café")});
}

TEST_F(TextFiles, PicturesAndSoundAreRefusedAndThePlaylistStays) {
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QBuffer jpeg;
  jpeg.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&jpeg, "JPG"));
  write(QStringLiteral("cover.narlo"), jpeg.data());
  // The explicit length keeps the zero byte, at which a plain literal would be cut to three bytes.
  write(QStringLiteral("frame.narlo"), QByteArray("\xFF\xFB\x90\x00", 4) + QByteArray(413, '\0'));
  set({QStringLiteral("kept")}, {QStringLiteral("http://kept")});
  for (const QString file : {"cover.narlo", "frame.narlo"}) {
    SCOPED_TRACE(file.toStdString());
    ASSERT_NO_FATAL_FAILURE(selectInDir(file));
    try {
      form.PlaylistloadClick();
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains(file + QStringLiteral("\": it is not a text file")))
          << e.what();
    }
    EXPECT_EQ(form.playlistbox->lines(), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(form.playlist_urls, QStringList{QStringLiteral("http://kept")});
    // A refused load leaves the directory showing, whereas a successful one ends with dir_shown
    // false.
    EXPECT_TRUE(form.dir_shown);
  }
}

}  // namespace
