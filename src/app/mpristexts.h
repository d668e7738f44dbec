#pragma once

#include <QString>
#include <QStringView>
#include <optional>

#include "playback/mediaplayer.h"

// The texts the media-player service puts on the session bus, as pure functions of what
// the window, the player and the web gave it. Every text comes from outside (a page, a
// stream, a file), so each is made valid and bounded here: one message stays a few KiB,
// however long a title or an address a page carries.

// The most UTF-16 units of one text on the bus: at most 3 KiB in UTF-8.
constexpr qsizetype kMaxBusText = 1024;

// The text as the bus may carry it: without NUL characters (which would end it early),
// with half surrogate pairs replaced by U+FFFD (the bus takes valid UTF-8 only), and cut to
// kMaxBusText units, never between the two halves of a pair.
QString bus_text(QStringView text);

// ---- the metadata of the playing track ----

// A station's stream title as artist and title: split at the first " - " when both sides
// hold something ("Miles Davis - So What"); otherwise all of it is the title.
struct StreamSong {
  QString artist{};
  QString title{};
};
StreamSong split_stream_title(QStringView stream_title);

// The texts the service shows of a track, each bounded by bus_text (empty: not shown).
struct TrackTexts {
  QString title{};
  QString artist{};
  QString album{};
  QString art_url{};  // a picture of the track's Internet Archive item
};

// What the window played and what the media says of itself, made into the track's texts.
// A song: title, artist and album from its tags where it has them, else the title and artist
// its site named apart (played.title, played.artist), else the title from its list line
// (white space runs made one); for an archive track, the item's title as album
// when the tags name none, and the item's picture (<archive base>/services/img/<id>) as
// its art. A station: its name as album, its current song (stream title, split at " - ",
// else the stream's title and artist tags) as title and artist, else its name as title.
TrackTexts track_texts(const PlayedMedia& played, const MediaTags& tags, const QString& archive_setting);

// The desktop notification of a track: its title as summary (else its album), the artist
// and the album below it, each once. The summary is plain text; the body may be read as
// markup by the notification server, so its text is escaped, and cut short enough that it
// stays within a few KiB once escaped.
struct NotificationTexts {
  QString summary{};
  QString body{};
};
NotificationTexts notification_texts(const TrackTexts& track);

// ---- what the service's calls and setters make of the values they are given ----

// The volume slider's position (0..100) for an MPRIS volume (0..1, held to it); nothing for
// a value that is not a number.
std::optional<int> volume_position(double volume);

// The loop for a LoopStatus: on for "Track" and "Playlist", off for "None", nothing for any
// other text.
std::optional<bool> loop_for_status(QStringView status);

// The length of a track in microseconds, as the bus carries it, for the player's length in
// milliseconds: nothing for none (0 or less) and for one whose microseconds would not fit.
std::optional<qint64> track_length_us(qint64 length_ms);

// Where Seek(offset) leads from position in a track of the given length (microseconds, the
// length known): the target, held at 0 at the start; nothing past the end, where the call
// acts as Next. Sums that would overflow count as past the end or before the start.
std::optional<qint64> seek_target(qint64 position, qint64 offset, qint64 length);

// Whether SetPosition(track, position) moves the current track: only for the current
// track's id, and a position within 0..length (microseconds).
bool set_position_applies(bool current_track, qint64 position, qint64 length);
