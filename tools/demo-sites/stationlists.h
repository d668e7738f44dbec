#pragma once

#include <QByteArray>
#include <QString>

#include "loopback/loopbackserver.h"

// Two more station directories of the demo sites, over their own streams under `base`.
namespace demo {

// Entries in the Icecast-style directory, the hostile ones included.
inline constexpr int kIcecastEntries = 3000;
// Channels in the channel list.
inline constexpr int kChannels = 36;

// GET /yp.xml: an Icecast directory document ("<directory><entry>...</entry>...</directory>")
// of kIcecastEntries generated stations in MP3, AAC and Ogg, the same on every run. Among them,
// at fixed places, entries no reader should trust: addresses that are no web address
// (rtsp://, file://, av://, javascript:, empty), a name of 10 KB, names with markup written as
// entities, with line breaks, tabs and direction marks; the very last entry's name holds raw
// control characters (which XML does not allow: a strict reader stops there), and one
// station drops its listeners every 20 s.
LoopbackServer::Reply icecast_directory(const QString& base);

// GET /channels.json: kChannels channels (and one that drops its listeners), each with a PLS
// for MP3 (<base>/<id>.pls) and one for AAC (<base>/<id>-aac.pls).
LoopbackServer::Reply channel_list(const QString& base);
// GET /<id>.pls or /<id>-aac.pls: the channel's playlist (404 for any other name).
LoopbackServer::Reply channel_playlist(const QString& base, const QByteArray& name);

}  // namespace demo
