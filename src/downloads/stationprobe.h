#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>

// Whether the server of an http address answers a GET as a SHOUTcast station does, with the
// status line "ICY 200 OK", which the HTTP client cannot read (it reports the connection
// closed). Reads only the first bytes of the answer, waits at most limit_ms in all, and says
// false when it cannot tell: another scheme, no connection, no answer in time, or the
// program quitting meanwhile. Events are handled while it waits.
bool answers_as_icy_station(const QUrl& address, int limit_ms);

// Whether a Content-Type value names a station playlist, which names the stream it stands
// for: PLS ("audio/x-scpls") or M3U ("audio/x-mpegurl", "audio/mpegurl",
// "application/x-mpegurl", "application/vnd.apple.mpegurl"), case and parameters aside.
bool is_station_playlist_type(const QByteArray& content_type);

// What the start of a body says of it.
enum class BodyStart {
  Unknown,          // too few bytes yet to tell
  StationPlaylist,  // "[playlist]" (PLS) or "#EXTM3U" (M3U)
  Other,
};

// The most bytes of a body's start that are looked at: a body still blank that far is no
// station playlist.
inline constexpr qsizetype kBodyStartLookahead = 4096;

// What the first bytes of a body say of it: a station playlist when, after a UTF-8
// byte-order mark and blank lines, it begins "[playlist]" or "#EXTM3U" in any case. Unknown
// while `head` could still grow into one: a begun mark, or nothing but a mark and blank lines
// short of kBodyStartLookahead bytes.
BodyStart body_start(QByteArrayView head);
