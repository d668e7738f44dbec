#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

#include "playlists/playlistfile.h"

// The playlists of other players (M3U, PLS, XSPF) as narlo reads them, and the extended M3U
// it saves. narlo plays web addresses only: an entry whose address is none (a local path,
// a file: address) is left out and counted.

// What a playlist file gives: the entries narlo plays, names and addresses in step, and how
// many entries of the file were left out.
struct ReadPlaylist {
  Playlist playlist;
  qsizetype left_out = 0;
  // The file holds more than kMaxPlaylistEntries entries: the reading stopped there.
  bool too_many = false;
};

// The kind of playlist file a name ends in, letter case ignored.
enum class PlaylistKind { Narlo, M3u, M3u8, Pls, Xspf };
PlaylistKind playlist_kind(const QString& file_name);

// An entry's address as the playlist keeps it: the given one without surrounding white
// space, or, when it is relative, the address it names resolved against base (percent-
// encoded). Nothing when that is no web address the player plays (http or https with a
// host).
std::optional<QString> playable_address(QStringView given, const QUrl& base);

// M3U, plain or extended: every line that is neither blank nor a comment (starting "#") is
// an entry's address. Its name is the text after the comma of the "#EXTINF:" line before
// it (a comma inside a quoted attribute does not count), else the address's last part.
ReadPlaylist read_m3u(const QString& text, const QUrl& base);

// PLS: every "FileN=" line is an entry, with the name of its "TitleN=" line wherever that
// stands, else the address's last part; entries go in the order of their numbers N. Keys
// in any letter case; section lines and other keys are passed over.
ReadPlaylist read_pls(const QString& text, const QUrl& base);

// XSPF: each track of the playlist's track list is an entry, at the first of its locations
// that is a web address, relative ones resolved against the xml:base in force, else base.
// Its name is "creator - title", or its title alone, or the address's last part where the
// track gives less. Nothing when the document is no XSPF playlist: not XML, another root
// element, or a document type declaration before it (which could declare entities that
// make a few bytes into a great many). A document that turns bad later gives the tracks
// before that point, as does one nested deeper than any playlist is.
std::optional<ReadPlaylist> read_xspf(const QByteArray& bytes, const QUrl& base);

// Reads the playlist file at path by the kind its name ends in (a name of no other kind is
// a narlo playlist, read by load_playlist). M3U and PLS text is UTF-8 when valid, else
// Windows-1252; M3U8 and XSPF text is UTF-8; a byte-order mark is honoured in each. Relative
// addresses resolve against the file's own folder. Throws std::runtime_error with a
// readable reason when the file cannot be read as load_playlist says, is no playlist of its
// kind, or holds more than kMaxPlaylistEntries entries.
ReadPlaylist open_playlist(const QString& path);

// The bytes of an extended M3U in UTF-8, no byte-order mark, LF line ends: "#EXTM3U", then
// "#EXTINF:-1,<name>" and the address of every entry, each written as_one_line.
QByteArray encode_m3u(const QStringList& names, const QStringList& urls);

// Whether Save writes a playlist typed under this name as extended M3U: the name ends in
// ".m3u8", letter case ignored.
bool saves_as_m3u(const QString& typed);

// Saves the playlist under the name typed in the Save dialog: as extended M3U under that
// very name when saves_as_m3u, else as a narlo playlist under the name followed by ".narlo".
// Throws as save_playlist_bytes does.
void save_typed_playlist(const QString& typed, const QStringList& names, const QStringList& urls);
