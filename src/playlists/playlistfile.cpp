#include "playlists/playlistfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <stdexcept>

#include "platform/codepage.h"

namespace {

// Far beyond any real playlist; keeps a large file picked by mistake from filling memory.
constexpr qint64 kMaxFileSize = 64LL * 1024 * 1024;

const QByteArray kLineEnd = QByteArrayLiteral("\r\n");
const QByteArray kUtf8Mark = QByteArrayLiteral("\xEF\xBB\xBF");

[[noreturn]] void fail(const QString& reason) { throw std::runtime_error(reason.toLocal8Bit().toStdString()); }

QString quoted(const QString& path) { return QLatin1Char('"') + path + QLatin1Char('"'); }

QByteArray encode_line(const QString& text) { return as_one_line(text).toUtf8() + kLineEnd; }

bool has_mark(const QByteArray& bytes) {
  return bytes.startsWith(kUtf8Mark) || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
}

quint8 byte_at(const QByteArray& bytes, qsizetype i) { return static_cast<quint8>(bytes.at(i)); }

// The first bytes of the file formats a playlist is most often mistaken for: pictures,
// sound, archives, documents and programs. Each check is strict enough that no line of
// text a person would write starts that way.
bool known_binary_format(const QByteArray& b) {
  static const QByteArrayView kPrefixes[] = {
      QByteArrayView("\x89PNG\r\n\x1A\n"),
      QByteArrayView("\xFF\xD8\xFF"),  // JPEG
      QByteArrayView("GIF87a"),
      QByteArrayView("GIF89a"),
      QByteArrayView("OggS\0", 5),
      QByteArrayView("%PDF-"),
      QByteArrayView("PK\x03\x04"),
      QByteArrayView("PK\x05\x06"),
      QByteArrayView("PK\x07\x08"),  // ZIP and what is built on it
      QByteArrayView("\x7F"
                     "ELF"),
      QByteArrayView("\x1F\x8B\x08"),  // gzip
      QByteArrayView("\xFD"
                     "7zXZ\0",
                     6),
      QByteArrayView("7z\xBC\xAF\x27\x1C"),
      QByteArrayView("Rar!\x1A\x07"),
      QByteArrayView("\x1A\x45\xDF\xA3"),                  // Matroska, WebM
      QByteArrayView("\x30\x26\xB2\x75\x8E\x66\xCF\x11"),  // ASF: WMA, WMV
      QByteArrayView("MThd\0\0\0\x06", 8),                 // MIDI
      QByteArrayView("II*\0", 4),
      QByteArrayView("MM\0*", 4),  // TIFF
      QByteArrayView("\xCA\xFE\xBA\xBE"),
      QByteArrayView("\xCF\xFA\xED\xFE"),
      QByteArrayView("\xCE\xFA\xED\xFE"),
      QByteArrayView("\xFE\xED\xFA\xCF"),  // Java class, Mach-O
      QByteArrayView("SQLite format 3\0", 16),
  };
  for (const QByteArrayView prefix : kPrefixes)
    if (b.startsWith(prefix)) return true;
  const qsizetype n = b.size();
  // ID3 tag: version 2 to 4, then a revision byte.
  if (n >= 5 && b.startsWith("ID3") && byte_at(b, 3) >= 2 && byte_at(b, 3) <= 4 && byte_at(b, 4) != 0xFF) return true;
  // A bare MPEG audio frame: 11 sync bits, then a version that exists, layer III or II, a
  // bit rate and a sample rate that exist.
  if (n >= 3 && byte_at(b, 0) == 0xFF && (byte_at(b, 1) & 0xE0) == 0xE0 && ((byte_at(b, 1) >> 3) & 3) != 1 &&
      (((byte_at(b, 1) >> 1) & 3) == 1 || ((byte_at(b, 1) >> 1) & 3) == 2) && (byte_at(b, 2) >> 4) != 0xF &&
      ((byte_at(b, 2) >> 2) & 3) != 3)
    return true;
  // An AAC stream in ADTS frames: 12 sync bits, layer 0, a sample rate that exists.
  if (n >= 3 && byte_at(b, 0) == 0xFF && (byte_at(b, 1) & 0xF6) == 0xF0 && ((byte_at(b, 2) >> 2) & 0xF) < 13)
    return true;
  // FLAC: the first metadata block is always the stream information.
  if (n >= 5 && b.startsWith("fLaC") && (byte_at(b, 4) & 0x7F) == 0) return true;
  // RIFF (WAV, AVI, WebP...) and AIFF: a chunk size, then a form type.
  static const QByteArrayView kRiffForms[] = {"WAVE", "AVI ", "WEBP", "RMID", "RMP3", "ACON", "CDXA"};
  if (n >= 12 && b.startsWith("RIFF"))
    for (const QByteArrayView form : kRiffForms)
      if (b.sliced(8, 4) == form) return true;
  if (n >= 12 && b.startsWith("FORM") && (b.sliced(8, 4) == "AIFF" || b.sliced(8, 4) == "AIFC")) return true;
  // MP4, M4A, MOV: the first box is the file type.
  if (n >= 8 && b.sliced(4, 4) == "ftyp") return true;
  // BMP: a file size, then four reserved bytes that are zero.
  if (n >= 14 && b.startsWith("BM") && b.sliced(6, 4) == QByteArrayView("\0\0\0\0", 4)) return true;
  // A Windows program: the DOS header points at the "PE" signature.
  if (n >= 0x40 && b.startsWith("MZ")) {
    const quint32 at =
        byte_at(b, 0x3C) | byte_at(b, 0x3D) << 8 | byte_at(b, 0x3E) << 16 | quint32(byte_at(b, 0x3F)) << 24;
    if (at <= quint32(n - 4) && b.sliced(at, 4) == QByteArrayView("PE\0\0", 4)) return true;
  }
  return false;
}

// Whether text holds two lines, the least that gives an entry: something follows its
// first line break (CR LF counted as one).
bool has_two_lines(QByteArrayView text) {
  qsizetype i = 0;
  while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
  if (i == text.size()) return false;
  if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
  return i + 1 < text.size();
}

bool is_control_byte(char c) {
  const auto u = static_cast<quint8>(c);
  return (u < 0x20 && (u < 0x09 || u > 0x0D)) || u == 0x7F;
}

QString decode_with(QStringConverter::Encoding encoding, QByteArrayView bytes) {
  // The mark itself is already cut off; a second one is kept as text.
  QStringDecoder decoder(encoding, QStringConverter::Flag::ConvertInitialBom);
  return decoder.decode(bytes);
}

}  // namespace

QString as_one_line(QString text) {
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    QChar& c = text[i];
    // A break or NUL inside a line would split the entry or end the text.
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.isNull()) {
      c = QLatin1Char(' ');
    } else if (c.isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) {
      ++i;
    } else if (c.isSurrogate()) {
      c = QChar(QChar::ReplacementCharacter);
    }
  }
  return text;
}

QByteArray encode_playlist(const QStringList& names, const QStringList& urls) {
  QByteArray bytes = kUtf8Mark;
  for (qsizetype i = 0; i < names.size(); ++i) {
    bytes += encode_line(names[i]);
    bytes += encode_line(urls.value(i));
  }
  return bytes;
}

QString decode_text(const QByteArray& bytes, Unmarked unmarked) {
  QString text;
  if (bytes.startsWith(kUtf8Mark)) {
    text = decode_with(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3));
  } else if (bytes.startsWith("\xFF\xFE")) {
    text = decode_with(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2));
  } else if (bytes.startsWith("\xFE\xFF")) {
    text = decode_with(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2));
  } else {
    // The byte 0 is NUL in every one of these encodings: the text ends there, and what
    // follows has no say in whether it is UTF-8.
    const qsizetype nul = bytes.indexOf('\0');
    const QByteArrayView before = nul < 0 ? QByteArrayView(bytes) : QByteArrayView(bytes).first(nul);
    const bool utf8 = unmarked == Unmarked::Utf8 || (unmarked == Unmarked::Utf8ElseWindows1252 && before.isValidUtf8());
    return utf8 ? decode_with(QStringConverter::Utf8, before) : from_ansi(before.toByteArray());
  }
  const qsizetype nul = text.indexOf(QChar(0));
  if (nul >= 0) text.truncate(nul);
  return text;
}

bool TextLines::next(QStringView& line) {
  const qsizetype size = text_.size();
  if (at_ >= size) return false;
  qsizetype end = at_;
  while (end < size && text_[end] != u'\r' && text_[end] != u'\n') ++end;
  line = text_.sliced(at_, end - at_);
  at_ = end + 1;
  if (end + 1 < size && text_[end] == u'\r' && text_[end + 1] == u'\n') ++at_;
  return true;
}

QStringList split_lines(const QString& text, qsizetype max_lines) {
  QStringList lines;
  TextLines reader(text);
  QStringView line;
  while (lines.size() < max_lines && reader.next(line)) lines.append(line.toString());
  return lines;
}

QStringList decode_lines(const QByteArray& bytes) { return split_lines(decode_text(bytes)); }

Playlist pair_lines(const QStringList& lines) {
  Playlist playlist;
  for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
    playlist.names.append(lines[i]);
    playlist.urls.append(lines[i + 1]);
  }
  return playlist;
}

bool looks_binary(const QByteArray& bytes) {
  if (has_mark(bytes)) return false;
  if (known_binary_format(bytes)) return true;
  // A file that gives no entry and holds a NUL, or is mostly control bytes, is no playlist
  // of any program: refused rather than loaded as an empty playlist. A file that gives
  // an entry loads, whatever its names hold.
  const qsizetype nul = bytes.indexOf('\0');
  const QByteArrayView text = nul < 0 ? QByteArrayView(bytes) : QByteArrayView(bytes).first(nul);
  if (has_two_lines(text)) return false;
  if (nul >= 0) return true;
  const qsizetype controls = std::count_if(text.begin(), text.end(), is_control_byte);
  return controls * 2 > text.size();
}

void save_playlist_bytes(const QString& path, const QByteArray& bytes) {
  if (path.contains(QChar(0))) fail(QStringLiteral("Cannot save playlist %1: invalid file name").arg(quoted(path)));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    fail(QStringLiteral("Cannot save playlist %1: %2").arg(quoted(path), file.errorString()));
  if (file.write(bytes) != bytes.size()) {
    const QString reason = file.errorString();
    file.cancelWriting();
    fail(QStringLiteral("Cannot save playlist %1: %2").arg(quoted(path), reason));
  }
  if (!file.commit()) fail(QStringLiteral("Cannot save playlist %1: %2").arg(quoted(path), file.errorString()));
}

void save_playlist(const QString& path, const QStringList& names, const QStringList& urls) {
  save_playlist_bytes(path, encode_playlist(names, urls));
}

void refuse_playlist(const QString& path, const QString& reason) {
  fail(QStringLiteral("Cannot open playlist %1: %2").arg(quoted(path), reason));
}

QByteArray read_playlist_bytes(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) refuse_playlist(path, QStringLiteral("no such file"));
  if (info.isDir()) refuse_playlist(path, QStringLiteral("it is a folder"));
  // Only regular files: reading a pipe or a device could block the window for good.
  if (!info.isFile()) refuse_playlist(path, QStringLiteral("not a regular file"));
  const QString too_large = QStringLiteral("the file is too large to be a playlist");
  if (info.size() > kMaxFileSize) refuse_playlist(path, too_large);

  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) refuse_playlist(path, file.errorString());
  const QByteArray bytes = file.read(kMaxFileSize + 1);
  if (file.error() != QFileDevice::NoError)
    fail(QStringLiteral("Cannot read playlist %1: %2").arg(quoted(path), file.errorString()));
  if (bytes.size() > kMaxFileSize) refuse_playlist(path, too_large);
  if (looks_binary(bytes)) refuse_playlist(path, QStringLiteral("it is not a text file"));
  return bytes;
}

Playlist load_playlist(const QString& path) {
  const QByteArray bytes = read_playlist_bytes(path);
  // One line more than the most entries hold shows that there are more.
  const QStringList lines = split_lines(decode_text(bytes), 2 * kMaxPlaylistEntries + 2);
  if (lines.size() / 2 > kMaxPlaylistEntries)
    refuse_playlist(path, QStringLiteral("it holds too many entries to be a playlist"));
  return pair_lines(lines);
}

QStringList playlist_files(const QDir& dir) {
  // No CaseSensitive flag: the name filter ignores letter case.
  return dir.entryList({QStringLiteral("*.narlo"), QStringLiteral("*.m3u"), QStringLiteral("*.m3u8"),
                        QStringLiteral("*.pls"), QStringLiteral("*.xspf")},
                       QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name | QDir::IgnoreCase);
}
