#pragma once

#include <QByteArray>
#include <functional>

#include "loopback/loopbackserver.h"

// An endless stream as a station's server sends it: "ICY 200 OK", then the audio with a
// metadata block after every `metaint` bytes of it ("StreamTitle='...';", zeros up to a
// multiple of 16 bytes, at most 255 * 16 bytes). `audio` gives the sound a chunk at a time, as
// it comes; `title` names the song of each block, counted from 0. Each request hears the
// stream from its start.
inline LoopbackServer::Reply icy_station(std::function<QByteArray()> audio, std::function<QByteArray(int block)> title,
                                         int metaint, const QByteArray& content_type = "audio/x-wav") {
  LoopbackServer::Reply reply;
  reply.status_line = "ICY 200 OK";
  reply.headers = {{"Content-Type", content_type}, {"icy-metaint", QByteArray::number(metaint)}};
  reply.producer = [audio, title, metaint, until = qsizetype(metaint), block = 0]() mutable {
    QByteArray chunk = audio(), out;
    while (chunk.size() >= until) {
      QByteArray meta = ("StreamTitle='" + title(block++) + "';").left(255 * 16);
      meta.append((16 - meta.size() % 16) % 16, '\0');
      out += chunk.left(until) + char(meta.size() / 16) + meta;
      chunk.remove(0, until);
      until = metaint;
    }
    until -= chunk.size();
    return out + chunk;
  };
  return reply;
}
