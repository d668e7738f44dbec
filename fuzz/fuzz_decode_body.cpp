// The charset of a reply, from its Content-Type value, a byte-order mark or the page's meta
// declaration, and the decoding of its body by it.

#include "fuzz_input.h"
#include "platform/httpclient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The Content-Type value, then the body.
  const QList<QByteArrayView> parts = parts_of(data, size, 2);
  const QByteArray body = parts[1].toByteArray();
  const QString text = HttpClient::decodeBody(body, parts[0].toByteArray());
  // No charset turns a byte into more than a few characters.
  FUZZ_CHECK(text.size() <= 4 * body.size() + 4);
  return 0;
}
