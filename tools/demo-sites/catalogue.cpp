/*
 * Makes songs, stations and archive items out of fixed tables by arithmetic alone. A query is
 * normalized and hashed by text_seed; the hash sets a start and sometimes a stride through the
 * ids, and song() or station() turns each id into table entries. Names stay in page form, with
 * character references, until plain_text decodes them, while escape_html prepares outside text for
 * a page. Nothing is remembered between calls, so they may come in any order. The sizes and order
 * of the tables decide every result: a new or moved entry changes what existing ids and queries
 * give.
 */
#include "catalogue.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

namespace demo {

namespace {

// Written as the pages carry them: some with character references, as real pages do.
constexpr std::array<const char*, 12> kArtists = {
    "Beyonc\u00e9",
    "Sigur R\u00f3s",
    "M\u00f6tley Cr\u00fce",
    "Bj\u00f6rk",
    "\u00d3lafur Arnalds",
    "Zo\u00eb Keating",
    "\u041a\u0438\u043d\u043e",  // Kino
    "\u039c\u03af\u03ba\u03b7\u03c2 \u0398\u03b5\u03bf\u03b4\u03c9\u03c1\u03ac\u03ba\u03b7\u03c2",
    "\u5742\u672c\u9f8d\u4e00",  // Sakamoto Ryuichi
    "Fran\u00e7oise Hardy",
    "Simon &amp; Garfunkel",
    "Daft Punk",
};

constexpr std::array<const char*, 16> kTitles = {
    "D\u00e9j\u00e0 Vu",
    "Hopp\u00edpolla",
    "Kickstart My Heart",
    "J\u00f3ga",
    "Rock &amp; Roll Ain&#39;t Noise Pollution",
    "Caf&#233; del Mar",
    "\u0417\u0432\u0435\u0437\u0434\u0430 \u043f\u043e \u0438\u043c\u0435\u043d\u0438 "
    "\u0421\u043e\u043b\u043d\u0446\u0435",
    "\u03a4\u03b1 \u03c0\u03b1\u03b9\u03b4\u03b9\u03ac \u03c4\u03bf\u03c5 "
    "\u03a0\u03b5\u03b9\u03c1\u03b1\u03b9\u03ac",
    "\u6226\u5834\u306e\u30e1\u30ea\u30fc\u30af\u30ea\u30b9\u30de\u30b9",
    "Tous les gar\u00e7ons et les filles",
    "Night &amp; Day",
    "\u00dcber den Wolken",
    "Se\u00f1orita",
    "L&#8217;&#233;t&#233; indien",
    "\u00c6r\u00f8 Sunrise",
    "S&#233;r&#233;nade n&#176; 3",
};

// The empty first entry leaves ids 0 to 191 (12 artists times 16 titles) as the plain songs; each
// later entry covers the next 192 ids.
constexpr std::array<const char*, 4> kVersions = {"", " (Live)", " (Acoustic)", " (Remix)"};

struct StationInfo {
  const char* name;
  // Goes into pages and stream headers undecoded and unescaped, so it must hold no markup or
  // character references.
  const char* genre;
};

// The position is the id: entry 0 is station 101, entry 9 is 110.
constexpr std::array<StationInfo, 10> kStations = {{
    {"Radio Caf&#233; Jazz", "Jazz"},
    {"Rock &amp; Roll Highway", "Rock"},
    {"\u0421\u0435\u0432\u0435\u0440\u043d\u043e\u0435 \u0441\u0438\u044f\u043d\u0438\u0435 FM", "Pop"},
    {"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u039a\u03cd\u03bc\u03b1\u03c4\u03b1", "World"},
    {"\u6771\u4eac Lo-Fi", "Lo-Fi"},
    {"Chansons d&#8217;amour", "Chanson"},
    {"Ambient Fj\u00f6rd", "Ambient"},
    {"Samba Bras\u00edlia", "Latin"},
    {"Classique &amp; Co", "Classical"},
    {"Night Drive 80s", "Synthwave"},
}};

// Station ids as the directory shows them.
constexpr int kFirstStationId = 101;

// SplitMix64: a small, good mixer for seeds.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The query as the sites' addresses spell it ("-", "_" or a space between words), so a
// query lists the same songs everywhere.
QString normalized(const QString& query) {
  // Separators turn into spaces before simplified() runs, so doubled or trailing ones vanish too:
  // "Daft__Punk-" becomes "daft punk".
  QString text = query;
  text.replace(QLatin1Char('-'), QLatin1Char(' ')).replace(QLatin1Char('_'), QLatin1Char(' '));
  return text.simplified().toLower();
}

// `count` different songs picked for a query and a page: a walk through the catalogue whose
// steps move both artist and title on, and never come back early (each is prime to the
// catalogue's size, 2^8 * 3).
QList<Song> pick_songs(std::uint64_t seed, int count) {
  // Each step is also one more than a multiple of 12, the number of artists, so neighbouring songs
  // have neighbouring artists and a page of up to 12 songs repeats none. A change to the table
  // sizes means choosing these again.
  constexpr std::array<int, 8> kSteps = {13, 37, 61, 85, 109, 157, 205, 229};
  const int total = song_count();
  const std::uint64_t r = mix(seed);
  const int start = int(r % std::uint64_t(total));
  const int step = kSteps[(r >> 32) % kSteps.size()];
  QList<Song> songs;
  // With start 760 and step 13 the ids run 760, 5, 18: the remainder wraps them round at 768.
  for (int i = 0; i < count; ++i) songs.append(song(int((start + std::int64_t(i) * step) % total)));
  return songs;
}

}  // namespace

// Only the word itself counts, in forms such as " Nothing-". A query without text is an ordinary
// one and does find songs.
bool finds_nothing(const QString& query) { return normalized(query) == QLatin1String(kEmptyQuery); }

std::uint64_t text_seed(const QString& text) {
  // FNV-1a over UTF-16, then mixed: the same on every machine and every run.
  std::uint64_t h = 0xCBF29CE484222325ull;
  // Hashes the text exactly as given; callers normalize first where spelling should not matter.
  for (QChar c : text) {
    h ^= c.unicode();
    h *= 0x100000001B3ull;
  }
  return mix(h);
}

std::uint64_t song_seed(int id) { return mix(0x50A6ull * 1000003ull + std::uint64_t(id)); }

int song_count() { return int(kArtists.size() * kTitles.size() * kVersions.size()); }

Song song(int id) {
  // Callers test for id < 0, so a bad id must give the default Song rather than a wrapped one.
  if (id < 0 || id >= song_count()) return {};
  const int artists = int(kArtists.size());
  const int titles = int(kTitles.size());
  Song s;
  s.id = id;
  // The id is read as three digits, artist lowest, then title, then version. For 205: 205 % 12 =
  // 1, 205 / 12 = 17 and 17 % 16 = 1, 205 / 192 = 1, which gives the second artist, the second
  // title and " (Live)".
  s.artist = QString::fromUtf8(kArtists[id % artists]);
  s.title = QString::fromUtf8(kTitles[(id / artists) % titles]) +
            QString::fromUtf8(kVersions[(id / (artists * titles)) % int(kVersions.size())]);
  return s;
}

int dilandau_page_count(const QString& query) {
  if (finds_nothing(query)) return 0;
  return 3 + int(text_seed(normalized(query)) % 4);
}

QList<Song> dilandau_page(const QString& query, int page) {
  if (page < 1 || page > dilandau_page_count(query)) return {};
  // Adding the page to the seed sends each page to its own start after mixing. Songs differ within
  // a page, but two pages may share some.
  return pick_songs(text_seed(normalized(query)) + std::uint64_t(page), 10);
}

QList<Song> mp3skull_page(const QString& query) {
  if (finds_nothing(query)) return {};
  return pick_songs(text_seed(normalized(query)) ^ 0x5DEECE66Dull, 8);
}

int station_count() { return int(kStations.size()); }

Station station(int id) {
  if (id < kFirstStationId || id >= kFirstStationId + station_count()) return {};
  const StationInfo& info = kStations[std::size_t(id - kFirstStationId)];
  return {id, QString::fromUtf8(info.name), QString::fromUtf8(info.genre)};
}

QList<Station> directory_page(const QString& query, int page) {
  if (finds_nothing(query) || page < 1 || page > 2) return {};
  // Page 1 has six stations, page 2 the other four, in an order that depends on the query.
  const int total = station_count();
  // Stride 3 shares no factor with the 10 stations, so the two pages together list each one once.
  // From start 4, page 1 takes positions 4, 7, 0, 3, 6, 9 and page 2 takes 2, 5, 8, 1.
  const int start = int(text_seed(normalized(query)) % std::uint64_t(total));
  QList<Station> stations;
  const int from = page == 1 ? 0 : 6;
  const int to = page == 1 ? 6 : total;
  for (int i = from; i < to; ++i) stations.append(station(kFirstStationId + (start + i * 3) % total));
  return stations;
}

Song station_track(int station_id, std::int64_t n) {
  // Hashes the pair directly, so any piece can be named without going through those before it; a
  // song may recur.
  return song(int(mix(std::uint64_t(station_id) * 1000003ull + std::uint64_t(n)) % std::uint64_t(song_count())));
}

int archive_item_count() { return 40; }

ArchiveItem archive_item(const QString& identifier) {
  static const QRegularExpression shape(QStringLiteral("^narlo-demo-([0-9]{1,3})$"));
  const auto match = shape.match(identifier);
  // Three digits at most cannot overflow toInt; 40 to 999 match the pattern and fail the range
  // test.
  const int number = match.hasMatch() ? match.captured(1).toInt() : -1;
  if (number < 0 || number >= archive_item_count()) return {};
  ArchiveItem item;
  item.number = number;
  item.identifier = identifier;
  // Gives 2 to 5 songs, never none, so first() below is valid even for items that end up without
  // tracks.
  const QList<Song> songs = pick_songs(0xA4C1u + std::uint64_t(number), 2 + number % 4);
  item.creator = plain_text(songs.first().artist);
  static constexpr std::array<const char*, 4> kKinds = {"Live at the Hall", "Home Recordings", "Radio Session",
                                                        "Field Tapes"};
  item.title = QStringLiteral("%1 %2 (%3)")
                   .arg(item.creator, QLatin1String(kKinds[std::size_t(number) % kKinds.size()]))
                   .arg(1990 + number);
  // Some items hold only a booklet and a picture; some keep their tracks in a folder.
  if (number % 7 == 3) return item;
  item.tracks = songs;
  if (number % 3 == 1) item.folder = QStringLiteral("disc 1");
  return item;
}

QList<ArchiveItem> archive_search(const QString& query) {
  if (finds_nothing(query)) return {};
  const int total = archive_item_count();
  const std::uint64_t r = mix(text_seed(normalized(query)) ^ 0xA4C1u);
  const int start = int(r % std::uint64_t(total));
  QList<ArchiveItem> items;
  // Six items, one of them (the third) without audio.
  int k = start;
  // Position 2 takes only a silent item, the others only items with audio. From 0 the result is 0,
  // 1, 3, 4, 5, 6: item 2 has audio and is passed over. Silent items come at most seven apart, so
  // the walk ends long before it could repeat one; without either kind it would never end.
  while (items.size() < 6) {
    const ArchiveItem item = archive_item(QStringLiteral("narlo-demo-%1").arg(k));
    const bool silent = item.tracks.isEmpty();
    if ((items.size() == 2) == silent) items.append(item);
    k = (k + 1) % total;
  }
  return items;
}

QString archive_track_stem(const ArchiveItem& item, int track_index) {
  const QString title = plain_text(item.tracks.value(track_index).title);
  const QString stem = QStringLiteral("%1 %2").arg(track_index + 1, 2, 10, QLatin1Char('0')).arg(title);
  return item.folder.isEmpty() ? stem : item.folder + QLatin1Char('/') + stem;
}

QString plain_text(const QString& page_text) {
  static const QRegularExpression reference(
      QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|amp|lt|gt|quot|apos);"));
  QString out;
  qsizetype at = 0;
  auto it = reference.globalMatch(page_text);
  // One pass over the source, never over the output, so "&amp;lt;" becomes "&lt;" and not "<".
  while (it.hasNext()) {
    const auto match = it.next();
    out += page_text.mid(at, match.capturedStart() - at);
    const QString name = match.captured(1);
    if (name == QLatin1String("amp")) {
      out += QLatin1Char('&');
    } else if (name == QLatin1String("lt")) {
      out += QLatin1Char('<');
    } else if (name == QLatin1String("gt")) {
      out += QLatin1Char('>');
    } else if (name == QLatin1String("quot")) {
      out += QLatin1Char('"');
    } else if (name == QLatin1String("apos")) {
      out += QLatin1Char('\'');
    } else {
      const bool hex = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
      const char32_t code = name.mid(hex ? 2 : 1).toUInt(nullptr, hex ? 16 : 10);
      // Zero, surrogate halves and values past the Unicode range are not characters of their own.
      if (code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF))
        out += QString::fromUcs4(&code, 1);
      else
        out += match.captured(0);  // no character: left as written
    }
    at = match.capturedEnd();
  }
  return out + page_text.mid(at);
}

QString escape_html(const QString& text) {
  // The markup's own characters go by name.
  static constexpr struct {
    char16_t c;
    const char* entity;
  } kNamed[] = {{u'&', "&amp;"}, {u'<', "&lt;"}, {u'>', "&gt;"}, {u'"', "&quot;"}};
  // These would end or split a scripted playlist entry, or an attribute: they go by number.
  constexpr std::u16string_view kNumbered = u"'\\{}[],=";
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7F) continue;  // control characters have no place in a page
    // Each source character is looked up once, so the "&" of a reference just written is not
    // escaped again.
    const auto named = std::find_if(std::begin(kNamed), std::end(kNamed), [u](const auto& n) { return n.c == u; });
    if (named != std::end(kNamed))
      out += QLatin1String(named->entity);
    else if (kNumbered.find(u) != std::u16string_view::npos)
      out += QStringLiteral("&#%1;").arg(int(u));
    else
      out += c;
  }
  return out;
}

}  // namespace demo
