// An XSPF file read as Load reads it, with Qt's XML reader: a document that is no playlist
// (or declares a document type) gives nothing, any other its tracks, kept or left out.
//
// Input: a control byte (bit 1: the file stands in a web folder, else in a local one), then
// the file's bytes.

#include "playlist_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  const std::optional<ReadPlaylist> read = read_xspf(bytes, fuzz_base(data[0] & 2));
  if (!read) return 0;
  check_read_playlist(*read);
  // Every entry is a track element of its own.
  FUZZ_CHECK(read->playlist.urls.size() + read->left_out <= bytes.count("<"));
  return 0;
}
