/*
 * Files song titles under the station last tuned in to. A title counts only if its address matches
 * that tune-in, so a late one from the previous stream is dropped. Cleaning comes before the
 * duplicate check, so variants differing only in white space count as one.
 */
#include "radio/heardtitles.h"

void HeardTitles::tunedIn(const QString& station, const QString& address) {
  station_ = station;
  address_ = address;
}

void HeardTitles::heard(const QString& address, const QString& title) {
  if (station_.isEmpty() || address != address_) return;
  const QString kept = bounded_title(title);
  if (kept.isEmpty()) return;
  QStringList& list = titles_[station_];
  list.removeAll(kept);
  list.prepend(kept);
  while (list.size() > kMaxTitles) list.removeLast();
}

QStringList HeardTitles::titles(const QString& station) const { return titles_.value(station); }

QString bounded_title(const QString& title, int limit) {
  QString out;
  out.reserve(qMin<qsizetype>(title.size(), limit + 1));
  // A blank is owed, not yet written: it goes out only before a further character, so "\ta\n b "
  // gives "a b".
  bool space = false;
  for (qsizetype i = 0; i < title.size() && out.size() < limit; ++i) {
    const QChar c = title.at(i);
    // A surrogate pair is taken whole, or not at all.
    if (c.isHighSurrogate()) {
      if (i + 1 >= title.size() || !title.at(i + 1).isLowSurrogate()) continue;
      const bool blank = space && !out.isEmpty();
      // With limit 5, "abc", a blank and a pair need 6, so "abc" is returned without a trailing
      // blank.
      if (out.size() + (blank ? 3 : 2) > limit) break;
      if (blank) out += u' ';
      space = false;
      out += c;
      out += title.at(++i);
      continue;
    }
    if (c.isLowSurrogate()) continue;
    if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
      space = true;
      continue;
    }
    if (space && !out.isEmpty()) {
      if (out.size() + 2 > limit) break;
      out += u' ';
    }
    space = false;
    out += c;
  }
  return out;
}
