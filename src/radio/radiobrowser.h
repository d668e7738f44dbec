#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class HttpClient;
class QNetworkReply;

// The Radio Browser station directory as narlo reads it: its request addresses, a reader of
// its JSON replies, and the choice of a server. No network in the free functions; the
// RadioBrowser object below fetches.

// One station of the directory as narlo keeps it.
struct BrowserStation {
  QString uuid;    // checked: hex digits and '-' only
  QString name;    // as shown: white space simplified, cut to kMaxStationName characters
  QString stream;  // url_resolved, else url: an http or https address
};

// Each of the two searches (by name, by tag) asks for at most this many stations, and takes
// no more than that from a reply that holds more.
inline constexpr int kBrowserSearchLimit = 100;
// A longer station name is cut when shown.
inline constexpr int kMaxStationName = 200;
// A longer address is no station's: the station is left out.
inline constexpr int kMaxStreamAddress = 2048;

// What one reply of the directory may hold. A reply is read in one go on the window's
// thread, in time and memory that grow with its size and its values (30 MiB of "[{},...]"
// held the window for seconds and took hundreds of MB), so a reply past either limit is
// refused: the bytes as they arrive, the values counted from the bytes before reading. A
// station object is about 1.2 kB and 70 values (35 fields), so a search reply of
// kBrowserSearchLimit stations is about 120 kB and 7,000 values; the server list is a few
// hundred bytes. 2 MiB and 20,000 values leave room for long names and many tags and are
// read in a few milliseconds.
inline constexpr qint64 kBrowserReplyLimit = qint64(2) << 20;
inline constexpr qsizetype kBrowserReplyValues = 20000;
// The list of the directory's servers, for when the DNS lookup gives none.
inline constexpr char kBrowserServerList[] = "https://all.api.radio-browser.info/json/servers";
// The DNS SRV name under which the directory publishes its servers.
inline constexpr char kBrowserServiceName[] = "_api._tcp.radio-browser.info";

// The two station searches for a query, by name then by tag: stations not broken, most
// listened to first, at most kBrowserSearchLimit each. The query is percent-encoded whole.
QStringList browser_search_urls(const QString& base, const QString& query);

// "<base>/json/url/<uuid>", which counts a play of the station; empty for an id that is no
// station id, so that nothing from outside reaches the path unchecked.
QString browser_click_url(const QString& base, const QString& uuid);

// 1 to 64 characters, each a hex digit or '-'.
bool is_station_uuid(const QString& text);

// An http or https address with a host, nothing else (no file:, no av:, no bare path), of
// at most kMaxStreamAddress characters.
bool is_stream_address(const QString& text);

// A service's base address without the slashes it may end in, so that a path can follow it.
QString without_trailing_slash(QString base);

// The stations of one search reply (a JSON array of station objects), the first
// kBrowserSearchLimit that are kept. An entry that is no object, lacks a field, has one of
// the wrong type, is marked broken (lastcheckok 0), has a bad id, an empty name or no
// http/https address is skipped. std::nullopt when the reply is no JSON array at all, or
// holds more than kBrowserReplyValues values.
std::optional<QList<BrowserStation>> read_browser_stations(const QString& json);

// The stations of the name search, then those of the tag search that the first did not
// list already (the same station id).
QList<BrowserStation> merge_browser_stations(const QList<BrowserStation>& by_name, const QList<BrowserStation>& by_tag);

// The server names of the directory's server list (a JSON array of objects with "name"),
// each once, in order; names that are no plain host name are dropped. None for a list of
// more than kBrowserReplyValues values.
QStringList read_browser_servers(const QString& json);

// A plain host name: letters, digits, '-' and '.', at most 253 characters, no empty label,
// no label starting or ending with '-'.
bool is_host_name(const QString& text);

// "https://<host>" for the server at `pick` (taken modulo the count) of the usable host
// names, a trailing dot dropped; empty when none is usable.
QString browser_server_base(const QStringList& hosts, quint32 pick);

// The directory's client: its own HTTP client, which names narlo and its version as the
// directory asks and takes replies of at most kBrowserReplyLimit bytes, and its server, either the one set or, on first
// use, one picked at random from the pool the directory publishes (the DNS SRV records, else its server list).
class RadioBrowser : public QObject {
  Q_OBJECT

 public:
  // `base` is the server setting: used as it is when set, with no lookup at all.
  explicit RadioBrowser(const QString& base, QObject* parent = nullptr);

  HttpClient* client() const { return client_; }
  // "narlo/<version>", the User-Agent of every request to the directory.
  static QByteArray userAgent();

  // Stations for a query: both searches at once, merged. Throws HttpError (or
  // std::runtime_error for a reply that is no station list); a failed search lets the next
  // one pick a server again, when the server was picked from the pool.
  QList<BrowserStation> search(const QString& query);

  // Tells the directory that the station is being played, without waiting for it: the
  // request goes out and the call returns (no event loop runs). A count still unanswered
  // from before is dropped; one that never answers ends by the client's time limits, at the
  // next search's Disconnect() or at the close. A bad id is never sent, and nothing is sent
  // before a server was picked (a lookup would make the tune-in wait). True when the request
  // went out. Never throws: the count is the directory's own record, and playing the station
  // does not depend on it.
  bool countClick(const QString& uuid);

  // The server in use: the setting, or the one picked from the pool (looked up now when
  // none was picked yet). Throws HttpError when no server can be found.
  QString base();

 private:
  HttpClient* client_;
  const bool configured_;
  QString base_;
  // The count in flight, if any.
  QPointer<QNetworkReply> count_;
};
