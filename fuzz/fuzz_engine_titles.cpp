// What the engine tells of the media it plays, as the program names it: the title read from
// its metadata map (a stream's ICY title, a file's title tag: the server's or the file's own
// bytes), the name made of the address before that, and the title the media-player service
// puts on the bus from them and the status line.
//
// Input parts: the address, the status line's entry, then the metadata's entries: each a
// format byte (string, number, flag, nothing, a map) and "key=value".

#include <mpv/client.h>

#include <QByteArray>
#include <deque>
#include <vector>

#include "app/mpristexts.h"
#include "fuzz_input.h"
#include "playback/mpvplayer.h"

namespace {

// The value of the first entry of that key (in any case) that is a text, white space around
// it dropped; nothing when no such entry is a text.
QString first_text(const std::vector<QByteArray>& keys, const std::vector<mpv_node>& values, const char* key) {
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i].compare(key, Qt::CaseInsensitive) == 0 && values[i].format == MPV_FORMAT_STRING)
      return QString::fromUtf8(values[i].u.string).trimmed();
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QList<QByteArrayView> parts = parts_of(data, size, 64);
  const QString address = text_of(parts[0]);
  const QString entry = text_of(parts[1]);

  // The map as the engine hands it over: C strings, so each key and text ends at a NUL.
  std::vector<QByteArray> keys, texts;
  std::vector<mpv_node> values;
  keys.reserve(parts.size());
  texts.reserve(parts.size());
  values.reserve(parts.size());
  mpv_node_list inner{0, nullptr, nullptr};
  for (qsizetype i = 2; i < parts.size(); ++i) {
    if (parts[i].isEmpty()) continue;
    const uint8_t format = uint8_t(parts[i][0]);
    const QByteArrayView rest = parts[i].sliced(1);
    const qsizetype equals = rest.indexOf('=');
    keys.push_back(rest.first(equals < 0 ? rest.size() : equals).toByteArray().split('\0').first());
    texts.push_back((equals < 0 ? QByteArray() : rest.sliced(equals + 1).toByteArray()).split('\0').first());
    mpv_node value{};
    switch (format % 6) {
      case 0:
      case 1:
        value.format = MPV_FORMAT_STRING;
        value.u.string = texts.back().data();
        break;
      case 2:
        value.format = MPV_FORMAT_INT64;
        value.u.int64 = texts.back().size();
        break;
      case 3:
        value.format = MPV_FORMAT_FLAG;
        value.u.flag = 1;
        break;
      case 4:
        value.format = MPV_FORMAT_NONE;
        break;
      default:
        value.format = MPV_FORMAT_NODE_MAP;
        value.u.list = &inner;
        break;
    }
    values.push_back(value);
  }
  std::vector<char*> key_pointers;
  for (QByteArray& key : keys) key_pointers.push_back(key.data());
  mpv_node_list list{int(values.size()), values.data(), key_pointers.data()};
  mpv_node map{};
  map.format = MPV_FORMAT_NODE_MAP;
  map.u.list = &list;

  // The stream's song before the file's title tag, each as the first text of its key.
  const QString title = title_from_metadata(map);
  QString expected = first_text(keys, values, "icy-title");
  if (expected.isEmpty()) expected = first_text(keys, values, "title");
  FUZZ_CHECK(title == expected);
  FUZZ_CHECK(title == title.trimmed());
  // A map that is no map, or an empty one, names nothing.
  mpv_node not_a_map{};
  not_a_map.format = MPV_FORMAT_STRING;
  not_a_map.u.string = const_cast<char*>("title");
  FUZZ_CHECK(title_from_metadata(not_a_map).isEmpty());

  // The name the address gives: empty only for an address that is blank.
  const QString derived = MpvPlayer::nameFromAddress(address);
  bool blank = true;
  for (const QChar c : address)
    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') blank = false;
  FUZZ_CHECK(derived.isEmpty() == blank);

  // The player's name now, and the title the bus shows of it: valid text, cut, and the
  // player's name alone when the status line shows nothing.
  const QString name = title.isEmpty() ? derived : title;
  const QString shown = media_title(entry, entry, entry, name, derived);
  FUZZ_CHECK(shown.size() <= kMaxBusText && !shown.contains(QChar(0)) && !has_half_pair(shown));
  if (entry.isEmpty())
    FUZZ_CHECK(shown == bus_text(name));
  else
    FUZZ_CHECK(begins_with(shown, bus_text(entry)));
  return 0;
}
