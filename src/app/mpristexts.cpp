#include "app/mpristexts.h"

QString bus_text(QStringView text) {
  QString out;
  out.reserve(qMin(text.size(), kMaxBusText));
  for (qsizetype i = 0; i < text.size() && out.size() < kMaxBusText; ++i) {
    const QChar c = text[i];
    if (c.isNull()) continue;
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      // A whole pair or nothing of it.
      if (out.size() + 2 > kMaxBusText) break;
      out.append(c);
      out.append(text[++i]);
    } else if (c.isSurrogate()) {
      out.append(QChar::ReplacementCharacter);
    } else {
      out.append(c);
    }
  }
  return out;
}
