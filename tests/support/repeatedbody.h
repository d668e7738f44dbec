#pragma once

#include <QByteArray>
#include <functional>
#include <memory>

// A body producer (LoopbackServer::Reply::producer, or a loop that feeds a reader): `start`,
// then `filler` over and over, in chunks of about 64 KiB, until `total` bytes are out; then
// nothing. `sent` counts the bytes given so far (shared: a server copies the producer for each
// request).
inline std::function<QByteArray()> repeated_body(const QByteArray& start, const QByteArray& filler, qint64 total,
                                                 std::shared_ptr<qint64> sent = std::make_shared<qint64>(0)) {
  return [start, slice = filler.repeated(qMax<qsizetype>(1, 64 * 1024 / filler.size())), total, sent] {
    if (*sent >= total) return QByteArray();
    const QByteArray chunk = *sent == 0 ? start + slice : slice;
    *sent += chunk.size();
    return chunk;
  };
}
