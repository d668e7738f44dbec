// What the media-player service takes from the bus, where any program on the session bus
// may call: a volume, a loop status, a seek by an offset and a position to set (against the
// length the engine reports); and a text it sends back.
//
// Input: two volumes (8 bytes each, doubles), a position, an offset and a length (8 bytes
// each, signed), a byte whose lowest bit says whether SetPosition names the current track;
// then the parts: a loop status, a text.

#include <cmath>
#include <cstring>

#include "app/mpristexts.h"
#include "fuzz_input.h"

namespace {

template <typename T>
T number_at(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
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
  constexpr size_t kNumbers = 2 * 8 + 3 * 8 + 1;
  if (size < kNumbers) return 0;
  const double first = number_at<double>(data), second = number_at<double>(data + 8);
  const qint64 position = number_at<qint64>(data + 16), offset = number_at<qint64>(data + 24),
               length = number_at<qint64>(data + 32);
  const bool current = data[40] & 1;
  const QList<QByteArrayView> parts = parts_of(data + kNumbers, size - kNumbers, 2);

  // The slider's position: none for a value that is no number, else 0 to 100, the nearest
  // to the volume, and never lower for a higher volume.
  for (const double volume : {first, second}) {
    const std::optional<int> slider = volume_position(volume);
    FUZZ_CHECK(slider.has_value() == !std::isnan(volume));
    if (!slider) continue;
    FUZZ_CHECK(*slider >= 0 && *slider <= 100);
    if (volume <= 0) FUZZ_CHECK(*slider == 0);
    if (volume >= 1) FUZZ_CHECK(*slider == 100);
    if (volume > 0 && volume < 1) FUZZ_CHECK(std::fabs(*slider - volume * 100) <= 0.5);
  }
  if (!std::isnan(first) && !std::isnan(second) && first <= second)
    FUZZ_CHECK(*volume_position(first) <= *volume_position(second));

  // Only the three names of the loop status do anything, exactly as written.
  const QString loop = text_of(parts[0]);
  const std::optional<bool> on = loop_for_status(loop);
  if (loop == u"Track" || loop == u"Playlist")
    FUZZ_CHECK(on == true);
  else if (loop == u"None")
    FUZZ_CHECK(on == false);
  else
    FUZZ_CHECK(!on.has_value());

  // A seek lands where position and offset add up to, counted without overflow: held at the
  // start, nothing past the end.
  const __int128 sum = __int128(position) + offset;
  const std::optional<qint64> target = seek_target(position, offset, length);
  if (sum > length)
    FUZZ_CHECK(!target.has_value());
  else
    FUZZ_CHECK(target.has_value() && *target == (sum < 0 ? 0 : qint64(sum)));
  FUZZ_CHECK(set_position_applies(current, position, length) == (current && position >= 0 && position <= length));

  // A text on the bus: the cleaned text, cut to the limit, never between the halves of a pair.
  const QString text = text_of(parts[1]);
  const QString sent = bus_text(text);
  const QString clean = cleaned(text);
  FUZZ_CHECK(begins_with(clean, sent));
  FUZZ_CHECK(sent.size() <= kMaxBusText && !has_half_pair(sent));
  FUZZ_CHECK(sent.size() == clean.size() || sent.size() == kMaxBusText ||
             (sent.size() == kMaxBusText - 1 && clean[kMaxBusText - 1].isHighSurrogate()));
  return 0;
}
