#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/codepage.h"
#include "playlists/playlistfile.h"

namespace {

// Every test works in a fresh folder made the current directory, as the program does.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
  }
  void TearDown() override { QDir::setCurrent(previous); }

  static void write(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }

  QTemporaryDir dir;
  QString previous;
};

QByteArray utf16le(const QString& text) {
  return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

QByteArray utf16be(const QString& text) {
  QByteArray bytes;
  for (const QChar c : text) {
    bytes.append(char(c.unicode() >> 8));
    bytes.append(char(c.unicode() & 0xFF));
  }
  return bytes;
}

TEST(PlaylistFormat, WritesNameAndAddressLinesInWindows1252WithCrLfAndNoMark) {
  const QByteArray bytes =
      encode_playlist({QStringLiteral("Song A"), QStringLiteral("Café"), QString()},
                      {QStringLiteral("http://a/1.mp3"), QStringLiteral("http://b/2"), QStringLiteral("http://c/3")});
  EXPECT_EQ(bytes, QByteArray("Song A\r\nhttp://a/1.mp3\r\nCaf\xE9\r\nhttp://b/2\r\n\r\nhttp://c/3\r\n"));
}

TEST(PlaylistFormat, KeepsEveryEntryOnTwoLines) {
  // A media title can carry a line break; written as-is it would shift every later entry.
  const QByteArray bytes = encode_playlist({QStringLiteral("a\nb\rc"), QStringLiteral("x") + QChar(0) + "y"},
                                           {QStringLiteral("u1\r\n"), QStringLiteral("u2")});
  EXPECT_EQ(bytes, QByteArray("a b c\r\nu1  \r\nx y\r\nu2\r\n"));
  EXPECT_EQ(decode_lines(bytes).size(), 4);
}

struct ReadCase {
  const char* what;
  QByteArray bytes;
  QStringList lines;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class ReadingLines : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadingLines, GivesTheLinesOfTheFile) { EXPECT_EQ(decode_lines(GetParam().bytes), GetParam().lines); }

const QString kCafe = QStringLiteral("Café");

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReadingLines,
    ::testing::Values(
        ReadCase{"crlf", "a\r\nb\r\n", {"a", "b"}}, ReadCase{"lf", "a\nb\n", {"a", "b"}},
        ReadCase{"cr", "a\rb\r", {"a", "b"}}, ReadCase{"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        ReadCase{"no break at the end", "a\r\nb", {"a", "b"}},
        ReadCase{"empty lines kept", "\r\n\r\na\n\nb\r\r", {"", "", "a", "", "b", ""}},
        ReadCase{"lf cr is two breaks", "a\n\rb", {"a", "", "b"}}, ReadCase{"empty file", "", {}},
        ReadCase{"one break only", "\r\n", {""}},
        ReadCase{"windows-1252", "Caf\xE9\r\nhttp://x\r\n", {kCafe, "http://x"}},
        ReadCase{"nul ends the text", QByteArray("a\r\nb\0c\r\nd\r\n", 11), {"a", "b"}},
        ReadCase{"nul first", QByteArray("\0a\r\nb\r\n", 7), {}},
        ReadCase{"utf-8 mark",
                 "\xEF\xBB\xBF"
                 "Caf\xC3\xA9\r\nhttp://x\r\n",
                 {kCafe, "http://x"}},
        ReadCase{"utf-8 mark only", "\xEF\xBB\xBF", {}},
        ReadCase{"utf-16 le mark", "\xFF\xFE" + utf16le(kCafe + "\r\nhttp://x\nlast"), {kCafe, "http://x", "last"}},
        ReadCase{"utf-16 be mark", "\xFE\xFF" + utf16be(kCafe + "\rhttp://x\r\n"), {kCafe, "http://x"}},
        ReadCase{"utf-16 nul ends the text",
                 "\xFF\xFE" + utf16le(QStringLiteral("a\r\nb") + QChar(0) + "c\r\n"),
                 {"a", "b"}}),
    [](const ::testing::TestParamInfo<ReadCase>& param) {
      std::string name;
      for (const char* c = param.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST(PlaylistFormat, PairsLinesAndDropsAnUnpairedLastLine) {
  const Playlist odd = pair_lines({"n0", "u0", "n1", "u1", "n2"});
  EXPECT_EQ(odd.names, QStringList({"n0", "n1"}));
  EXPECT_EQ(odd.urls, QStringList({"u0", "u1"}));
  for (const QStringList& lines : {QStringList(), QStringList({"only a name"})}) {
    const Playlist none = pair_lines(lines);
    EXPECT_TRUE(none.names.isEmpty());
    EXPECT_TRUE(none.urls.isEmpty());
  }
}

TEST_F(InTempDir, AwkwardNamesComeBackAsWritten) {
  const QStringList names{QString(),
                          QStringLiteral("  spaces  around and   inside "),
                          QStringLiteral("Ünïcödé ő ł 日本語 😀 €"),
                          QString(5000, QLatin1Char('x')) + QStringLiteral("é"),
                          QStringLiteral("tab\there"),
                          QStringLiteral("same"),
                          QStringLiteral("same")};
  QStringList urls;
  for (qsizetype i = 0; i < names.size(); ++i) urls.append(QStringLiteral("http://host/song%1.mp3").arg(i));

  save_playlist(QStringLiteral("awkward.narlo"), names, urls);
  const Playlist back = load_playlist(QStringLiteral("awkward.narlo"));

  QStringList expected;
  for (const QString& name : names) expected.append(through_ansi(name));
  EXPECT_EQ(back.names, expected);
  EXPECT_EQ(back.urls, urls);
  // Characters outside the code page became substitutes, not nothing.
  EXPECT_FALSE(back.names[2].isEmpty());
  EXPECT_EQ(back.names[3].size(), 5001);
}

TEST_F(InTempDir, SaveReplacesAnExistingFileAndLeavesNoTemporaryBehind) {
  write(QStringLiteral("list.narlo"), QByteArray(10000, 'z'));
  save_playlist(QStringLiteral("list.narlo"), {QStringLiteral("n")}, {QStringLiteral("u")});
  QFile file(QStringLiteral("list.narlo"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("n\r\nu\r\n"));
  EXPECT_EQ(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({"list.narlo"}));
}

TEST_F(InTempDir, SaveIntoAMissingFolderFailsWithTheFileName) {
  try {
    save_playlist(QStringLiteral("missing/list.narlo"), {QStringLiteral("n")}, {QStringLiteral("u")});
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains(QStringLiteral("missing/list.narlo"))) << e.what();
  }
  EXPECT_FALSE(QFile::exists(QStringLiteral("missing")));
}

TEST_F(InTempDir, FilesThatAreNoPlaylistFailWithAReason) {
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("folder.narlo")));
  write(QStringLiteral("song.narlo"), QByteArray("ID3\x03\x01\x02 binary\r\n", 15));
  ASSERT_EQ(::mkfifo("pipe.narlo", 0600), 0);
  for (const char* name : {"folder.narlo", "song.narlo", "pipe.narlo", "gone.narlo"}) {
    try {
      load_playlist(QString::fromLatin1(name));
      ADD_FAILURE() << name << " loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains(QString::fromLatin1(name))) << e.what();
    }
  }
}

TEST_F(InTempDir, ReadsHandWrittenFilesFromOtherPrograms) {
  write(QStringLiteral("notepad.narlo"),
        "\xEF\xBB\xBF"
        "Caf\xC3\xA9\r\nhttp://a\r\nOdd\r\n");
  const Playlist from_notepad = load_playlist(QStringLiteral("notepad.narlo"));
  EXPECT_EQ(from_notepad.names, QStringList({kCafe}));
  EXPECT_EQ(from_notepad.urls, QStringList({"http://a"}));

  // Trailing NUL padding and what follows it is ignored, also when it is not text.
  write(QStringLiteral("padded.narlo"), QByteArray("n\nu\n\0\x01\x02\x03", 8));
  EXPECT_EQ(load_playlist(QStringLiteral("padded.narlo")).urls, QStringList({"u"}));
}

TEST_F(InTempDir, DirectoryListsEveryEntryMatchingInAnyCase) {
  for (const char* name :
       {"a.narlo", "B.NARLO", "c.Narlo", ".narlo", ".hidden.narlo", "x.narlo.txt", "narlo", "xnarlo"})
    write(QString::fromLatin1(name), "n\r\nu\r\n");
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("sub.narlo")));
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("other")));
  ASSERT_TRUE(QFile::link(QStringLiteral("nowhere"), QStringLiteral("broken.narlo")));

  EXPECT_EQ(playlist_files(QDir::current()),
            QStringList({".hidden.narlo", ".narlo", "a.narlo", "B.NARLO", "broken.narlo", "c.Narlo", "sub.narlo"}));
}

}  // namespace
