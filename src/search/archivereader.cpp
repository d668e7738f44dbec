/*
 * Turns the archive's search and item replies into plain entries for the search window. Both kinds
 * pass the same size and value check before their fields are looked at one by one. An item's files
 * are first read into a flat list with an index by name, then grouped by the original they go back
 * to; this order matters, as a derivative may be listed before its original. Each group yields at
 * most one track, played from its best-ranked file and described by the fields of the whole group,
 * and the tracks are sorted before the list is cut to its bound.
 */
#include "search/archivereader.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <limits>

#include "platform/jsonlimit.h"
#include "search/archiveurls.h"

namespace {

// The reply as a JSON object, or nothing (also for a reply past its limits).
std::optional<QJsonObject> object_of(const QByteArray& json, qint64 max_bytes) {
  if (json.size() > max_bytes) return std::nullopt;
  const std::optional<QJsonDocument> document = json_reply(json, kArchiveReplyValues);
  if (!document || !document->isObject()) return std::nullopt;
  return document->object();
}

// A text field: a string, or a list whose strings are joined with ", ". Anything else
// counts as no text.
QString text_of(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (!value.isArray()) return {};
  QStringList parts;
  // Blank strings are dropped here so that the joined text holds no empty pieces between its
  // commas.
  for (const QJsonValue& part : value.toArray())
    if (part.isString() && !part.toString().trimmed().isEmpty()) parts.append(part.toString());
  return parts.join(QStringLiteral(", "));
}

// Whether a field is absent or of one of the types it may have.
bool text_or_absent(const QJsonValue& value) { return value.isUndefined() || value.isString() || value.isArray(); }

// A track number: the digits at the start of a string ("03", "3/12"), or a whole number;
// nothing for anything else.
std::optional<int> track_number(const QJsonValue& value) {
  constexpr int kMaxTrack = 1000000;
  if (value.isDouble()) {
    const double d = value.toDouble();
    // The range is tested before the conversion, since turning a double outside int's range into
    // an int is undefined. A fraction such as 3.5 fails the last comparison.
    if (d >= 0 && d <= kMaxTrack && d == double(int(d))) return int(d);
    return std::nullopt;
  }
  if (!value.isString()) return std::nullopt;
  const QString text = value.toString().trimmed();
  // At most seven digits are taken, so toInt cannot overflow. "3/12" stops at the slash and gives
  // 3; "12345678" is read as 1234567, which is past kMaxTrack and gives nothing.
  qsizetype digits = 0;
  while (digits < text.size() && digits < 7 && text[digits] >= u'0' && text[digits] <= u'9') ++digits;
  if (digits == 0) return std::nullopt;
  const int n = text.left(digits).toInt();
  return n <= kMaxTrack ? std::optional<int>(n) : std::nullopt;
}

// A name without the extension of its last segment ("disc 1/02 Song.flac" gives
// "disc 1/02 Song").
QString stem_of(const QString& name) {
  const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // Without a slash the index is -1, so the dot must stand at 1 or later. A segment that begins
  // with its only dot, such as "disc/.flac", keeps its whole name rather than becoming an empty
  // one.
  return dot > slash + 1 ? name.left(dot) : name;
}

// One usable entry of the file list. An empty original ends the walk back through derivatives, and
// a private file has its format cleared, so it can lend its title, creator and number but is not
// chosen to play.
struct File {
  QString name;
  QString format;
  QString original;  // empty for an original
  QString title;
  QString creator;
  std::optional<int> track;
};

// The flag may come as a JSON boolean or as the string "true"; the string is compared exactly, so
// "True" or a number does not count.
bool is_true(const QJsonValue& value) {
  return (value.isBool() && value.toBool()) || (value.isString() && value.toString() == u"true");
}

}  // namespace

std::optional<std::vector<ArchiveItem>> archive_search_items(const QByteArray& json) {
  const auto root = object_of(json, kArchiveSearchReplyLimit);
  if (!root) return std::nullopt;
  const QJsonValue response = root->value(QStringLiteral("response"));
  if (!response.isObject()) return std::nullopt;
  const QJsonValue docs = response.toObject().value(QStringLiteral("docs"));
  if (!docs.isArray()) return std::nullopt;
  std::vector<ArchiveItem> items;
  QSet<QString> seen;
  for (const QJsonValue& doc : docs.toArray()) {
    // Only the rows asked for, whatever the reply holds.
    if (items.size() >= std::size_t(kArchiveSearchRows)) break;
    if (!doc.isObject()) continue;
    const QJsonObject fields = doc.toObject();
    const QJsonValue identifier = fields.value(QStringLiteral("identifier"));
    const QJsonValue title = fields.value(QStringLiteral("title"));
    const QJsonValue creator = fields.value(QStringLiteral("creator"));
    if (!identifier.isString() || !text_or_absent(title) || !text_or_absent(creator)) continue;
    const QString id = identifier.toString();
    if (!archive_identifier_ok(id) || seen.contains(id)) continue;
    // Marked only once the row has passed its checks, so a malformed row does not keep out a later
    // good one with the same identifier.
    seen.insert(id);
    items.push_back({id, text_of(title), text_of(creator)});
  }
  return items;
}

int archive_format_rank(const QString& format) {
  // Compared without making a lower-case copy: a reply lists thousands of files.
  const QStringView f = QStringView(format).trimmed();
  const auto is = [&f](QLatin1StringView name) { return f.compare(name, Qt::CaseInsensitive) == 0; };
  if (is(QLatin1StringView("vbr mp3"))) return 0;
  // "320Kbps MP3" ... "32Kbps MP3": the higher the rate the better, all after VBR.
  if (f.endsWith(QLatin1StringView("kbps mp3"), Qt::CaseInsensitive)) {
    bool ok = false;
    // The eight characters cut off are "kbps mp3". 320 gives rank 1, 128 gives 193 and 1 gives
    // 320, so every constant rate stays below the 331 at which the next table starts. A rate
    // outside 1 to 320 is no known format.
    const int rate = f.chopped(8).trimmed().toInt(&ok);
    return ok && rate > 0 && rate <= 320 ? 1 + (320 - rate) : -1;
  }
  // The order is the ranking: "mp3" gets 331, "ogg vorbis" 332, and so on to "shorten" at 341.
  // Moving an entry changes which file of a track plays.
  static const char* const kAfter[] = {"mp3",          "ogg vorbis",           "opus",   "flac",
                                       "24bit flac",   "apple lossless audio", "wave",   "aiff",
                                       "mpeg-4 audio", "windows media audio",  "shorten"};
  for (std::size_t i = 0; i < std::size(kAfter); ++i)
    if (is(QLatin1StringView(kAfter[i]))) return 331 + int(i);
  return -1;
}

std::optional<std::vector<ArchiveTrack>> archive_tracks(const QByteArray& json, const QString& item_creator) {
  const auto root = object_of(json, kArchiveItemReplyLimit);
  if (!root) return std::nullopt;
  const QJsonValue metadata = root->value(QStringLiteral("metadata"));
  const QString creator =
      metadata.isObject() ? text_of(metadata.toObject().value(QStringLiteral("creator"))) : QString();
  const QString fallback_artist = creator.trimmed().isEmpty() ? item_creator : creator;

  const QJsonValue list = root->value(QStringLiteral("files"));
  // An object without a file list is still a readable reply: the empty result lets startarchive
  // count the item as read, where std::nullopt would count as a failure.
  if (!list.isArray()) return std::vector<ArchiveTrack>();

  const QJsonArray entries = list.toArray();
  const qsizetype read = std::min<qsizetype>(entries.size(), kArchiveItemFiles);
  std::vector<File> files;
  files.reserve(std::size_t(read));
  QHash<QString, qsizetype> by_name;
  by_name.reserve(read);
  for (qsizetype at = 0; at < read; ++at) {
    const QJsonValue entry = entries.at(at);
    if (!entry.isObject()) continue;
    const QJsonObject o = entry.toObject();
    const QJsonValue name = o.value(QStringLiteral("name"));
    const QJsonValue format = o.value(QStringLiteral("format"));
    const QJsonValue source = o.value(QStringLiteral("source"));
    const QJsonValue original = o.value(QStringLiteral("original"));
    const QJsonValue title = o.value(QStringLiteral("title"));
    const QJsonValue file_creator = o.value(QStringLiteral("creator"));
    if (!name.isString() || name.toString().isEmpty() || !format.isString()) continue;
    if (!(source.isUndefined() || source.isString()) || !(original.isUndefined() || original.isString())) continue;
    if (!text_or_absent(title) || !text_or_absent(file_creator)) continue;
    // The first entry of a name wins. Names must be unique here because by_name leads from a name
    // to one position in files.
    if (by_name.contains(name.toString())) continue;
    File file;
    file.name = name.toString();
    file.format = format.toString();
    if (source.toString() == u"derivative") file.original = original.toString();
    file.title = text_of(title).trimmed();
    file.creator = text_of(file_creator).trimmed();
    file.track = track_number(o.value(QStringLiteral("track")));
    // A private file is listed but cannot be fetched; it still names its track.
    if (is_true(o.value(QStringLiteral("private")))) file.format.clear();
    // The position is taken before the push, so it is the index the file is about to get; files
    // must not be reordered afterwards.
    by_name.insert(file.name, qsizetype(files.size()));
    files.push_back(std::move(file));
  }

  // Each file's track: the stem of the original it was made from, followed back through
  // derivatives of derivatives (a bounded walk: a reply may loop).
  constexpr int kMaxHops = 8;
  // "Song_vbr.mp3" made from "Song.flac" gets the key "Song". The name is replaced before the
  // lookup, so an original that is not in the list still joins its derivatives under one key. When
  // the hops run out, the name reached last gives the key.
  const auto key_of = [&](const File& file) {
    QString name = file.name;
    QString original = file.original;
    for (int hop = 0; !original.isEmpty() && hop < kMaxHops; ++hop) {
      name = original;
      const auto at = by_name.constFind(original);
      original = at == by_name.cend() ? QString() : files[std::size_t(*at)].original;
    }
    return stem_of(name);
  };

  struct Group {
    std::vector<qsizetype> members;
    // Stays -1 while no member has an audio format; such a group, of images or text for instance,
    // lists no track.
    qsizetype best = -1;
    int best_rank = std::numeric_limits<int>::max();
  };
  std::vector<Group> groups;
  QHash<QString, std::size_t> group_of;
  group_of.reserve(qsizetype(files.size()));
  for (qsizetype i = 0; i < qsizetype(files.size()); ++i) {
    const QString key = key_of(files[std::size_t(i)]);
    auto at = group_of.find(key);
    if (at == group_of.end()) {
      at = group_of.insert(key, groups.size());
      groups.emplace_back();
    }
    Group& group = groups[*at];
    group.members.push_back(i);
    const int rank = archive_format_rank(files[std::size_t(i)].format);
    // The strict comparison keeps the earliest file of the list when two have the same rank.
    if (rank >= 0 && rank < group.best_rank) {
      group.best = i;
      group.best_rank = rank;
    }
  }

  struct Listed {
    ArchiveTrack track;
    std::optional<int> number;
  };
  std::vector<Listed> listed;
  for (const Group& group : groups) {
    if (group.best < 0) continue;
    const File& best = files[std::size_t(group.best)];
    // The chosen file's own fields first, then those of the others of its track.
    QString title = best.title;
    QString artist = best.creator;
    std::optional<int> number = best.track;
    // Members are in list order, so the first one with a value fills a gap. The chosen file is
    // among them, which changes nothing.
    for (const qsizetype m : group.members) {
      const File& other = files[std::size_t(m)];
      if (title.isEmpty()) title = other.title;
      if (artist.isEmpty()) artist = other.creator;
      if (!number) number = other.track;
    }
    if (title.isEmpty()) {
      const QString stem = stem_of(best.name);
      // "disc 1/02 Song.flac" gives "02 Song". Without a slash lastIndexOf returns -1 and mid
      // starts at 0, keeping the whole stem.
      title = stem.mid(stem.lastIndexOf(QLatin1Char('/')) + 1);
    }
    if (artist.isEmpty()) artist = fallback_artist;
    listed.push_back({{title, artist, best.name, best.format}, number});
  }
  // Two tracks without a number compare as equal, so the stable sort leaves them in the order in
  // which their groups first appeared.
  std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
    if (a.number.has_value() != b.number.has_value()) return a.number.has_value();
    return a.number.has_value() && *a.number < *b.number;
  });
  std::vector<ArchiveTrack> tracks;
  tracks.reserve(std::min(listed.size(), std::size_t(kArchiveItemTracks)));
  for (Listed& l : listed) {
    if (tracks.size() >= std::size_t(kArchiveItemTracks)) break;
    tracks.push_back(std::move(l.track));
  }
  return tracks;
}
