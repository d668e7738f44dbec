#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <optional>

#include "radio/xmltokens.h"

class HttpClient;

// The public Icecast directory as narlo reads it: one document of every listed station,
// "<base>/yp.xml", read as a stream while it arrives and kept for the run, and the stations
// of it that hold the words of a query. No network in the reader; the IcecastDirectory
// object below fetches.

// One station of the directory as narlo keeps it.
struct IcecastStation {
  QString name;     // server_name as shown: white space simplified, cut to kMaxStationName
  QString stream;   // listen_url: an http or https address (is_stream_address)
  QString genre;    // white space simplified, cut to kMaxIcecastGenre
  QString type;     // server_type, a MIME type, trimmed and cut to kMaxIcecastType
  int bitrate = 0;  // kbit/s; 0 when the entry gives no number
};

// The stations of a directory document, and what a search compares of each.
struct IcecastDocument {
  QList<IcecastStation> stations;
  // Each station's name and genre as search_key texts (see find_stations), made while the
  // document is read, so that no search has to.
  QList<QStringList> keys;
};

// A longer genre or type is cut.
inline constexpr int kMaxIcecastGenre = 200;
inline constexpr int kMaxIcecastType = 100;
// The most stations kept from one document; the entries after them are read but not kept.
inline constexpr int kMaxIcecastEntries = 100000;
// The most bytes the document may hold: the public directory's is a few MiB (about 500
// bytes an entry); past this the fetch fails.
inline constexpr qint64 kIcecastDocumentLimit = qint64(32) << 20;
// The longest token of the document (a tag, a text, a comment, a CDATA section, a processing
// instruction): an entry of the public directory is a few hundred bytes, and a document with a
// longer token is refused as soon as it passes this.
inline constexpr qsizetype kMaxIcecastToken = 64 * 1024;
// The deepest the document's elements may nest: the directory's are three deep.
inline constexpr int kMaxIcecastDepth = 32;
// A search lists at most this many stations.
inline constexpr int kIcecastSearchLimit = 100;

// The directory document, read a slice at a time as its bytes arrive, never held whole:
// only what is listed of each entry is kept, each text bounded while it is read. The
// document is "<directory>" with "<entry>" elements holding "server_name", "listen_url",
// "server_type", "bitrate" and "genre" (others are skipped). An entry without a name or
// without an http or https listen_url is left out. Reading takes time in proportion to the
// document's length, and what it keeps does not depend on how the bytes were sliced; it ends
// at a token longer than kMaxIcecastToken, a raw control character, a document type
// declaration (see XmlTokens) or elements nested deeper than kMaxIcecastDepth. The document
// ends with its root element: what follows it is not read.
class IcecastReader {
 public:
  // Reads the next bytes of the document: every entry they complete is kept at once.
  void feed(QByteArrayView bytes);
  // Whether the document turned bad: the reading ended early, and the bytes fed from now on
  // are not read.
  bool stopped() const { return !error_.isEmpty(); }

  // The stations of the document once all of it was fed: those of every entry, or, when the
  // document broke off or turned bad (not well formed, cut short, a raw control character, a
  // token past its bound), those of the entries before that point. Nothing when not even one
  // entry came before it (a page that is no directory document, an empty reply).
  std::optional<IcecastDocument> document() &&;
  // Why the reading stopped early; empty when the document was read to its end.
  QString error() const;

 private:
  enum class Field { None, Name, Stream, Type, Bitrate, Genre };
  // Hands Qt's reader the next whole tokens and keeps what they complete.
  void readTokens(const QByteArray& bytes);
  void endEntry();
  // Whether the reading has ended: the document turned bad or its root element is closed.
  bool ended() const { return stopped() || root_closed_; }

  XmlTokens tokens_{kMaxIcecastToken};
  QXmlStreamReader xml_;
  IcecastDocument document_;
  bool root_seen_ = false;
  bool root_closed_ = false;
  bool entry_seen_ = false;
  QString error_;
  int depth_ = 0;
  bool in_entry_ = false;
  Field field_ = Field::None;
  QString texts_[6];
};

// The stations of the document found for a query: each word of the query in the name or the
// genre, case and accents aside; name matches before genre matches, else in the document's
// order; at most kIcecastSearchLimit.
QList<IcecastStation> find_icecast_stations(const IcecastDocument& document, const QString& query);

// The directory's client: its own HTTP client, which names narlo and its version, and the
// document, fetched at the first search and kept for an hour; a failed fetch keeps nothing,
// so the next search fetches again.
class IcecastDirectory : public QObject {
  Q_OBJECT

 public:
  // How long a fetched document is used before it is fetched again.
  static constexpr qint64 kKeepMs = 60 * 60 * 1000;

  // `base` is the directory's address with its scheme ("http://dir.xiph.org"); the document
  // is "<base>/yp.xml".
  explicit IcecastDirectory(const QString& base, QObject* parent = nullptr);

  HttpClient* client() const { return client_; }
  // "<base>/yp.xml"
  QString documentUrl() const;

  // The stations for a query (see find_icecast_stations), from the document kept, or from
  // one fetched now when none is kept or it is older than kKeepMs. Throws HttpError when
  // the fetch fails, std::runtime_error when the reply is no directory document.
  QList<IcecastStation> search(const QString& query);

  // Forgets the document kept, as if its time had passed.
  void forget() { kept_.reset(); }
  // How long a fetched document is used (kKeepMs unless told otherwise).
  void setKeepFor(qint64 ms) { keep_ms_ = ms; }

 private:
  struct Kept {
    IcecastDocument document;
    QElapsedTimer age;
  };
  // Fetches and reads the document; throws as search() does.
  IcecastDocument fetch();

  HttpClient* client_;
  QString base_;
  std::optional<Kept> kept_;
  qint64 keep_ms_ = kKeepMs;
};
