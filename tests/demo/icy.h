#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include "catalogue.h"

// Taking the demo sites' radio streams apart in the tests.

// A stream with metadata taken apart: the audio, and each title with the audio byte it
// came after.
struct IcyStream {
  QByteArray audio;
  QList<QPair<qint64, QByteArray>> titles;
  bool ok = true;
};

inline IcyStream split_icy(const QByteArray& data, int metaint) {
  IcyStream out;
  qsizetype at = 0;
  while (at < data.size()) {
    const QByteArray audio = data.mid(at, metaint);
    out.audio += audio;
    at += audio.size();
    if (audio.size() < metaint || at >= data.size()) break;
    const qsizetype length = uchar(data[at]) * 16;
    const QByteArray block = data.mid(at + 1, length);
    if (block.size() < length) break;  // cut off by the end of what was read
    at += 1 + length;
    if (length == 0) continue;
    // "StreamTitle='...';" then zeros up to the block's size, and nothing else.
    const qsizetype end = block.indexOf("';");
    const bool well_formed = block.startsWith("StreamTitle='") && end > 0 &&
                             block.mid(end + 2) == QByteArray(length - end - 2, '\0') && length - end - 2 < 16;
    if (!well_formed) out.ok = false;
    out.titles.append({out.audio.size(), block.mid(13, end - 13)});
  }
  return out;
}

// "Artist - Title" of a station's n-th piece, as the stream names it.
inline QByteArray track_title(int station, int n) {
  const demo::Song s = demo::station_track(station, n);
  return (demo::plain_text(s.artist) + QStringLiteral(" - ") + demo::plain_text(s.title)).toUtf8();
}
