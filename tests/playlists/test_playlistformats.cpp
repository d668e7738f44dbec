// The playlists of other players as Load reads them from files, each reader as a table of
// files, the hostile ones included; and the extended M3U that Save writes.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QUrl>

#include "playlists/playlistformats.h"
#include "support/printers.h"
#include "support/workingfolder.h"

namespace {

// The bytes of a literal, embedded NULs included, and no more.
template <std::size_t N>
QByteArray bytes_of(const char (&literal)[N]) {
  // N counts the closing NUL of the literal, hence the minus one. The length is given explicitly
  // because the conversion from a plain const char* stops at the first NUL and would cut the very
  // files these tests need whole.
  return QByteArray(literal, N - 1);
}

// One row of the tables below: the file to put on disk and everything open_playlist must return
// for it. The rows are aggregates filled by position, so a new field has to go at the end or every
// row must be changed.
struct FileCase {
  // Also the source of the test's name, so within one suite two rows must still differ after
  // case_name has replaced their punctuation; GoogleTest rejects duplicate names.
  const char* what;
  const char* file;  // its name gives its kind
  // A plain literal converts only up to its first NUL. Rows with a NUL inside go through bytes_of.
  QByteArray bytes;
  // Parallel to urls: the name at an index belongs to the address at the same index.
  QStringList names;
  QStringList urls;
  // Entries that were recognised but not taken, such as local paths. Comments, blank lines and
  // titles without an address do not count here.
  qsizetype left_out;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FileCase. Without it a failing row would be shown as a dump of the struct's raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.what; }

// Test names may hold only letters, digits and underscores, so "utf-8 mark" becomes "utf_8_mark".
// The cast matters because isalnum is undefined for a negative char.
std::string case_name(const ::testing::TestParamInfo<FileCase>& param) {
  std::string name;
  for (const char* c = param.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

// Base of the tests that touch the disk. It is used directly by the TEST_F cases and, together
// with a parameter type, by the two table-driven fixtures.
class InFolder : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps GoogleTest from running the test body, so the relative file
  // names used below are not written to whatever folder happens to be current.
  void SetUp() override { ASSERT_TRUE(folder.entered()); }
  static void write(const QString& name, const QByteArray& bytes) { ScopedWorkingFolder::write(name, bytes); }

  // The reason open_playlist gives for refusing the file, or "<loaded>".
  static QString refusal(const QString& name) {
    // Only std::runtime_error counts as a refusal. An exception of another type leaves this
    // function and fails the test by itself.
    try {
      open_playlist(name);
    } catch (const std::runtime_error& e) {
      return QString::fromLocal8Bit(e.what());
    }
    // Returned instead of failing here, so that the caller's comparison with the expected message
    // fails and shows that the file was accepted.
    return QStringLiteral("<loaded>");
  }

  // GoogleTest builds a new fixture object for each test, so every row gets its own
  // ScopedWorkingFolder, although many rows write the same file name.
  ScopedWorkingFolder folder;
};

// WithParamInterface is added to InFolder rather than using TestWithParam, which would bring in a
// second ::testing::Test base.
class Files : public InFolder, public ::testing::WithParamInterface<FileCase> {};

// Goes through open_playlist and not through a single reader, so each row covers the whole way:
// the kind from the file's name, the decoding of its bytes, the reading and the sorting out of
// entries.
TEST_P(Files, GiveTheirWebEntriesAndCountTheRest) {
  const FileCase& c = GetParam();
  write(QString::fromLatin1(c.file), c.bytes);
  ReadPlaylist read;
  // The variable is declared outside because the macro puts its statement into a block of its own.
  // After an exception the comparisons below are skipped, as they would only look at an empty
  // result.
  ASSERT_NO_THROW(read = open_playlist(QString::fromLatin1(c.file)));
  EXPECT_EQ(read.playlist.names, c.names);
  EXPECT_EQ(read.playlist.urls, c.urls);
  EXPECT_EQ(read.left_out, c.left_out);
  EXPECT_FALSE(read.too_many);
}

// The same text is expected from the UTF-8 bytes C3 A9 and from the single Windows-1252 byte E9,
// depending on the row.
const QString kCafe = QStringLiteral(u"Café");

// Without a mark an .m3u is read as UTF-8 if its bytes allow it, otherwise as Windows-1252: E9
// before a blank is not valid UTF-8, so the whole file falls back and 96 and 80 become a dash and
// the euro sign. A title starts after the first comma outside quotes, so tvg-name="A, B" is passed
// over and "Channel, with comma" stays whole; an unclosed quote hides no comma. An empty title
// gives way to the address: its last part without ending and query, or the host if the path is
// bare.
INSTANTIATE_TEST_SUITE_P(
    M3u, Files,
    ::testing::Values(
        FileCase{"extended",
                 "list.m3u",
                 "#EXTM3U\n#EXTINF:123,Artist - Song\nhttp://h/a.mp3\n#EXTINF:-1,Radio One\nhttps://r:8000/stream\n",
                 {"Artist - Song", "Radio One"},
                 {"http://h/a.mp3", "https://r:8000/stream"},
                 0},
        FileCase{"crlf and blanks around",
                 "list.m3u",
                 "#EXTM3U\r\n\r\n#EXTINF:5,  Spaced  \r\n   http://h/a.mp3  \r\n\r\n",
                 {"Spaced"},
                 {"http://h/a.mp3"},
                 0},
        FileCase{"lone cr",
                 "list.m3u",
                 "#EXTINF:1,A\rhttp://h/a\r#EXTINF:1,B\rhttp://h/b",
                 {"A", "B"},
                 {"http://h/a", "http://h/b"},
                 0},
        FileCase{"utf-8 mark",
                 "list.m3u",
                 "\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,Caf\xC3\xA9\nhttp://h/c\n",
                 {kCafe},
                 {"http://h/c"},
                 0},
        FileCase{"utf-8 without mark", "list.m3u", "#EXTINF:-1,Caf\xC3\xA9\nhttp://h/c\n", {kCafe}, {"http://h/c"}, 0},
        FileCase{"windows-1252 when no utf-8",
                 "list.m3u",
                 "#EXTINF:-1,Caf\xE9 \x96 \x80\nhttp://h/caf\xE9\n",
                 {QStringLiteral(u"Café – €")},
                 {QStringLiteral(u"http://h/café")},
                 0},
        FileCase{"utf-16 mark",
                 "list.m3u",
                 "\xFF\xFE" +
                     QByteArray(QStringEncoder(QStringConverter::Utf16LE).encode(u"#EXTINF:-1,Δ\r\nhttp://h/d\r\n")),
                 {QStringLiteral(u"Δ")},
                 {"http://h/d"},
                 0},
        FileCase{"no titles: the address's last part",
                 "list.m3u",
                 "http://h/dir/Some%20Song.mp3\nhttp://h:8000/\n#EXTINF:-1,\nhttp://h/x.ogg?id=1\n",
                 {"Some Song", "h", "x"},
                 {"http://h/dir/Some%20Song.mp3", "http://h:8000/", "http://h/x.ogg?id=1"},
                 0},
        FileCase{"a title without a comma", "list.m3u", "#EXTINF:-1\nhttp://h/a.mp3\n", {"a"}, {"http://h/a.mp3"}, 0},
        FileCase{"attributes holding commas",
                 "list.m3u",
                 "#EXTINF:-1 tvg-name=\"A, B\" group-title=\"x,y\",Channel, with comma\nhttp://h/live\n",
                 {"Channel, with comma"},
                 {"http://h/live"},
                 0},
        FileCase{"unbalanced quote", "list.m3u", "#EXTINF:-1 a=\"x,Name\nhttp://h/n\n", {"Name"}, {"http://h/n"}, 0},
        FileCase{"directives in any case",
                 "list.m3u",
                 "#extm3u\n#extinf:-1,lower\n#EXTGRP:group\n# a comment\nhttp://h/a\n",
                 {"lower"},
                 {"http://h/a"},
                 0},
        // A title belongs to the address right after it: one left out takes its title along.
        FileCase{"local paths and file addresses left out",
                 "list.m3u",
                 "#EXTINF:-1,Local\n/home/u/a.mp3\n#EXTINF:-1,File\nfile:///home/u/b.mp3\nsong.mp3\n../up.mp3\n"
                 "C:\\Music\\c.mp3\n\\\\server\\share\\d.mp3\nhttp://h/ok.mp3\n",
                 {"ok"},
                 {"http://h/ok.mp3"},
                 6},
        FileCase{"other schemes left out",
                 "list.m3u",
                 "rtsp://h/a\nmms://h/b\nav://lavfi:sine\nftp://h/c.mp3\nhttp:///nohost\nhttp:relative\n"
                 "HTTPS://H/Upper\n",
                 {"Upper"},
                 {"HTTPS://H/Upper"},
                 6},
        FileCase{"nul ends the text",
                 "list.m3u",
                 bytes_of("http://h/a\nhttp://h/b\n\0http://h/c\n"),
                 {"a", "b"},
                 {"http://h/a", "http://h/b"},
                 0},
        FileCase{"a line break in a name from the address",
                 "list.m3u",
                 "http://h/a%0Ab%00c.mp3\n",
                 {"a b c"},
                 {"http://h/a%0Ab%00c.mp3"},
                 0},
        FileCase{"nothing but comments", "list.m3u", "#EXTM3U\n#EXTINF:-1,Orphan\n", {}, {}, 0},
        FileCase{"empty", "list.m3u", "", {}, {}, 0},
        FileCase{"any letter case of the ending", "LIST.M3U", "http://h/a\n", {"a"}, {"http://h/a"}, 0},
        FileCase{"m3u8: utf-8 without mark",
                 "list.m3u8",
                 "#EXTINF:-1,\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0\nhttp://h/m\n",
                 {QStringLiteral(u"Москва")},
                 {"http://h/m"},
                 0},
        FileCase{"m3u8: utf-8 with mark, crlf",
                 "list.m3u8",
                 "\xEF\xBB\xBF#EXTINF:-1,Caf\xC3\xA9\r\nhttp://h/c\r\n",
                 {kCafe},
                 {"http://h/c"},
                 0},
        // Bytes that are no UTF-8 stay no characters: an .m3u8 is UTF-8, never Windows-1252.
        FileCase{"m3u8: bytes that are no utf-8",
                 "list.m3u8",
                 "#EXTINF:-1,Caf\xE9\nhttp://h/c\n",
                 {QStringLiteral(u"Caf\uFFFD")},
                 {"http://h/c"},
                 0}),
    case_name);

// Entries are ordered by the value of their number, not by their place in the file: File10, File2
// and File01 come out as 1, 2, 10, and each title follows its number. The largest number accepted
// here is 18446744073709551615, the top of 64 bits; the longer one is no entry and is not counted
// as left out either. A key with an empty value does count: File1, File2, File3, File5 and File6
// make the five in the row of local paths.
INSTANTIATE_TEST_SUITE_P(
    Pls, Files,
    ::testing::Values(
        FileCase{"well formed",
                 "radio.pls",
                 "[playlist]\nNumberOfEntries=2\nFile1=http://h/1.mp3\nTitle1=One\nLength1=-1\n"
                 "File2=http://h:8000/live\nTitle2=Two\nLength2=-1\nVersion=2\n",
                 {"One", "Two"},
                 {"http://h/1.mp3", "http://h:8000/live"},
                 0},
        FileCase{"crlf, any case, blanks, numbers out of order",
                 "radio.pls",
                 "[Playlist]\r\nfile10 = http://h/10\r\nTITLE10= Ten \r\nFile2=http://h/2\r\nTitle2=Two\r\n"
                 "File01=http://h/1\r\n",
                 {"1", "Two", "Ten"},
                 {"http://h/1", "http://h/2", "http://h/10"},
                 0},
        FileCase{"titles missing or empty",
                 "radio.pls",
                 "File1=http://h/dir/track.mp3\nFile2=http://h/b\nTitle2=\n",
                 {"track", "b"},
                 {"http://h/dir/track.mp3", "http://h/b"},
                 0},
        FileCase{"local paths and file addresses left out",
                 "radio.pls",
                 "File1=file:///x.mp3\nTitle1=File\nFile2=x.mp3\nFile3=/abs/x.mp3\nFile4=http://h/ok\nTitle4=Ok\n"
                 "File5=\nFile6=C:\\x.mp3\n",
                 {"Ok"},
                 {"http://h/ok"},
                 5},
        FileCase{"a title without a file is no entry",
                 "radio.pls",
                 "Title1=Alone\nFile2=http://h/b\n",
                 {"b"},
                 {"http://h/b"},
                 0},
        FileCase{"the first line of a key counts",
                 "radio.pls",
                 "File1=http://h/a\nFile1=http://h/b\nTitle1=A\nTitle1=B\n",
                 {"A"},
                 {"http://h/a"},
                 0},
        FileCase{"keys that are no entry",
                 "radio.pls",
                 "File=http://h/x\nFileX1=http://h/y\nFile-1=http://h/z\nFile99999999999999999999999=http://h/big\n"
                 "File18446744073709551615=http://h/last\nnot a key\n",
                 {"last"},
                 {"http://h/last"},
                 0},
        FileCase{"windows-1252 when no utf-8",
                 "radio.pls",
                 "File1=http://h/a\nTitle1=Caf\xE9\n",
                 {kCafe},
                 {"http://h/a"},
                 0},
        FileCase{"utf-8 mark",
                 "radio.pls",
                 "\xEF\xBB\xBF[playlist]\nFile1=http://h/a\nTitle1=Caf\xC3\xA9\n",
                 {kCafe},
                 {"http://h/a"},
                 0},
        FileCase{"the value is everything after the first equals sign",
                 "radio.pls",
                 "File1=http://h/a?x=1&y=2\nTitle1=a=b\n",
                 {"a=b"},
                 {"http://h/a?x=1&y=2"},
                 0}),
    case_name);

// Leaves the playlist element open: a row closes it, or omits that on purpose to test a file cut
// short. It is a QByteArray because + cannot join two plain literals.
const QByteArray kXspfHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n";

INSTANTIATE_TEST_SUITE_P(
    Xspf, Files,
    ::testing::Values(
        FileCase{"well formed",
                 "mix.xspf",
                 kXspfHead +
                     "<title>Mix</title><location>http://h/this-playlist.xspf</location>\n<trackList>\n"
                     "<track><location>http://h/a.mp3</location><creator>Artist</creator><title>Song</title></track>\n"
                     "<track><title>Only Title</title><location>https://h/b.ogg</location></track>\n"
                     "<track><creator>No Title</creator><location>http://h/dir/c%20d.flac</location></track>\n"
                     "<track><location>http://h:8000/</location></track>\n"
                     "</trackList>\n</playlist>\n",
                 {"Artist - Song", "Only Title", "c d", "h"},
                 {"http://h/a.mp3", "https://h/b.ogg", "http://h/dir/c%20d.flac", "http://h:8000/"},
                 0},
        FileCase{"utf-8 mark, crlf, no namespace",
                 "mix.xspf",
                 "\xEF\xBB\xBF<playlist>\r\n<trackList>\r\n<track>\r\n<title>Caf\xC3\xA9</title>\r\n"
                 "<location>\r\n  http://h/a  \r\n</location>\r\n</track>\r\n</trackList>\r\n</playlist>\r\n",
                 {kCafe},
                 {"http://h/a"},
                 0},
        FileCase{"references, CDATA and broken lines in names",
                 "mix.xspf",
                 kXspfHead + "<trackList><track><creator><![CDATA[A<B]]></creator><title>Rock &amp; Roll\n  &#x263A;"
                             "</title><location>http://h/a?x=1&amp;y=2</location></track></trackList></playlist>",
                 {QStringLiteral(u"A<B - Rock & Roll ☺")},
                 {"http://h/a?x=1&y=2"},
                 0},
        FileCase{"relative under xml:base",
                 "mix.xspf",
                 "<playlist xml:base=\"http://h/music/\"><trackList>"
                 "<track><location>a.mp3</location></track>"
                 "<track xml:base=\"sub/\"><location>b.mp3</location></track>"
                 "<track><location xml:base=\"https://other/x/\">../c.mp3</location></track>"
                 "<track><location xml:base=\"file:///home/\">d.mp3</location></track>"
                 "</trackList></playlist>",
                 {"a", "b", "c"},
                 {"http://h/music/a.mp3", "http://h/music/sub/b.mp3", "https://other/c.mp3"},
                 1},
        FileCase{"relative without a base, local and missing locations left out",
                 "mix.xspf",
                 kXspfHead + "<trackList><track><location>a.mp3</location><title>Relative</title></track>"
                             "<track><location>file:///home/u/b.mp3</location></track>"
                             "<track><title>No location</title></track>"
                             "<track><location>/abs/c.mp3</location></track>"
                             "<track><location>http://h/ok</location></track></trackList></playlist>",
                 {"ok"},
                 {"http://h/ok"},
                 4},
        FileCase{"the first location that plays",
                 "mix.xspf",
                 kXspfHead + "<trackList><track><location>file:///a.mp3</location><location>http://h/second</location>"
                             "<location>http://h/third</location></track></trackList></playlist>",
                 {"second"},
                 {"http://h/second"},
                 0},
        FileCase{"what extensions and other lists hold is no track",
                 "mix.xspf",
                 kXspfHead +
                     "<track><location>http://h/outside</location></track>"
                     "<trackList><track><extension application=\"x\"><location>http://h/ext</location>"
                     "<title>Ext</title></extension><location>http://h/real</location>"
                     "<title>Real <b>bold</b>one</title></track>"
                     "<extension><trackList><track><location>http://h/deep</location></track></trackList></extension>"
                     "</trackList><extension><track><location>http://h/x</location></track></extension></playlist>",
                 {"Real one"},
                 {"http://h/real"},
                 0},
        FileCase{"cut short: the whole tracks before",
                 "mix.xspf",
                 kXspfHead + "<trackList><track><location>http://h/a</location></track>"
                             "<track><location>http://h/b</location><title>Cut",
                 {"a"},
                 {"http://h/a"},
                 0},
        FileCase{"turning bad: the whole tracks before",
                 "mix.xspf",
                 kXspfHead + "<trackList><track><location>http://h/a</location></track>"
                             "<track><location>http://h/b</location></track>&undeclared;"
                             "<track><location>http://h/c</location></track></trackList></playlist>",
                 {"a", "b"},
                 {"http://h/a", "http://h/b"},
                 0},
        FileCase{"nested deeper than any playlist",
                 "mix.xspf",
                 kXspfHead + "<trackList><track><location>http://h/a</location></track><track>" +
                     QByteArray("<x>").repeated(100000) + "</trackList></playlist>",
                 {"a"},
                 {"http://h/a"},
                 0},
        FileCase{"an empty track list", "mix.xspf", kXspfHead + "<trackList/></playlist>", {}, {}, 0}),
    case_name);

// Files that are no playlist of their kind, or no playlist at all: refused with the file's
// name and the reason, as a .narlo file that cannot be read is.
struct Refused {
  // Turned into the test's name by the lambda at the suite below, so it must stay unique there
  // once punctuation is replaced.
  const char* what;
  const char* file;
  QByteArray bytes;
  // Only the part after the colon. The test adds the fixed beginning and the file's name, so the
  // full message is compared.
  const char* reason;
};

void PrintTo(const Refused& r, std::ostream* os) { *os << r.what; }

// A fixture can have only one parameter type, so the refused files need their own class beside
// Files.
class RefusedFiles : public InFolder, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedFiles, SayWhy) {
  const Refused& r = GetParam();
  write(QString::fromLatin1(r.file), r.bytes);
  const QString reason = refusal(QString::fromLatin1(r.file));
  // The two-argument arg fills both places in one pass, so a percent sign in the file's name could
  // not be taken for a place marker. A file that loads shows up here as "<loaded>".
  EXPECT_EQ(reason,
            QStringLiteral("Cannot open playlist \"%1\": %2").arg(QLatin1String(r.file), QLatin1String(r.reason)));
}

// Each entity from b to i holds ten of the one before, so &i; stands for 10^8 copies of "lol", or
// 300 million characters, from a file of less than a kilobyte. Apart from its declarations it is a
// proper playlist with a web address, so the refusal can only come from them.
const QByteArray kLaughs =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE playlist [\n <!ENTITY a \"lol\">\n"
    " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
    " <!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n <!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
    " <!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n <!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
    " <!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n <!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">\n]>\n"
    "<playlist><trackList><track><title>&i;</title><location>http://h/a</location></track></trackList>"
    "</playlist>";

// An array and not a pointer, since bytes_of deduces the length from the array's type and the
// bytes hold NULs.
const char kPng[] = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10";

// The reasons also fix the order of the checks: a picture named .xspf is called no text file,
// which comes before the question whether it is XSPF. An empty .xspf is refused because it has no
// playlist element, whereas the empty .m3u in the table above loads as an empty list.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RefusedFiles,
    ::testing::Values(
        Refused{"m3u picture", "cover.m3u", bytes_of(kPng), "it is not a text file"},
        Refused{"m3u8 zip", "cover.m3u8", bytes_of("PK\x03\x04\x14\0\0\0\x08\0zzzz"), "it is not a text file"},
        Refused{"pls nuls", "cover.pls", QByteArray(100, '\0'), "it is not a text file"},
        Refused{"xspf picture", "cover.xspf", bytes_of(kPng), "it is not a text file"},
        Refused{"xspf of plain text", "notes.xspf", "http://h/a\nhttp://h/b\n", "it is not an XSPF playlist"},
        Refused{"xspf of another document", "page.xspf", "<html><body><a href=\"http://h/a\">a</a></body></html>",
                "it is not an XSPF playlist"},
        Refused{"xspf of nothing", "empty.xspf", "", "it is not an XSPF playlist"},
        // Entities declared before the root could expand to gigabytes: no playlist has them.
        Refused{"xspf declaring entities", "laughs.xspf", kLaughs, "it is not an XSPF playlist"},
        Refused{"xspf with an external entity", "external.xspf",
                "<!DOCTYPE playlist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><playlist><trackList><track>"
                "<location>http://h/&x;</location></track></trackList></playlist>",
                "it is not an XSPF playlist"}),
    [](const ::testing::TestParamInfo<Refused>& param) {
      // Does the same as case_name, which cannot be used here because it takes the test
      // information of a FileCase.
      std::string name;
      for (const char* c = param.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// Tests the limit from both sides: one entry above kMaxPlaylistEntries is refused for each kind,
// and exactly that many load, shown with an .m3u.
TEST_F(InFolder, EveryKindIsBoundedLikeANarloFile) {
  // One more entry than a playlist holds, of each kind; left-out entries count too.
  const QByteArray m3u = QByteArray("http://h/a\n").repeated(kMaxPlaylistEntries + 1);
  write(QStringLiteral("many.m3u"), m3u);
  // None of these addresses can be played, so the list itself would stay empty. The refusal shows
  // that the bound is on the entries read, not on those kept.
  write(QStringLiteral("many.m3u8"), QByteArray("file:///a\n").repeated(kMaxPlaylistEntries + 1));
  QByteArray pls;
  // Running from 0 up to and including the limit gives one entry more than allowed. The refusal
  // therefore also depends on File0 being counted as an entry.
  for (qsizetype i = 0; i <= kMaxPlaylistEntries; ++i) pls += "File" + QByteArray::number(i) + "=x\n";
  write(QStringLiteral("many.pls"), pls);
  // A track without a location is a left-out entry, so even empty tags use up the limit.
  write(QStringLiteral("many.xspf"),
        "<playlist><trackList>" + QByteArray("<track/>").repeated(kMaxPlaylistEntries + 1) + "</trackList></playlist>");
  // The list holds const char pointers, and each is converted to a QString for its turn of the
  // loop.
  for (const QString file : {"many.m3u", "many.m3u8", "many.pls", "many.xspf"}) {
    SCOPED_TRACE(file.toStdString());
    EXPECT_EQ(refusal(file),
              QStringLiteral("Cannot open playlist \"%1\": it holds too many entries to be a playlist").arg(file));
  }

  // Exactly as many as a playlist holds load.
  write(QStringLiteral("most.m3u"), m3u.first(m3u.size() - 11));
  EXPECT_EQ(open_playlist(QStringLiteral("most.m3u")).playlist.urls.size(), kMaxPlaylistEntries);

  // Nothing but line breaks is no entry at all, however many.
  write(QStringLiteral("breaks.m3u"), QByteArray(32 << 20, '\n'));
  // The file has 32 MiB of line breaks, over 33 million. That is below the size limit tested next,
  // so it really is read, and the number of lines alone must not trigger the entry limit.
  const ReadPlaylist breaks = open_playlist(QStringLiteral("breaks.m3u"));
  EXPECT_TRUE(breaks.playlist.urls.isEmpty());
  EXPECT_EQ(breaks.left_out, 0);

  // A file larger than any playlist is not read at all.
  QFile huge(QStringLiteral("huge.m3u8"));
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  // One byte more than 64 MiB. Growing a file with resize fills it with zeros, and a file of NULs
  // would otherwise be refused as no text file; the reason expected below thus proves that the
  // size is checked before the contents.
  ASSERT_TRUE(huge.resize(64LL * 1024 * 1024 + 1));
  huge.close();
  EXPECT_EQ(refusal(QStringLiteral("huge.m3u8")),
            QStringLiteral("Cannot open playlist \"huge.m3u8\": the file is too large to be a playlist"));
}

// Both names carry endings of foreign kinds, so the checks are shown to apply on that route and to
// come before any parsing.
TEST_F(InFolder, FoldersAndMissingFilesFailAsANarloFileDoes) {
  ASSERT_TRUE(QDir().mkdir(QStringLiteral("folder.pls")));
  EXPECT_EQ(refusal(QStringLiteral("folder.pls")),
            QStringLiteral("Cannot open playlist \"folder.pls\": it is a folder"));
  EXPECT_EQ(refusal(QStringLiteral("gone.xspf")), QStringLiteral("Cannot open playlist \"gone.xspf\": no such file"));
}

// Relative addresses resolve against the folder of the file: from a file on disk they are
// local paths and stay out; from a playlist whose place is a web address they play.
TEST(RelativeAddresses, ResolveAgainstTheFilesPlace) {
  const QUrl web(QStringLiteral("http://h/lists/"));
  const QString text = QStringLiteral("#EXTINF:-1,Here\nsong.mp3\n../up/b.mp3\n//other/c.mp3\n/root.mp3\n");
  // The reader is called directly with text and a base, because open_playlist takes a file name
  // and no web address.
  const ReadPlaylist from_web = read_m3u(text, web);
  // One line for each form of relative address: a plain name is added to the folder, ".." climbs
  // out of lists, "//other" keeps only the scheme, and "/root.mp3" keeps scheme and host.
  EXPECT_EQ(from_web.playlist.urls,
            (QStringList{"http://h/lists/song.mp3", "http://h/up/b.mp3", "http://other/c.mp3", "http://h/root.mp3"}));
  // value returns an empty string when the index is out of range, so an empty result is reported
  // as a failed comparison and does not stop the program.
  EXPECT_EQ(from_web.playlist.names.value(0), QStringLiteral("Here"));
  EXPECT_EQ(from_web.left_out, 0);

  const ReadPlaylist from_disk = read_m3u(text, QUrl::fromLocalFile(QStringLiteral("/home/u/lists/")));
  EXPECT_TRUE(from_disk.playlist.urls.isEmpty());
  // All four resolve to file addresses, the one with "//other" included, since it takes its scheme
  // from the base.
  EXPECT_EQ(from_disk.left_out, 4);

  // "file.mp3" only begins like the file scheme. Without a colon it is a relative name and has to
  // resolve like the other one.
  const ReadPlaylist pls = read_pls(QStringLiteral("File1=a.mp3\nFile2=file.mp3\n"), web);
  EXPECT_EQ(pls.playlist.urls, (QStringList{"http://h/lists/a.mp3", "http://h/lists/file.mp3"}));

  // A resolved address is kept encoded: decoded, blanks at its end would be lost on the way
  // to the player and through a save.
  const ReadPlaylist encoded = read_m3u(QStringLiteral(u"name%20%20\nпесня 1.mp3\n"), web);
  EXPECT_EQ(encoded.playlist.urls,
            (QStringList{"http://h/lists/name%20%20", "http://h/lists/%D0%BF%D0%B5%D1%81%D0%BD%D1%8F%201.mp3"}));
  // Names, unlike addresses, are decoded: "name%20%20" becomes "name" with both blanks kept, and
  // the second one loses its ending.
  EXPECT_EQ(encoded.playlist.names, (QStringList{"name  ", QStringLiteral(u"песня 1")}));
}

TEST(PlaylistKinds, AreToldByTheEndingInAnyCase) {
  // Only the last ending counts, so "a.m3u.narlo" is a Narlo file. A name that is nothing but an
  // ending, ".XSPF", still has its kind, while "m3u" without a dot has none. Unknown or absent
  // endings fall to Narlo.
  const std::pair<const char*, PlaylistKind> names[] = {
      {"a.m3u", PlaylistKind::M3u},         {"a.M3U", PlaylistKind::M3u},  {"a.m3u8", PlaylistKind::M3u8},
      {"dir/A.M3u8", PlaylistKind::M3u8},   {"a.pls", PlaylistKind::Pls},  {"a.PLS", PlaylistKind::Pls},
      {"a.xspf", PlaylistKind::Xspf},       {".XSPF", PlaylistKind::Xspf}, {"a.narlo", PlaylistKind::Narlo},
      {"a.m3u.narlo", PlaylistKind::Narlo}, {"m3u", PlaylistKind::Narlo},  {"a.m3u8.txt", PlaylistKind::Narlo},
      {"a.txt", PlaylistKind::Narlo}};
  // The name is added to the message because all pairs share this one check.
  for (const auto& [name, kind] : names) EXPECT_EQ(playlist_kind(QString::fromLatin1(name)), kind) << name;
}

// ---- the extended M3U that Save writes ----

TEST(M3uFormat, WritesHeaderTitleLinesAndAddressesInUtf8) {
  // Commas and quotes in a name are written as they are, and an empty name still gets its title
  // line, so each entry takes two lines. No UTF-8 mark comes first, and empty lists give the
  // header alone.
  EXPECT_EQ(encode_m3u({QStringLiteral("One"), QStringLiteral(u"Déjà, \"vu\""), QString()},
                       {QStringLiteral("http://a/1"), QStringLiteral(u"http://b/é"), QStringLiteral("http://c/3")}),
            QByteArray("#EXTM3U\n#EXTINF:-1,One\nhttp://a/1\n#EXTINF:-1,D\xC3\xA9j\xC3\xA0, \"vu\"\nhttp://b/\xC3\xA9\n"
                       "#EXTINF:-1,\nhttp://c/3\n"));
  EXPECT_EQ(encode_m3u({}, {}), QByteArray("#EXTM3U\n"));
}

// A name or address with line breaks would become lines of their own: an address, a
// comment, another entry's title.
TEST(M3uFormat, KeepsEveryEntryOnItsTwoLines) {
  const QByteArray bytes =
      encode_m3u({QStringLiteral("a\nhttp://evil/x\r#EXTINF:-1,b"), QStringLiteral("c") + QChar(0) + "d"},
                 {QStringLiteral("http://h/1\nhttp://h/2"), QStringLiteral("http://h/3\r\n")});
  // Every CR, LF and NUL becomes a space of its own and runs are not merged, so the "\r\n" at the
  // end of the second address leaves two spaces.
  EXPECT_EQ(bytes, QByteArray("#EXTM3U\n#EXTINF:-1,a http://evil/x #EXTINF:-1,b\nhttp://h/1 http://h/2\n"
                              "#EXTINF:-1,c d\nhttp://h/3  \n"));
  // One break for the header and two for each of the two entries. A break that slipped through
  // from a name or address would raise the count.
  EXPECT_EQ(bytes.count('\n'), 5);
}

// Narrower than what Load accepts: "a.m3u" is read as M3U but does not choose this format when
// saving. The ending must be the very last characters, so a blank after it is enough to say no.
TEST(M3uFormat, SavesAsM3uOnlyForAnM3u8Name) {
  for (const char* name : {"a.m3u8", "A.M3U8", ".m3u8", "dir/x.M3u8"}) EXPECT_TRUE(saves_as_m3u(QLatin1String(name)));
  for (const char* name : {"a", "a.m3u", "a.m3u8 ", "a.m3u8.narlo", "a.pls", "a.xspf", ""})
    EXPECT_FALSE(saves_as_m3u(QLatin1String(name))) << name;
}

}  // namespace
