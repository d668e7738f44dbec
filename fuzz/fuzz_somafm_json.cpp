// SomaFM's channel list (channels.json) and the choice of each channel's playlist, and the
// search in the channels kept: every channel kept has an id, a name to show and an http or
// https playlist, the best its list offers; a search finds only channels that hold each word.
//
// Input parts: the channel list, a query, then playlists as "url|format|quality", one a part.

#include "fuzz_input.h"
#include "radio/radiobrowser.h"
#include "radio/somafm.h"
#include "radio/stationsearch.h"

namespace {

// The order of qualities and formats a tune-in prefers, best first.
int quality_rank(const QString& quality) {
  const QStringList order = {QStringLiteral("highest"), QStringLiteral("high"), QStringLiteral("medium"),
                             QStringLiteral("low")};
  const qsizetype at = order.indexOf(quality.trimmed().toLower());
  return at < 0 ? 4 : int(at);
}

int format_rank(const QString& format) {
  const QString f = format.trimmed().toLower();
  return f == u"mp3" ? 0 : f == u"aac" || f == u"aacp" ? 1 : 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QList<QByteArrayView> parts = parts_of(data, size, 64);
  const QString query = text_of(parts[1]);

  // The best playlist: a web address, none better before it nor after it.
  QList<SomaPlaylist> playlists;
  for (qsizetype i = 2; i < parts.size(); ++i) {
    if (parts[i].isNull()) continue;
    const QStringList fields = text_of(parts[i]).split(u'|');
    playlists.append({fields.value(0), fields.value(1), fields.value(2)});
  }
  const QString best = best_soma_playlist(playlists);
  qsizetype chosen = -1;
  for (qsizetype i = 0; i < playlists.size(); ++i) {
    if (!is_stream_address(playlists[i].url.trimmed())) continue;
    const auto rank = [](const SomaPlaylist& p) { return std::pair(quality_rank(p.quality), format_rank(p.format)); };
    if (chosen < 0 || rank(playlists[i]) < rank(playlists[chosen])) chosen = i;
  }
  FUZZ_CHECK(best == (chosen < 0 ? QString() : playlists[chosen].url.trimmed()));

  const auto channels = read_soma_channels(parts[0].toByteArray());
  if (!channels) return 0;
  FUZZ_CHECK(channels->size() <= kMaxSomaChannels);
  for (const SomaChannel& channel : *channels) {
    FUZZ_CHECK(!channel.id.isEmpty() && channel.id.size() <= kMaxSomaId && channel.id == channel.id.trimmed());
    FUZZ_CHECK(!channel.title.isEmpty() && is_shown_text(channel.title, kMaxStationName));
    FUZZ_CHECK(is_shown_text(channel.genre, kMaxSomaGenre));
    FUZZ_CHECK(is_shown_text(channel.description, kMaxSomaDescription));
    FUZZ_CHECK(channel.listeners >= 0);
    FUZZ_CHECK(is_stream_address(channel.playlist) && channel.playlist == channel.playlist.trimmed());
  }

  const QList<SomaChannel> found = find_soma_channels(*channels, query);
  const QStringList words = query_words(query);
  FUZZ_CHECK(found.size() <= channels->size());
  if (words.isEmpty()) FUZZ_CHECK(found.size() == channels->size());
  for (qsizetype i = 0; i < found.size(); ++i) {
    const QString title = search_key(found[i].title), genre = search_key(found[i].genre),
                  description = search_key(found[i].description);
    for (const QString& word : words)
      FUZZ_CHECK(title.contains(word) || genre.contains(word) || description.contains(word));
    if (words.isEmpty()) FUZZ_CHECK(found[i].id == channels->at(i).id && found[i].title == channels->at(i).title);
  }
  return 0;
}
