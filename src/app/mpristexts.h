#pragma once

#include <QString>
#include <QStringView>
#include <optional>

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

// ---- what the service's calls and setters make of the values they are given ----

// The volume slider's position (0..100) for an MPRIS volume (0..1, held to it); nothing for
// a value that is not a number.
std::optional<int> volume_position(double volume);

// The loop for a LoopStatus: on for "Track" and "Playlist", off for "None", nothing for any
// other text.
std::optional<bool> loop_for_status(QStringView status);

// Where Seek(offset) leads from position in a track of the given length (microseconds, the
// length known): the target, held at 0 at the start; nothing past the end, where the call
// acts as Next. Sums that would overflow count as past the end or before the start.
std::optional<qint64> seek_target(qint64 position, qint64 offset, qint64 length);

// Whether SetPosition(track, position) moves the current track: only for the current
// track's id, and a position within 0..length (microseconds).
bool set_position_applies(bool current_track, qint64 position, qint64 length);
