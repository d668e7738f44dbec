// decode_references on any text, with and without a limit on the characters it gives.

#include "fuzz_input.h"
#include "search/cutting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the limit.
  const qsizetype limit = data[0] % 64;
  const QString text = text_of(data + 1, size - 1);

  const QString full = decode_references(text);
  if (!text.contains(QLatin1Char('&'))) FUZZ_CHECK(full == text);
  // A reference is never longer than what it stands for.
  FUZZ_CHECK(full.size() <= text.size());
  // References give no line breaks: names stay one line.
  FUZZ_CHECK(full.count(QLatin1Char('\n')) <= text.count(QLatin1Char('\n')));
  FUZZ_CHECK(full.count(QLatin1Char('\r')) <= text.count(QLatin1Char('\r')));

  const QString limited = decode_references(text, limit);
  FUZZ_CHECK(full.startsWith(limited));
  FUZZ_CHECK(characters_of(limited) <= limit);
  return 0;
}
