/*
 * Answers station searches and click requests with JSON built from catalogue stations. A search
 * takes its stations from directory_page, filters, sorts and cuts that list, and only then turns
 * what is left into JSON. A click goes the other way, from the uuid back to the station and its
 * stream address. Click counts and failed checks are worked out from the station id, so filtering,
 * sorting and the fields sent agree with each other without any stored state.
 */
#include "stationdirectory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>
#include <algorithm>

#include "catalogue.h"
#include "music.h"

namespace demo {
namespace {

using Reply = LoopbackServer::Reply;

// station_of_uuid spells this prefix out again in its pattern. The two must change together, or a
// click could no longer find the ids a search hands out.
constexpr char kUuidPrefix[] = "6e61726c-6f00-4000-8000-";
// The most stations one search lists, whatever limit is asked for.
constexpr int kMaxLimit = 100000;

Reply json_reply(const QJsonDocument& document, int status = 200) {
  Reply reply;
  reply.status = status;
  reply.body = document.toJson(QJsonDocument::Compact);
  reply.addHeader("Content-Type", "application/json");
  return reply;
}

// The same for a station on every run: how often it was listened to, and whether the
// directory's last check of it failed (one station in ten).
int click_count(int id) { return 100 + int(text_seed(QStringLiteral("clicks %1").arg(id)) % 5000); }
// Ids ending in 3, such as 103 and 113. station_object gives these an empty url_resolved and
// lastcheckok 0, and hidebroken=true drops them by this same test.
bool broken(int id) { return id % 10 == 3; }

// The bitrate is that of the raw 16-bit mono samples, in whole kilobits: 22050 * 16 / 1000 gives
// 352.
QJsonObject station_object(const QString& base, const Station& s) {
  const QString name = plain_text(s.name);
  const QString stream = QStringLiteral("%1/stream/%2").arg(base).arg(s.id);
  return QJsonObject{
      {QStringLiteral("changeuuid"), station_uuid(s.id)},
      {QStringLiteral("stationuuid"), station_uuid(s.id)},
      {QStringLiteral("serveruuid"), QJsonValue::Null},
      {QStringLiteral("name"), name},
      {QStringLiteral("url"), QStringLiteral("%1/sbin/tunein-station.pls?id=%2").arg(base).arg(s.id)},
      {QStringLiteral("url_resolved"), broken(s.id) ? QString() : stream},
      {QStringLiteral("homepage"), base + QLatin1Char('/')},
      {QStringLiteral("favicon"), QString()},
      {QStringLiteral("tags"), s.genre.toLower()},
      {QStringLiteral("country"), QStringLiteral("The Demo Sites")},
      {QStringLiteral("countrycode"), QString()},
      {QStringLiteral("iso_3166_2"), QJsonValue::Null},
      {QStringLiteral("state"), QString()},
      {QStringLiteral("language"), QStringLiteral("english")},
      {QStringLiteral("languagecodes"), QStringLiteral("en")},
      {QStringLiteral("votes"), click_count(s.id) / 10},
      {QStringLiteral("lastchangetime"), QStringLiteral("2026-01-01 00:00:00")},
      {QStringLiteral("lastchangetime_iso8601"), QStringLiteral("2026-01-01T00:00:00Z")},
      {QStringLiteral("codec"), QStringLiteral("UNKNOWN")},
      {QStringLiteral("bitrate"), kSampleRate * 16 / 1000},
      {QStringLiteral("hls"), 0},
      {QStringLiteral("lastcheckok"), broken(s.id) ? 0 : 1},
      {QStringLiteral("lastchecktime"), QStringLiteral("2026-01-01 00:00:00")},
      {QStringLiteral("lastchecktime_iso8601"), QStringLiteral("2026-01-01T00:00:00Z")},
      {QStringLiteral("lastcheckoktime"), QStringLiteral("2026-01-01 00:00:00")},
      {QStringLiteral("lastcheckoktime_iso8601"), QStringLiteral("2026-01-01T00:00:00Z")},
      {QStringLiteral("lastlocalchecktime"), QString()},
      {QStringLiteral("clicktimestamp"), QString()},
      {QStringLiteral("clickcount"), click_count(s.id)},
      {QStringLiteral("clicktrend"), 0},
      {QStringLiteral("ssl_error"), 0},
      {QStringLiteral("geo_lat"), QJsonValue::Null},
      {QStringLiteral("geo_long"), QJsonValue::Null},
      {QStringLiteral("has_extended_info"), false},
  };
}

}  // namespace

QString station_uuid(int id) {
  // Zeros fill the id up to the twelve digits station_of_uuid demands: 101 becomes 000000000101.
  return QLatin1String(kUuidPrefix) + QStringLiteral("%1").arg(id, 12, 10, QLatin1Char('0'));
}

int station_of_uuid(const QByteArray& uuid) {
  static const QRegularExpression shape(QStringLiteral("^6e61726c-6f00-4000-8000-([0-9]{12})$"));
  // Lower case first, because the pattern holds only lower-case letters; a uuid sent in capitals
  // still matches.
  const auto match = shape.match(QString::fromLatin1(uuid).toLower());
  if (!match.hasMatch()) return -1;
  const qint64 number = match.captured(1).toLongLong();
  // Twelve digits fit a qint64 but not an int. Without this bound 4294967397 (2^32 + 101) would
  // shrink to 101 in the cast and pass for that station.
  return number > station_count() * 1000 ? -1 : station(int(number)).id;
}

Reply station_search(const QString& base, const QByteArray& query) {
  const QUrlQuery items(QString::fromLatin1(query));
  // An absent key reads as empty text, which leaves the hidebroken, order and limit steps below
  // switched off. Values are cut to 100 characters.
  const auto value = [&](const char* key) {
    return items.queryItemValue(QLatin1String(key), QUrl::FullyDecoded).left(100);
  };
  QList<Station> found;
  // With both filters given, name wins and tag is not looked at. With neither, the list stays
  // empty and the reply is an empty array, not an error.
  if (items.hasQueryItem(QStringLiteral("name"))) {
    found = directory_page(value("name"), 1);
  } else if (items.hasQueryItem(QStringLiteral("tag"))) {
    found = directory_page(value("tag"), 2) + directory_page(value("tag"), 1).mid(0, 2);
  }
  if (value("hidebroken") == QLatin1String("true"))
    found.erase(std::remove_if(found.begin(), found.end(), [](const Station& s) { return broken(s.id); }), found.end());
  if (value("order") == QLatin1String("clickcount")) {
    const bool most_first = value("reverse") == QLatin1String("true");
    // A stable sort keeps stations with equal counts in directory order, whichever direction is
    // asked for.
    std::stable_sort(found.begin(), found.end(), [most_first](const Station& a, const Station& b) {
      return most_first ? click_count(a.id) > click_count(b.id) : click_count(a.id) < click_count(b.id);
    });
  }
  bool ok = false;
  const int limit = value("limit").toInt(&ok);
  // Cut last, so the limit counts stations that passed the filter, in their final order: limit=2
  // on 101, 103, 102 with hidebroken=true gives 101 and 102. A missing, negative or non-numeric
  // limit leaves the list whole; 0 empties it.
  if (ok && limit >= 0) found = found.mid(0, std::min(limit, kMaxLimit));

  QJsonArray array;
  for (const Station& s : found) array.append(station_object(base, s));
  return json_reply(QJsonDocument(array));
}

Reply station_click(const QString& base, const QByteArray& uuid) {
  // A uuid that does not match arrives here as station -1, so the 404 depends on station() giving
  // a negative id for it.
  const Station s = station(station_of_uuid(uuid));
  if (s.id < 0) {
    // The same five keys as in a successful reply, so a client can read either one the same way.
    return json_reply(QJsonDocument(QJsonObject{{QStringLiteral("ok"), false},
                                                {QStringLiteral("message"), QStringLiteral("No such station")},
                                                {QStringLiteral("stationuuid"), QString()},
                                                {QStringLiteral("name"), QString()},
                                                {QStringLiteral("url"), QString()}}),
                      404);
  }
  return json_reply(QJsonDocument(QJsonObject{
      {QStringLiteral("ok"), true},
      {QStringLiteral("message"), QStringLiteral("retrieved station url")},
      {QStringLiteral("stationuuid"), station_uuid(s.id)},
      {QStringLiteral("name"), plain_text(s.name)},
      {QStringLiteral("url"), QStringLiteral("%1/stream/%2").arg(base).arg(s.id)},
  }));
}

}  // namespace demo
