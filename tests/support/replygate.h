#pragma once

#include <QByteArray>
#include <memory>

#include "loopback/loopbackserver.h"

// Replies that wait for the test rather than for a time: the status line and headers go out
// at once, the body and the reply's end only once the gate opens. A test opens it when the
// step that must come first has come (a close, a second command), so the order it checks
// holds on any machine.
class ReplyGate {
 public:
  // The reply, held at this gate; its body goes out whole once the gate opens (with its
  // length announced; an empty body ends the reply by closing the connection).
  LoopbackServer::Reply hold(LoopbackServer::Reply reply) const {
    if (!reply.body.isEmpty()) reply.addHeader("Content-Length", QByteArray::number(reply.body.size()));
    reply.ready = [open = open_] { return *open; };
    reply.producer = [body = reply.body, sent = false]() mutable {
      if (sent) return QByteArray();
      sent = true;
      return body;
    };
    return reply;
  }

  void open() { *open_ = true; }
  bool isOpen() const { return *open_; }

 private:
  std::shared_ptr<bool> open_ = std::make_shared<bool>(false);
};
