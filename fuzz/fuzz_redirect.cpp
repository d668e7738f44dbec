// What a redirect reply leads to: an accepted target is always a web address with a host,
// and never takes an https request to http.

#include "fuzz_input.h"
#include "platform/httpclient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the status and the hop count; then the reply's address and the
  // Location value.
  static constexpr int kStatuses[] = {301, 302, 303, 307, 308, 200, 304, 300};
  const int status = kStatuses[data[0] % 8];
  const int hops = 1 + (data[0] >> 3) % 17;
  const QList<QByteArrayView> parts = parts_of(data + 1, size - 1, 2);
  const QUrl from(text_of(parts[0]));
  const QByteArray location = parts[1].toByteArray();

  const std::optional<HttpClient::Redirect> next =
      HttpClient::redirectOf(from, status, location, hops, QStringLiteral("http://a/"));
  if (!next) return 0;
  if (next->refusal.isEmpty()) {
    const QString scheme = next->target.scheme().toLower();
    FUZZ_CHECK(next->target.isValid() && !next->target.host().isEmpty());
    FUZZ_CHECK(scheme == u"http" || scheme == u"https");
    FUZZ_CHECK(!(from.scheme().toLower() == u"https" && scheme == u"http"));
    FUZZ_CHECK(hops <= HttpClient::kMaxRedirects);
  }
  return 0;
}
