#pragma once

#include <QUrl>

// Whether the server of an http address answers a GET as a SHOUTcast station does, with the
// status line "ICY 200 OK", which the HTTP client cannot read (it reports the connection
// closed). Reads only the first bytes of the answer, waits at most limit_ms in all, and says
// false when it cannot tell: another scheme, no connection, no answer in time, or the
// program quitting meanwhile. Events are handled while it waits.
bool answers_as_icy_station(const QUrl& address, int limit_ms);
