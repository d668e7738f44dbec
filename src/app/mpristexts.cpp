#include "app/mpristexts.h"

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

QString media_title(const QString& entry, const QString& shown_entry, const QString& shown_item, const QString& name,
                    const QString& address_name) {
  QString line = entry;
  // The line keeps the name the song had when it was played; here it goes by its name now.
  if (!line.isEmpty() && line == shown_item && shown_item != shown_entry)
    line = shown_entry + QStringLiteral(" - ") + name;
  // Any name but the one the player makes of the address is the media's own title.
  const bool stream_title = !name.isEmpty() && name != address_name;
  QString title = line;
  if (line.isEmpty())
    title = name;
  else if (stream_title && !line.contains(name))
    title = line + QStringLiteral(" - ") + name;
  return bus_text(title);
}

std::optional<int> volume_position(double volume) {
  if (std::isnan(volume)) return std::nullopt;
  return qRound(std::clamp(volume, 0.0, 1.0) * 100);
}

std::optional<bool> loop_status_on(QStringView status) {
  if (status == u"Track" || status == u"Playlist") return true;
  if (status == u"None") return false;
  return std::nullopt;
}
