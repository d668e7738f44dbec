#pragma once

// Result pages the song search tests and benchmarks serve: as large as a limit lets them be,
// full of the smallest entries their markers allow.

#include <QByteArray>
#include <QtGlobal>
#include <functional>

// A page of head, then entry(0), entry(1), ... as many as fit, then tail, padded with blanks
// to exactly `limit` bytes.
inline QByteArray page_at_limit(const QByteArray& head, const std::function<QByteArray(int)>& entry,
                                const QByteArray& tail, qint64 limit) {
  QByteArray page = head;
  page.reserve(limit);
  for (int i = 0;; ++i) {
    const QByteArray next = entry(i);
    if (page.size() + next.size() + tail.size() > limit) break;
    page += next;
  }
  page += tail;
  page += QByteArray(limit - page.size(), ' ');
  return page;
}

// A Dilandau result page of `limit` bytes, after these page links: entries of artist "A",
// title "T" and the address prefix + their number from 0.
inline QByteArray dilandau_page_at_limit(qint64 limit, const QByteArray& prefix, const QByteArray& links = {}) {
  return page_at_limit(
      links + "<script>var playlist = [",
      [&prefix](int i) {
        return "{ artist : \"A\", title : \"T\", file : \"" + prefix + QByteArray::number(i) + "\" },";
      },
      ",];</script>", limit);
}

// An MP3Skull result page of `limit` bytes: blocks named by their number from 0, each with
// the address prefix + that number.
inline QByteArray mp3skull_page_at_limit(qint64 limit, const QByteArray& prefix) {
  return page_at_limit(
      "<html>",
      [&prefix](int i) {
        const QByteArray n = QByteArray::number(i);
        return "<!-- info mp3 here --><div style=\"font-size:15px;\"><b>" + n +
               "</b><div style=\"float:left;\"><a href=\"" + prefix + n + "\" rel=";
      },
      "</html>", limit);
}
