#include "search/cutting.h"

#include <algorithm>
#include <optional>

#include "platform/codepage.h"

namespace {

// 1-based position of the first occurrence of marker in text; 0 when there is none. An
// empty marker, or an empty text, has no occurrence.
qsizetype position(const QString& text, const QString& marker) {
  if (marker.isEmpty() || text.isEmpty()) return 0;
  return text.indexOf(marker) + 1;
}

// A numeric reference holds at most this many digits, leading zeros included.
constexpr qsizetype kMaxDigits = 32;

struct Reference {
  char32_t character;
  qsizetype length;
};

int digit_value(QChar c, int base) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (base == 16 && u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (base == 16 && u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// The well-formed reference that starts at the "&" beginning rest, if there is one.
std::optional<Reference> reference_at(QStringView rest) {
  static constexpr struct {
    std::u16string_view name;
    char32_t character;
  } kNamed[] = {{u"&amp;", U'&'}, {u"&lt;", U'<'}, {u"&gt;", U'>'}, {u"&quot;", U'"'}};
  for (const auto& named : kNamed) {
    const QStringView name(named.name.data(), static_cast<qsizetype>(named.name.size()));
    if (rest.startsWith(name)) return Reference{named.character, name.size()};
  }
  if (rest.size() < 4 || rest[1] != QLatin1Char('#')) return std::nullopt;
  qsizetype at = 2;
  int base = 10;
  if (rest[at] == QLatin1Char('x') || rest[at] == QLatin1Char('X')) {
    base = 16;
    ++at;
  }
  const qsizetype digits_from = at;
  char32_t value = 0;
  // Leading zeros beyond reason make no reference either, so reading one stays cheap.
  for (; at < rest.size() && at - digits_from <= kMaxDigits; ++at) {
    const int digit = digit_value(rest[at], base);
    if (digit < 0) break;
    value = value * static_cast<char32_t>(base) + static_cast<char32_t>(digit);
    // Stopped at once, so no run of digits can overflow.
    if (value > 0x10FFFF) return std::nullopt;
  }
  if (at == digits_from || at - digits_from > kMaxDigits || at == rest.size() || rest[at] != QLatin1Char(';'))
    return std::nullopt;
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return Reference{value, at + 1};
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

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

QString decode_references(QStringView text, qsizetype max_characters) {
  if (max_characters < 0 && !text.contains(QLatin1Char('&'))) return text.toString();
  QString out;
  if (max_characters < 0) out.reserve(text.size());
  qsizetype characters = 0;
  qsizetype at = 0;
  qsizetype plain = 0;  // where the text not yet copied begins
  // Each reference is read once and its result never again: "&amp;lt;" stays "&lt;".
  for (; at < text.size() && characters != max_characters; ++characters) {
    const std::optional<Reference> ref = text[at] == QLatin1Char('&') ? reference_at(text.sliced(at)) : std::nullopt;
    if (!ref) {
      at += text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate() ? 2 : 1;
      continue;
    }
    out.append(text.sliced(plain, at - plain));
    char32_t decoded = ref->character;
    // 128 to 159 name no characters of their own: browsers read them as Windows-1252 bytes.
    if (decoded >= 0x80 && decoded <= 0x9F)
      decoded = from_ansi(QByteArray(1, static_cast<char>(decoded))).at(0).unicode();
    if (is_control(decoded))
      out.append(QLatin1Char(' '));
    else
      out.append(QStringView(QChar::fromUcs4(decoded)));
    at += ref->length;
    plain = at;
  }
  out.append(text.sliced(plain, at - plain));
  return out;
}
