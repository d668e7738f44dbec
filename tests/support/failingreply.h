#pragma once

#include "loopback/loopbackserver.h"

// A reply a site fails with, and a piece of the failure message it must bring.
struct FailingReply {
  const char* what;
  LoopbackServer::Reply reply;
  const char* failure;
};

// A reply that never comes: the request is read and the connection kept open.
inline LoopbackServer::Reply never_answers() {
  LoopbackServer::Reply reply;
  reply.silent = true;
  return reply;
}

// An empty reply with this HTTP status.
inline LoopbackServer::Reply with_status(int status) {
  LoopbackServer::Reply reply;
  reply.status = status;
  return reply;
}
