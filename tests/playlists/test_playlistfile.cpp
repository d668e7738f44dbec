/*
 * Checks the playlist format from both ends: name and address lists go through encode_playlist or
 * save_playlist and come back through decode_lines, pair_lines and load_playlist. The
 * PlaylistFormat and ReadingLines tests work on bytes in memory, while the InTempDir tests go
 * through files. Where a name or address may hold a break or NUL, the expected value first passes
 * through one_line, since the round trip turns those into spaces. Files with foreign encodings,
 * binary content, too many entries or no readable content are built by hand, and a refusal must
 * arrive as a std::runtime_error that names the file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QStringEncoder>

#include "platform/codepage.h"
#include "playlists/playlistfile.h"
#include "support/generated.h"
#include "support/printers.h"
#include "support/wav.h"
#include "support/workingfolder.h"

namespace {

// The bytes of a literal, embedded NULs included, and no more.
template <std::size_t N>
QByteArray bytes_of(const char (&literal)[N]) {
  // N counts the terminating NUL the compiler adds, so one is taken off. The explicit length
  // matters: built from the pointer alone, QByteArray would stop at the first NUL, and "a\0b"
  // would become one byte instead of three.
  return QByteArray(literal, N - 1);
}

// The UTF-8 byte order mark. Files saved here start with it, which is how a reader tells them from
// Windows-1252 files without a mark.
const QByteArray kMark = QByteArrayLiteral("\xEF\xBB\xBF");

// A name or address as Load gives it back: line breaks and NULs were written as spaces.
QString one_line(QString text) {
  // Each character is replaced on its own, so the length stays the same and "\r\n" becomes two
  // spaces, not one.
  for (QChar& c : text)
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.isNull()) c = QLatin1Char(' ');
  return text;
}

// Every test works in a fresh folder made the current directory, as the program does.
class InTempDir : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test writes its files into
  // a folder it failed to enter.
  void SetUp() override { ASSERT_TRUE(folder.entered()); }

  static void write(const QString& name, const QByteArray& bytes) { ScopedWorkingFolder::write(name, bytes); }

  // GoogleTest builds a new fixture object for each test, so this member lives for one test and
  // files of one test are not shared with the next.
  ScopedWorkingFolder folder;
};

// Copies the string's code units as they lie in memory, which gives little-endian bytes on a
// little-endian machine. The size is doubled because size() counts 16-bit units. No mark is added;
// callers put it in front.
QByteArray utf16le(const QString& text) {
  return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Writes the high byte of each unit first, whatever the machine's byte order: é, U+00E9, becomes
// 00 E9. A surrogate pair keeps its order, with the bytes arranged inside each half.
QByteArray utf16be(const QString& text) {
  QByteArray bytes;
  for (const QChar c : text) {
    bytes.append(char(c.unicode() >> 8));
    bytes.append(char(c.unicode() & 0xFF));
  }
  return bytes;
}

TEST(PlaylistFormat, WritesNameAndAddressLinesInUtf8AfterTheMarkWithCrLf) {
  const QByteArray bytes = encode_playlist(
      {QStringLiteral("Song A"), QStringLiteral(u"Café"), QString(), QStringLiteral(u"песня 中 \U0001F3B5")},
      {QStringLiteral("http://a/1.mp3"), QStringLiteral("http://b/2"), QStringLiteral("http://c/3"),
       QStringLiteral(u"http://h/песня.mp3")});
  EXPECT_EQ(bytes, kMark +
                       "Song A\r\nhttp://a/1.mp3\r\nCaf\xC3\xA9\r\nhttp://b/2\r\n\r\nhttp://c/3\r\n"
                       "\xD0\xBF\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F \xE4\xB8\xAD \xF0\x9F\x8E\xB5\r\n"
                       "http://h/\xD0\xBF\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F.mp3\r\n");
}

TEST(PlaylistFormat, KeepsEveryEntryOnTwoLines) {
  // A media title can carry a line break; written as-is it would shift every later entry.
  const QByteArray bytes = encode_playlist({QStringLiteral("a\nb\rc"), QStringLiteral("x") + QChar(0) + "y"},
                                           {QStringLiteral("u1\r\n"), QStringLiteral("u2")});
  // A break is replaced character by character, so "u1\r\n" ends in two spaces before its real
  // line end. Two entries must give exactly four lines.
  EXPECT_EQ(bytes, kMark + "a b c\r\nu1  \r\nx y\r\nu2\r\n");
  EXPECT_EQ(decode_lines(bytes).size(), 4);
}

// Every character there is, in names and in addresses, comes back from the file as itself.
TEST(PlaylistFormat, EveryCharacterComesBackThroughTheFile) {
  QStringList names, urls;
  QString chunk;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // halves of pairs, no characters
    chunk += QStringView(QChar::fromUcs4(c));
    // Characters are gathered into entries of 2000 UTF-16 units, which keeps the lists near a
    // thousand entries instead of over a million and still lets a failure point at a small range.
    if (chunk.size() >= 2000) {
      names.append(chunk);
      urls.append(QStringLiteral("http://h/") + chunk);
      chunk.clear();
    }
  }
  // The loop stores only full chunks, so the remainder, which ends with U+10FFFF, has to be added
  // here.
  names.append(chunk);
  urls.append(chunk);
  const Playlist back = pair_lines(decode_lines(encode_playlist(names, urls)));
  // The sizes must be equal before the loop indexes both lists, hence the fatal assertion.
  ASSERT_EQ(back.names.size(), names.size());
  for (qsizetype i = 0; i < names.size(); ++i) {
    ASSERT_EQ(back.names[i], one_line(names[i])) << "name " << i;
    ASSERT_EQ(back.urls[i], one_line(urls[i])) << "address " << i;
  }
}

// Half a surrogate pair is no character: it is written as U+FFFD, and a whole pair as the
// one character it is.
TEST(PlaylistFormat, HalfAPairBecomesTheReplacementCharacter) {
  const QString pair = QStringLiteral(u"\U0001F600");
  // The low half stands first and the high half last, so neither has a partner, while the whole
  // pair in the middle must survive. The five units come back as five: U+FFFD, a, the two units of
  // the pair, U+FFFD.
  const QString name = QString(pair[1]) + QStringLiteral("a") + pair + pair[0];
  const Playlist back = pair_lines(decode_lines(encode_playlist({name}, {QStringLiteral("u")})));
  EXPECT_EQ(back.names, QStringList{QStringLiteral(u"\uFFFDa\U0001F600\uFFFD")});
}

// One input for decode_lines and the lines it must give. The label is used twice: for the test's
// name and for printing the case.
struct ReadCase {
  const char* what;
  QByteArray bytes;
  QStringList lines;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ReadCase. It prints the label in place of the raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class ReadingLines : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadingLines, GivesTheLinesOfTheFile) { EXPECT_EQ(decode_lines(GetParam().bytes), GetParam().lines); }

const QString kCafe = QStringLiteral("Café");

// A break ends a line and does not open another, so "a\nb\n" gives two lines and "\r\n" one empty
// line. Only CR followed by LF counts as a single break; LF followed by CR is two. Without a mark,
// bytes are read as Windows-1252: 80 gives U+20AC, and 81, which has no printable character there,
// gives U+0081. The UTF-8 literals are split before "Caf" because C, a and f are hex digits and
// would be taken into the \xBF escape.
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
        ReadCase{"windows-1252 everywhere", "\x80\x9F\xFF\x81\r\n", {QStringLiteral(u"\u20ac\u0178\u00ff\u0081")}},
        ReadCase{"nul ends the text", bytes_of("a\r\nb\0c\r\nd\r\n"), {"a", "b"}},
        ReadCase{"nul first", bytes_of("\0a\r\nb\r\n"), {}},
        ReadCase{"utf-8 mark",
                 "\xEF\xBB\xBF"
                 "Caf\xC3\xA9\r\nhttp://x\r\n",
                 {kCafe, "http://x"}},
        ReadCase{"utf-8 mark only", "\xEF\xBB\xBF", {}},
        ReadCase{"utf-8 mark, any script",
                 "\xEF\xBB\xBF\xCE\xB1\xCE\xB2\r\n\xE4\xB8\xAD\xF0\x9F\x8E\xB5\r\n",
                 {QStringLiteral(u"αβ"), QStringLiteral(u"中\U0001F3B5")}},
        ReadCase{"utf-16 le mark", "\xFF\xFE" + utf16le(kCafe + "\r\nhttp://x\nlast"), {kCafe, "http://x", "last"}},
        ReadCase{"utf-16 be mark", "\xFE\xFF" + utf16be(kCafe + "\rhttp://x\r\n"), {kCafe, "http://x"}},
        ReadCase{"utf-16 nul ends the text",
                 "\xFF\xFE" + utf16le(QStringLiteral("a\r\nb") + QChar(0) + "c\r\n"),
                 {"a", "b"}}),
    [](const ::testing::TestParamInfo<ReadCase>& param) {
      std::string name;
      // Parameter names may hold only letters, digits and underscores and must be unique, so
      // "utf-8 mark" becomes utf_8_mark, and labels must still differ after this. The cast is
      // needed because isalnum is undefined for negative char values.
      for (const char* c = param.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST(PlaylistFormat, PairsLinesAndDropsAnUnpairedLastLine) {
  // Five lines make two pairs; n2 has no address and is dropped, not kept with an empty one.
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
  // The empty name comes first, spaces must not be trimmed or merged, and the long name ends in a
  // character that takes two bytes in UTF-8. The two equal names have different addresses, song5
  // and song6, so merging or reordering duplicates would show.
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

  EXPECT_EQ(back.names, names);
  EXPECT_EQ(back.urls, urls);
}

TEST_F(InTempDir, SaveReplacesAnExistingFileAndLeavesNoTemporaryBehind) {
  // The old file is far longer than the new content of 9 bytes, so any part of it left behind
  // would show up as trailing z's.
  write(QStringLiteral("list.narlo"), QByteArray(10000, 'z'));
  save_playlist(QStringLiteral("list.narlo"), {QStringLiteral("n")}, {QStringLiteral("u")});
  QFile file(QStringLiteral("list.narlo"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), kMark + "n\r\nu\r\n");
  // Hidden entries are listed too, so a leftover temporary file whose name starts with a dot would
  // also be noticed.
  EXPECT_EQ(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({"list.narlo"}));
}

TEST_F(InTempDir, SaveIntoAMissingFolderFailsWithTheFileName) {
  try {
    save_playlist(QStringLiteral("missing/list.narlo"), {QStringLiteral("n")}, {QStringLiteral("u")});
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains(QStringLiteral("missing/list.narlo"))) << e.what();
  }
  // A failed save must not create the missing folder on its way.
  EXPECT_FALSE(QFile::exists(QStringLiteral("missing")));
}

TEST_F(InTempDir, FilesThatAreNoPlaylistFailWithAReason) {
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("folder.narlo")));
  write(QStringLiteral("song.narlo"), bytes_of("ID3\x03\x01\x02 binary\r\n"));
  // Opening a pipe for reading normally waits until someone opens it for writing, and nobody does
  // here. The load has to refuse it without waiting, or the test would hang.
  ASSERT_EQ(::mkfifo("pipe.narlo", 0600), 0);
  for (const char* name : {"folder.narlo", "song.narlo", "pipe.narlo", "gone.narlo"}) {
    try {
      load_playlist(QString::fromLatin1(name));
      // ADD_FAILURE does not leave the test, so the remaining names are still tried after one of
      // them loads.
      ADD_FAILURE() << name << " loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains(QString::fromLatin1(name))) << e.what();
    }
  }
}

// A file of nothing but line breaks would otherwise become millions of empty entries.
TEST_F(InTempDir, MoreEntriesThanAnyPlaylistHoldsAreRefused) {
  const QByteArray line("a\n");
  // An odd number of lines reaches the limit exactly, because the unpaired last one is dropped.
  // With a limit of 3, 7 lines would give 3 entries and load, while the 8 breaks of the second
  // file would give 4 and be refused.
  write(QStringLiteral("most.narlo"), line.repeated(2 * kMaxPlaylistEntries + 1));
  EXPECT_EQ(load_playlist(QStringLiteral("most.narlo")).names.size(), kMaxPlaylistEntries);
  write(QStringLiteral("breaks.narlo"), QByteArray(2 * kMaxPlaylistEntries + 2, '\n'));
  try {
    load_playlist(QStringLiteral("breaks.narlo"));
    ADD_FAILURE() << "loaded";
  } catch (const std::runtime_error& e) {
    // The reason is checked along with the name, so a refusal on other grounds does not pass for
    // the limit.
    EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains(QStringLiteral("breaks.narlo\": it holds too many entries")))
        << e.what();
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
  write(QStringLiteral("padded.narlo"), bytes_of("n\nu\n\0\x01\x02\x03"));
  EXPECT_EQ(load_playlist(QStringLiteral("padded.narlo")).urls, QStringList({"u"}));
}

// Names and addresses holding any control character, alone or among text, are saved and
// load back as they were (line breaks and NUL as spaces).
TEST_F(InTempDir, ControlCharactersComeBackFromTheFile) {
  QStringList names, urls;
  for (char16_t c = 0; c < 0xA0; ++c) {
    // Skips printable ASCII. What stays is 00 to 1F, 7F and 80 to 9F: 65 characters, with two
    // entries each.
    if (c >= 0x20 && c < 0x7F) continue;
    names.append(QString(QChar(c)));
    urls.append(QStringLiteral("http://h/") + QChar(c) + QStringLiteral(".mp3"));
    names.append(QStringLiteral("Title") + QChar(c) + QChar(0x1B) + QStringLiteral("[1m"));
    urls.append(QString(QChar(c)));
  }
  // Each entry is first saved in a file of its own, so that a file holding little besides a
  // control character must also load. Saving them all together afterwards checks that none of them
  // shifts its neighbours.
  for (qsizetype i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(i);
    const QString file = QStringLiteral("one%1.narlo").arg(i);
    save_playlist(file, {names[i]}, {urls[i]});
    const Playlist back = load_playlist(file);
    EXPECT_EQ(back.names, QStringList{one_line(names[i])});
    EXPECT_EQ(back.urls, QStringList{one_line(urls[i])});
  }
  save_playlist(QStringLiteral("all.narlo"), names, urls);
  const Playlist back = load_playlist(QStringLiteral("all.narlo"));
  ASSERT_EQ(back.names.size(), names.size());
  for (qsizetype i = 0; i < names.size(); ++i) {
    EXPECT_EQ(back.names[i], one_line(names[i])) << i;
    EXPECT_EQ(back.urls[i], one_line(urls[i])) << i;
  }
}

// A generated name: characters drawn from the whole range, often control characters.
QString generated_name(Generated& gen) {
  QString name;
  for (int n = gen.below(16); n > 0; --n) {
    char32_t c = 0;
    // Surrogate halves are drawn again, since they are written as U+FFFD and would not come back
    // as themselves.
    do {
      c = gen.chance(30) ? char32_t(gen.below(0x20)) : char32_t(gen.below(0x110000));
    } while (c >= 0xD800 && c <= 0xDFFF);
    name += QStringView(QChar::fromUcs4(c));
  }
  return name;
}

// What narlo saves loads back, and so does what another program writes with a mark in any
// of the three encodings, whatever characters the names hold.
TEST_F(InTempDir, GeneratedNamesFromTheWholeRangeLoad) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    // The seed is shown with any failure, and the same seed can be used to rerun that case.
    SCOPED_TRACE(seed);
    Generated gen(seed);
    QStringList names, urls;
    for (int i = 1 + gen.below(4); i > 0; --i) {
      names.append(generated_name(gen));
      urls.append(QStringLiteral("http://h/") + generated_name(gen));
    }
    QStringList want_names, want_urls;
    for (const QString& n : names) want_names.append(one_line(n));
    for (const QString& u : urls) want_urls.append(one_line(u));

    save_playlist(QStringLiteral("saved.narlo"), names, urls);
    // Declared outside the assertion because ASSERT_NO_THROW puts its statement in a block of its
    // own.
    Playlist back;
    ASSERT_NO_THROW(back = load_playlist(QStringLiteral("saved.narlo")));
    EXPECT_EQ(back.names, want_names);
    EXPECT_EQ(back.urls, want_urls);

    QString text;
    // Uses the names with breaks and NULs already replaced; raw ones would add lines or end the
    // text early. Names end in CR LF and addresses in LF, so mixed breaks are covered as well.
    for (qsizetype i = 0; i < names.size(); ++i) text += want_names[i] + "\r\n" + want_urls[i] + "\n";
    const QStringConverter::Encoding encodings[] = {QStringConverter::Utf8, QStringConverter::Utf16LE,
                                                    QStringConverter::Utf16BE};
    // The encoder writes its mark only at the start of its output, so each file gets a new encoder
    // and is encoded in one call.
    QStringEncoder encoder(encodings[gen.below(3)], QStringConverter::Flag::WriteBom);
    write(QStringLiteral("other.narlo"), encoder.encode(text));
    ASSERT_NO_THROW(back = load_playlist(QStringLiteral("other.narlo")));
    EXPECT_EQ(back.names, want_names);
    EXPECT_EQ(back.urls, want_urls);
  }
}

// Files of the original platform carry no mark and are Windows-1252 throughout: whatever
// bytes their names hold, short of line breaks and NUL, they load.
TEST_F(InTempDir, MarklessWindows1252FilesLoadWhateverTheirNamesHold) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    Generated gen(seed);
    QByteArray file;
    QStringList names, urls;
    const int entries = 1 + gen.below(4);
    // Lines alternate between name and address, so even ones go to names and odd ones to urls.
    // Every line gets a break, which leaves no unpaired line at the end.
    for (int e = 0; e < 2 * entries; ++e) {
      QByteArray line;
      const int length = gen.below(12);
      const bool controls_only = gen.chance(20);
      for (int i = 0; i < length; ++i) {
        char byte = 0;
        // NUL would end the text, and CR or LF would split the line. With CR kept out, a plain LF
        // ending cannot join a preceding CR either.
        do {
          byte = char(controls_only ? gen.below(0x20) : 1 + gen.below(255));
        } while (byte == '\0' || byte == '\r' || byte == '\n');
        line.append(byte);
      }
      (e % 2 == 0 ? names : urls).append(from_ansi(line));
      file += line + (gen.chance(50) ? "\r\n" : "\n");
    }
    if (file.startsWith("\xEF\xBB\xBF") || file.startsWith("\xFF\xFE") || file.startsWith("\xFE\xFF"))
      continue;  // a mark by chance: another encoding
    write(QStringLiteral("old.narlo"), file);
    // The trace shows the whole file in hex, as its bytes may not be printable.
    SCOPED_TRACE(file.toHex().toStdString());
    Playlist back;
    ASSERT_NO_THROW(back = load_playlist(QStringLiteral("old.narlo")));
    EXPECT_EQ(back.names, names);
    EXPECT_EQ(back.urls, urls);
  }
}

// Encodes a small picture in memory. The result is empty when Qt has no writer for the format, and
// the caller has to check for that.
QByteArray image(const char* format) {
  QImage picture(24, 16, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  return writer.write(picture) ? buffer.data() : QByteArray();
}

// Plainly binary files are refused with their name and the reason; text that only starts
// like a binary format loads.
TEST_F(InTempDir, BinaryFilesAreRefusedAndLookalikeTextLoads) {
  const QByteArray frame = bytes_of("\xFF\xFB\x90\x64\0\0\0\0\0\0") + QByteArray(400, '\x55');
  // Samples with NULs go through bytes_of so that they are not cut short. Some literals are split
  // after a hex escape because the next letter, such as the f of ftyp or the E of ELF, is itself a
  // hex digit and would be read into the escape.
  const std::vector<std::pair<const char*, QByteArray>> binary = {
      {"png", image("png")},
      {"jpeg", image("jpeg")},
      {"gif", image("gif")},
      {"bmp", image("bmp")},
      {"wav", make_wav(0.05)},
      {"mp3 with tag", bytes_of("ID3\x04\0\0\0\0\0\x0A") + QByteArray(10, '\0') + frame},
      {"bare mp3 frame", frame},
      {"mp3 frame without NUL", bytes_of("\xFF\xFA\x92\x44\r\nhttp://x\r\n")},
      {"aac", bytes_of("\xFF\xF1\x50\x80\x02\x1F\xFC") + QByteArray(100, '\x21')},
      {"ogg", bytes_of("OggS\0\x02\0\0\0\0\0\0\0\0") + QByteArray(40, 'v')},
      {"flac", bytes_of("fLaC\x80\0\0\x22") + QByteArray(34, '\x11')},
      {"mp4", bytes_of("\0\0\0\x20"
                       "ftypM4A \0\0\0\0")},
      {"pdf", "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n"},
      {"zip", bytes_of("PK\x03\x04\x14\0\0\0\x08\0") + QByteArray(30, 'z')},
      {"elf", bytes_of("\x7F"
                       "ELF\x02\x01\x01\0") +
                  QByteArray(56, '\0')},
      {"nul first", bytes_of("\0\x01\x02song\r\nhttp://x\r\n")},
      {"only NULs", QByteArray(64, '\0')},
      {"a NUL before the second line", bytes_of("abc\x80\x01\0\x93\r\ngarbage\r\nmore\r\n")},
      {"mostly control bytes", bytes_of("\x01\x02\x03\x04\x05\x06\x07\x08\x10\x11\x12\x13"
                                        "ab")},
  };
  for (const auto& [what, bytes] : binary) {
    SCOPED_TRACE(what);
    if (bytes.isEmpty()) continue;  // no writer for that picture format here
    const QString name = QStringLiteral("binary.narlo");
    write(name, bytes);
    // The detector is asked directly first, then through load_playlist, so a failure shows whether
    // the detection or its use in loading is wrong.
    EXPECT_TRUE(looks_binary(bytes));
    try {
      load_playlist(name);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      const QString reason = QString::fromLocal8Bit(e.what());
      EXPECT_TRUE(reason.contains(name) && reason.contains(QStringLiteral("not a text file"))) << e.what();
    }
  }

  // Several of these sit close to a refused sample. NULs after both lines of an entry are padding,
  // while one before the second line is refused above. Eleven control bytes over two lines load,
  // while twelve followed by two letters on a single line are refused.
  const std::vector<std::pair<const char*, QByteArray>> text = {
      {"ID3 as a word", "ID3 tags\r\nhttp://x\r\n"},
      {"RIFF as a word", "RIFF RAFF rules\r\nhttp://x\r\n"},
      {"MZ as a word", "MZ - Song\r\nhttp://x\r\n"},
      {"BM as a word", "BM Band live\r\nhttp://x\r\n"},
      {"y with diaeresis, e acute", "\xFF\xE9t\xE9\r\nhttp://x\r\n"},
      {"one control character as a name", "\x1B\r\n\r\n"},
      {"control characters only", "\x01\x02\x03\x04\x05\x06\r\n\x07\x08\x0E\x0F\x10\r\n"},
      {"a marked file of control characters", "\xEF\xBB\xBF\x01\x02\x03\x04\x05\x06\x07"},
      {"NUL padding after the entries", bytes_of("n\r\nu\r\n\0\0\0\0")},
      {"empty", ""},
      {"one name", "only a name"},
  };
  for (const auto& [what, bytes] : text) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(looks_binary(bytes));
    write(QStringLiteral("text.narlo"), bytes);
    Playlist back;
    ASSERT_NO_THROW(back = load_playlist(QStringLiteral("text.narlo")));
    // The expected lists come from decoding the same bytes in memory, so this checks that loading
    // from a file neither refuses nor changes them. Both "empty" and "only a name" load as
    // playlists without entries.
    const Playlist want = pair_lines(decode_lines(bytes));
    EXPECT_EQ(back.names, want.names);
    EXPECT_EQ(back.urls, want.urls);
  }
}

TEST_F(InTempDir, DirectoryListsEveryEntryMatchingInAnyCase) {
  for (const char* name :
       {"a.narlo", "B.NARLO", "c.Narlo", ".narlo", ".hidden.narlo", "x.narlo.txt", "narlo", "xnarlo"})
    write(QString::fromLatin1(name), "n\r\nu\r\n");
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("sub.narlo")));
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("other")));
  // The link points to a name that does not exist. It must be listed all the same, so the listing
  // cannot depend on the target being there.
  ASSERT_TRUE(QFile::link(QStringLiteral("nowhere"), QStringLiteral("broken.narlo")));

  // Only the ending counts, dot included: narlo, xnarlo and x.narlo.txt are left out, while .narlo
  // alone and the folder sub.narlo are listed. The order ignores case, which puts B.NARLO between
  // a.narlo and broken.narlo.
  EXPECT_EQ(playlist_files(QDir::current()),
            QStringList({".hidden.narlo", ".narlo", "a.narlo", "B.NARLO", "broken.narlo", "c.Narlo", "sub.narlo"}));
}

}  // namespace
