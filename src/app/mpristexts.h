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

// The title of the playing media: the status line's entry (empty when it shows none), named
// by the player's name now where the line kept the name of the play (item differs from the
// entry), with a stream's own title beside it once the player knows one (a name other than
// the one it makes of the address); the player's name alone when the line shows nothing.
// Made valid and cut as bus_text does.
QString media_title(const QString& entry, const QString& shown_entry, const QString& shown_item, const QString& name,
                    const QString& address_name);

// The volume slider's position (0 to 100) for a volume set on the bus, clamped to 0..1;
// nothing for a value that is not a number.
std::optional<int> volume_position(double volume);

// Whether a loop status set on the bus turns the loop on ("Track", "Playlist") or off
// ("None"); nothing for any other text.
std::optional<bool> loop_status_on(QStringView status);
