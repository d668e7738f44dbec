// An M3U or M3U8 file read as Load reads it: decoded, its entries kept or left out. What it
// gives, saved as extended M3U and read again, is the same playlist.
//
// Input: a control byte (bit 0: an .m3u8 file, else .m3u; bit 1: the file stands in a web
// folder, else in a local one), then the file's bytes.

#include "playlist_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool m3u8 = data[0] & 1;
  const QUrl base = fuzz_base(data[0] & 2);
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  const ReadPlaylist read = read_m3u(decode_text(bytes, m3u8 ? Unmarked::Utf8 : Unmarked::Utf8ElseWindows1252), base);
  check_read_playlist(read);

  const Playlist& playlist = read.playlist;
  bool whole = true;  // every character a real one (no half surrogate pair, from UTF-16)
  for (const QStringList* list : {&playlist.names, &playlist.urls})
    for (const QString& text : *list) whole = whole && !has_half_pair(text);
  if (!whole) return 0;
  const ReadPlaylist again = read_m3u(decode_text(encode_m3u(playlist.names, playlist.urls), Unmarked::Utf8), base);
  FUZZ_CHECK(again.left_out == 0);
  FUZZ_CHECK(again.playlist.urls == playlist.urls);
  FUZZ_CHECK(again.playlist.names.size() == playlist.names.size());
  // A name comes back without the blanks around it; one of blanks only was the address's.
  for (qsizetype i = 0; i < playlist.names.size(); ++i) {
    const QString trimmed = playlist.names[i].trimmed();
    FUZZ_CHECK(again.playlist.names[i] == (trimmed.isEmpty() ? playlist.names[i] : trimmed));
  }
  return 0;
}
