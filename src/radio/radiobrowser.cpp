#include "radio/radiobrowser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>
#include <stdexcept>

#include "platform/httpclient.h"
#include "platform/jsonlimit.h"

namespace {

QString search_url(const QString& base, const char* field, const QString& query) {
  // Put together piece by piece: the encoded query holds "%" and must not meet arg().
  return without_trailing_slash(base) + QStringLiteral("/json/stations/search?") + QLatin1String(field) +
         QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(query)) +
         QStringLiteral("&hidebroken=true&order=clickcount&reverse=true&limit=") + QString::number(kBrowserSearchLimit);
}

// A string field, or nothing when it is missing or of another type.
std::optional<QString> text_field(const QJsonObject& object, const char* name) {
  const QJsonValue value = object.value(QLatin1String(name));
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

std::optional<BrowserStation> read_station(const QJsonValue& entry) {
  if (!entry.isObject()) return std::nullopt;
  const QJsonObject object = entry.toObject();
  const auto uuid = text_field(object, "stationuuid");
  const auto name = text_field(object, "name");
  const auto url = text_field(object, "url");
  const auto resolved = text_field(object, "url_resolved");
  const QJsonValue check = object.value(QLatin1String("lastcheckok"));
  if (!uuid || !name || !url || !resolved || !check.isDouble()) return std::nullopt;
  // The searches ask for working stations only; one the directory still marks broken is
  // left out all the same.
  if (check.toDouble() != 1) return std::nullopt;
  if (!is_station_uuid(*uuid)) return std::nullopt;
  BrowserStation station;
  station.uuid = *uuid;
  station.name = name->simplified().left(kMaxStationName);
  if (station.name.isEmpty()) return std::nullopt;
  // The address the directory resolved (behind a playlist file, say) plays at once; the
  // station's own address is the second choice.
  for (const QString* address : {&*resolved, &*url}) {
    const QString trimmed = address->trimmed();
    if (is_stream_address(trimmed)) {
      station.stream = trimmed;
      break;
    }
  }
  if (station.stream.isEmpty()) return std::nullopt;
  return station;
}

}  // namespace

QStringList browser_search_urls(const QString& base, const QString& query) {
  return {search_url(base, "name", query), search_url(base, "tag", query)};
}

QString browser_click_url(const QString& base, const QString& uuid) {
  if (!is_station_uuid(uuid)) return {};
  return without_trailing_slash(base) + QStringLiteral("/json/url/") + uuid;
}

bool is_station_uuid(const QString& text) {
  if (text.isEmpty() || text.size() > 64) return false;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool hex = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    if (!hex && u != '-') return false;
  }
  return true;
}

QString without_trailing_slash(QString base) {
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base;
}

bool is_stream_address(const QString& text) {
  if (text.size() > kMaxStreamAddress) return false;
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

std::optional<QList<BrowserStation>> read_browser_stations(const QString& json) {
  const QByteArray bytes = json.toUtf8();
  if (!json_values_within(bytes, kBrowserReplyValues)) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
  QList<BrowserStation> stations;
  for (const QJsonValue& entry : document.array()) {
    if (stations.size() >= kBrowserSearchLimit) break;
    if (auto station = read_station(entry)) stations.append(*std::move(station));
  }
  return stations;
}

QList<BrowserStation> merge_browser_stations(const QList<BrowserStation>& by_name,
                                             const QList<BrowserStation>& by_tag) {
  QList<BrowserStation> merged;
  QSet<QString> seen;
  for (const QList<BrowserStation>* part : {&by_name, &by_tag}) {
    for (const BrowserStation& station : *part) {
      // Ids differ in case only when the directory is careless; they name the same station.
      const QString key = station.uuid.toLower();
      if (seen.contains(key)) continue;
      seen.insert(key);
      merged.append(station);
    }
  }
  return merged;
}

bool is_host_name(const QString& text) {
  QString host = text;
  if (host.endsWith(QLatin1Char('.'))) host.chop(1);
  if (host.isEmpty() || host.size() > 253) return false;
  for (const QString& label : host.split(QLatin1Char('.'))) {
    // A label neither starts nor ends with '-': such a name is no address at all.
    if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
      return false;
    for (const QChar c : label) {
      const char16_t u = c.unicode();
      const bool allowed = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '-';
      if (!allowed) return false;
    }
  }
  return true;
}

QStringList read_browser_servers(const QString& json) {
  const QByteArray bytes = json.toUtf8();
  if (!json_values_within(bytes, kBrowserReplyValues)) return {};
  const QJsonDocument document = QJsonDocument::fromJson(bytes);
  QStringList names;
  for (const QJsonValue& entry : document.array()) {
    const QJsonValue name = entry.toObject().value(QLatin1String("name"));
    if (!name.isString() || !is_host_name(name.toString())) continue;
    const QString host = name.toString().toLower();
    if (!names.contains(host)) names.append(host);
  }
  return names;
}

QString browser_server_base(const QStringList& hosts, quint32 pick) {
  QStringList usable;
  for (const QString& host : hosts)
    if (is_host_name(host)) usable.append(host.endsWith(QLatin1Char('.')) ? host.chopped(1) : host);
  if (usable.isEmpty()) return {};
  return QStringLiteral("https://") + usable.at(qsizetype(pick % quint32(usable.size())));
}

RadioBrowser::RadioBrowser(const QString& base, QObject* parent)
    : QObject(parent), client_(new HttpClient(this)), configured_(!base.isEmpty()), base_(base) {
  client_->setObjectName(QStringLiteral("httpradiobrowser"));
  client_->setUserAgent(userAgent());
  client_->setPageLimit(kBrowserReplyLimit);
  // JSON is UTF-8 whether or not the reply says so.
  client_->setDefaultCharset("utf-8");
}

QByteArray RadioBrowser::userAgent() { return QByteArrayLiteral("narlo/" NARLO_VERSION); }

QString RadioBrowser::base() {
  if (!base_.isEmpty()) return base_;
  // The directory asks clients to take a server from its DNS SRV records; its server list
  // is the way round a resolver that cannot look those up. A lookup ended by a later search
  // throws, and this search goes no further.
  QStringList hosts = client_->lookupService(QString::fromLatin1(kBrowserServiceName));
  QString picked = browser_server_base(hosts, QRandomGenerator::global()->generate());
  if (picked.isEmpty()) {
    hosts = read_browser_servers(client_->get(QString::fromLatin1(kBrowserServerList)));
    picked = browser_server_base(hosts, QRandomGenerator::global()->generate());
  }
  if (picked.isEmpty()) throw HttpError("The station directory named no server");
  base_ = picked;
  return base_;
}

QList<BrowserStation> RadioBrowser::search(const QString& query) {
  try {
    const QString server = base();
    QList<BrowserStation> parts[2];
    client_->getInOrder(browser_search_urls(server, query), [&](int index, const QString& json) {
      auto stations = read_browser_stations(json);
      if (!stations) throw std::runtime_error("The station directory sent no station list");
      parts[index] = *std::move(stations);
    });
    return merge_browser_stations(parts[0], parts[1]);
  } catch (...) {
    // The server picked may be the one that is down: the next search picks again.
    if (!configured_) base_.clear();
    throw;
  }
}

bool RadioBrowser::countClick(const QString& uuid) {
  // Stations are listed only from a server picked for their search.
  if (base_.isEmpty()) return false;
  const QString url = browser_click_url(base_, uuid);
  if (url.isEmpty()) return false;
  if (count_) count_->abort();
  count_ = client_->getAndForget(url);
  return !count_.isNull();
}
