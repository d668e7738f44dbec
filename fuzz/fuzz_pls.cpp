// The stream address cut from a tune-in reply (a PLS playlist), and what the player then
// makes of it.

#include "fuzz_input.h"
#include "playback/mpvplayer.h"
#include "radio/stations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString pls = text_of(data, size);
  const QString address = cut_stream_address(pls);
  FUZZ_CHECK(pls.contains(address));
  if (const auto engine = engine_address(address.trimmed()))
    FUZZ_CHECK(engine->startsWith("http://") || engine->startsWith("https://"));
  return 0;
}
