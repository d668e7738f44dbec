#include "app/mpristexts.h"

#include <QtNumeric>
#include <algorithm>
#include <cmath>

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

std::optional<int> volume_position(double volume) {
  if (std::isnan(volume)) return std::nullopt;
  return qRound(std::clamp(volume, 0.0, 1.0) * 100);
}

std::optional<bool> loop_for_status(QStringView status) {
  if (status == u"Track" || status == u"Playlist") return true;
  if (status == u"None") return false;
  return std::nullopt;
}

std::optional<qint64> seek_target(qint64 position, qint64 offset, qint64 length) {
  qint64 target = 0;
  if (qAddOverflow(position, offset, &target)) return offset < 0 ? std::optional<qint64>(0) : std::nullopt;
  if (target > length) return std::nullopt;
  return std::max<qint64>(target, 0);
}

bool set_position_applies(bool current_track, qint64 position, qint64 length) {
  return current_track && position >= 0 && position <= length;
}
