#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <vector>

// The page scraping of the two music searches: pure functions from page text to entries,
// so the handlers only fetch and append.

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
// ends the page after its last entry). Linear in the size of the page.
std::vector<DilandauEntry> dilandau_entries(QStringView page);

// The 61-character line shown for a Dilandau entry: title in 40 columns, a space, artist
// in 20, each counted in the 8-bit code page, cut, then trimmed, "Unknown" when empty,
// padded with spaces.
QString dilandau_line(const QString& title, const QString& artist);

// One song of an MP3Skull result page: the line shown and the song address.
struct Mp3SkullEntry {
  QString name;
  QString link;
};

// The number of result blocks in the page's 8-bit working text.
int mp3skull_block_count(const QByteArray& working);

// One entry per result block, cut from the page's 8-bit working text pass after pass,
// each field converted back from the code page. Linear in the size of the page.
std::vector<Mp3SkullEntry> mp3skull_entries(const QByteArray& working);
