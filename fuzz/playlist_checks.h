#pragma once

// What every playlist read from another player's file holds, whatever its bytes: names and
// addresses in step, every address one the player plays, every name one line.

#include <QUrl>

#include "fuzz_input.h"
#include "playback/mpvplayer.h"
#include "playlists/playlistformats.h"

// The place a file stands at, chosen by a control bit: a local folder (relative entries are
// local paths then) or a web folder (they resolve to web addresses).
inline QUrl fuzz_base(bool web) {
  return web ? QUrl(QStringLiteral("http://h/lists/")) : QUrl::fromLocalFile(QStringLiteral("/home/u/lists/"));
}

inline void check_read_playlist(const ReadPlaylist& read) {
  const Playlist& playlist = read.playlist;
  FUZZ_CHECK(playlist.names.size() == playlist.urls.size());
  FUZZ_CHECK(read.left_out >= 0);
  FUZZ_CHECK(playlist.urls.size() + read.left_out <= kMaxPlaylistEntries);
  for (const QString& url : playlist.urls) {
    FUZZ_CHECK(engine_address(url).has_value());
    FUZZ_CHECK(url == url.trimmed());
  }
  for (const QString& name : playlist.names)
    FUZZ_CHECK(!name.contains(QLatin1Char('\r')) && !name.contains(QLatin1Char('\n')) && !name.contains(QChar(0)));
}
