// What the engine tells of the media it plays (a stream's ICY title, a file's tags: the
// server's or the file's own bytes), as the program names it and as the media-player service
// and the desktop notification show it.
//
// Input: a byte whose lowest bit says the media is a station, then the parts: the address,
// the list's line, an Internet Archive item's identifier and title, the archive setting,
// then the metadata's entries, each "key=value".

#include <QUrl>

#include "app/mpristexts.h"
#include "fuzz_input.h"
#include "playback/mpvplayer.h"
#include "search/archiveurls.h"

namespace {

// A tag's text as read here: control characters are blanks, blanks gather into one, none at
// either end.
QString one_line(const QByteArray& value) {
  QStringList words;
  QString word;
  for (const QChar c : QString::fromUtf8(value)) {
    if (c.isSpace() || c.category() == QChar::Other_Control) {
      if (!word.isEmpty()) words.append(word);
      word.clear();
    } else {
      word.append(c);
    }
  }
  if (!word.isEmpty()) words.append(word);
  return words.join(u' ');
}

// The first text of that key (in any case) that is not blank.
QString first_of(const QList<QPair<QByteArray, QByteArray>>& pairs, const char* key) {
  for (const auto& [name, value] : pairs)
    if (name.compare(key, Qt::CaseInsensitive) == 0)
      if (const QString text = one_line(value); !text.isEmpty()) return text;
  return {};
}

bool valid_on_bus(const QString& text) {
  return text.size() <= kMaxBusText && !text.contains(QChar(0)) && !has_half_pair(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool station = data[0] & 1;
  const QList<QByteArrayView> parts = parts_of(data + 1, size - 1, 64);
  const QString address = text_of(parts[0]);
  PlayedMedia played{text_of(parts[1]), station, text_of(parts[2]), text_of(parts[3])};
  const QString archive_setting = text_of(parts[4]);
  QList<QPair<QByteArray, QByteArray>> pairs;
  for (qsizetype i = 5; i < parts.size(); ++i) {
    if (parts[i].isNull()) continue;
    const qsizetype equals = parts[i].indexOf('=');
    pairs.append({parts[i].first(equals < 0 ? parts[i].size() : equals).toByteArray(),
                  equals < 0 ? QByteArray() : parts[i].sliced(equals + 1).toByteArray()});
  }

  // The tags: the first text of each key that says something, on one line; the album
  // artist where no artist is named.
  const MediaTags tags = media_tags(pairs);
  FUZZ_CHECK(tags.title == first_of(pairs, "title"));
  FUZZ_CHECK(tags.album == first_of(pairs, "album"));
  FUZZ_CHECK(tags.stream_title == first_of(pairs, "icy-title"));
  const QString artist = first_of(pairs, "artist");
  FUZZ_CHECK(tags.artist == (artist.isEmpty() ? first_of(pairs, "album_artist") : artist));

  // The name the address gives before the media says better: empty only for a blank address.
  const QString derived = MpvPlayer::nameFromAddress(address);
  bool blank = true;
  for (const QChar c : address)
    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') blank = false;
  FUZZ_CHECK(derived.isEmpty() == blank);

  // A stream title splits at its first " - " when both sides say something.
  const StreamSong song = split_stream_title(tags.stream_title);
  if (song.artist.isEmpty()) {
    FUZZ_CHECK(song.title == tags.stream_title.trimmed());
  } else {
    const qsizetype dash = tags.stream_title.indexOf(u" - ");
    FUZZ_CHECK(dash > 0 && song.artist == tags.stream_title.left(dash).trimmed() && !song.title.isEmpty());
    FUZZ_CHECK(song.title == tags.stream_title.mid(dash + 3).trimmed());
  }

  // The track's texts on the bus: valid and bounded; a station's name as album; a song's
  // own title where it has one; a picture only of the archive, for an item of its form.
  const TrackTexts texts = track_texts(played, tags, archive_setting);
  for (const QString* text : {&texts.title, &texts.artist, &texts.album, &texts.art_url})
    FUZZ_CHECK(valid_on_bus(*text));
  if (station) {
    FUZZ_CHECK(texts.album == bus_text(played.line.simplified()));
    FUZZ_CHECK(texts.art_url.isEmpty());
  } else if (!tags.title.isEmpty()) {
    FUZZ_CHECK(texts.title == bus_text(tags.title));
  }
  if (!texts.art_url.isEmpty()) {
    FUZZ_CHECK(!station && archive_identifier_ok(played.archive_identifier));
    const QUrl art(texts.art_url), base(archive_base(archive_setting));
    FUZZ_CHECK(art.host() == base.host() && art.scheme() == base.scheme());
    FUZZ_CHECK(texts.art_url.size() == kMaxBusText ||
               texts.art_url.endsWith(QStringLiteral("/services/img/") + played.archive_identifier));
  }

  // The notification: a valid summary, and a body whose markup characters are all escaped.
  const NotificationTexts note = notification_texts(texts);
  FUZZ_CHECK(valid_on_bus(note.summary) && !has_half_pair(note.body));
  FUZZ_CHECK(note.body.size() <= 5 * (kMaxBusText / 2));
  FUZZ_CHECK(!note.body.contains(u'<') && !note.body.contains(u'>'));
  for (qsizetype at = note.body.indexOf(u'&'); at >= 0; at = note.body.indexOf(u'&', at + 1)) {
    const QStringView rest = QStringView(note.body).sliced(at);
    FUZZ_CHECK(rest.startsWith(u"&amp;") || rest.startsWith(u"&lt;") || rest.startsWith(u"&gt;"));
  }
  return 0;
}
