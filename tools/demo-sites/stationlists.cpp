/*
 * Builds two listings over the catalogue's stations: a large XML directory, and a JSON channel
 * list whose entries point to small playlist files. The directory goes round the stations
 * repeatedly under changing names, swaps in awkward entries at fixed places, and escapes the texts
 * only when it writes an entry. The channel list and the playlists both start from channels(),
 * which builds the same channels in the same order on each call, so a playlist address taken from
 * the list finds its file.
 */
#include "stationlists.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>

#include "catalogue.h"
#include "encoder.h"
#include "music.h"

namespace demo {
namespace {

using Reply = LoopbackServer::Reply;

// Both listings count up from this id and wrap after station_count() stations, so the catalogue's
// ids must run on from here without gaps.
constexpr int kFirstStation = 101;
// Only the query added by stream_url makes this station drop its listeners; its address without
// that query is an ordinary stream.
constexpr int kDroppingStation = 105;

constexpr std::array<const char*, 12> kAdjectives = {"Classic",     "Deep",     "Late Night", "Morning",
                                                     "Underground", "Smooth",   "Golden",     "Urban",
                                                     "Coastal",     "Northern", "Electric",   "Quiet"};
constexpr std::array<const char*, 6> kChannelWords = {"deep", "late", "sunny", "space", "retro", "indie"};
constexpr std::array<const char*, 6> kChannelGenres = {"jazz", "rock", "pop", "lofi", "chanson", "world"};

// A station's stream in a format; a dropping one is closed every 20 s and off the air for 5.
QString stream_url(const QString& base, int station, StreamFormat format, bool drops = false) {
  const QString url = QStringLiteral("%1/stream/%2%3").arg(base).arg(station).arg(QLatin1String(format_suffix(format)));
  return drops ? url + QStringLiteral("?drop_after=20") : url;
}

// The apostrophe is replaced after the escaping, which leaves it alone. Done the other way round,
// the ampersand of &apos; would itself be escaped and a reader would see the entity as text.
QString xml_text(const QString& text) {
  QString out = text.toHtmlEscaped();
  out.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
  return out;
}

// Puts the title together as RadioStream::startPiece does. Piece 0 is the first one a new listener
// gets, so the song listed for n = 0 matches the first title in that stream.
QString track_title(int station, std::int64_t n) {
  const Song song = station_track(station, n);
  return plain_text(song.artist) + QStringLiteral(" - ") + plain_text(song.title);
}

// Goes by the place in the list, not by the station: of each five entries three are MP3, one AAC
// (index 2, 7, ...) and one Ogg (index 4, 9, ...).
StreamFormat entry_format(int index) {
  switch (index % 5) {
    case 2:
      return StreamFormat::Aac;
    case 4:
      return StreamFormat::Ogg;
    default:
      return StreamFormat::Mp3;
  }
}

const char* icecast_type(StreamFormat format) {
  return format == StreamFormat::Ogg ? "application/ogg" : format_content_type(format);
}

// The fields hold plain, unescaped text. icecast_directory escapes them once while writing; a
// field escaped earlier would come out escaped twice.
struct Entry {
  QString name;
  QString listen_url;
  QString type;
  QString genre;
  QString song;
  // Nothing sets another value, so each entry lists 64 whatever its format. It goes into the XML
  // unescaped, which is fine for digits only.
  QString bitrate = QStringLiteral("64");
};

// The entries no reader should trust, by their place in the list.
Entry hostile_entry(int which, const QString& base, const Entry& plain) {
  // The first ones name an address that is no web address, or none.
  static const struct {
    const char* name;
    const char* listen_url;
  } kForeign[] = {
      {"RTSP Only Radio", "rtsp://127.0.0.1:554/live"},
      {"Local File Radio", "file:///etc/passwd"},
      {"Filter Graph Radio", "av://lavfi:sine=frequency=440"},
      {"Script Radio", "javascript:alert(1)"},
      {"No Address Radio", ""},
  };
  // Starts from the ordinary entry for this place, so whatever a case does not set stays
  // plausible. Values 0 to 4 take a row of the table, 5 to 8 a case of the switch.
  Entry e = plain;
  if (which < int(std::size(kForeign))) {
    e.name = QString::fromLatin1(kForeign[which].name);
    e.listen_url = QString::fromLatin1(kForeign[which].listen_url);
    return e;
  }
  switch (which) {
    case 5: {
      // A name of 10 KB, on a stream that plays.
      QString name;
      while (name.size() < 10240) name += QStringLiteral("Very Long Name Radio ");
      // The loop adds 21 characters at a time and stops at 488 * 21 = 10248; this trims the name
      // to exactly 10240.
      e.name = name.left(10240);
      break;
    }
    case 6:
      // Markup written as entities: the text is "<b>Bold</b> &amp; <script>...".
      e.name = QStringLiteral("<b>Bold</b> &amp; <script>alert(1)</script> Radio");
      // xml_text escapes the ampersand, so after one decoding the reader holds the characters
      // &#233; as they stand. An accented letter here would mean the text was decoded twice.
      e.song = QStringLiteral("<i>Caf&#233;</i> - \"Quotes\" & 'Apostrophes'");
      break;
    case 7:
      // xml_text passes line breaks, tabs and direction marks through unchanged. An XML parser
      // turns the \r\n into a single \n, so the reader sees two plain line breaks.
      e.name = QStringLiteral("Line\nBreak\r\nTab\tRadio \u202Eoidar\u202C \u200Bzero width");
      e.genre = QStringLiteral("Pop\nRock");
      break;
    case 8:
      e.name = QStringLiteral("Drop Out Radio");
      // The address is always MP3, so the type is set below as well instead of being kept from the
      // plain entry.
      e.listen_url = stream_url(base, kDroppingStation, StreamFormat::Mp3, true);
      e.genre = QStringLiteral("Test");
      e.song = track_title(kDroppingStation, 0);
      e.type = QStringLiteral("audio/mpeg");
      break;
    default:
      break;
  }
  return e;
}

}  // namespace

Reply icecast_directory(const QString& base) {
  // Where the hostile entries sit; the raw control characters come last of all.
  constexpr std::array<int, 9> kHostileAt = {3, 250, 600, 1000, 1400, 1800, 2200, 2600, 11};
  QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<directory>\n";
  xml.reserve(kIcecastEntries * 400);
  for (int i = 0; i < kIcecastEntries; ++i) {
    const int id = kFirstStation + i % station_count();
    const Station s = station(id);
    const StreamFormat format = entry_format(i);
    Entry e;
    // Each round through the stations takes the next adjective, and the number goes up after
    // twelve rounds. With N stations, entry 0 is "Classic ... 1", entry N "Deep ... 1" and entry
    // 12 * N "Classic ... 2", so the rounds of one station have different names.
    e.name =
        QStringLiteral("%1 %2 %3")
            .arg(QLatin1String(kAdjectives[std::size_t(i / station_count()) % kAdjectives.size()]), plain_text(s.name))
            .arg(i / station_count() / int(kAdjectives.size()) + 1);
    e.listen_url = stream_url(base, id, format);
    e.type = QLatin1String(icecast_type(format));
    e.genre = s.genre;
    e.song = track_title(id, 0);
    // The position in kHostileAt picks the kind of entry and the value there its place: place 3
    // gets kind 0, place 11 kind 8. A place at or beyond kIcecastEntries would silently never
    // appear.
    for (std::size_t k = 0; k < kHostileAt.size(); ++k)
      if (kHostileAt[k] == i) e = hostile_entry(int(k), base, e);
    QString text = QStringLiteral(
                       "<entry>\n<server_name>%1</server_name>\n<listen_url>%2</listen_url>\n"
                       "<server_type>%3</server_type>\n<bitrate>%4</bitrate>\n<samplerate>%5</samplerate>\n"
                       "<channels>1</channels>\n<genre>%6</genre>\n<current_song>%7</current_song>\n"
                       "</entry>\n")
                       .arg(xml_text(e.name), xml_text(e.listen_url), xml_text(e.type), e.bitrate)
                       .arg(kSampleRate)
                       .arg(xml_text(e.genre), xml_text(e.song));
    // Added after the escaping, to the opening tag only. XML 1.0 forbids \x01 and \x1b, so a
    // strict parser stops here, with all the other entries already behind it.
    if (i == kIcecastEntries - 1)
      text.replace(QStringLiteral("<server_name>"), QStringLiteral("<server_name>Control\x01\x1b[31mChars\x7f Radio "));
    xml += text.toUtf8();
  }
  xml += "</directory>\n";
  return LoopbackServer::html(xml, "application/xml; charset=utf-8");
}

namespace {

struct Channel {
  QString id;
  QString title;
  QString genre;
  int station = -1;
  bool drops = false;
};

QList<Channel> channels() {
  QList<Channel> list;
  for (int i = 0; i < kChannels; ++i) {
    Channel c;
    const QString word = QLatin1String(kChannelWords[std::size_t(i) % kChannelWords.size()]);
    // There is no wrap here, unlike for the words, so kChannels must not exceed 6 * 6 = 36.
    // Channel 7 takes word 1 and genre 1: "laterock", titled "Late Rock".
    const QString genre = QLatin1String(kChannelGenres[std::size_t(i) / kChannelWords.size()]);
    c.id = word + genre;
    c.title = word.left(1).toUpper() + word.mid(1) + QLatin1Char(' ') + genre.left(1).toUpper() + genre.mid(1);
    c.genre = genre;
    c.station = kFirstStation + i % station_count();
    list.append(c);
  }
  // Comes on top of the kChannels generated ones, so the list holds kChannels + 1 channels.
  Channel dropping;
  dropping.id = QStringLiteral("dropout");
  dropping.title = QStringLiteral("Drop Out");
  dropping.genre = QStringLiteral("test");
  dropping.station = kDroppingStation;
  dropping.drops = true;
  list.append(dropping);
  return list;
}

}  // namespace

Reply channel_list(const QString& base) {
  QJsonArray list;
  for (const Channel& c : channels()) {
    const QString image = QStringLiteral("%1/img/%2.png").arg(base, c.id);
    // The two playlist addresses must keep the names channel_playlist compares against: the id
    // with ".pls" for MP3 and with "-aac.pls" for AAC. The listener count is seeded by the id, so
    // it stays the same between requests.
    list.append(QJsonObject{
        {QStringLiteral("id"), c.id},
        {QStringLiteral("title"), c.title},
        {QStringLiteral("description"),
         c.drops ? QStringLiteral("Drops its listeners every 20 seconds and is back 5 seconds later.")
                 : QStringLiteral("Generated %1 from %2, day and night.")
                       .arg(c.genre, plain_text(station(c.station).name))},
        {QStringLiteral("dj"), QStringLiteral("The Demo Sites")},
        {QStringLiteral("genre"), c.genre},
        {QStringLiteral("image"), image},
        {QStringLiteral("largeimage"), image},
        {QStringLiteral("xlimage"), image},
        {QStringLiteral("updated"), QStringLiteral("1734000000")},
        {QStringLiteral("listeners"), QString::number(10 + int(text_seed(c.id) % 900))},
        {QStringLiteral("lastPlaying"), track_title(c.station, 0)},
        {QStringLiteral("playlists"),
         QJsonArray{QJsonObject{{QStringLiteral("url"), QStringLiteral("%1/%2.pls").arg(base, c.id)},
                                {QStringLiteral("format"), QStringLiteral("mp3")},
                                {QStringLiteral("quality"), QStringLiteral("highest")}},
                    QJsonObject{{QStringLiteral("url"), QStringLiteral("%1/%2-aac.pls").arg(base, c.id)},
                                {QStringLiteral("format"), QStringLiteral("aac")},
                                {QStringLiteral("quality"), QStringLiteral("high")}}}},
    });
  }
  return LoopbackServer::html(
      QJsonDocument(QJsonObject{{QStringLiteral("channels"), list}}).toJson(QJsonDocument::Compact),
      "application/json");
}

Reply channel_playlist(const QString& base, const QByteArray& name) {
  for (const Channel& c : channels()) {
    for (const StreamFormat format : {StreamFormat::Mp3, StreamFormat::Aac}) {
      const QString file = c.id + (format == StreamFormat::Aac ? QStringLiteral("-aac.pls") : QStringLiteral(".pls"));
      // The requested name is only compared, exactly and with case, against names built from the
      // channels; it never becomes part of the reply.
      if (QString::fromLatin1(name) != file) continue;
      Reply reply;
      // In a PLS file a length of -1 marks a stream without an end. The dropping channel passes
      // its flag on, so both of its formats drop.
      reply.body = QStringLiteral("[playlist]\nnumberofentries=1\nFile1=%1\nTitle1=%2 (%3)\nLength1=-1\nversion=2\n")
                       .arg(stream_url(base, c.station, format, c.drops), c.title, QLatin1String(format_name(format)))
                       .toUtf8();
      reply.addHeader("Content-Type", "audio/x-scpls");
      return reply;
    }
  }
  Reply reply = LoopbackServer::html("<html><body>No such playlist</body></html>");
  reply.status = 404;
  return reply;
}

}  // namespace demo
