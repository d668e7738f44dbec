#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// The page scraping of the two music searches: pure functions from page text to entries,
// so the handlers only fetch and append.

// The most bytes of one result page. A real page is tens of kB. The ten pages of a Dilandau
// search are asked for at once and may all arrive before the first is read, each held
// whole, the one being read also as text: at this size all of it stays under 50 MB (at the
// client's own 32 MiB, over 500 MB).
inline constexpr qint64 kSongPageLimit = qint64(2) << 20;

// The most entries taken from one result page. A real page holds tens; a page of minimal
// entries at the page limit holds millions, each a line and an address kept for the run.
// A page's entries past this many are left out silently, as if the page ended there.
inline constexpr int kMaxPageEntries = 500;

// One song of a Dilandau result page, its fields exactly as they stand in the page text.
struct DilandauEntry {
  QString artist;
  QString title;
  QString file;
};

// Whether a Dilandau result page says there is nothing to list.
bool dilandau_no_results(QStringView page);

// How many result pages to read (1 to 10): the highest page link "2" to "10" present.
int dilandau_page_count(QStringView page);

// The entries of one result page in page order: its playlist script cut out, then one
// entry per " },{" step until the song address repeats the one just taken (which also
// ends the page after its last entry), or until the fields taken outgrow the page by
// kOverlapAllowance characters (only overlapping fields of a malformed page can; that entry
// is not listed), or until max_entries are taken.
// Linear in the size of the page.
std::vector<DilandauEntry> dilandau_entries(QStringView page, int max_entries = kMaxPageEntries);

// The 61-character line shown for a Dilandau entry: title in 40 columns, a space, artist
// in 20. Each field has its character references decoded, then is cut (at most its first
// 255 characters, then the column's width), trimmed of characters of code 32 or less,
// "Unknown" when empty, and padded with spaces. Widths count characters: a surrogate pair
// is one and is never split.
QString dilandau_line(const QString& title, const QString& artist);

// A Dilandau field as the line's column shows it, before it is cut to the column's width:
// its character references decoded, at most its first 255 characters, trimmed.
QString dilandau_field(QStringView field);

// The same 61-character line for fields that are plain text already (read from a JSON
// reply): nothing is decoded, and a control character shows as a space.
QString plain_line(QStringView title, QStringView artist);

// One song of an MP3Skull result page: the line shown (character references decoded)
// and the song address (as cut).
struct Mp3SkullEntry {
  QString name;
  QString link;
};

// The number of result blocks in the page text.
int mp3skull_block_count(QStringView page);

// One entry per result block, up to max_entries, cut from the page text pass after pass. A
// missing marker drops whole characters (a surrogate pair is one). Each field ends at its
// end marker and the next pass starts past it, so the fields never overlap. Linear in the
// size of the page.
std::vector<Mp3SkullEntry> mp3skull_entries(QStringView page, int max_entries = kMaxPageEntries);
