#pragma once

#include <QByteArray>
#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

#include "encoder.h"
#include "loopback/loopbackserver.h"
#include "radiostream.h"

// The outside services narlo talks to, all played by one HTTP server on 127.0.0.1, for any
// query: the Dilandau and MP3Skull result pages, the Internet Archive's search, item and
// download services, the station directory and its tune-in service, the songs (generated WAV files with title and
// artist tags) and endless radio streams with changing stream titles, in WAV, MP3, AAC and Ogg Vorbis, with
// what each listener got laid open for tests (the pieces and where each began, the connections per station),
// and two more station directories (an Icecast-style yp.xml and a channel list with PLS files). Every address
// in the pages points back here.
class DemoSites : public QObject {
  Q_OBJECT

 public:
  // The port they take unless told otherwise, the same on every run, so that addresses kept
  // in playlists play again next time.
  static constexpr quint16 kDefaultPort = 8765;

  // Listens on this port (0: a free one); throws LoopbackServer::PortTaken when another
  // program has it, std::runtime_error when it cannot listen for another reason.
  explicit DemoSites(quint16 port = 0, QObject* parent = nullptr);

  quint16 port() const { return server_.port(); }
  // "127.0.0.1:<port>": the value of all four host settings (base() is the archive's).
  QString host() const { return server_.host(); }
  QString base() const { return server_.base(); }

  // Where the one line per request goes ("GET /mp3/abba.html 200 5120 bytes"); none by default.
  void setLog(std::function<void(const QString&)> log) { log_ = std::move(log); }

  // The sites' own answer to a request (logged), as a filter is handed it.
  using Answer = std::function<LoopbackServer::Reply(const LoopbackServer::Request&)>;
  using Filter = std::function<LoopbackServer::Reply(const LoopbackServer::Request&, const Answer&)>;
  // A test's own step between the server and the sites: it may change a request before the
  // sites answer it (a station that drops), or the reply after (hold it back). None by default.
  void setFilter(Filter filter) { filter_ = std::move(filter); }

  // The address of a song.
  QString songUrl(int id) const;

  // Bytes of audio between two stream metadata blocks.
  static constexpr int kMetaInt = 16000;

  // The answer to one request (public for the tests, which look at replies directly).
  LoopbackServer::Reply answer(const LoopbackServer::Request& request);

  // The response header that names a stream's listener (see /stations/<id>/pieces).
  static constexpr char kListenerHeader[] = "X-Listener-Id";
  // Listeners whose pieces are kept, the latest ones.
  static constexpr int kMaxListenerLogs = 256;

 private:
  LoopbackServer::Reply route(const LoopbackServer::Request& request);
  LoopbackServer::Reply dilandau(const QByteArray& rest);
  LoopbackServer::Reply mp3skull(const QByteArray& rest);
  LoopbackServer::Reply directory(const QByteArray& rest, int page);
  LoopbackServer::Reply tunein(const QByteArray& query);
  LoopbackServer::Reply song(const LoopbackServer::Request& request, const QByteArray& rest);
  LoopbackServer::Reply stream(const LoopbackServer::Request& request, const QByteArray& rest, const QByteArray& query);
  LoopbackServer::Reply stationInfo(const QByteArray& rest, const QByteArray& query);
  LoopbackServer::Reply index();
  LoopbackServer::Reply archiveSearch(const QByteArray& query);
  LoopbackServer::Reply archiveMetadata(const QByteArray& rest);
  LoopbackServer::Reply archiveDownload(const LoopbackServer::Request& request, const QByteArray& rest);
  // The generated file of a song, whole or the range asked for.
  LoopbackServer::Reply songFile(const LoopbackServer::Request& request, int id);

  // Who listens to which station; shared with the streams, which leave it when they end.
  struct Listeners {
    int next_id = 1;
    std::deque<std::shared_ptr<demo::ListenerLog>> recent;  // the latest kMaxListenerLogs
    QHash<int, int> listening;                              // station -> connections open now
    QHash<int, int> connections;                            // station -> stream connections so far
  };
  // A stream that drops its listeners is down (answers 503) in [from, until) on clock_;
  // by the address asked for, so the station's other addresses play on.
  struct Outage {
    qint64 from = 0;
    qint64 until = 0;
  };
  static constexpr int kMaxOutages = 4096;

  std::shared_ptr<Listeners> listeners_ = std::make_shared<Listeners>();
  QHash<QByteArray, Outage> outages_;
  QElapsedTimer clock_;
  LoopbackServer server_;
  std::function<void(const QString&)> log_;
  Filter filter_;
  // Generated song files by id; the cost is in kilobytes.
  QCache<int, QByteArray> songs_;
};
