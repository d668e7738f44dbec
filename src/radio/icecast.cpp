#include "radio/icecast.h"

#include <QIODevice>
#include <stdexcept>

#include "platform/httpclient.h"
#include "radio/radiobrowser.h"
#include "radio/stationsearch.h"

namespace {

// How much of a field's text is read before the rest is dropped: enough for every field as
// kept (a name is simplified before it is cut, so it may hold some white space more).
constexpr qsizetype kFieldReadLimit = 4096;

// The document as a device that the HTTP client writes into: each slice is read at once and
// dropped, and the device refuses bytes past the document's limit.
class ReaderDevice : public QIODevice {
 public:
  explicit ReaderDevice(IcecastReader& reader) : reader_(reader) {}
  bool refused() const { return refused_; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    if (taken_ + size > kIcecastDocumentLimit) {
      refused_ = true;
      return -1;
    }
    taken_ += size;
    reader_.feed(QByteArrayView(data, size));
    // A document that turned bad is read no further: its download ends here.
    return reader_.stopped() ? -1 : size;
  }

 private:
  IcecastReader& reader_;
  qint64 taken_ = 0;
  bool refused_ = false;
};

QString shown(const QString& text, int limit) { return text.simplified().left(limit); }

}  // namespace

void IcecastReader::feed(QByteArrayView bytes) {
  if (ended()) return;
  const XmlTokens::Tokens tokens = tokens_.feed(bytes);
  // Qt's reader is handed whole tokens only: it never scans one again from its start, as it
  // does one cut short at the end of its data. It refuses bytes that are no UTF-8 a hand-over
  // at a time, the entries before them in it with them, so such tokens go one by one: what it
  // keeps cannot depend on where the slices were cut.
  if (tokens.bytes.isValidUtf8()) {
    readTokens(tokens.bytes);
  } else {
    qsizetype from = 0;
    for (const qsizetype end : tokens.ends) {
      if (ended()) break;
      readTokens(tokens.bytes.sliced(from, end - from));
      from = end;
    }
  }
  // Bytes refused after the root's end are past the document: they are not read.
  if (!ended()) error_ = tokens_.refusal();
}

void IcecastReader::readTokens(const QByteArray& bytes) {
  xml_.addData(bytes);
  // Qt's reader ends the document where its data pauses after the root's end, and reads on
  // where it does not: what follows the root is not read, wherever the slices were cut.
  while (!root_closed_ && !xml_.atEnd()) {
    const QXmlStreamReader::TokenType token = xml_.readNext();
    if (xml_.hasError()) break;
    switch (token) {
      case QXmlStreamReader::StartElement:
        // Qt's reader keeps the name of every element still open.
        if (++depth_ > kMaxIcecastDepth) {
          error_ = QStringLiteral("the document nests elements more than %1 deep").arg(kMaxIcecastDepth);
          return;
        }
        if (depth_ == 1) {
          if (xml_.name() != u"directory") {
            error_ = QStringLiteral("the document is no directory");
            return;
          }
          root_seen_ = true;
        } else if (depth_ == 2 && xml_.name() == u"entry") {
          in_entry_ = true;
          for (QString& text : texts_) text.clear();
        } else if (depth_ == 3 && in_entry_) {
          const QStringView name = xml_.name();
          field_ = name == u"server_name"   ? Field::Name
                   : name == u"listen_url"  ? Field::Stream
                   : name == u"server_type" ? Field::Type
                   : name == u"bitrate"     ? Field::Bitrate
                   : name == u"genre"       ? Field::Genre
                                            : Field::None;
        }
        break;
      case QXmlStreamReader::EndElement:
        if (depth_ == 3) {
          field_ = Field::None;
        } else if (depth_ == 2 && in_entry_) {
          endEntry();
          in_entry_ = false;
        } else if (depth_ == 1) {
          root_closed_ = true;
        }
        --depth_;
        break;
      case QXmlStreamReader::Characters:
        if (field_ != Field::None && depth_ == 3) {
          QString& text = texts_[int(field_)];
          if (text.size() < kFieldReadLimit) text += xml_.text().left(kFieldReadLimit - text.size());
        }
        break;
      default:
        break;
    }
  }
  if (xml_.hasError() && xml_.error() != QXmlStreamReader::PrematureEndOfDocumentError) error_ = xml_.errorString();
}

void IcecastReader::endEntry() {
  entry_seen_ = true;
  if (document_.stations.size() >= kMaxIcecastEntries) return;
  IcecastStation station;
  station.name = shown(texts_[int(Field::Name)], kMaxStationName);
  station.stream = texts_[int(Field::Stream)].trimmed();
  if (station.name.isEmpty() || !is_stream_address(station.stream)) return;
  station.genre = shown(texts_[int(Field::Genre)], kMaxIcecastGenre);
  station.type = shown(texts_[int(Field::Type)], kMaxIcecastType);
  bool number = false;
  const int bitrate = texts_[int(Field::Bitrate)].trimmed().toInt(&number);
  station.bitrate = number && bitrate > 0 && bitrate < 100000 ? bitrate : 0;
  document_.keys.append(QStringList{search_key(station.name), search_key(station.genre)});
  document_.stations.append(std::move(station));
}

QString IcecastReader::error() const {
  if (!error_.isEmpty()) return error_;
  if (!root_seen_) return QStringLiteral("the reply holds no document");
  // Once the root is closed the document is whole: what follows it is not read.
  if (!root_closed_) return QStringLiteral("the document is cut short");
  return {};
}

std::optional<IcecastDocument> IcecastReader::document() && {
  const bool whole = error().isEmpty();
  if (!whole && !entry_seen_) return std::nullopt;
  return std::move(document_);
}

QList<IcecastStation> find_icecast_stations(const IcecastDocument& document, const QString& query) {
  QList<IcecastStation> found;
  for (const qsizetype i : find_stations(document.keys, query, kIcecastSearchLimit))
    found.append(document.stations.at(i));
  return found;
}

IcecastDirectory::IcecastDirectory(const QString& base, QObject* parent)
    : QObject(parent), client_(new HttpClient(this)), base_(base) {
  client_->setObjectName(QStringLiteral("httpicecast"));
  client_->setUserAgent(RadioBrowser::userAgent());
}

QString IcecastDirectory::documentUrl() const { return without_trailing_slash(base_) + QStringLiteral("/yp.xml"); }

IcecastDocument IcecastDirectory::fetch() {
  IcecastReader reader;
  ReaderDevice device(reader);
  device.open(QIODevice::WriteOnly);
  try {
    client_->getToFile(documentUrl(), device);
  } catch (const HttpError&) {
    if (device.refused())
      throw HttpError(QStringLiteral("The Icecast directory's document is larger than %1 MiB")
                          .arg(kIcecastDocumentLimit >> 20)
                          .toStdString());
    // The reader ended the download of a document that turned bad: it fails below as any
    // broken document does.
    if (!reader.stopped()) throw;
  }
  const QString why = reader.error();
  std::optional<IcecastDocument> document = std::move(reader).document();
  if (!document)
    throw std::runtime_error(QStringLiteral("The Icecast directory sent no station list (%1)").arg(why).toStdString());
  return *std::move(document);
}

QList<IcecastStation> IcecastDirectory::search(const QString& query) {
  if (!kept_ || kept_->age.elapsed() > keep_ms_) {
    kept_.reset();
    // Kept only once read: a search started while this one waits may have kept its own.
    Kept fresh{fetch(), {}};
    fresh.age.start();
    kept_ = std::move(fresh);
  }
  return find_icecast_stations(kept_->document, query);
}
