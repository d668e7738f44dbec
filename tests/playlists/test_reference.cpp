// A second, literal reading of the playlist file rules, written apart from the program's
// own code, and generated files that compare the two: the free functions on many inputs,
// Save and Load in the window on a sample of them.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <memory>

#include "app/form1.h"
#include "platform/codepage.h"
#include "platform/paintedlistbox.h"
#include "playlists/playlistfile.h"
#include "playlistwindow.h"
#include "support/fakes.h"
#include "support/generated.h"

static void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << (text.size() > 200 ? text.left(200) + QStringLiteral("...") : text).toStdString() << '"';
}

namespace {

// The bytes of a literal, embedded NULs included, and no more.
template <std::size_t N>
QByteArray bytes_of(const char (&literal)[N]) {
  return QByteArray(literal, N - 1);
}

// ---- the reference ----
namespace ref {

QString decode_rest(QStringConverter::Encoding encoding, const QByteArray& bytes) {
  // Only the one mark that chose the encoding is skipped; a second one is text.
  QStringDecoder decoder(encoding, QStringConverter::Flag::ConvertInitialBom);
  return decoder.decode(bytes);
}

// A mark at the start chooses the encoding (tested in this order) and is skipped; without
// one the bytes are Windows-1252. The text ends at its first NUL. A UTF-16 text of odd
// length loses its last byte.
QString decode(const QByteArray& bytes) {
  QString text;
  if (bytes.startsWith("\xEF\xBB\xBF"))
    text = decode_rest(QStringConverter::Utf8, bytes.mid(3));
  else if (bytes.startsWith("\xFF\xFE"))
    text = decode_rest(QStringConverter::Utf16LE, bytes.mid(2, (bytes.size() - 2) / 2 * 2));
  else if (bytes.startsWith("\xFE\xFF"))
    text = decode_rest(QStringConverter::Utf16BE, bytes.mid(2, (bytes.size() - 2) / 2 * 2));
  else
    text = from_ansi(bytes);
  const qsizetype nul = text.indexOf(QChar(0));
  if (nul >= 0) text.truncate(nul);
  return text;
}

// CR LF, a lone CR and a lone LF each end a line; a last line without a break counts, a
// break at the very end adds no empty line.
QStringList lines(const QString& text) {
  QStringList out;
  QString line;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      out.append(line);
      line.clear();
      if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
    } else {
      line += c;
    }
  }
  if (!line.isEmpty()) out.append(line);
  return out;
}

// Name, address, name, address...; an unpaired last line is left out.
Playlist pairs(const QStringList& lines) {
  Playlist out;
  for (qsizetype k = 0; 2 * k + 1 < lines.size(); ++k) {
    out.names.append(lines[2 * k]);
    out.urls.append(lines[2 * k + 1]);
  }
  return out;
}

// Windows-1252, as files without a mark are written: what it cannot hold becomes "?".
QByteArray to_1252(const QString& text) {
  static const QString table = [] {
    QByteArray all;
    for (int b = 0; b < 256; ++b) all.append(char(b));
    return from_ansi(all);
  }();
  QByteArray out;
  for (QChar c : text) {
    const qsizetype b = table.indexOf(c);
    out.append(b < 0 ? '?' : char(b));
  }
  return out;
}

// A name or address as its line is written: CR, LF and NUL as spaces, half a surrogate
// pair as U+FFFD.
QString as_written(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0)) {
      out += QLatin1Char(' ');
    } else if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      out += c;
      out += text[++i];
    } else {
      out += c.isSurrogate() ? QChar(0xFFFD) : c;
    }
  }
  return out;
}

// UTF-8 by hand: one to four bytes per character.
QByteArray utf8(const QString& text) {
  QByteArray out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
      c = QChar::surrogateToUcs4(text[i], text[i + 1]), ++i;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3F)), out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The UTF-8 mark, then every line in UTF-8, each ended by CR LF.
QByteArray encode(const QStringList& names, const QStringList& urls) {
  QByteArray out = "\xEF\xBB\xBF";
  for (qsizetype i = 0; i < names.size(); ++i)
    out += utf8(as_written(names[i])) + "\r\n" + utf8(as_written(urls[i])) + "\r\n";
  return out;
}

// The first bytes of the binary formats the program knows, one pattern each over the
// bytes read as Latin-1 (one character per byte).
bool known_format(const QByteArray& bytes) {
  static const QStringList patterns = {
      QStringLiteral("^\\x89PNG\\r\\n\\x1A\\n"),
      QStringLiteral("^\\xFF\\xD8\\xFF"),
      QStringLiteral("^GIF8[79]a"),
      QStringLiteral("^ID3[\\x02-\\x04][^\\xFF]"),
      // MPEG audio: FF, then 111 VV LL P with VV not 01 and LL 01 or 10, then a bit rate
      // index other than 1111 and a sample rate index other than 11.
      QStringLiteral(
          "^\\xFF[\\xE2-\\xE5\\xF2-\\xF5\\xFA-\\xFD][\\x00-\\x0B\\x10-\\x1B\\x20-\\x2B"
          "\\x30-\\x3B\\x40-\\x4B\\x50-\\x5B\\x60-\\x6B\\x70-\\x7B\\x80-\\x8B\\x90-\\x9B\\xA0-\\xAB\\xB0-\\xBB"
          "\\xC0-\\xCB\\xD0-\\xDB\\xE0-\\xEB]"),
      // AAC in ADTS frames: FFF, layer 00, then a sample rate index below 13.
      QStringLiteral("^\\xFF[\\xF0\\xF1\\xF8\\xF9][\\x00-\\x33\\x40-\\x73\\x80-\\xB3\\xC0-\\xF3]"),
      QStringLiteral("^OggS\\x00"),
      QStringLiteral("^RIFF.{4}(WAVE|AVI |WEBP|RMID|RMP3|ACON|CDXA)"),
      QStringLiteral("^FORM.{4}AIF[FC]"),
      QStringLiteral("^fLaC[\\x00\\x80]"),
      QStringLiteral("^.{4}ftyp"),
      QStringLiteral("^\\x1A\\x45\\xDF\\xA3"),
      QStringLiteral("^\\x30\\x26\\xB2\\x75\\x8E\\x66\\xCF\\x11"),
      QStringLiteral("^MThd\\x00\\x00\\x00\\x06"),
      QStringLiteral("^(II\\*\\x00|MM\\x00\\*)"),
      QStringLiteral("^BM.{4}\\x00\\x00\\x00\\x00"),
      QStringLiteral("^%PDF-"),
      QStringLiteral("^PK(\\x03\\x04|\\x05\\x06|\\x07\\x08)"),
      QStringLiteral("^\\x1F\\x8B\\x08"),
      QStringLiteral("^\\xFD7zXZ\\x00"),
      QStringLiteral("^7z\\xBC\\xAF\\x27\\x1C"),
      QStringLiteral("^Rar!\\x1A\\x07"),
      QStringLiteral("^\\x7FELF"),
      QStringLiteral("^(\\xCA\\xFE\\xBA\\xBE|\\xCF\\xFA\\xED\\xFE|\\xCE\\xFA\\xED\\xFE|\\xFE\\xED\\xFA\\xCF)"),
      QStringLiteral("^SQLite format 3\\x00"),
  };
  const QString head = QString::fromLatin1(bytes.left(64));
  for (const QString& p : patterns)
    if (QRegularExpression(p, QRegularExpression::DotMatchesEverythingOption).match(head).hasMatch()) return true;
  // A Windows program: "MZ", and at the offset stored at 0x3C, "PE" and two NULs.
  if (bytes.size() >= 0x40 && bytes.startsWith("MZ")) {
    quint32 at = 0;
    for (int i = 3; i >= 0; --i) at = at * 256 + static_cast<unsigned char>(bytes[0x3C + i]);
    if (at + 4 <= static_cast<quint64>(bytes.size()) && bytes.mid(at, 4) == bytes_of("PE\0\0")) return true;
  }
  return false;
}

// What Load refuses as not a text file: with a mark, nothing; without one, a known
// binary format, or a file that gives no entry before its first NUL and holds a NUL or
// is mostly control bytes.
bool binary(const QByteArray& bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) return false;
  if (known_format(bytes)) return true;
  const QByteArray text = bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0'));
  if (lines(from_ansi(text)).size() >= 2) return false;
  if (bytes.contains('\0')) return true;
  int controls = 0;
  for (char b : text) {
    const auto u = static_cast<unsigned char>(b);
    if ((u < 0x20 && u != '\t' && u != '\n' && u != '\v' && u != '\f' && u != '\r') || u == 0x7F) ++controls;
  }
  return 2 * controls > text.size();
}

}  // namespace ref

// ---- generated inputs ----
class Gen : public Generated {
 public:
  using Generated::Generated;

  // A name or address: empty, plain, with characters of Windows-1252 and outside it, or
  // very long.
  QString text() {
    static const QStringList bits = {QStringLiteral("Song"),
                                     QStringLiteral(" "),
                                     QStringLiteral("http://h/a b.mp3"),
                                     QStringLiteral("é"),
                                     QStringLiteral("€"),
                                     QStringLiteral("…"),
                                     QStringLiteral("ő"),
                                     QStringLiteral("中文"),
                                     QStringLiteral("😀"),
                                     QStringLiteral("\t"),
                                     QStringLiteral("Œ"),
                                     QStringLiteral("ÿ"),
                                     QStringLiteral("%20"),
                                     QStringLiteral("\\"),
                                     QStringLiteral("\u00A0"),
                                     QStringLiteral("\u2028"),
                                     QStringLiteral("\x1B[0m"),
                                     QStringLiteral("\x01"),
                                     QStringLiteral("\r\n"),
                                     QStringLiteral(u"песня"),
                                     QStringLiteral(u"αβγ"),
                                     QString(QChar(0xDC00)),  // half a pair
                                     QString(QChar(0)),
                                     QStringLiteral("\x7F\u0085\u009F")};
    if (chance(8)) return QString();
    if (chance(1)) return QString(20000 + below(40000), QLatin1Char('x'));
    QString out;
    const int n = 1 + below(5);
    for (int i = 0; i < n; ++i) out += pick(bits);
    return out;
  }

  std::pair<QStringList, QStringList> playlist(int max_entries = 12) {
    QStringList names, urls;
    const int n = 1 + below(max_entries);
    for (int i = 0; i < n; ++i) names.append(text()), urls.append(text());
    return {names, urls};
  }

  // A file as another program may write it: any mark, any line ends, with or without a
  // last break, now and then a NUL, a stray byte, a broken mark or an odd UTF-16 length.
  QByteArray file() {
    QStringList lines;
    const int n = below(9);
    for (int i = 0; i < n; ++i) lines.append(text());
    static const QStringList breaks = {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r")};
    const int style = below(4);  // 3: mixed
    QString body;
    for (int i = 0; i < lines.size(); ++i) {
      body += lines[i];
      if (i + 1 < lines.size() || chance(60)) body += breaks[style == 3 ? below(3) : style];
    }
    if (chance(10)) body.insert(below(static_cast<int>(body.size()) + 1), QChar(0));
    if (chance(5)) body.insert(below(static_cast<int>(body.size()) + 1), QChar(0x1B));
    if (chance(5)) body.insert(0, QChar(0xFEFF));  // a second mark, as text
    QByteArray bytes;
    switch (below(6)) {
      case 0:
        bytes = "\xEF\xBB\xBF" + body.toUtf8();
        if (chance(20)) bytes += "\xC3";  // cut in a character
        break;
      case 1: {
        QStringEncoder le(QStringConverter::Utf16LE);
        bytes = "\xFF\xFE" + QByteArray(le.encode(body));
        if (chance(30)) bytes += 'z';  // odd length
        break;
      }
      case 2: {
        QStringEncoder be(QStringConverter::Utf16BE);
        bytes = "\xFE\xFF" + QByteArray(be.encode(body));
        if (chance(30)) bytes += 'z';
        break;
      }
      case 3:  // UTF-8 without a mark: read as Windows-1252
        bytes = body.toUtf8();
        break;
      default:
        bytes = ref::to_1252(body);
        if (chance(20)) bytes.insert(below(static_cast<int>(bytes.size()) + 1), "\x81\x8D\x7F\xFE");
        if (chance(10)) bytes.prepend(chance(50) ? "\xEF\xBB" : "\xFE");  // half a mark
    }
    return bytes;
  }
};

// The odd last byte of a UTF-16 text may also come back as one replacement character.
bool same_text(const QString& got, const QByteArray& bytes) {
  const QString want = ref::decode(bytes);
  const bool odd_utf16 = (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) && bytes.size() % 2 == 1;
  return got == want || (odd_utf16 && got == want + QChar(0xFFFD));
}

// ---- the free functions against the reference ----

TEST(PlaylistFileReference, GeneratedFilesReadLikeTheReference) {
  for (unsigned seed = 1; seed <= 2000; ++seed) {
    Gen gen(seed);
    const QByteArray bytes = gen.file();
    const QString text = decode_text(bytes);
    ASSERT_TRUE(same_text(text, bytes)) << "seed " << seed;
    ASSERT_EQ(split_lines(text), ref::lines(text)) << "seed " << seed;
    ASSERT_EQ(decode_lines(bytes), ref::lines(text)) << "seed " << seed;
    const Playlist got = pair_lines(ref::lines(text));
    const Playlist want = ref::pairs(ref::lines(text));
    ASSERT_EQ(got.names, want.names) << "seed " << seed;
    ASSERT_EQ(got.urls, want.urls) << "seed " << seed;
    ASSERT_EQ(looks_binary(bytes), ref::binary(bytes)) << "seed " << seed;
  }
}

TEST(PlaylistFileReference, FilesOfNote) {
  const QByteArray long_line(300000, 'y');
  struct Case {
    const char* what;
    QByteArray bytes;
    QStringList lines;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"only a break", "\r\n", {""}},
      {"only breaks", "\r\n\n\r", {"", "", ""}},
      {"CR LF split as CR then LF", "a\r\r\nb", {"a", "", "b"}},
      {"LF CR is two breaks", "a\n\rb", {"a", "", "b"}},
      {"last line without break", "a\r\nb", {"a", "b"}},
      {"NUL ends the text", bytes_of("a\r\nb\0c\r\nd\r\n"), {"a", "b"}},
      {"NUL first", bytes_of("\0a\r\nb"), {}},
      {"UTF-8 mark", "\xEF\xBB\xBF\xC3\xA9\r\n\xE2\x82\xAC", {"é", "€"}},
      {"UTF-8 mark twice", "\xEF\xBB\xBF\xEF\xBB\xBFx\r\ny", {QChar(0xFEFF) + QStringLiteral("x"), "y"}},
      {"UTF-16 LE mark",
       bytes_of("\xFF\xFE"
                "a\0\r\0\n\0b\0"),
       {"a", "b"}},
      {"UTF-16 BE mark", bytes_of("\xFE\xFF\0a\0\n\0b"), {"a", "b"}},
      {"UTF-16 LE NUL",
       bytes_of("\xFF\xFE"
                "a\0\0\0b\0"),
       {"a"}},
      {"no mark: Windows-1252", "\xE9\x80\r\n\x81", {"é€", "\u0081"}},
      {"UTF-8 without mark is Windows-1252", "\xC3\xA9", {"Ã©"}},
      {"long line", long_line + "\r\nu\r\n", {QString::fromLatin1(long_line), "u"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ref::lines(ref::decode(c.bytes)), c.lines) << c.what;
    EXPECT_EQ(decode_lines(c.bytes), c.lines) << c.what;
  }
  // A UTF-16 file of odd length: whole characters read, the stray byte at most one
  // replacement character at the end.
  const QByteArray odd(
      "\xFF\xFE"
      "a\0\r\0\n\0b\0c",
      11);
  const QStringList got = decode_lines(odd);
  EXPECT_TRUE(got == (QStringList{"a", "b"}) || got == (QStringList{"a", QStringLiteral("b\uFFFD")}))
      << got.join('|').toStdString();
}

TEST(PlaylistFileReference, GeneratedPlaylistsWriteLikeTheReferenceAndComeBackAsWritten) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    Gen gen(seed);
    const auto [names, urls] = gen.playlist();
    const QByteArray bytes = encode_playlist(names, urls);
    ASSERT_EQ(bytes, ref::encode(names, urls)) << "seed " << seed;
    const Playlist back = ref::pairs(ref::lines(ref::decode(bytes)));
    QStringList want_names, want_urls;
    for (const QString& name : names) want_names.append(ref::as_written(name));
    for (const QString& url : urls) want_urls.append(ref::as_written(url));
    ASSERT_EQ(back.names, want_names) << "seed " << seed;
    ASSERT_EQ(back.urls, want_urls) << "seed " << seed;
  }
}

// ---- Save and Load in the window against the reference, on a sample ----

class PlaylistReferenceWindow : public PlaylistWindowTest<> {
 protected:
  void load(const QString& name) {
    ASSERT_NO_FATAL_FAILURE(selectInDir(name));
    form.PlaylistloadClick();
  }
};

TEST_F(PlaylistReferenceWindow, SavedFilesHoldTheReferenceBytesAndLoadBackAsWritten) {
  const QStringList typed = {QStringLiteral("mix"), QString(), QStringLiteral("my list é"), QStringLiteral("中"),
                             QStringLiteral(" spaced ")};
  for (unsigned seed = 1; seed <= 15; ++seed) {
    SCOPED_TRACE(seed);
    Gen gen(seed * 31);
    const auto [names, urls] = gen.playlist(6);
    form.playlistbox->clear();
    form.playlistbox->addLines(names);
    form.playlist_urls = urls;
    const QString name = typed[seed % typed.size()];
    dialogs->answers = {name};
    dialogs->notices.clear();

    form.playlistsaveClick();

    EXPECT_EQ(dialogs->notices, QStringList{QStringLiteral("playlist saved")});
    EXPECT_EQ(read(name + QStringLiteral(".narlo")), ref::encode(names, urls));

    form.playlistbox->clear();
    form.playlist_urls.clear();
    load(name + QStringLiteral(".narlo"));
    QStringList want_names, want_urls;
    for (const QString& n : names) want_names.append(ref::as_written(n));
    for (const QString& u : urls) want_urls.append(ref::as_written(u));
    EXPECT_EQ(form.playlistbox->lines(), want_names);
    EXPECT_EQ(form.playlist_urls, want_urls);
    EXPECT_FALSE(form.dir_shown);
  }
}

TEST_F(PlaylistReferenceWindow, FilesOfOtherProgramsLoadLikeTheReference) {
  int refused = 0, loaded = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    Gen gen(seed * 101);
    const QByteArray bytes = gen.file();
    const QString name = QStringLiteral("other%1.narlo").arg(seed);
    write(name, bytes);
    const QStringList before_names{QStringLiteral("kept")};
    const QStringList before_urls{QStringLiteral("http://kept")};
    form.playlistbox->clear();
    form.playlistbox->addLines(before_names);
    form.playlist_urls = before_urls;

    if (ref::binary(bytes)) {
      // Not a text file: the default exception box, the playlist as it was.
      EXPECT_THROW(load(name), std::runtime_error);
      EXPECT_EQ(form.playlistbox->lines(), before_names);
      EXPECT_EQ(form.playlist_urls, before_urls);
      if (form.dir_shown) form.playlistdirClick();
      ++refused;
      continue;
    }
    load(name);
    const Playlist want = ref::pairs(ref::lines(decode_text(bytes)));
    ASSERT_TRUE(same_text(decode_text(bytes), bytes));
    EXPECT_EQ(form.playlistbox->lines(), want.names);
    EXPECT_EQ(form.playlist_urls, want.urls);
    EXPECT_EQ(form.playlistbox->count(), form.playlist_urls.size());
    ++loaded;
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 20);
}

TEST_F(PlaylistReferenceWindow, OddFilesLoadLikeTheReference) {
  const QByteArray long_name(1 << 20, 'L');
  const std::vector<std::pair<const char*, QByteArray>> files = {
      {"break", "\r\n"},
      {"mark", "\xEF\xBB\xBF"},
      {"utf16odd", bytes_of("\xFF\xFE"
                            "n\0\r\0\n\0u\0\r\0\n\0x")},
      {"utf16beodd", bytes_of("\xFE\xFF\0n\0\n\0u\0\n\0")},
      {"one", "only a name"},
      {"three", "n\nu\nn2"},
      {"nul", bytes_of("n\r\nu\0\r\nn2\r\nu2\r\n")},
      {"long", long_name + "\r\n" + long_name + "\r"},
  };
  for (const auto& [base, bytes] : files) {
    SCOPED_TRACE(base);
    const QString name = QString::fromLatin1(base) + QStringLiteral(".narlo");
    write(name, bytes);
    form.playlistbox->clear();
    form.playlistbox->addLine(QStringLiteral("kept"));
    form.playlist_urls = QStringList{QStringLiteral("http://kept")};
    load(name);
    const Playlist want = ref::pairs(ref::lines(ref::decode(bytes)));
    EXPECT_EQ(form.playlistbox->lines(), want.names);
    EXPECT_EQ(form.playlist_urls, want.urls);
    EXPECT_FALSE(form.dir_shown);
  }
}

}  // namespace
