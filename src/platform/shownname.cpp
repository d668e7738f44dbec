#include "platform/shownname.h"

#include <QTextBoundaryFinder>

QString shown_name(const QString& text) {
  if (text.size() <= kShownNameLength) return text;
  // Whether the cut falls between two characters depends on what stands before it and on
  // the whole character after it, so the finder needs no more than that.
  const QString head = text.left(kShownNameLength + 2);
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, head);
  graphemes.setPosition(kShownNameLength);
  qsizetype end = kShownNameLength;
  if (!graphemes.isAtBoundary()) {
    const qsizetype boundary = graphemes.toPreviousBoundary();
    if (boundary > 0) end = boundary;
  }
  // A run of marks longer than the cut has no boundary in it: keep at least the two halves
  // of a surrogate pair together.
  if (head.at(end).isLowSurrogate() && head.at(end - 1).isHighSurrogate()) --end;
  return text.left(end);
}
