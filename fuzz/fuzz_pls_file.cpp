// A PLS file read as Load reads it: decoded (UTF-8 when valid, else Windows-1252), its
// numbered entries kept or left out.
//
// Input: a control byte (bit 1: the file stands in a web folder, else in a local one), then
// the file's bytes.

#include "playlist_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  const QString text = decode_text(bytes, Unmarked::Utf8ElseWindows1252);
  const ReadPlaylist read = read_pls(text, fuzz_base(data[0] & 2));
  check_read_playlist(read);
  // Every entry is a "File" line of its own.
  FUZZ_CHECK(read.playlist.urls.size() + read.left_out <= text.count(QStringLiteral("file"), Qt::CaseInsensitive));
  return 0;
}
