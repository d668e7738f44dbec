#include "playlists/playlistformats.h"

#include <QFileInfo>
#include <QXmlStreamReader>
#include <map>

#include "playback/mpvplayer.h"

namespace {

// A playlist's elements stand four deep, what its extensions hold a few more; a document
// nested much deeper is no playlist, and the reader's own stack would grow with it.
constexpr qsizetype kMaxXmlDepth = 64;

const QString kXmlNamespace = QStringLiteral("http://www.w3.org/XML/1998/namespace");

// The entries of a file in their order: those that play are kept, the others counted.
class Entries {
 public:
  // Whether the file has shown more entries than any playlist holds; the reading stops.
  bool full() const { return read_.too_many; }

  // An entry at this address (nothing: no web address) under this name (blank: the
  // address's last part).
  void add(const std::optional<QString>& address, QStringView name) {
    if (full()) return;
    if (++seen_ > kMaxPlaylistEntries) {
      read_.too_many = true;
      return;
    }
    if (!address) {
      ++read_.left_out;
      return;
    }
    const QStringView given = name.trimmed();
    read_.playlist.names.append(as_one_line(given.isEmpty() ? MpvPlayer::nameFromAddress(*address) : given.toString()));
    read_.playlist.urls.append(*address);
  }

  ReadPlaylist take() { return std::move(read_); }

 private:
  qsizetype seen_ = 0;
  ReadPlaylist read_;
};

// The name in "#EXTINF:<length> <attributes>,<name>": what follows the first comma outside
// quotes (attribute values may hold commas), else the first comma at all.
QStringView extinf_name(QStringView info) {
  bool quoted = false;
  for (qsizetype i = 0; i < info.size(); ++i) {
    if (info[i] == u'"')
      quoted = !quoted;
    else if (info[i] == u',' && !quoted)
      return info.sliced(i + 1);
  }
  const qsizetype comma = info.indexOf(u',');
  return comma < 0 ? QStringView() : info.sliced(comma + 1);
}

// N of a PLS key "<word>N" (any letter case, N in decimal digits only).
std::optional<quint64> key_number(QStringView key, QLatin1String word) {
  if (key.size() <= word.size() || !key.startsWith(word, Qt::CaseInsensitive)) return std::nullopt;
  const QStringView digits = key.sliced(word.size());
  for (const QChar c : digits)
    if (c < u'0' || c > u'9') return std::nullopt;
  bool ok = false;
  const quint64 number = digits.toULongLong(&ok);
  return ok ? std::optional(number) : std::nullopt;
}

// The base address in force inside the element the reader stands on: its xml:base, resolved
// against the one around it.
QUrl scope_base(const QXmlStreamReader& xml, const QUrl& outer) {
  const QStringView base = xml.attributes().value(kXmlNamespace, QStringLiteral("base"));
  return base.isNull() ? outer : outer.resolved(QUrl(base.trimmed().toString()));
}

// Depths of the elements an XSPF reader reads, the root "playlist" being 1.
constexpr qsizetype kListDepth = 2;   // "trackList"
constexpr qsizetype kTrackDepth = 3;  // "track"
constexpr qsizetype kFieldDepth = 4;  // what a track holds

enum class XspfField { None, Location, Title, Creator };

XspfField xspf_field(QStringView name) {
  if (name == QLatin1String("location")) return XspfField::Location;
  if (name == QLatin1String("title")) return XspfField::Title;
  if (name == QLatin1String("creator")) return XspfField::Creator;
  return XspfField::None;
}

// What a track of an XSPF playlist gives.
struct XspfTrack {
  std::optional<QString> address;  // of its first location that plays
  QString title;
  QString creator;

  // Takes the text of one of its fields; `base` is the base in force in that field.
  void take(XspfField field, const QString& text, const QUrl& base) {
    if (field == XspfField::Location && !address) address = playable_address(text, base);
    if (field == XspfField::Title && title.isEmpty()) title = text.simplified();
    if (field == XspfField::Creator && creator.isEmpty()) creator = text.simplified();
  }
  // "creator - title", or the title alone; empty without a title.
  QString name() const {
    if (title.isEmpty()) return {};
    return creator.isEmpty() ? title : creator + QStringLiteral(" - ") + title;
  }
};

}  // namespace

PlaylistKind playlist_kind(const QString& file_name) {
  static const std::pair<QLatin1String, PlaylistKind> kEndings[] = {
      {QLatin1String(".m3u"), PlaylistKind::M3u},
      {QLatin1String(".m3u8"), PlaylistKind::M3u8},
      {QLatin1String(".pls"), PlaylistKind::Pls},
      {QLatin1String(".xspf"), PlaylistKind::Xspf},
  };
  for (const auto& [ending, kind] : kEndings)
    if (file_name.endsWith(ending, Qt::CaseInsensitive)) return kind;
  return PlaylistKind::Narlo;
}

std::optional<QString> playable_address(QStringView given, const QUrl& base) {
  QString address = given.trimmed().toString();
  if (address.isEmpty()) return std::nullopt;
  const QUrl url(address, QUrl::TolerantMode);
  // Resolved, in the encoded form: a decoded one could end in blanks the player strips.
  if (url.isValid() && url.isRelative()) address = base.resolved(url).toString(QUrl::FullyEncoded);
  if (!engine_address(address)) return std::nullopt;
  return address;
}

ReadPlaylist read_m3u(const QString& text, const QUrl& base) {
  Entries entries;
  QStringView name;  // of the last "#EXTINF:" line, for the address after it
  TextLines lines(text);
  QStringView line;
  while (!entries.full() && lines.next(line)) {
    line = line.trimmed();
    if (line.isEmpty()) continue;
    if (line.startsWith(u'#')) {
      static const QLatin1String kInfo("#EXTINF:");
      if (line.startsWith(kInfo, Qt::CaseInsensitive)) name = extinf_name(line.sliced(kInfo.size()));
      continue;
    }
    entries.add(playable_address(line, base), name);
    name = {};
  }
  return entries.take();
}

ReadPlaylist read_pls(const QString& text, const QUrl& base) {
  struct Numbered {
    std::optional<QStringView> file;
    std::optional<QStringView> title;
  };
  std::map<quint64, Numbered> numbered;
  bool too_many = false;
  TextLines lines(text);
  QStringView line;
  while (lines.next(line)) {
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) continue;
    const QStringView key = line.first(equals).trimmed();
    const QStringView value = line.sliced(equals + 1).trimmed();
    // The first line of a key counts.
    if (const auto n = key_number(key, QLatin1String("File"))) {
      Numbered& entry = numbered[*n];
      if (!entry.file) entry.file = value;
    } else if (const auto m = key_number(key, QLatin1String("Title"))) {
      Numbered& entry = numbered[*m];
      if (!entry.title) entry.title = value;
    }
    if (qsizetype(numbered.size()) > kMaxPlaylistEntries) {
      too_many = true;
      break;
    }
  }
  Entries entries;
  for (const auto& [number, entry] : numbered)
    if (entry.file) entries.add(playable_address(*entry.file, base), entry.title.value_or(QStringView()));
  ReadPlaylist read = entries.take();
  read.too_many = read.too_many || too_many;
  return read;
}

std::optional<ReadPlaylist> read_xspf(const QByteArray& bytes, const QUrl& base) {
  QXmlStreamReader xml(bytes);
  while (!xml.atEnd() && !xml.isStartElement()) {
    xml.readNext();
    if (xml.isDTD()) return std::nullopt;
  }
  if (!xml.isStartElement() || xml.name() != QLatin1String("playlist")) return std::nullopt;

  // The base in force in each open element, the root's first: the depth is their count.
  QList<QUrl> bases{scope_base(xml, base)};
  bool in_list = false;
  bool in_track = false;
  XspfTrack track;
  XspfField field = XspfField::None;
  QString text;  // of the field being read
  Entries entries;
  while (!entries.full()) {
    xml.readNext();
    if (xml.atEnd()) break;  // the end, or an error: the tracks read whole so far stay
    if (xml.isStartElement()) {
      if (bases.isEmpty() || bases.size() >= kMaxXmlDepth) break;
      bases.append(scope_base(xml, bases.last()));
      const qsizetype depth = bases.size();
      if (depth == kListDepth) {
        in_list = xml.name() == QLatin1String("trackList");
      } else if (depth == kTrackDepth && in_list && xml.name() == QLatin1String("track")) {
        in_track = true;
        track = {};
      } else if (depth == kFieldDepth && in_track) {
        field = xspf_field(xml.name());
        text.clear();
      }
    } else if (xml.isCharacters()) {
      // Text of the field itself, none of elements inside it.
      if (field != XspfField::None && bases.size() == kFieldDepth) text += xml.text();
    } else if (xml.isEndElement() && !bases.isEmpty()) {
      const qsizetype depth = bases.size();
      if (depth == kFieldDepth && field != XspfField::None) {
        track.take(field, text, bases.last());
        field = XspfField::None;
      } else if (depth == kTrackDepth && in_track) {
        entries.add(track.address, track.name());
        in_track = false;
      } else if (depth == kListDepth) {
        in_list = false;
      }
      bases.removeLast();
    }
  }
  return entries.take();
}

ReadPlaylist open_playlist(const QString& path) {
  const PlaylistKind kind = playlist_kind(path);
  if (kind == PlaylistKind::Narlo) return {load_playlist(path)};
  const QByteArray bytes = read_playlist_bytes(path);
  const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath() + QLatin1Char('/'));
  std::optional<ReadPlaylist> read;
  switch (kind) {
    case PlaylistKind::M3u:
      read = read_m3u(decode_text(bytes, Unmarked::Utf8ElseWindows1252), folder);
      break;
    case PlaylistKind::M3u8:
      read = read_m3u(decode_text(bytes, Unmarked::Utf8), folder);
      break;
    case PlaylistKind::Pls:
      read = read_pls(decode_text(bytes, Unmarked::Utf8ElseWindows1252), folder);
      break;
    case PlaylistKind::Xspf:
      read = read_xspf(bytes, folder);
      break;
    case PlaylistKind::Narlo:
      break;
  }
  if (!read) refuse_playlist(path, QStringLiteral("it is not an XSPF playlist"));
  if (read->too_many) refuse_playlist(path, QStringLiteral("it holds too many entries to be a playlist"));
  return *std::move(read);
}

QByteArray encode_m3u(const QStringList& names, const QStringList& urls) {
  QByteArray bytes("#EXTM3U\n");
  for (qsizetype i = 0; i < names.size(); ++i) {
    bytes += "#EXTINF:-1," + as_one_line(names[i]).toUtf8() + '\n';
    bytes += as_one_line(urls.value(i)).toUtf8() + '\n';
  }
  return bytes;
}

bool saves_as_m3u(const QString& typed) { return typed.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive); }

void save_typed_playlist(const QString& typed, const QStringList& names, const QStringList& urls) {
  if (saves_as_m3u(typed))
    save_playlist_bytes(typed, encode_m3u(names, urls));
  else
    save_playlist(typed + QStringLiteral(".narlo"), names, urls);
}
