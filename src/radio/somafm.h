#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class HttpClient;

// SomaFM as narlo reads it: its channel list "<base>/channels.json", the channels of it that
// hold the words of a query, and the playlist a tune-in reads. No network in the free
// functions; the SomaFm object below fetches.

// One channel as narlo keeps it.
struct SomaChannel {
  QString id;           // as in the list, trimmed, at most kMaxSomaId characters
  QString title;        // as shown: white space simplified, cut to kMaxStationName
  QString genre;        // white space simplified, cut to kMaxSomaGenre
  QString description;  // white space simplified, cut to kMaxSomaDescription
  int listeners = 0;    // 0 when the list gives no number
  QString playlist;     // the best of its playlists (see best_soma_playlist): a PLS address
};

inline constexpr int kMaxSomaId = 64;
inline constexpr int kMaxSomaGenre = 200;
inline constexpr int kMaxSomaDescription = 500;
// The most channels kept from one list (SomaFM has a few dozen).
inline constexpr int kMaxSomaChannels = 1000;
// What the channel list may hold, as with every JSON reply read in one go on the window's
// thread: SomaFM's list is about 60 kB and 2,000 values for its few dozen channels. The
// limit of bytes also holds for a channel's playlist (a few hundred bytes).
inline constexpr qint64 kSomaReplyLimit = qint64(1) << 20;
inline constexpr qsizetype kSomaReplyValues = 50000;

// One playlist of a channel as the list gives it.
struct SomaPlaylist {
  QString url;
  QString format;   // "mp3", "aac", "aacp", ...
  QString quality;  // "highest", "high", "low", ...
};

// The playlist a tune-in reads: of those with an http or https address, the one of the
// highest quality ("highest", "high", "medium", "low", then any other), MP3 before AAC
// (then any other format) at the same quality, the list's order between equals. Empty when
// none has such an address.
QString best_soma_playlist(const QList<SomaPlaylist>& playlists);

// The channels of a channel list ({"channels": [...]}) in its order, at most
// kMaxSomaChannels. A channel without an id or a title, or without a playlist with an http
// or https address, is left out. Numbers may come as numbers or as text. Nothing when the
// reply is no channel list, or holds more than kSomaReplyValues values.
std::optional<QList<SomaChannel>> read_soma_channels(const QByteArray& json);

// The channels found for a query: each word of it in the title, the genre or the
// description, case and accents aside; title matches first, then genre matches, else in the
// list's order. Every channel for a query without words.
QList<SomaChannel> find_soma_channels(const QList<SomaChannel>& channels, const QString& query);

// The channel service's client: its own HTTP client, which names narlo and its version and
// takes replies of at most kSomaReplyLimit bytes.
class SomaFm : public QObject {
  Q_OBJECT

 public:
  // `base` is the service's address with its scheme ("https://somafm.com"); the list is
  // "<base>/channels.json".
  explicit SomaFm(const QString& base, QObject* parent = nullptr);

  HttpClient* client() const { return client_; }
  // "<base>/channels.json"
  QString listUrl() const;

  // The channels for a query, from the list fetched now. Throws HttpError when the fetch
  // fails, std::runtime_error when the reply is no channel list.
  QList<SomaChannel> search(const QString& query);

  // The stream a channel plays: the first entry of its playlist, read as every PLS playlist
  // is (see cut_stream_address), trimmed. Throws HttpError when the fetch fails,
  // std::runtime_error when the playlist names no http or https stream.
  QString stream(const QString& playlist);

 private:
  HttpClient* client_;
  QString base_;
};
