#pragma once

#include <QString>
#include <QStringList>

// The station directory and the tune-in service as narlo reads them: addresses built from
// the two host settings, stations cut out of a directory page by fixed markers, and the
// stream address cut out of a PLS playlist. No network here; the handlers fetch the text.

// A directory page yields at most this many stations.
inline constexpr int kStationsPerPage = 51;

// Stations cut from one directory page, ids and titles paired by index. Ids stand exactly
// as in the page; titles, which are shown, have their character references decoded. Nothing
// is trimmed.
struct StationPage {
  QStringList ids;
  QStringList titles;
};

// The query as it goes into a directory address: every space becomes "%20", nothing else
// is escaped.
QString encode_station_query(const QString& text);

// The two directory pages searched for a query, in the order they are read.
QStringList station_directory_urls(const QString& directory_host, const QString& encoded_query);

// "http://<tune-in host>/sbin/tunein-station.pls"
QString tunein_base(const QString& tunein_host);

// The tune-in request for one station: the tune-in base, "?id=", the id.
QString tunein_request(const QString& tunein_host, const QString& id);

// The text that precedes each station in a directory page: an anchor opening that points
// at the tune-in base, up to "?id".
QString station_anchor(const QString& tunein_host);

// Up to kStationsPerPage stations of one directory page. Each pass moves past the next
// anchor, then reads the id (between the next "=" and the double quote after it) and the
// title (the next title attribute, references decoded); an empty id ends the page. The
// pass after the last anchor still reads from what is left of the page, as the cutting
// rules give it. The page also ends where the ids and titles taken would outgrow the page by
// kOverlapAllowance characters (only overlapping fields of a malformed page can).
StationPage cut_stations(const QString& page, const QString& anchor);

// The first stream address of a PLS playlist: everything after the first "File1=" up to
// the first "Title1=" after it, line break included, untrimmed; empty without "Title1=".
QString cut_stream_address(const QString& pls);
