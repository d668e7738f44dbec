/*
 * Turns a channel service's JSON list into channels that each carry one chosen playlist address,
 * then filters them by a query. A search fetches the list, parses it and matches it in one pass;
 * nothing is kept between searches, so every query costs a fetch. Tuning in is a second step: the
 * playlist address of a found channel goes to stream(), which fetches it and cuts out the stream.
 * A bad entry is skipped, while a reply of the wrong shape fails as a whole.
 */
#include "radio/somafm.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <stdexcept>

#include "platform/httpclient.h"
#include "platform/jsonlimit.h"
#include "radio/radiobrowser.h"
#include "radio/stations.h"
#include "radio/stationsearch.h"

namespace {

// Lower is better. An unknown or missing quality ranks last but stays eligible, so a channel
// offering nothing else can still play.
int quality_rank(const QString& quality) {
  const QString q = quality.trimmed().toLower();
  if (q == u"highest") return 0;
  if (q == u"high") return 1;
  if (q == u"medium") return 2;
  if (q == u"low") return 3;
  return 4;
}

int format_rank(const QString& format) {
  const QString f = format.trimmed().toLower();
  if (f == u"mp3") return 0;
  if (f == u"aac" || f == u"aacp") return 1;
  return 2;
}

// A text field, or an empty text when it is missing or of another type.
QString text_of(const QJsonObject& object, const char* name) {
  const QJsonValue value = object.value(QLatin1String(name));
  return value.isString() ? value.toString() : QString();
}

// A count given as a number or as text ("listeners": "123"); 0 otherwise.
int count_of(const QJsonObject& object, const char* name) {
  const QJsonValue value = object.value(QLatin1String(name));
  double number = -1;
  if (value.isDouble()) number = value.toDouble();
  if (value.isString()) {
    bool ok = false;
    number = value.toString().trimmed().toInt(&ok);
    if (!ok) number = -1;
  }
  // The range is checked before the cast, since converting a double outside int's range is
  // undefined. The number 12.7 gives 12; -5, 1e9 and the text "12.5" give 0.
  return number >= 0 && number < 1e9 ? int(number) : 0;
}

QString shown(const QString& text, int limit) { return text.simplified().left(limit); }

// The order carries the ranking: title first, then genre, then description.
QStringList keys_of(const SomaChannel& channel) {
  return {search_key(channel.title), search_key(channel.genre), search_key(channel.description)};
}

}  // namespace

QString best_soma_playlist(const QList<SomaPlaylist>& playlists) {
  const SomaPlaylist* best = nullptr;
  for (const SomaPlaylist& playlist : playlists) {
    if (!is_stream_address(playlist.url.trimmed())) continue;
    // Pairs compare quality first and format only on a tie: highest AAC (0, 1) beats high MP3 (1,
    // 0). The strict comparison keeps the earlier of two equals.
    if (!best || std::pair(quality_rank(playlist.quality), format_rank(playlist.format)) <
                     std::pair(quality_rank(best->quality), format_rank(best->format)))
      best = &playlist;
  }
  return best ? best->url.trimmed() : QString();
}

std::optional<QList<SomaChannel>> read_soma_channels(const QByteArray& json) {
  const std::optional<QJsonDocument> document = json_reply(json, kSomaReplyValues);
  if (!document || !document->isObject()) return std::nullopt;
  const QJsonValue list = document->object().value(QLatin1String("channels"));
  if (!list.isArray()) return std::nullopt;
  QList<SomaChannel> channels;
  for (const QJsonValue& entry : list.toArray()) {
    if (channels.size() >= kMaxSomaChannels) break;
    if (!entry.isObject()) continue;
    const QJsonObject object = entry.toObject();
    SomaChannel channel;
    channel.id = text_of(object, "id").trimmed();
    channel.title = shown(text_of(object, "title"), kMaxStationName);
    // An overlong id drops the channel instead of being cut like the title, because a shortened id
    // would no longer identify it.
    if (channel.id.isEmpty() || channel.id.size() > kMaxSomaId || channel.title.isEmpty()) continue;
    channel.genre = shown(text_of(object, "genre"), kMaxSomaGenre);
    channel.description = shown(text_of(object, "description"), kMaxSomaDescription);
    channel.listeners = count_of(object, "listeners");
    QList<SomaPlaylist> playlists;
    // A missing or mistyped "playlists" reads as an empty array, so only this channel is dropped
    // below.
    for (const QJsonValue& item : object.value(QLatin1String("playlists")).toArray()) {
      const QJsonObject p = item.toObject();
      playlists.append({text_of(p, "url"), text_of(p, "format"), text_of(p, "quality")});
    }
    channel.playlist = best_soma_playlist(playlists);
    if (channel.playlist.isEmpty()) continue;
    channels.append(std::move(channel));
  }
  return channels;
}

QList<SomaChannel> find_soma_channels(const QList<SomaChannel>& channels, const QString& query) {
  QList<QStringList> keys;
  keys.reserve(channels.size());
  for (const SomaChannel& channel : channels) keys.append(keys_of(channel));
  QList<SomaChannel> found;
  // The indexes refer to keys, which must therefore stay parallel to channels. The limit is the
  // full count, so no match is cut off.
  for (const qsizetype i : find_stations(keys, query, channels.size())) found.append(channels.at(i));
  return found;
}

SomaFm::SomaFm(const QString& base, QObject* parent) : QObject(parent), client_(new HttpClient(this)), base_(base) {
  client_->setObjectName(QStringLiteral("httpsomafm"));
  client_->setUserAgent(RadioBrowser::userAgent());
  client_->setPageLimit(kSomaReplyLimit);
  // JSON is UTF-8 whether or not the reply says so; a playlist that says nothing is too.
  client_->setDefaultCharset("utf-8");
}

QString SomaFm::listUrl() const { return without_trailing_slash(base_) + QStringLiteral("/channels.json"); }

QList<SomaChannel> SomaFm::search(const QString& query) {
  QByteArray json;
  client_->getEachInOrder({listUrl()}, [&](int, const HttpClient::PageBytes& page) {
    if (!page.failure.isEmpty()) throw HttpError(page.failure.toStdString());
    json = page.body;
  });
  const auto channels = read_soma_channels(json);
  // An empty "channels" array is a valid list and gives no results; only an unreadable reply
  // throws.
  if (!channels) throw std::runtime_error("SomaFM sent no channel list");
  return find_soma_channels(*channels, query);
}

QString SomaFm::stream(const QString& playlist) {
  const QString stream = cut_stream_address(client_->get(playlist)).trimmed();
  if (!is_stream_address(stream)) throw std::runtime_error("The channel's playlist names no stream");
  return stream;
}
