#pragma once

// Redirects whose body never ends, as a hostile site sends them to a client that would read
// the body of a redirect before it goes on: one trickles for ever, one floods, one announces
// more than it will ever send.

#include <QByteArray>
#include <QtGlobal>
#include <memory>

#include "loopback/loopbackserver.h"

enum class EndlessRedirect { Trickling, Flooding, HugeLength };

inline const char* name_of(EndlessRedirect kind) {
  switch (kind) {
    case EndlessRedirect::Trickling:
      return "trickling";
    case EndlessRedirect::Flooding:
      return "flooding";
    case EndlessRedirect::HugeLength:
      return "huge length";
  }
  return "?";
}

// A 301 to location whose body is of the given kind: a few bytes a second for ever (chunked),
// 64 KiB pieces as fast as the peer takes them until the connection closes, or nothing at
// all after a head announcing 10 GB. Every body byte handed to the connection is added to
// *sent.
inline LoopbackServer::Reply endless_redirect(const QByteArray& location, EndlessRedirect kind,
                                              const std::shared_ptr<qint64>& sent) {
  LoopbackServer::Reply reply = LoopbackServer::redirect(location, 301);
  reply.addHeader("Content-Type", "text/html");
  switch (kind) {
    case EndlessRedirect::Trickling:
      reply.chunked = true;
      reply.pace_bytes_per_second = 16;
      reply.pace_burst = 16;
      reply.producer = [sent] {
        *sent += 1;
        return QByteArray(".");
      };
      break;
    case EndlessRedirect::Flooding:
      reply.producer = [sent] {
        *sent += 64 * 1024;
        return QByteArray(64 * 1024, 'm');
      };
      break;
    case EndlessRedirect::HugeLength:
      reply.addHeader("Content-Length", "10000000000");
      reply.body = "<html>moved</html>";
      reply.stall_after = 0;
      break;
  }
  return reply;
}
