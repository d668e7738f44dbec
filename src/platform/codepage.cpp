#include "platform/codepage.h"

#include <cstdint>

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

}  // namespace

QString from_ansi(const QByteArray& bytes) {
  QString out(bytes.size(), Qt::Uninitialized);
  char16_t* at = reinterpret_cast<char16_t*>(out.data());
  for (const char byte : bytes) *at++ = byteToChar(uint8_t(byte));
  return out;
}
