#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <limits>

// A playlist as it lives in a ".narlo" file: display names and song addresses, paired by
// index. Both lists always have the same count.
struct Playlist {
  QStringList names;
  QStringList urls;
};

// A text as one line of a playlist file: a line break or NUL becomes a space, half a
// surrogate pair (no character, with no UTF-8 form) becomes U+FFFD.
QString as_one_line(QString text);

// The bytes of a playlist file: the UTF-8 byte-order mark EF BB BF, then for every entry
// its name and its address, each line in UTF-8 and ended by CR LF. Every character is
// kept. Names and addresses are written as_one_line, so every entry stays exactly two
// lines. An address missing beside a name is written empty.
QByteArray encode_playlist(const QStringList& names, const QStringList& urls);

// How the bytes of a file without a byte-order mark are read.
enum class Unmarked {
  Windows1252,
  Utf8,                 // bytes that are no UTF-8 become U+FFFD
  Utf8ElseWindows1252,  // UTF-8 when all of the text is valid UTF-8
};

// The text of a file: a UTF-8 (EF BB BF), UTF-16 LE (FF FE) or UTF-16 BE (FE FF) byte-order
// mark selects that encoding and is skipped, anything else is read as `unmarked` says. The
// text ends at its first NUL character.
QString decode_text(const QByteArray& bytes, Unmarked unmarked = Unmarked::Windows1252);

// The lines of a text one at a time, as split_lines cuts them, none of them held.
class TextLines {
 public:
  explicit TextLines(QStringView text) : text_(text) {}
  // Sets line to the next line; false when there is none.
  bool next(QStringView& line);

 private:
  QStringView text_;
  qsizetype at_ = 0;
};

// The lines of a text: CR LF, lone CR and lone LF each end a line; a last line without a
// break counts, a break at the very end adds no empty line. At most `max_lines` are taken.
QStringList split_lines(const QString& text, qsizetype max_lines = std::numeric_limits<qsizetype>::max());

// decode_text, then split_lines.
QStringList decode_lines(const QByteArray& bytes);

// A file with more entries is refused: far beyond any real playlist, and a file of nothing
// but line breaks within the size limit would otherwise hold gigabytes as empty entries.
inline constexpr qsizetype kMaxPlaylistEntries = 1'000'000;

// Lines taken two at a time, name then address; an unpaired last line is dropped.
Playlist pair_lines(const QStringList& lines);

// Whether the bytes of a file are plainly no text, so Load refuses them. A file with a
// byte-order mark is text. Without one, a file is binary when it starts the way a known
// binary format does (PNG, JPEG, GIF, ID3, an MPEG audio or ADTS frame, Ogg, RIFF, AIFF,
// FLAC, MP4, Matroska, ASF, MIDI, TIFF, BMP, PDF, ZIP, gzip, xz, 7z, RAR, ELF, a Windows
// program, Java class, Mach-O, SQLite), or when it gives no entry (fewer than two lines
// before its first NUL) and either holds a NUL or is mostly control bytes. A file that
// gives an entry is text whatever characters its names hold.
bool looks_binary(const QByteArray& bytes);

// Writes bytes to the file at path (relative paths against the working directory)
// atomically: they go to a temporary file in the same folder, which replaces the target
// only once complete, so a failed save leaves an existing file as it was. Throws
// std::runtime_error with a readable reason on failure.
void save_playlist_bytes(const QString& path, const QByteArray& bytes);

// Writes the playlist to the file at path as encode_playlist gives it, as
// save_playlist_bytes does.
void save_playlist(const QString& path, const QStringList& names, const QStringList& urls);

// The bytes of the playlist file at path. Throws std::runtime_error with a readable reason
// when it is not a readable regular file, is unreasonably large, or is not text
// (looks_binary).
QByteArray read_playlist_bytes(const QString& path);

// Throws std::runtime_error saying that the playlist at path cannot be opened, and why.
[[noreturn]] void refuse_playlist(const QString& path, const QString& reason);

// Reads the playlist file at path. Throws std::runtime_error with a readable reason when it
// is not a readable regular file, is unreasonably large, is not text, or holds more than
// kMaxPlaylistEntries entries.
Playlist load_playlist(const QString& path);

// The names of the entries of dir that are playlist files of narlo or of other players
// ("*.narlo", "*.m3u", "*.m3u8", "*.pls", "*.xspf") with letter case ignored, every kind of
// entry included (hidden and system files, sub-directories), sorted by name.
QStringList playlist_files(const QDir& dir);
