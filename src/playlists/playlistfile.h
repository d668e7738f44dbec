#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>

// A playlist as it lives in a ".narlo" file: display names and song addresses, paired by
// index. Both lists always have the same count.
struct Playlist {
  QStringList names;
  QStringList urls;
};

// The bytes of a playlist file: for every entry its name, then its address, each line in
// Windows-1252 (best-fit substitutes for what it cannot hold) and ended by CR LF, no
// byte-order mark. A line break or NUL inside a name or address becomes a space, so every
// entry stays exactly two lines. An address missing beside a name is written empty.
QByteArray encode_playlist(const QStringList& names, const QStringList& urls);

// The text of a file: a UTF-8 (EF BB BF), UTF-16 LE (FF FE) or UTF-16 BE (FE FF) byte-order
// mark selects that encoding and is skipped, anything else is Windows-1252. The text ends
// at its first NUL character.
QString decode_text(const QByteArray& bytes);

// The lines of a text: CR LF, lone CR and lone LF each end a line; a last line without a
// break counts, a break at the very end adds no empty line.
QStringList split_lines(const QString& text);

// decode_text, then split_lines.
QStringList decode_lines(const QByteArray& bytes);

// Lines taken two at a time, name then address; an unpaired last line is dropped.
Playlist pair_lines(const QStringList& lines);

// Whether a decoded text holds control characters no text file has (anything below a space
// other than tab, line feed, vertical tab, form feed and carriage return; DEL).
bool looks_binary(const QString& text);

// Writes the playlist to the file at path (relative paths against the working directory)
// atomically: the bytes go to a temporary file in the same folder, which replaces the
// target only once complete, so a failed save leaves an existing file as it was.
// Throws std::runtime_error with a readable reason on failure.
void save_playlist(const QString& path, const QStringList& names, const QStringList& urls);

// Reads the playlist file at path. Throws std::runtime_error with a readable reason when it
// is not a readable regular file, is unreasonably large, or is not text.
Playlist load_playlist(const QString& path);

// The names of the entries of dir matching "*.narlo" with letter case ignored, every kind
// of entry included (hidden and system files, sub-directories), sorted by name.
QStringList playlist_files(const QDir& dir);
