#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// The Internet Archive's two JSON replies read into entries: pure functions, every field
// checked for its type. An entry with a field of the wrong type is skipped; a reply that
// is no JSON object of the expected shape gives nothing (std::nullopt). Bytes that are no
// UTF-8 become U+FFFD, as in any page.

// What one reply may hold. A reply is read in one go on the window's thread, in time that
// grows with its values (30 MiB of "[{},...]" held the window for seconds and took hundreds
// of MB), so a reply past either limit is refused unread; within them, reading takes about
// 20 ms. A search reply of kArchiveSearchRows rows is a few tens of kB. An item's file list
// is about 2.4 kB and 200 values a track (an original and five derived files of twenty
// fields or so): a real item of tens of tracks is well under 200 kB, and one of
// kArchiveItemTracks tracks, 1.2 MB and 100,000 values, is still read whole.
inline constexpr qint64 kArchiveSearchReplyLimit = qint64(1) << 20;
inline constexpr qint64 kArchiveItemReplyLimit = qint64(2) << 20;
// Keys and values together, counted before reading ("[{},...]" counts two per element).
inline constexpr qsizetype kArchiveReplyValues = 120000;

// The most tracks listed from one item (a real item has tens); the rest are left out.
inline constexpr int kArchiveItemTracks = 500;
// The most entries of an item's file list that are looked at (an item of kArchiveItemTracks
// tracks has about 3,000 files); those after them are not, whatever they hold.
inline constexpr qsizetype kArchiveItemFiles = 5000;

// One item found by a search.
struct ArchiveItem {
  QString identifier;
  QString title;
  QString creator;  // several creators joined with ", "
};

// The items of an Advanced Search reply ({"response": {"docs": [...]}}) in the reply's
// order, at most the kArchiveSearchRows asked for: each doc with a string identifier of the
// archive's form, given once (a repeated identifier is skipped). Title and creator may each
// be a string or a list of strings. Nothing for a reply past kArchiveSearchReplyLimit bytes
// or kArchiveReplyValues values.
std::optional<std::vector<ArchiveItem>> archive_search_items(const QByteArray& json);

// One track of an item: what its line shows and the file to play.
struct ArchiveTrack {
  QString title;
  QString artist;
  QString file;    // the file's name within the item, sub-folders and all
  QString format;  // as the archive names it ("VBR MP3", "Ogg Vorbis", ...)
};

// The rank of an audio format as the player streams it (0 is best), or -1 for a format
// that is not audio: VBR MP3, then constant-rate MP3 from the highest rate down, then Ogg
// Vorbis, Opus, FLAC, the other lossless and older formats.
int archive_format_rank(const QString& format);

// The tracks of a Metadata reply ({"files": [...], "metadata": {...}}), each audio track
// once. The files of one track are those whose names without extension are the same, once
// every derivative is taken back to the original it was made from (its "original" field);
// of them the one of the best-ranked format plays. Private files are left out. Title: the
// file's own, else another file's of the track, else its name without folder and
// extension. Artist: the file's creator, else another file's, else the item's, else
// item_creator (from the search). Ordered by track number where the files give one
// ("3", "03", "3/12" or a number), the others after them, each in the order of the list;
// the first kArchiveItemTracks of them, from the first kArchiveItemFiles entries of the
// list. Nothing for a reply past kArchiveItemReplyLimit bytes or kArchiveReplyValues values.
std::optional<std::vector<ArchiveTrack>> archive_tracks(const QByteArray& json,
                                                        const QString& item_creator = QString());
