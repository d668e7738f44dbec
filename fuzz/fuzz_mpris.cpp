// What the media-player service reads from the bus and writes to it: a volume and a loop
// status set by any program on the session bus, and the texts it sends (addresses and
// titles from pages, streams and files).
//
// Input: two volumes as 8 bytes each, then the parts: a loop status, a text, and the
// status line's entry, the entry of the last play, the item it showed, the player's name
// and the name the address gives.

#include <cmath>
#include <cstring>

#include "app/mpristexts.h"
#include "fuzz_input.h"

namespace {

double volume_of(const uint8_t* bytes) {
  double volume;
  std::memcpy(&volume, bytes, sizeof volume);
  return volume;
}

// The text without its NUL characters and with each half of a surrogate pair that has no
// other half replaced by U+FFFD: what the bus may carry, before any cut.
QString cleaned(QStringView text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isNull()) continue;
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      out.append(text[i]);
      out.append(text[++i]);
    } else {
      out.append(text[i].isSurrogate() ? QChar(QChar::ReplacementCharacter) : text[i]);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  const double first = volume_of(data), second = volume_of(data + 8);
  const QList<QByteArrayView> parts = parts_of(data + 16, size - 16, 7);

  // The slider's position: none for a value that is no number, else 0 to 100, the nearest
  // to the volume, and never lower for a higher volume.
  for (const double volume : {first, second}) {
    const std::optional<int> position = volume_position(volume);
    FUZZ_CHECK(position.has_value() == !std::isnan(volume));
    if (!position) continue;
    FUZZ_CHECK(*position >= 0 && *position <= 100);
    if (volume <= 0) FUZZ_CHECK(*position == 0);
    if (volume >= 1) FUZZ_CHECK(*position == 100);
    if (volume > 0 && volume < 1) FUZZ_CHECK(std::fabs(*position - volume * 100) <= 0.5);
  }
  if (!std::isnan(first) && !std::isnan(second) && first <= second)
    FUZZ_CHECK(*volume_position(first) <= *volume_position(second));

  // Only the three names of the loop status do anything, exactly as written.
  const QString loop = text_of(parts[0]);
  const std::optional<bool> on = loop_status_on(loop);
  if (loop == u"Track" || loop == u"Playlist")
    FUZZ_CHECK(on == true);
  else if (loop == u"None")
    FUZZ_CHECK(on == false);
  else
    FUZZ_CHECK(!on.has_value());

  // A text on the bus: the cleaned text, cut to the limit, never between the halves of a pair.
  const QString text = text_of(parts[1]);
  const QString sent = bus_text(text);
  const QString clean = cleaned(text);
  FUZZ_CHECK(begins_with(clean, sent));
  FUZZ_CHECK(sent.size() <= kMaxBusText && !has_half_pair(sent));
  FUZZ_CHECK(sent.size() == clean.size() || sent.size() == kMaxBusText ||
             (sent.size() == kMaxBusText - 1 && clean[kMaxBusText - 1].isHighSurrogate()));

  // The title: valid and cut; the player's name alone when the line shows nothing; else the
  // line's entry first, and the stream's own title after it when the line lacks it.
  const QString entry = text_of(parts[2]), shown_entry = text_of(parts[3]), shown_item = text_of(parts[4]);
  const QString name = text_of(parts[5]), address_name = text_of(parts[6]);
  const QString title = media_title(entry, shown_entry, shown_item, name, address_name);
  FUZZ_CHECK(title.size() <= kMaxBusText && !title.contains(QChar(0)) && !has_half_pair(title));
  if (entry.isEmpty()) {
    FUZZ_CHECK(title == bus_text(name));
  } else {
    const bool renamed = entry == shown_item && shown_item != shown_entry;
    FUZZ_CHECK(begins_with(title, bus_text(renamed ? shown_entry : entry)));
    const QString line = renamed ? shown_entry + QStringLiteral(" - ") + name : entry;
    const bool stream_title = !name.isEmpty() && name != address_name;
    if (stream_title && !line.contains(name) && cleaned(line).size() + 3 + cleaned(name).size() <= kMaxBusText)
      FUZZ_CHECK(title.endsWith(QStringLiteral(" - ") + cleaned(name)));
  }
  return 0;
}
