#pragma once

#include <QByteArray>
#include <QtEndian>
#include <cstdint>

// The bytes of a WAV file (RIFF, PCM 16-bit mono), written the same way by the demo sites'
// music and by the tests' tones. Header only: the demo sites and the test support both use it
// without a library between them.

namespace wav {

// The data size (and RIFF size) an endless stream announces.
inline constexpr std::uint32_t kEndlessSize = 0xFFFFFFFFu;

inline void append_le32(QByteArray& out, std::uint32_t value) {
  char bytes[4];
  qToLittleEndian(value, bytes);
  out.append(bytes, 4);
}

inline void append_le16(QByteArray& out, std::uint16_t value) {
  char bytes[2];
  qToLittleEndian(value, bytes);
  out.append(bytes, 2);
}

// The 44-byte header announcing data_bytes of PCM; an endless stream announces the largest
// size in both places.
inline QByteArray header(int sample_rate, std::uint32_t data_bytes) {
  QByteArray out;
  out.reserve(44);
  out.append("RIFF");
  append_le32(out, data_bytes == kEndlessSize ? kEndlessSize : 36 + data_bytes);
  out.append("WAVEfmt ");
  append_le32(out, 16);                                           // format chunk size
  append_le16(out, 1);                                            // PCM
  append_le16(out, 1);                                            // mono
  append_le32(out, static_cast<std::uint32_t>(sample_rate));      // samples per second
  append_le32(out, static_cast<std::uint32_t>(sample_rate) * 2);  // bytes per second
  append_le16(out, 2);                                            // bytes per frame
  append_le16(out, 16);                                           // bits per sample
  out.append("data");
  append_le32(out, data_bytes);
  return out;
}

// One LIST INFO entry: a four-byte id, the text with its terminating NUL, padded to an even
// size as every RIFF chunk is.
inline QByteArray info_entry(const QByteArray& id, const QByteArray& text) {
  QByteArray value = text + '\0';
  QByteArray out = id.left(4);
  append_le32(out, static_cast<std::uint32_t>(value.size()));
  if (value.size() % 2) value.append('\0');
  return out + value;
}

// The file with a LIST INFO chunk of these entries after the format chunk (36 bytes from the
// start), before the samples; the RIFF size grows by the chunk.
inline QByteArray with_info(QByteArray file, const QByteArray& entries) {
  QByteArray chunk("LIST");
  append_le32(chunk, static_cast<std::uint32_t>(entries.size()) + 4);
  chunk += "INFO" + entries;
  file.insert(36, chunk);
  const std::uint32_t riff =
      qFromLittleEndian<std::uint32_t>(file.constData() + 4) + static_cast<std::uint32_t>(chunk.size());
  qToLittleEndian(riff, file.data() + 4);
  return file;
}

}  // namespace wav
