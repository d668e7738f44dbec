/*
 * Turns texts and numbers from outside into values fit for the bus, keeping no state between
 * calls. track_texts picks each text by precedence and sends the results through bus_text last, so
 * the joined picture address is bounded too; notification_texts then works on those texts. The
 * number and loop functions return an empty optional when there is nothing to apply.
 */
#include "app/mpristexts.h"

#include <QStringList>
#include <QtNumeric>
#include <algorithm>
#include <cmath>

#include "search/archiveurls.h"

QString bus_text(QStringView text) {
  QString out;
  out.reserve(qMin(text.size(), kMaxBusText));
  for (qsizetype i = 0; i < text.size() && out.size() < kMaxBusText; ++i) {
    const QChar c = text[i];
    if (c.isNull()) continue;
    // A pair needs two free units: with 1023 already written it is dropped whole and the text ends
    // there.
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      // A whole pair or nothing of it.
      if (out.size() + 2 > kMaxBusText) break;
      out.append(c);
      out.append(text[++i]);
    } else if (c.isSurrogate()) {
      out.append(QChar::ReplacementCharacter);
    } else {
      out.append(c);
    }
  }
  return out;
}

std::optional<int> volume_position(double volume) {
  // Tested before the clamp, which lets NaN through to a rounding that has no defined result.
  // Otherwise 0.356 gives 36 and 1.7 gives 100.
  if (std::isnan(volume)) return std::nullopt;
  return qRound(std::clamp(volume, 0.0, 1.0) * 100);
}

std::optional<bool> loop_for_status(QStringView status) {
  if (status == u"Track" || status == u"Playlist") return true;
  if (status == u"None") return false;
  return std::nullopt;
}

std::optional<qint64> track_length_us(qint64 length_ms) {
  qint64 us = 0;
  if (length_ms <= 0 || qMulOverflow(length_ms, qint64{1000}, &us)) return std::nullopt;
  return us;
}

std::optional<qint64> seek_target(qint64 position, qint64 offset, qint64 length) {
  qint64 target = 0;
  // A sum overflows only when both numbers have the same sign, so the offset's sign tells which
  // end was passed.
  if (qAddOverflow(position, offset, &target)) return offset < 0 ? std::optional<qint64>(0) : std::nullopt;
  if (target > length) return std::nullopt;
  // From 5000000, an offset of -8000000 gives -3000000, held at 0.
  return std::max<qint64>(target, 0);
}

bool set_position_applies(bool current_track, qint64 position, qint64 length) {
  return current_track && position >= 0 && position <= length;
}

StreamSong split_stream_title(QStringView stream_title) {
  const qsizetype dash = stream_title.indexOf(u" - ");
  // Above 0 rules out both no separator (-1) and an empty artist (0). "A - B - C" gives artist "A"
  // and title "B - C".
  if (dash > 0) {
    const QString artist = stream_title.left(dash).trimmed().toString();
    const QString title = stream_title.mid(dash + 3).trimmed().toString();
    if (!artist.isEmpty() && !title.isEmpty()) return {artist, title};
  }
  return {QString(), stream_title.trimmed().toString()};
}

TrackTexts track_texts(const PlayedMedia& played, const MediaTags& tags, const QString& archive_setting) {
  const QString line = played.line.simplified();
  TrackTexts texts;
  if (played.station) {
    texts.album = line;
    // A stream title wins outright: if it names no artist, the artist tag is not used in its
    // place.
    if (!tags.stream_title.isEmpty()) {
      const StreamSong song = split_stream_title(tags.stream_title);
      texts.artist = song.artist;
      texts.title = song.title;
    } else if (!tags.title.isEmpty()) {
      texts.artist = tags.artist;
      texts.title = tags.title;
    } else {
      texts.title = line;
    }
  } else {
    // Each text from the media's own tags, else as its site named it apart, else (the title)
    // its line.
    const QString title = played.title.simplified();
    texts.title = !tags.title.isEmpty() ? tags.title : !title.isEmpty() ? title : line;
    texts.artist = !tags.artist.isEmpty() ? tags.artist : played.artist.simplified();
    texts.album = tags.album;
    if (!played.archive_identifier.isEmpty()) {
      if (texts.album.isEmpty()) texts.album = played.archive_title.simplified();
      const QString base = archive_base(archive_setting);
      // The identifier goes into the address as it stands, so it has to pass the check first.
      if (!base.isEmpty() && archive_identifier_ok(played.archive_identifier))
        texts.art_url = base + QStringLiteral("/services/img/") + played.archive_identifier;
    }
  }
  texts.title = bus_text(texts.title);
  texts.artist = bus_text(texts.artist);
  texts.album = bus_text(texts.album);
  texts.art_url = bus_text(texts.art_url);
  return texts;
}

NotificationTexts notification_texts(const TrackTexts& track) {
  NotificationTexts texts;
  texts.summary = track.title.isEmpty() ? track.album : track.title;
  QStringList lines;
  for (const QString& line : {track.artist, track.album})
    if (!line.isEmpty() && line != texts.summary && !lines.contains(line)) lines.append(line);
  // Escaped, a character takes at most five ("&amp;").
  QString body = lines.join(u'\n').left(kMaxBusText / 2);
  // The cut at 512 counts units and may split a pair, so a high half left at the end is dropped.
  if (!body.isEmpty() && body.back().isHighSurrogate()) body.chop(1);
  // The ampersand goes first; later it would escape the others again, making "&lt;" into
  // "&amp;lt;".
  body.replace(u'&', QStringLiteral("&amp;"))
      .replace(u'<', QStringLiteral("&lt;"))
      .replace(u'>', QStringLiteral("&gt;"));
  texts.summary = bus_text(texts.summary);
  texts.body = body;
  return texts;
}
