// The addresses downloads request and the names their files get, without a window.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "downloads/downloadnames.h"
#include "search/textrows.h"
#include "support/generated.h"
#include "support/printers.h"

namespace {

TEST(DownloadNames, PreparedAddresses) {
  const TextRow rows[] = {
      {"http://h/a b  c%20d.mp3", "http://h/a%20b%20%20c%20d.mp3"},
      // Through the code page, UTF-8 here: every character stays.
      {"http://h/\u0141\u00f3d\u017a.mp3", "http://h/\u0141\u00f3d\u017a.mp3"},
      {"http://h.example/a b/\u0151 \u20ac/", "http://h.example/a%20b/\u0151%20\u20ac/"},
      {"http://h.example/Song (1)'s_-\u4e2d.mp3", "http://h.example/Song%20(1)'s_-\u4e2d.mp3"},
      // Surrounding white space is no part of the address: a station's playlist line break,
      // a page's indentation, a space after it that would otherwise become "%20".
      {"http://h/stream/7\n", "http://h/stream/7"},
      {"http://h/stream/7\r\n", "http://h/stream/7"},
      {" \thttp://h/song.mp3\r\n", "http://h/song.mp3"},
      {"http://h/a b.mp3 ", "http://h/a%20b.mp3"},
      {"", ""},
  };
  expect_rows(prepare_download_address, rows);
}

TEST(DownloadNames, ProposedNamesAreReadable) {
  const TextRow rows[] = {
      {"http://h/dir/My%20Song.mp3", "My Song.mp3"},
      {"http://archive.example/download/x/01%20Caf%C3%A9%20del%20Mar.mp3", "01 Caf\u00e9 del Mar.mp3"},
      {"http://h/%E6%AD%8C.opus", "\u6b4c.opus"},
      {"http://h/\u043f\u0435\u0441\u043d\u044f.mp3", "\u043f\u0435\u0441\u043d\u044f.mp3"},
      {"http://h/100%25.mp3", "100%.mp3"},
      // A "%" that starts no escape stays.
      {"http://h/50%off.mp3", "50%off.mp3"},
      {"http://h/end%2.mp3", "end%2.mp3"},
      // Escapes that are not UTF-8 (a stray byte, an overlong "/") keep their escaped form.
      {"http://h/bad%FF%FE.mp3", "bad%FF%FE.mp3"},
      {"http://h/over%C0%AFlong.mp3", "over%C0%AFlong.mp3"},
      // Decoded, still one file here.
      {"http://h/a%2Fb.mp3", "a_b.mp3"},
      {"http://h/a%5Cb.mp3", "a_b.mp3"},
      {"http://h/x%00y.ogg", "x_y.ogg"},
      {"http://h/x%0Ay%09z%7F.flac", "x_y_z_.flac"},
      {"http://h/%2E%2E", "_.mp3"},
      {"http://h/..", "_.mp3"},
      // The query and the fragment are no part of the name.
      {"http://h/song.ogg?token=a/b", "song.ogg"},
      {"http://h/get.php?file=song.ogg", "get.php.mp3"},
      {"http://h/song.flac#t=10", "song.flac"},
      // Known types in any case stay; without one the name gets ".mp3", as nothing was fetched.
      {"http://h/Song.OGG", "Song.OGG"},
      {"http://h/a.M4A", "a.M4A"},
      {"http://h/track", "track.mp3"},
      {"http://h/stream/7\n", "7.mp3"},
      {"  http://h/a%20b.wav\r\n", "a b.wav"},
      // Nothing after the last "/": nothing to offer.
      {"http://h/dir/", ""},
      {"", ""},
      // No "/" at all: the whole address.
      {"song.mp3", "song.mp3"},
  };
  expect_rows(proposed_file_name, rows);
}

TEST(DownloadNames, SafeFileNames) {
  const std::pair<QString, QString> rows[] = {
      {QStringLiteral("Song.mp3"), QStringLiteral("Song.mp3")},
      {QStringLiteral("../up.mp3"), QStringLiteral(".._up.mp3")},
      {QStringLiteral("a/b.mp3"), QStringLiteral("a_b.mp3")},
      {QStringLiteral("/abs.mp3"), QStringLiteral("_abs.mp3")},
      {QStringLiteral("a\\b.mp3"), QStringLiteral("a_b.mp3")},
      {QStringLiteral(".."), QStringLiteral("_")},
      {QStringLiteral("."), QStringLiteral("_")},
      {QStringLiteral(" spaced .mp3"), QStringLiteral(" spaced .mp3")},
      {QStringLiteral("...mp3"), QStringLiteral("...mp3")},
      {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("a_b")},
      {QStringLiteral("tab\there\r\n"), QStringLiteral("tab_here__")},
      {QStringLiteral("del\u007f c1\u0085"), QStringLiteral("del_ c1_")},
      {QStringLiteral("\u00e9\u20ac\u4e2d (1)'s"), QStringLiteral("\u00e9\u20ac\u4e2d (1)'s")},
      {QString(), QString()},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(safe_file_name(in), out) << in.toStdString();
}

// Whatever the display name, its file stays one file in the working directory, and a name
// with nothing to make safe is used as it is.
TEST(DownloadNames, GeneratedNamesStayOneFileHere) {
  Generated gen(3);
  const QStringList bits = {QStringLiteral("a"),      QStringLiteral(" "),  QStringLiteral("%20"),
                            QStringLiteral("\u00e9"), QStringLiteral("/"),  QStringLiteral("\\"),
                            QStringLiteral("."),      QStringLiteral(".."), QStringLiteral("\n"),
                            QStringLiteral("\t"),     QString(QChar(0)),    QStringLiteral("\u4e2d"),
                            QStringLiteral("("),      QStringLiteral("'"),  QStringLiteral("\u007f")};
  for (int i = 0; i < 3000; ++i) {
    QString name;
    for (int n = gen.below(5); n > 0; --n) name += gen.pick(bits);
    const QString file = safe_file_name(name);
    bool plain = true;
    for (const QChar c : name)
      if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control) plain = false;
    ASSERT_FALSE(file.contains(QLatin1Char('/'))) << i;
    ASSERT_FALSE(file.contains(QLatin1Char('\\'))) << i;
    for (const QChar c : file) ASSERT_NE(c.category(), QChar::Other_Control) << i;
    ASSERT_NE(file, QStringLiteral("."));
    ASSERT_NE(file, QStringLiteral(".."));
    if (name == QStringLiteral(".") || name == QStringLiteral(".."))
      ASSERT_EQ(file, QStringLiteral("_"));
    else if (plain)
      ASSERT_EQ(file, name) << i;
    else
      ASSERT_EQ(file.size(), name.size()) << i;
  }
}

// A playlist entry's file takes the type of its song: the address's path names it, else the
// reply's Content-Type, else it is ".mp3".
TEST(DownloadNames, EntryFilesTakeTheTypeOfTheirSong) {
  struct Case {
    const char* address;
    const char* content_type;
    const char* file;
  };
  const Case cases[] = {
      {"http://h/a.mp3", "", "Song.mp3"},
      // What the server says it sends comes first; a generic type says nothing.
      {"http://h/a.ogg", "audio/mpeg", "Song.mp3"},
      {"http://h/a.mp3", "audio/x-wav", "Song.wav"},
      {"http://h/a.mp3", "application/octet-stream", "Song.mp3"},
      {"http://h/a.flac", "text/plain", "Song.flac"},
      {"http://h/a.OGA", "", "Song.oga"},
      {"http://h/a.Opus", "", "Song.opus"},
      {"http://h/a.flac", "", "Song.flac"},
      {"http://h/a.WAV", "", "Song.wav"},
      {"http://h/a.m4a", "", "Song.m4a"},
      {"http://h/a.aac", "", "Song.aac"},
      {"http://h/a%2Eflac", "", "Song.flac"},
      {"http://h/a.ogg\r\n", "", "Song.ogg"},
      // The query names no type.
      {"http://h/get?f=a.ogg", "", "Song.mp3"},
      {"http://h/get?f=a.ogg", "audio/ogg", "Song.ogg"},
      {"http://h/dir.ogg/", "", "Song.mp3"},
      {"http://h/a.wma", "audio/ogg", "Song.ogg"},
      {"http://h/stream", "audio/mpeg", "Song.mp3"},
      {"http://h/stream", "audio/ogg", "Song.ogg"},
      {"http://h/stream", "Audio/OGG; codecs=vorbis", "Song.ogg"},
      {"http://h/stream", "audio/opus", "Song.opus"},
      {"http://h/stream", "audio/flac", "Song.flac"},
      {"http://h/stream", "audio/x-flac", "Song.flac"},
      {"http://h/stream", "audio/wav", "Song.wav"},
      {"http://h/stream", "audio/x-wav", "Song.wav"},
      {"http://h/stream", "audio/wave", "Song.wav"},
      {"http://h/stream", "audio/mp4", "Song.m4a"},
      {"http://h/stream", "audio/aac", "Song.aac"},
      {"http://h/stream", "audio/aacp", "Song.aac"},
      {"http://h/stream", "text/html; charset=utf-8", "Song.mp3"},
      {"http://h/stream", "video/ogg", "Song.mp3"},
      {"http://h/stream", "audio/oggx", "Song.mp3"},
      {"http://h/stream", "", "Song.mp3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(entry_file_name(QStringLiteral("Song"), QString::fromUtf8(c.address), QByteArray(c.content_type)),
              QString::fromUtf8(c.file))
        << c.address << " " << c.content_type;
  // The display name is made safe with its type.
  EXPECT_EQ(entry_file_name(QStringLiteral("a/b"), QStringLiteral("http://h/x.ogg"), {}), QStringLiteral("a_b.ogg"));
  EXPECT_EQ(entry_file_name(QString(), QStringLiteral("http://h/x"), {}), QStringLiteral(".mp3"));
  // A line's column padding and line breaks become single blanks.
  EXPECT_EQ(entry_file_name(QStringLiteral(u"Jóga (Live)") + QString(30, u' ') + QStringLiteral(u"Zoë Keating") +
                                QString(9, u' '),
                            QStringLiteral("http://h/x.wav"), {}),
            QStringLiteral(u"Jóga (Live) Zoë Keating.wav"));
  EXPECT_EQ(entry_file_name(QStringLiteral(" a \t\n b "), QStringLiteral("http://h/x"), {}), QStringLiteral("a b.mp3"));
}

TEST(DownloadNames, ANameTakenInTheSameDownloadIsNumbered) {
  const QSet<QString> taken{"Song.mp3", "Song (2).mp3", "Live.2024.ogg", "README"};
  struct Case {
    const char* name;
    const char* numbered;
  };
  for (const Case& c : {Case{"Other.mp3", "Other.mp3"}, Case{"Song.mp3", "Song (3).mp3"},
                        Case{"Song.ogg", "Song.ogg"}, Case{"Live.2024.ogg", "Live.2024 (2).ogg"},
                        Case{"README", "README (2)"}})
    EXPECT_EQ(numbered_file_name(QString::fromUtf8(c.name), taken), QString::fromUtf8(c.numbered)) << c.name;
}

}  // namespace
