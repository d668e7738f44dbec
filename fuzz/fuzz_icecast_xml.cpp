// The Icecast directory's document (yp.xml), read as its bytes arrive in slices of any size,
// and the search in the stations kept. Slices read as the whole document does, to the same
// stations and the same refusal; every station kept has a name to show and an http or https
// stream; a search finds only stations that hold each word of the query.
//
// Input: a byte choosing the slice size, then the parts: the document, a query.

#include "fuzz_input.h"
#include "radio/icecast.h"
#include "radio/radiobrowser.h"
#include "radio/stationsearch.h"

namespace {

constexpr qsizetype kSlices[] = {1, 2, 3, 5, 7, 16, 64, 1000};

struct Read {
  std::optional<IcecastDocument> document;
  QString error;
};

Read read(QByteArrayView bytes, qsizetype slice) {
  IcecastReader reader;
  for (qsizetype at = 0; at < bytes.size(); at += slice) reader.feed(bytes.sliced(at, qMin(slice, bytes.size() - at)));
  Read out;
  out.error = reader.error();
  out.document = std::move(reader).document();
  return out;
}

bool same(const IcecastStation& a, const IcecastStation& b) {
  return a.name == b.name && a.stream == b.stream && a.genre == b.genre && a.type == b.type && a.bitrate == b.bitrate;
}

// What every document read holds, and what a search in it finds.
void check(const IcecastDocument& document, const QString& query) {
  FUZZ_CHECK(document.stations.size() <= kMaxIcecastEntries);
  FUZZ_CHECK(document.keys.size() == document.stations.size());
  for (const IcecastStation& station : document.stations) {
    FUZZ_CHECK(!station.name.isEmpty() && is_shown_text(station.name, kMaxStationName));
    FUZZ_CHECK(is_stream_address(station.stream) && station.stream == station.stream.trimmed());
    FUZZ_CHECK(is_shown_text(station.genre, kMaxIcecastGenre) && is_shown_text(station.type, kMaxIcecastType));
    FUZZ_CHECK(station.bitrate >= 0 && station.bitrate < 100000);
  }

  // Every station found holds each word of the query in its name or its genre; a query
  // without words lists the stations in the document's order.
  const QList<IcecastStation> found = find_icecast_stations(document, query);
  const QStringList words = query_words(query);
  FUZZ_CHECK(found.size() <= qMin<qsizetype>(kIcecastSearchLimit, document.stations.size()));
  for (qsizetype i = 0; i < found.size(); ++i) {
    const QString name = search_key(found[i].name), genre = search_key(found[i].genre);
    for (const QString& word : words) FUZZ_CHECK(name.contains(word) || genre.contains(word));
    if (words.isEmpty()) FUZZ_CHECK(same(found[i], document.stations[i]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QList<QByteArrayView> parts = parts_of(data + 1, size - 1, 2);
  const QByteArrayView bytes = parts[0];
  const QString query = text_of(parts[1]);

  const Read whole = read(bytes, qMax<qsizetype>(bytes.size(), 1));
  const Read sliced = read(bytes, kSlices[data[0] % 8]);
  // Wherever the slices cut, the document reads as in one piece: the same stations, the
  // same refusal.
  FUZZ_CHECK(whole.error == sliced.error);
  FUZZ_CHECK(whole.document.has_value() == sliced.document.has_value());
  if (whole.document) {
    FUZZ_CHECK(whole.document->stations.size() == sliced.document->stations.size());
    for (qsizetype i = 0; i < whole.document->stations.size(); ++i) {
      FUZZ_CHECK(same(whole.document->stations[i], sliced.document->stations[i]));
      FUZZ_CHECK(whole.document->keys[i] == sliced.document->keys[i]);
    }
  }
  for (const Read* one : {&whole, &sliced})
    if (one->document) check(*one->document, query);
  return 0;
}
