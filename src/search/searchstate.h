#pragma once

#include <QHash>
#include <QString>

// The song search's own state, beside the result list and result_urls of the window.
struct SearchState {
  // How many Enter presses may have their search running, one inside the other: each
  // search pumps events while it waits, so every further Enter would start one more.
  static constexpr int kMaxNested = 8;
  // Enter presses whose search is still running, one inside the other.
  int nested = 0;
  // The titles of the Internet Archive items found in this run, by identifier: the album of
  // their tracks when played from the results or from the playlist. At most
  // kMaxArchiveTitles (a search finds 50 items); past that it starts afresh.
  static constexpr qsizetype kMaxArchiveTitles = 5000;
  QHash<QString, QString> archive_titles;

  // The title and artist of each result whose site names them apart (Dilandau, the
  // Internet Archive), by the result's address: what the media-player service names a song
  // by when its own tags name nothing. Emptied with the result list.
  struct SongFields {
    QString title{};
    QString artist{};
  };
  QHash<QString, SongFields> result_fields;
};
