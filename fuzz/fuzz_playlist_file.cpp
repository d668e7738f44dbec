// The reading of a playlist file: the binary check, the decoding and the pairing of its
// lines. An entry read back is always one line each, and survives being saved and read again.

#include "fuzz_input.h"
#include "playlists/playlistfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  (void)looks_binary(bytes);
  const Playlist playlist = pair_lines(decode_lines(bytes));
  FUZZ_CHECK(playlist.names.size() == playlist.urls.size());
  bool whole = true;  // every character a real one (no half surrogate pair)
  for (const QStringList* list : {&playlist.names, &playlist.urls})
    for (const QString& line : *list) {
      FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));
      FUZZ_CHECK(!line.contains(QChar(0)));
      if (has_half_pair(line)) whole = false;
    }
  const QByteArray saved = encode_playlist(playlist.names, playlist.urls);
  FUZZ_CHECK(!looks_binary(saved));
  if (whole) {
    const Playlist again = pair_lines(decode_lines(saved));
    FUZZ_CHECK(again.names == playlist.names && again.urls == playlist.urls);
  }
  return 0;
}
