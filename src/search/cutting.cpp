#include "search/cutting.h"

namespace {

// 1-based position of the first occurrence of marker in text; 0 when there is none. An
// empty marker, or an empty text, has no occurrence.
qsizetype position(const QString& text, const QString& marker) {
  if (marker.isEmpty() || text.isEmpty()) return 0;
  return text.indexOf(marker) + 1;
}

}  // namespace

QString cut_between(QString text, const QString& start_marker, const QString& end_marker, bool cut) {
  const qsizetype p = position(text, start_marker);
  const qsizetype count = p + start_marker.size() - 1;
  // A count of 0 or less removes nothing, one beyond the length removes everything.
  if (count > 0) text.remove(0, count);
  if (!cut) return text;
  const qsizetype q = position(text, end_marker);
  // q = 0 (no end marker) and q = 1 (end marker first) both keep nothing.
  if (q <= 1) return QString();
  text.truncate(q - 1);
  return text;
}
