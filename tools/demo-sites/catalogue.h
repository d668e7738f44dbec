#pragma once

#include <QList>
#include <QString>
#include <cstdint>

// The demo sites' make-believe catalogue: a fixed set of artists, titles and stations,
// picked per query so that every query lists the same songs every time. Songs and stations
// are known by number alone, so an address saved in a playlist still plays after a restart.

namespace demo {

// The query that finds nothing on any of the sites.
inline constexpr char kEmptyQuery[] = "nothing";

// Whether a query (as the user typed it, give or take case and surrounding blanks) is the
// one that finds nothing.
bool finds_nothing(const QString& query);

struct Song {
  int id = -1;
  QString artist;  // as the pages write it (character references and all)
  QString title;   // likewise
};

// The seed of a song's music.
std::uint64_t song_seed(int id);

// Every song id is below this.
int song_count();
// The song with this id; one with id -1 when there is none.
Song song(int id);

// Dilandau: how many result pages a query has (0 for the empty query, else 3 to 6) and the
// songs of page k (1-based).
int dilandau_page_count(const QString& query);
QList<Song> dilandau_page(const QString& query, int page);

// MP3Skull: the songs of the one result page (none for the empty query).
QList<Song> mp3skull_page(const QString& query);

struct Station {
  int id = -1;
  QString name;   // as the pages write it
  QString genre;  // plain text
};

int station_count();
// The station with this id; one with id -1 when there is none.
Station station(int id);
// The stations listed on directory page 1 or 2 for a query.
QList<Station> directory_page(const QString& query, int page);

// The song a station plays as its n-th piece (for its stream title).
Song station_track(int station_id, std::int64_t n);

// The Internet Archive's audio items: numbered, each with a few tracks of the catalogue's
// songs (or, for some, no audio at all), known by identifier alone.
struct ArchiveItem {
  int number = -1;
  QString identifier;  // "narlo-demo-<number>"
  QString title;       // plain text
  QString creator;     // plain text
  QString folder;      // the tracks' sub-folder ("" for none)
  QList<Song> tracks;  // in track order; none for an item without audio
};

int archive_item_count();
// The item with this identifier; one with number -1 when there is none.
ArchiveItem archive_item(const QString& identifier);
// The items a search finds for a query, most downloaded first (none for the empty query).
QList<ArchiveItem> archive_search(const QString& query);
// The name of a track's file in an item, without extension ("disc 1/03 Title").
QString archive_track_stem(const ArchiveItem& item, int track_index);

// A page text with its character references (&amp;, &#233;, &#x41; ...) replaced by the
// characters they stand for, as a tag or a stream title carries it.
QString plain_text(const QString& page_text);

// Text from a request put into a page: markup, quotes and the characters that end a
// scripted string are written as character references.
QString escape_html(const QString& text);

// A stable 64-bit hash of a text, the seed of everything picked per query.
std::uint64_t text_seed(const QString& text);

}  // namespace demo
