#pragma once

#include <QByteArray>
#include <QString>

#include "loopback/loopbackserver.h"

namespace demo {

// The Radio Browser interface of the demo sites: the station search and the click count,
// in JSON shaped as that directory sends it, over the stations of the catalogue. Every
// station's resolved address is one of the demo's radio streams under `base`.

// The station id of a catalogue station ("6e61726c-6f00-4000-8000-<id, 12 digits>").
QString station_uuid(int id);
// The catalogue id of a station id, or -1.
int station_of_uuid(const QByteArray& uuid);

// GET /json/stations/search?<query>: name= or tag= (any other filter is ignored), limit,
// hidebroken, order=clickcount with reverse=true. The name search finds the stations of the
// first directory page of the text, the tag search those of the second and two of the first;
// "nothing" finds nothing.
LoopbackServer::Reply station_search(const QString& base, const QByteArray& query);
// GET /json/url/<uuid>: counts the click and names the stream address.
LoopbackServer::Reply station_click(const QString& base, const QByteArray& uuid);

}  // namespace demo
