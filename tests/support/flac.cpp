#include "flac.h"

#include "wav.h"

namespace {

std::uint8_t crc8(const QByteArray& bytes) {
  std::uint8_t crc = 0;
  for (const char byte : bytes) {
    crc ^= static_cast<std::uint8_t>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

std::uint16_t crc16(const QByteArray& bytes) {
  std::uint16_t crc = 0;
  for (const char byte : bytes) {
    crc ^= static_cast<std::uint16_t>(static_cast<std::uint8_t>(byte) << 8);
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

// A frame number as FLAC writes it: UTF-8's coding of a number (up to 31 bits here).
QByteArray coded_number(std::uint32_t n) {
  if (n < 0x80) return QByteArray(1, static_cast<char>(n));
  QByteArray tail;
  std::uint32_t lead_room = 0x3f;  // payload bits left in the lead byte
  std::uint8_t lead_marker = 0x80;
  while (n > lead_room) {
    tail.prepend(static_cast<char>(0x80 | (n & 0x3f)));
    n >>= 6;
    lead_room >>= 1;
    lead_marker = static_cast<std::uint8_t>((lead_marker >> 1) | 0x80);
  }
  return static_cast<char>(lead_marker | static_cast<std::uint8_t>(n)) + tail;
}

}  // namespace

QByteArray flac_header() {
  QByteArray out = "fLaC";
  // Last metadata block, type 0 (STREAMINFO), 34 bytes.
  out.append("\x80\x00\x00\x22", 4);
  const char block[] = {kFlacBlock >> 8, kFlacBlock & 0xff, kFlacBlock >> 8, kFlacBlock & 0xff};
  out.append(block, 4);
  out.append(6, '\0');  // smallest and largest frame size: unknown
  // 20 bits of sample rate, 3 of channels - 1, 5 of bits per sample - 1, 36 of total
  // samples (0: unknown).
  const std::uint64_t packed = (std::uint64_t{kFlacRate} << 44) | (std::uint64_t{0} << 41) | (std::uint64_t{15} << 36);
  for (int shift = 56; shift >= 0; shift -= 8) out.append(static_cast<char>((packed >> shift) & 0xff));
  out.append(16, '\0');  // MD5 of the audio: not computed
  return out;
}

QByteArray flac_frame(std::int64_t frame) {
  QByteArray out;
  // Sync code, fixed block size; 512 samples (code 9: 256 << (9 - 8)), 8 kHz; mono, 16 bits.
  static_assert(kFlacBlock == 512 && kFlacRate == 8000);
  out.append("\xff\xf8\x94\x08", 4);
  out.append(coded_number(static_cast<std::uint32_t>(frame)));
  out.append(static_cast<char>(crc8(out)));
  // One verbatim subframe: the samples as they are, big-endian.
  out.append('\x02');
  const QByteArray pcm = pcm_sine(frame * kFlacBlock, kFlacBlock, kFlacRate);
  for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
    out.append(pcm[i + 1]);
    out.append(pcm[i]);
  }
  const std::uint16_t crc = crc16(out);
  out.append(static_cast<char>(crc >> 8));
  out.append(static_cast<char>(crc & 0xff));
  return out;
}
