// What the player hands its engine for an address, and the name it shows for it.

#include <QUrl>

#include "fuzz_input.h"
#include "playback/mpvplayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString address = text_of(data, size);
  (void)MpvPlayer::nameFromAddress(address);
  const std::optional<QByteArray> engine = engine_address(address);
  if (!engine) return 0;
  FUZZ_CHECK(engine->startsWith("http://") || engine->startsWith("https://"));
  // Fully encoded: printable ASCII only, so no layer below reads it differently.
  for (const char c : *engine) FUZZ_CHECK(c > 0x20 && c < 0x7F);
  const QUrl again(QString::fromLatin1(*engine));
  FUZZ_CHECK(again.isValid() && !again.host().isEmpty());
  return 0;
}
