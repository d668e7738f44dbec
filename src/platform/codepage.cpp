#include "platform/codepage.h"

#include <array>
#include <cstdint>

namespace {

// Windows-1252 bytes 0x80..0x9F. The five bytes it leaves undefined map to the C1 control
// of the same code, so every byte survives a round trip.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

char16_t byteToChar(uint8_t byte) { return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t(byte); }

// Letters the decomposition does not reduce to a letter of the code page.
constexpr std::pair<char16_t, char> kExtraFits[] = {
    {0x0110, 'D'},  {0x0111, 'd'},  // Đ đ
    {0x0126, 'H'},  {0x0127, 'h'},  // Ħ ħ
    {0x0131, 'i'},                  // dotless i
    {0x0141, 'L'},  {0x0142, 'l'},  // Ł ł
    {0x0166, 'T'},  {0x0167, 't'},  // Ŧ ŧ
    {0x0180, 'b'},  {0x0197, 'I'}, {0x01B5, 'Z'},  {0x01B6, 'z'}, {0x01E4, 'G'}, {0x01E5, 'g'},
    {0x2010, '-'},  {0x2011, '-'}, {0x2012, '-'},  {0x2015, '-'}, {0x2212, '-'},  // dashes and minus
    {0x2032, '\''}, {0x2033, '"'}, {0x201B, '\''}, {0x201F, '"'},                 // primes, quotes
};

constexpr uint16_t kNoByte = 0xFFFF;

// For every character of the basic plane: its byte, a best-fit byte, or '?'. Built once
// (some milliseconds), so a conversion is one table lookup per character.
const std::array<uint8_t, 0x10000>& bestFitTable() {
  static const std::array<uint8_t, 0x10000> table = [] {
    std::array<uint16_t, 0x10000> exact;
    exact.fill(kNoByte);
    for (int byte = 0; byte < 0x100; ++byte) exact[byteToChar(uint8_t(byte))] = uint16_t(byte);

    std::array<uint8_t, 0x10000> fit;
    for (int c = 0; c < 0x10000; ++c) {
      if (exact[c] != kNoByte) {
        fit[c] = uint8_t(exact[c]);
        continue;
      }
      fit[c] = '?';
      const QChar ch{char16_t(c)};
      if (ch.isSurrogate() || ch.decompositionTag() == QChar::NoDecomposition) continue;
      // Accents stripped: the base letter of the decomposition, when all that follows it
      // is combining marks ("ő" is "o" and a double acute).
      const QString parts = QString(ch).normalized(QString::NormalizationForm_KD);
      if (parts.isEmpty() || exact[parts[0].unicode()] == kNoByte || exact[parts[0].unicode()] < 0x20) continue;
      bool marks_only = true;
      for (qsizetype i = 1; i < parts.size(); ++i) marks_only = marks_only && parts[i].isMark();
      if (marks_only) fit[c] = uint8_t(exact[parts[0].unicode()]);
    }
    for (const auto& [c, byte] : kExtraFits) fit[c] = uint8_t(byte);
    return fit;
  }();
  return table;
}

}  // namespace

QByteArray to_ansi(const QString& text) {
  const auto& table = bestFitTable();
  QByteArray out(text.size(), Qt::Uninitialized);
  const char16_t* in = reinterpret_cast<const char16_t*>(text.utf16());
  const qsizetype n = text.size();
  char* at = out.data();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = in[i];
    // A pair of surrogates is one character outside the basic plane: one "?".
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(in[i + 1])) ++i;
    *at++ = char(table[c]);
  }
  out.truncate(at - out.data());
  return out;
}

QString from_ansi(const QByteArray& bytes) {
  QString out(bytes.size(), Qt::Uninitialized);
  char16_t* at = reinterpret_cast<char16_t*>(out.data());
  for (const char byte : bytes) *at++ = byteToChar(uint8_t(byte));
  return out;
}
