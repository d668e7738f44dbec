#pragma once

#include <QString>
#include <QStringView>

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
