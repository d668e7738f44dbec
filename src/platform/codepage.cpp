#include "platform/codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <array>
#include <cstdint>
#include <memory>

namespace {

// Windows-1252 bytes 0x80..0x9F. The five bytes it leaves undefined map to the C1 control
// of the same code, so no byte is lost.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

char16_t byteToChar(uint8_t byte) { return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t(byte); }

// Bytes that are no character become U+FFFD, never the charset's own substitute (U+001A in
// some tables), which a page may hold as a real character.
void U_CALLCONV replaceInvalid(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                               UConverterCallbackReason reason, UErrorCode* error) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  static constexpr UChar kReplacement = 0xFFFD;
  *error = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, error);
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

}  // namespace

QString from_ansi(const QByteArray& bytes) {
  QString out(bytes.size(), Qt::Uninitialized);
  char16_t* at = reinterpret_cast<char16_t*>(out.data());
  for (const char byte : bytes) *at++ = byteToChar(uint8_t(byte));
  return out;
}

std::optional<QString> decode_named(const char* charset, const QByteArray& bytes) {
  // An empty name would open the system's default converter.
  if (!charset || !*charset) return std::nullopt;
  UErrorCode error = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(charset, &error));
  if (U_FAILURE(error) || !converter) return std::nullopt;
  ucnv_setToUCallBack(converter.get(), replaceInvalid, nullptr, nullptr, nullptr, &error);
  if (U_FAILURE(error)) return std::nullopt;

  QString text;
  text.reserve(bytes.size());
  const char* source = bytes.constData();
  const char* const source_end = source + bytes.size();
  std::array<UChar, 16384> buffer;
  for (;;) {
    UChar* target = buffer.data();
    error = U_ZERO_ERROR;
    // The whole body is here: flushing ends it, so what the converter holds back for what may
    // follow comes out, and bytes cut off inside a character count as invalid.
    ucnv_toUnicode(converter.get(), &target, buffer.data() + buffer.size(), &source, source_end, nullptr, true, &error);
    text.append(reinterpret_cast<const QChar*>(buffer.data()), target - buffer.data());
    if (error != U_BUFFER_OVERFLOW_ERROR) break;
  }
  return text;
}
