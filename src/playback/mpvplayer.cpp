#include "playback/mpvplayer.h"

#include <dlfcn.h>
#include <malloc.h>
#include <mpv/client.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>
#include <clocale>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// libmpv is opened at run time, not linked: it brings in well over a hundred libraries
// (codecs, formats, outputs) whose loading and relocation would otherwise come before the
// window. The entry points used here, found once on first need.
struct Engine {
  decltype(&::mpv_create) create;
  decltype(&::mpv_initialize) initialize;
  decltype(&::mpv_terminate_destroy) terminate_destroy;
  decltype(&::mpv_error_string) error_string;
  decltype(&::mpv_set_option_string) set_option_string;
  decltype(&::mpv_observe_property) observe_property;
  decltype(&::mpv_set_wakeup_callback) set_wakeup_callback;
  decltype(&::mpv_get_property) get_property;
  decltype(&::mpv_get_property_string) get_property_string;
  decltype(&::mpv_set_property) set_property;
  decltype(&::mpv_command) command;
  decltype(&::mpv_command_ret) command_ret;
  decltype(&::mpv_wait_event) wait_event;
  decltype(&::mpv_free) free;
  decltype(&::mpv_free_node_contents) free_node_contents;
  decltype(&::mpv_set_property_string) set_property_string;
  decltype(&::mpv_hook_add) hook_add;
  decltype(&::mpv_hook_continue) hook_continue;
  decltype(&::mpv_create_client) create_client;
  decltype(&::mpv_destroy) destroy;
  decltype(&::mpv_request_log_messages) request_log_messages;
  decltype(&::mpv_request_event) request_event;
};

// The library of the client API major version this program was built against.
const std::string kEngineLibrary = "libmpv.so." + std::to_string(MPV_CLIENT_API_VERSION >> 16);

// Loads libmpv on the first call; later calls return the same table. Throws when the
// library or one of its entry points is missing (and tries again on the next call).
const Engine& engine() {
  static std::optional<Engine> loaded;
  if (loaded) return *loaded;
  void* library = dlopen(kEngineLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) throw std::runtime_error("Media player: libmpv could not be loaded: " + std::string(dlerror()));
  auto find = [library]<typename Function>(Function& function, const char* name) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function) throw std::runtime_error(std::string("Media player: libmpv lacks ") + name);
  };
  Engine found{};
  find(found.create, "mpv_create");
  find(found.initialize, "mpv_initialize");
  find(found.terminate_destroy, "mpv_terminate_destroy");
  find(found.error_string, "mpv_error_string");
  find(found.set_option_string, "mpv_set_option_string");
  find(found.observe_property, "mpv_observe_property");
  find(found.set_wakeup_callback, "mpv_set_wakeup_callback");
  find(found.get_property, "mpv_get_property");
  find(found.get_property_string, "mpv_get_property_string");
  find(found.set_property, "mpv_set_property");
  find(found.command, "mpv_command");
  find(found.command_ret, "mpv_command_ret");
  find(found.wait_event, "mpv_wait_event");
  find(found.free, "mpv_free");
  find(found.free_node_contents, "mpv_free_node_contents");
  find(found.set_property_string, "mpv_set_property_string");
  find(found.hook_add, "mpv_hook_add");
  find(found.hook_continue, "mpv_hook_continue");
  find(found.create_client, "mpv_create_client");
  find(found.destroy, "mpv_destroy");
  find(found.request_log_messages, "mpv_request_log_messages");
  find(found.request_event, "mpv_request_event");
  // Kept loaded for the life of the program: engine threads may outlive a player.
  loaded = found;
  return *loaded;
}

constexpr std::uint64_t kMetadataReply = 1;
constexpr std::uint64_t kLoadHook = 2;
constexpr std::uint64_t kDurationReply = 3;
constexpr std::uint64_t kUnloadHook = 4;
// What the demuxer cache holds for playing: a little ahead, a little behind.
const char kPlayingBytes[] = "4MiB";
const char kPlayingBackBytes[] = "1MiB";
const char kCaFile[] = "/etc/ssl/certs/ca-certificates.crt";
// The protocols the engine's lower layers may open: plain and secure HTTP, the decryption of
// encrypted HLS segments, and the connections under them (HTTP runs over tcp, HTTPS over tls
// over tcp, and a nested open inherits this same list). No proxy protocol: it would CONNECT
// to any host and port a playlist names. tcp and tls as addresses of their own: the engine's
// entries are checked before they open (admitEntry), an edit list's parts may only be network
// streams of the engine's own, and the HLS and DASH readers take only http and https for
// segments, keys and initialisation sections. The one place left is a playlist nested in an
// HLS list (a variant or a rendition), which ffmpeg 5.1 opens by name: there a tcp or tls
// address still connects, sending no more than an https address to that host and port would.
const char kStreamOptions[] = "protocol_whitelist=[http,https,tcp,tls,crypto]";
// The demuxers of the formats songs and stations come in. The others include readers that
// make connections of their own (RTSP, SDP, RTP, SAP), which a reference file such as an
// edit list served from the web could otherwise start.
const char kDemuxerOptions[] =
    "protocol_whitelist=[http,https,tcp,tls,crypto],"
    "format_whitelist=[aac,ac3,aiff,amr,amrnb,amrwb,ape,asf,au,avi,caf,dash,dsf,dts,dtshd,eac3,flac,flv,hls,iff,"
    "live_flv,loas,matroska,mlp,mov,mp3,mpc,mpc8,mpeg,mpegts,nsv,ogg,oma,rm,shn,spdif,tak,truehd,tta,w64,wav,wv,"
    "xwma]";
// What a refused entry is opened as instead: a scheme no stream of the engine serves, so the
// entry fails at once, like an address that cannot be loaded, touching nothing.
const char kRefusedEntry[] = "narlo-refused://";

std::runtime_error mpv_failure(const std::string& what, int error) {
  return std::runtime_error("Media player: " + what + ": " + engine().error_string(error));
}

// The address without the spaces, tabs and line breaks around it (a PLS entry arrives
// with its line end).
QString strip_address(const QString& url) {
  qsizetype begin = 0, end = url.size();
  auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (begin < end && blank(url[begin])) ++begin;
  while (end > begin && blank(url[end - 1])) --end;
  return url.mid(begin, end - begin);
}

// The text entries of an mpv metadata map.
QList<QPair<QByteArray, QByteArray>> metadata_pairs(const mpv_node& map) {
  QList<QPair<QByteArray, QByteArray>> pairs;
  if (map.format != MPV_FORMAT_NODE_MAP || !map.u.list) return pairs;
  for (int i = 0; i < map.u.list->num; ++i) {
    const mpv_node& value = map.u.list->values[i];
    if (map.u.list->keys[i] && value.format == MPV_FORMAT_STRING && value.u.string)
      pairs.append({QByteArray(map.u.list->keys[i]), QByteArray(value.u.string)});
  }
  return pairs;
}

// A tag's text on one line: control characters (line breaks, tabs, worse) become spaces,
// and runs of white space one.
QString tag_text(const QByteArray& value) {
  QString text = QString::fromUtf8(value);
  for (QChar& c : text)
    if (c.category() == QChar::Other_Control) c = u' ';
  return text.simplified();
}

// The value of a key of an mpv map; null when the node is no map or has no such key.
const mpv_node* map_value(const mpv_node& map, const char* key) {
  if (map.format != MPV_FORMAT_NODE_MAP || !map.u.list) return nullptr;
  for (int i = 0; i < map.u.list->num; ++i)
    if (qstrcmp(map.u.list->keys[i], key) == 0) return &map.u.list->values[i];
  return nullptr;
}

// Hands every event waiting for one of the receiver's engine clients to its handler, until
// none is left. A handler may pump events (and drain again inside), close the client or even
// delete the receiver: then it stops.
template <typename Receiver>
void drain_events(Receiver* receiver, mpv_handle* Receiver::*client, void (Receiver::*handle)(const mpv_event&)) {
  const QPointer<Receiver> self(receiver);
  while (self && receiver->*client) {
    const mpv_event* event = engine().wait_event(receiver->*client, 0);
    if (event->event_id == MPV_EVENT_NONE) break;
    (receiver->*handle)(*event);
  }
}

}  // namespace

MediaTags media_tags(const QList<QPair<QByteArray, QByteArray>>& metadata) {
  MediaTags tags;
  QString album_artist;
  for (const auto& [key, value] : metadata) {
    QString* field = nullptr;
    if (key.compare("icy-title", Qt::CaseInsensitive) == 0)
      field = &tags.stream_title;
    else if (key.compare("title", Qt::CaseInsensitive) == 0)
      field = &tags.title;
    else if (key.compare("artist", Qt::CaseInsensitive) == 0)
      field = &tags.artist;
    else if (key.compare("album", Qt::CaseInsensitive) == 0)
      field = &tags.album;
    else if (key.compare("album_artist", Qt::CaseInsensitive) == 0)
      field = &album_artist;
    // The first of a repeated key counts.
    if (field && field->isEmpty()) *field = tag_text(value);
  }
  if (tags.artist.isEmpty()) tags.artist = album_artist;
  return tags;
}

// A stream kept for a recorder (see MpvPlayer::keepPlayed): a client of the engine's own, with
// its own events, that holds the engine's unloading of the stream until the recorder has
// written what it needs, and a second one that only hears the engine's errors, read after
// each write.
class MpvPlayedStream : public PlayedStream {
 public:
  // `entry` is the playlist entry of the stream; `loaded` whether it is open already.
  MpvPlayedStream(MpvPlayer& player, std::int64_t entry, bool loaded);
  ~MpvPlayedStream() override;

  double position() override;
  double keptFrom() override;
  QString codec() override;
  double bitrate() override;
  QString title() override { return title_; }
  QString write(double from, double to, const QString& path) override;

  // The cache holds what playing needs again, and the clients go.
  void letGo() override;

 private:
  static void wakeup(void* context);
  void drain();
  void handle(const mpv_event& event);
  // The playlist entry the engine plays (or opens) now; 0 for none.
  std::int64_t playingEntry();
  // Whether the engine plays the stream now (or what a playlist of ours led it to).
  bool opened();
  // The song the stream names now.
  QString currentTitle();
  // Tells of a song other than the last one; false when a handler let go of the stream.
  bool takeTitle(const QString& title);

  MpvPlayer* player_;
  mpv_handle* client_ = nullptr;
  mpv_handle* errors_ = nullptr;
  std::int64_t entry_;
  bool loaded_;
  bool ended_ = false;
  // The unloading held for us, continued once the handlers of ending() have returned.
  std::uint64_t held_hook_ = 0;
  QString title_;
};

std::optional<QByteArray> engine_address(const QString& address) {
  // A control character inside (NUL, a line break) would be cut or read differently by the
  // layers below.
  for (const QChar c : address)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return std::nullopt;
  const QUrl url(address, QUrl::TolerantMode);
  if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme != u"http" && scheme != u"https") return std::nullopt;
  QByteArray encoded = url.toEncoded(QUrl::FullyEncoded);
  // What goes out must still be what was checked.
  if (!encoded.startsWith(scheme.toLatin1() + "://")) return std::nullopt;
  return encoded;
}

MpvPlayer::MpvPlayer(QObject* parent) : MediaPlayer(parent) {}

void MpvPlayer::startEngine() {
  if (mpv_) return;
  const Engine& api = engine();
  // libmpv refuses to start under a locale that writes numbers with a comma.
  std::setlocale(LC_NUMERIC, "C");
  mpv_handle* handle = api.create();
  if (!handle) throw std::runtime_error("Media player: libmpv could not be created");

  auto option = [&api, handle](const char* name, const char* value) {
    const int error = api.set_option_string(handle, name, value);
    if (error < 0) {
      api.terminate_destroy(handle);
      throw mpv_failure(std::string("option ") + name, error);
    }
  };
  // Nothing an address or a file can bring runs code: no downloader, scripts or config.
  option("ytdl", "no");
  option("load-scripts", "no");
  option("config", "no");
  option("load-stats-overlay", "no");
  option("load-osd-console", "no");
  option("load-auto-profiles", "no");
  option("input-default-bindings", "no");
  option("input-builtin-bindings", "no");
  option("input-conf", "");
  option("input-ipc-server", "");
  option("input-terminal", "no");
  option("input-media-keys", "no");
  option("osc", "no");
  option("terminal", "no");
  // No file is read or written beside the media: no resume state, no per-file config, no
  // subtitles, audio tracks or covers found next to it, no chapters from other files.
  option("resume-playback", "no");
  option("save-position-on-quit", "no");
  option("use-filedir-conf", "no");
  option("sub-auto", "no");
  option("audio-file-auto", "no");
  option("cover-art-auto", "no");
  option("autoload-files", "no");
  option("ordered-chapters", "no");
  // A playlist that came from the network may only lead to the network again, and the
  // demuxers and network layer below open web protocols only (an HLS list can name local
  // segments, a reply can redirect).
  option("load-unsafe-playlists", "no");
  option("demuxer-lavf-o", kDemuxerOptions);
  option("stream-lavf-o", kStreamOptions);
  // Sound only, and waiting for the next address rather than quitting.
  option("vo", "null");
  option("vid", "no");
  option("audio-display", "no");
  option("idle", "yes");
  option("keep-open", "no");
  option("tls-verify", "yes");
  if (QFile::exists(QString::fromLatin1(kCaFile))) option("tls-ca-file", kCaFile);
  // An endless radio stream is read a little ahead, never kept whole.
  option("cache", "yes");
  option("demuxer-max-bytes", kPlayingBytes);
  option("demuxer-max-back-bytes", kPlayingBackBytes);
  // The usual outputs first; with no sound device it plays in real time into nothing.
  option("audio-fallback-to-null", "yes");
  const QByteArray forced = qgetenv("NARLO_AUDIO_OUTPUT");
  if (!forced.isEmpty()) option("ao", forced.constData());
  // The volume set so far, 50 unless changed before the engine started.
  option("volume", std::to_string(volume_).c_str());

  api.observe_property(handle, kMetadataReply, "metadata", MPV_FORMAT_NODE);
  api.observe_property(handle, kDurationReply, "duration", MPV_FORMAT_DOUBLE);
  api.set_wakeup_callback(handle, &MpvPlayer::wakeup, this);
  int error = api.initialize(handle);
  // Every entry the engine starts, a playlist's included, waits for our check first; an
  // engine without it does not run.
  if (error >= 0) error = api.hook_add(handle, kLoadHook, "on_load", 0);
  if (error < 0) {
    api.set_wakeup_callback(handle, nullptr, nullptr);
    api.terminate_destroy(handle);
    throw mpv_failure("start", error);
  }
  mpv_ = handle;
}

mpv_handle* MpvPlayer::handle() {
  startEngine();
  return mpv_;
}

MpvPlayer::~MpvPlayer() {
  if (!mpv_) return;
  // The engine ends only once every client of it has gone.
  if (kept_) kept_->letGo();
  // Once this returns no callback runs any more; a queued drain still waiting dies with us.
  engine().set_wakeup_callback(mpv_, nullptr, nullptr);
  engine().terminate_destroy(mpv_);
  mpv_ = nullptr;
}

QString MpvPlayer::nameFromAddress(const QString& address) {
  const QString stripped = strip_address(address);
  if (stripped.isEmpty()) return {};
  const QUrl url(stripped, QUrl::TolerantMode);
  // Local paths have no scheme; split the encoded form so an encoded slash stays in its segment.
  const bool has_scheme = url.isValid() && url.scheme().size() > 1;
  const QString path = has_scheme ? QString::fromLatin1(url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority |
                                                                      QUrl::RemoveQuery | QUrl::RemoveFragment))
                                  : stripped;
  const QStringList segments = path.split(u'/', Qt::SkipEmptyParts);
  if (segments.isEmpty()) return has_scheme && !url.host().isEmpty() ? url.host() : stripped;
  // A byte-order mark is a character of the segment like any other: an ordinary UTF-8 decoder
  // would drop it, and a segment of nothing else would give no name at all.
  QStringDecoder utf8(QStringConverter::Utf8,
                      QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  QString name = utf8.decode(QByteArray::fromPercentEncoding(segments.last().toUtf8()));
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot > 0) name.truncate(dot);
  return name;
}

void MpvPlayer::setURL(const QString& url) {
  ++generation_;
  url_ = url;
  address_ = strip_address(url);
  derived_name_ = nameFromAddress(address_);
  tags_ = {};
  duration_ = 0;
  sized_ = false;
  if (address_.isEmpty()) {
    stop();
    // Nothing to open: the song is not available.
    setOpenState(PlaylistOpenNoMedia);
    return;
  }
  // The media playing until now stops before the new one opens.
  const bool was_playing = play_state_ == Playing || play_state_ == Paused || play_state_ == MediaEnded;
  if (!engine_address(address_)) {
    // Not a web address: it never reaches the engine, whatever played before stops.
    unload();
    if (was_playing) setPlayState(Stopped);
    // Said for every such address, even right after another one, so the window shows it.
    open_state_ = PlaylistOpenNoMedia;
    emit openStateChange(PlaylistOpenNoMedia);
    return;
  }
  startCurrent();
  if (was_playing) setPlayState(Stopped);
  setOpenState(OpeningUnknownURL);
  setOpenState(MediaConnecting);
}

QString MpvPlayer::URL() const { return url_; }

int MpvPlayer::playState() const { return play_state_; }

void MpvPlayer::play() {
  ++generation_;
  // Nothing set, or an address that is not played at all.
  if (address_.isEmpty() || !engine_address(address_)) return;
  if (entry_ == 0) {
    // Stopped, ended or failed: the current media starts again from its address.
    startCurrent();
    setOpenState(OpeningUnknownURL);
    setOpenState(MediaConnecting);
    return;
  }
  resume();
}

void MpvPlayer::pause() {
  if (play_state_ != Playing || entry_ == 0 || !mpv_) return;
  setEnginePause(true);
  paused_ = true;
  setPlayState(Paused);
}

void MpvPlayer::resume() {
  if (!paused_ || entry_ == 0 || !mpv_) return;
  setEnginePause(false);
  paused_ = false;
  if (loaded_) setPlayState(Playing);
}

void MpvPlayer::endPause() {
  seeking_ = false;
  if (!paused_) return;
  paused_ = false;
  if (mpv_) setEnginePause(false);
}

void MpvPlayer::setEnginePause(bool pause) {
  int flag = pause ? 1 : 0;
  const int error = engine().set_property(mpv_, "pause", MPV_FORMAT_FLAG, &flag);
  if (error < 0) throw mpv_failure(pause ? "pause" : "resume", error);
}

qint64 MpvPlayer::engineMilliseconds(const char* name) const {
  double seconds = 0;
  if (!mpv_ || entry_ == 0 || !loaded_ || engine().get_property(mpv_, name, MPV_FORMAT_DOUBLE, &seconds) < 0) return -1;
  if (!(seconds >= 0) || seconds > 1e12) return -1;
  return qRound64(seconds * 1000);
}

qint64 MpvPlayer::position() const { return qMax<qint64>(engineMilliseconds("time-pos"), 0); }

// The media's own length, in milliseconds; a live stream has none.
// A length past 1e12 s (as for positions) is none: it is a header's claim, and its
// milliseconds (and a listener's microseconds) would not fit the integers that carry them.
qint64 MpvPlayer::length() const { return duration_ > 0 && duration_ <= 1e12 ? qRound64(duration_ * 1000) : -1; }

void MpvPlayer::seek(qint64 position) {
  const qint64 end = length();
  if (end <= 0 || (play_state_ != Playing && play_state_ != Paused)) return;
  const QByteArray target = QByteArray::number(double(qBound<qint64>(0, position, end)) / 1000, 'f', 3);
  const char* args[] = {"seek", target.constData(), "absolute+exact", nullptr};
  command(args);
  seeking_ = true;
}

void MpvPlayer::stop() {
  ++generation_;
  unload();
  setPlayState(Stopped);
}

void MpvPlayer::unload() {
  const char* args[] = {"stop", nullptr};
  command(args);
  entry_ = 0;
  loaded_ = false;
  endPause();
}

void MpvPlayer::setMode(const QString& mode, bool on) {
  if (mode.compare(u"loop", Qt::CaseInsensitive) != 0)
    throw std::runtime_error("Media player: unknown mode \"" + mode.toStdString() + "\"");
  loop_ = on;
}

bool MpvPlayer::mode(const QString& mode) const { return mode.compare(u"loop", Qt::CaseInsensitive) == 0 && loop_; }

void MpvPlayer::setVolume(int volume) {
  if (volume < 0 || volume > 100)
    throw std::runtime_error("Media player: volume " + std::to_string(volume) + " is outside 0..100");
  // Before the engine starts the volume is only kept; it is the engine's first setting.
  if (mpv_) {
    double value = volume;
    const int error = engine().set_property(mpv_, "volume", MPV_FORMAT_DOUBLE, &value);
    if (error < 0) throw mpv_failure("volume", error);
  }
  volume_ = volume;
}

int MpvPlayer::volume() const { return volume_; }

QString MpvPlayer::engineOption(const char* name) {
  char* value = engine().get_property_string(handle(), name);
  if (!value) return {};
  const QString text = QString::fromUtf8(value);
  engine().free(value);
  return text;
}

QString MpvPlayer::currentMediaName() const {
  // The stream's current song before the file's title tag.
  const QString& title = tags_.stream_title.isEmpty() ? tags_.title : tags_.stream_title;
  return title.isEmpty() ? derived_name_ : title;
}

MediaTags MpvPlayer::mediaTags() const { return tags_; }

void MpvPlayer::startCurrent() {
  loadCurrent();
  tags_ = {};
}

void MpvPlayer::loadCurrent() {
  const std::optional<QByteArray> address = engine_address(address_);
  if (!address) throw std::runtime_error("Media player: not a web address: \"" + address_.toStdString() + "\"");
  handle();
  // The engine keeps its pause from one media to the next: a new one starts playing.
  endPause();
  const char* args[] = {"loadfile", address->constData(), "replace", nullptr};
  mpv_node result;
  const int error = engine().command_ret(handle(), args, &result);
  if (error < 0) throw mpv_failure("cannot open \"" + address_.toStdString() + "\"", error);
  std::int64_t id = -1;  // never an entry id: with no id reported every event is foreign
  if (result.format == MPV_FORMAT_NODE_MAP && result.u.list) {
    for (int i = 0; i < result.u.list->num; ++i) {
      if (qstrcmp(result.u.list->keys[i], "playlist_entry_id") == 0 &&
          result.u.list->values[i].format == MPV_FORMAT_INT64)
        id = result.u.list->values[i].u.int64;
    }
  }
  engine().free_node_contents(&result);
  entry_ = id;
  loaded_ = false;
}

void MpvPlayer::command(const char* const* args) {
  // An engine not started yet has nothing loaded: there is nothing to stop.
  if (!mpv_) return;
  const int error = engine().command(mpv_, const_cast<const char**>(args));
  if (error < 0) throw mpv_failure(args[0], error);
}

void MpvPlayer::readLength() {
  // The engine gives a live stream a duration too: how much of it has come so far. A media
  // has a length of its own only when its size is known (an http reply with its length), as
  // a stream's never is.
  std::int64_t size = 0;
  sized_ = engine().get_property(mpv_, "file-size", MPV_FORMAT_INT64, &size) >= 0 && size > 0;
  double seconds = 0;
  if (sized_ && engine().get_property(mpv_, "duration", MPV_FORMAT_DOUBLE, &seconds) >= 0 && seconds > 0)
    duration_ = seconds;
}

void MpvPlayer::readTags() {
  mpv_node metadata;
  if (engine().get_property(mpv_, "metadata", MPV_FORMAT_NODE, &metadata) < 0) return;
  const MediaTags tags = media_tags(metadata_pairs(metadata));
  engine().free_node_contents(&metadata);
  takeTags(tags);
}

void MpvPlayer::takeTags(const MediaTags& tags) {
  // A map without names (between two songs of a stream) keeps the names there were.
  if (tags == MediaTags{} || tags == tags_) return;
  tags_ = tags;
  emit mediaNameChange();
}

void MpvPlayer::admitEntry() {
  char* name = engine().get_property_string(mpv_, "stream-open-filename");
  const std::optional<QByteArray> address = engine_address(name ? QString::fromUtf8(name) : QString());
  // What opens is what was checked, in the encoded form that was checked.
  const char* open = address ? address->constData() : kRefusedEntry;
  if (!name || qstrcmp(name, open) != 0) engine().set_property_string(mpv_, "stream-open-filename", open);
  if (name) engine().free(name);
}

void MpvPlayer::setOpenState(int state) {
  if (state == open_state_) return;
  open_state_ = state;
  emit openStateChange(state);
}

void MpvPlayer::setPlayState(int state) {
  if (state == play_state_) return;
  play_state_ = state;
  emit playStateChange(state);
}

void MpvPlayer::wakeup(void* context) {
  // Called on one of mpv's threads: no client call here, only a queued call to the GUI thread.
  QMetaObject::invokeMethod(static_cast<MpvPlayer*>(context), &MpvPlayer::drainEvents, Qt::QueuedConnection);
}

void MpvPlayer::drainEvents() { drain_events(this, &MpvPlayer::mpv_, &MpvPlayer::handleEvent); }

// Everything needed from the event is read before the first signal goes out: a handler that
// pumps events drains the queue again and frees the event.
void MpvPlayer::handleEvent(const mpv_event& event) {
  switch (event.event_id) {
    case MPV_EVENT_HOOK: {
      // The engine waits until the hook is continued, whatever the check found.
      const std::uint64_t id = static_cast<const mpv_event_hook*>(event.data)->id;
      if (event.reply_userdata == kLoadHook) admitEntry();
      engine().hook_continue(mpv_, id);
      break;
    }

    case MPV_EVENT_START_FILE:
      last_started_ = static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id;
      break;

    case MPV_EVENT_FILE_LOADED:
      if (entry_ == 0 || last_started_ != entry_) break;
      loaded_ = true;
      readLength();
      readTags();
      setOpenState(MediaOpen);
      break;

    case MPV_EVENT_PLAYBACK_RESTART:
      if (entry_ != 0 && loaded_ && last_started_ == entry_) {
        // After a seek: a paused media stays paused where it now stands.
        const bool seeked_now = std::exchange(seeking_, false);
        if (!paused_) setPlayState(Playing);
        if (seeked_now) emit seeked();
      }
      break;

    case MPV_EVENT_PROPERTY_CHANGE: {
      const auto* property = static_cast<const mpv_event_property*>(event.data);
      if (!loaded_ || last_started_ != entry_) break;
      // A media of a known size tells its length better as it plays; a live stream's
      // "length" is only what came so far.
      if (event.reply_userdata == kDurationReply) {
        if (sized_ && property->format == MPV_FORMAT_DOUBLE) {
          const double seconds = *static_cast<const double*>(property->data);
          if (seconds > 0) duration_ = seconds;
        }
        break;
      }
      if (event.reply_userdata != kMetadataReply) break;
      if (property->format != MPV_FORMAT_NODE) break;
      takeTags(media_tags(metadata_pairs(*static_cast<const mpv_node*>(property->data))));
      break;
    }

    case MPV_EVENT_END_FILE: {
      const auto& end = *static_cast<const mpv_event_end_file*>(event.data);
      // Every media is read and decoded on threads of its own, and the allocator keeps what
      // each thread freed for it: handed back here, a long playlist plays in the same memory.
      malloc_trim(0);
      if (entry_ == 0 || end.playlist_entry_id != entry_) break;  // an earlier media, replaced
      if (end.reason == MPV_END_FILE_REASON_REDIRECT) {
        // A playlist file was opened: its entry is the media we follow now.
        entry_ = end.playlist_insert_id > 0 ? end.playlist_insert_id : -1;
        loaded_ = false;
        break;
      }
      const bool opened = loaded_;
      const bool played = play_state_ == Playing;
      entry_ = 0;
      loaded_ = false;
      // A media that ends before it was even opened could not be played.
      const std::uint64_t generation = generation_;
      if (end.reason == MPV_END_FILE_REASON_ERROR || (end.reason == MPV_END_FILE_REASON_EOF && !opened)) {
        // The engine would go on to the next entry of a followed playlist, playing behind a
        // report of no media; stopped before any handler can set a new address.
        const char* args[] = {"stop", nullptr};
        engine().command(mpv_, args);
        setOpenState(PlaylistOpenNoMedia);
        if (generation == generation_) setPlayState(Stopped);
        break;
      }
      if (end.reason != MPV_END_FILE_REASON_EOF) {
        setPlayState(Stopped);
        break;
      }
      setPlayState(MediaEnded);
      // A handler of the end that set a new address, played or stopped has the last word.
      if (generation != generation_) break;
      try {
        // Only a media that played repeats: one that ends at once would restart without end.
        if (loop_ && played) {
          loadCurrent();
          break;
        }
        // The rest of a followed playlist does not play on by itself.
        const char* args[] = {"stop", nullptr};
        command(args);
      } catch (const std::exception&) {
        entry_ = 0;
      }
      setPlayState(Stopped);
      break;
    }

    default:
      break;
  }
}

// ---- the stream kept for a recorder ----

std::unique_ptr<PlayedStream> MpvPlayer::keepPlayed() {
  // Nothing plays: there is nothing to keep.
  if (!mpv_ || entry_ == 0 || kept_) return nullptr;
  return std::make_unique<MpvPlayedStream>(*this, entry_, loaded_);
}

MpvPlayedStream::MpvPlayedStream(MpvPlayer& player, std::int64_t entry, bool loaded)
    : player_(&player), entry_(entry), loaded_(loaded) {
  const Engine& api = engine();
  client_ = api.create_client(player.mpv_, "narlo-recorder");
  errors_ = api.create_client(player.mpv_, "narlo-recorder-errors");
  if (!client_ || !errors_) {
    letGo();
    throw std::runtime_error("Media player: cannot keep the stream");
  }
  player.kept_ = this;
  // The cache keeps the whole stream, a song's worth at least, while it is kept.
  api.set_property_string(client_, "demuxer-max-bytes", MpvPlayer::kKeptBytes);
  api.set_property_string(client_, "demuxer-max-back-bytes", MpvPlayer::kKeptBytes);
  // The second client hears errors only.
  for (int id = MPV_EVENT_SHUTDOWN; id <= MPV_EVENT_HOOK; ++id)
    if (id != MPV_EVENT_LOG_MESSAGE) api.request_event(errors_, mpv_event_id(id), 0);
  api.request_log_messages(errors_, "error");
  api.observe_property(client_, kMetadataReply, "metadata", MPV_FORMAT_NODE);
  api.hook_add(client_, kUnloadHook, "on_unload", 0);
  // The stream may have opened before this client could hear of it, and named its song.
  if (!loaded_) loaded_ = opened();
  if (loaded_) title_ = currentTitle();
  api.set_wakeup_callback(client_, &MpvPlayedStream::wakeup, this);
}

QString MpvPlayedStream::currentTitle() {
  mpv_node metadata;
  if (engine().get_property(client_, "metadata", MPV_FORMAT_NODE, &metadata) < 0) return {};
  const QString title = stream_title(media_tags(metadata_pairs(metadata)));
  engine().free_node_contents(&metadata);
  return title;
}

bool MpvPlayedStream::takeTitle(const QString& title) {
  if (title.isEmpty() || title == title_) return true;
  title_ = title;
  const QPointer<MpvPlayedStream> self(this);
  emit titleChange(title, position());
  return self && client_;
}

bool MpvPlayedStream::opened() {
  const std::int64_t playing = playingEntry();
  if (playing == 0 || (playing != entry_ && !(player_ && playing == player_->entry_))) return false;
  // Playing, not only opening: a playlist file that leads on never gets that far.
  double at = 0;
  if (engine().get_property(client_, "time-pos", MPV_FORMAT_DOUBLE, &at) < 0) return false;
  entry_ = playing;
  return true;
}

std::int64_t MpvPlayedStream::playingEntry() {
  std::int64_t position = -1, id = 0;
  if (engine().get_property(client_, "playlist-playing-pos", MPV_FORMAT_INT64, &position) < 0 || position < 0) return 0;
  const QByteArray name = "playlist/" + QByteArray::number(position) + "/id";
  if (engine().get_property(client_, name.constData(), MPV_FORMAT_INT64, &id) < 0) return 0;
  return id;
}

MpvPlayedStream::~MpvPlayedStream() { letGo(); }

void MpvPlayedStream::letGo() {
  if (player_ && player_->kept_ == this) player_->kept_ = nullptr;
  player_ = nullptr;
  const Engine& api = engine();
  if (client_) {
    api.set_property_string(client_, "demuxer-max-bytes", kPlayingBytes);
    api.set_property_string(client_, "demuxer-max-back-bytes", kPlayingBackBytes);
    if (held_hook_) api.hook_continue(client_, held_hook_);
    api.set_wakeup_callback(client_, nullptr, nullptr);
    api.destroy(client_);
  }
  if (errors_) api.destroy(errors_);
  client_ = errors_ = nullptr;
  held_hook_ = 0;
}

void MpvPlayedStream::wakeup(void* context) {
  auto* self = static_cast<MpvPlayedStream*>(context);
  // On an engine thread: only a queued call, dropped if the stream is gone by then.
  QMetaObject::invokeMethod(
      self, [self] { self->drain(); }, Qt::QueuedConnection);
}

void MpvPlayedStream::drain() {
  // A handler may end the recording and destroy this stream.
  drain_events(this, &MpvPlayedStream::client_, &MpvPlayedStream::handle);
}

void MpvPlayedStream::handle(const mpv_event& event) {
  // Until the engine plays the stream (or what a playlist of ours led the player to), what
  // it tells is of what played before.
  if (!loaded_ && !ended_ && event.event_id != MPV_EVENT_HOOK && opened()) {
    loaded_ = true;
    // The song it named while it opened.
    if (!takeTitle(currentTitle())) return;
  }
  switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
      const auto* property = static_cast<const mpv_event_property*>(event.data);
      if (!loaded_ || ended_ || event.reply_userdata != kMetadataReply || property->format != MPV_FORMAT_NODE) break;
      takeTitle(stream_title(media_tags(metadata_pairs(*static_cast<const mpv_node*>(property->data)))));
      break;
    }
    case MPV_EVENT_HOOK: {
      const std::uint64_t id = static_cast<const mpv_event_hook*>(event.data)->id;
      // Only the stream's own unloading, once it has opened: an unloading before that is of
      // what played before it.
      if (loaded_ && !ended_) {
        ended_ = true;
        held_hook_ = id;
        const QPointer<MpvPlayedStream> self(this);
        emit ending();
        // Gone: letting go continued the unloading.
        if (!self || !client_) return;
        held_hook_ = 0;
      }
      engine().hook_continue(client_, id);
      break;
    }
    case MPV_EVENT_END_FILE: {
      const auto& end = *static_cast<const mpv_event_end_file*>(event.data);
      if (end.playlist_entry_id != entry_) break;
      if (end.reason == MPV_END_FILE_REASON_REDIRECT) {
        // A playlist was opened: its entry is the stream now.
        entry_ = end.playlist_insert_id;
        break;
      }
      // A stream that never opened has nothing to write, and no unloading was held for it.
      if (!ended_) {
        ended_ = true;
        emit ending();
      }
      break;
    }
    default:
      break;
  }
}

double MpvPlayedStream::position() {
  double seconds = 0;
  if (!client_ || engine().get_property(client_, "time-pos", MPV_FORMAT_DOUBLE, &seconds) < 0) return qQNaN();
  return seconds;
}

double MpvPlayedStream::keptFrom() {
  mpv_node state;
  if (!client_ || engine().get_property(client_, "demuxer-cache-state", MPV_FORMAT_NODE, &state) < 0) return qQNaN();
  double from = qQNaN();
  const mpv_node* ranges = map_value(state, "seekable-ranges");
  const int count = ranges && ranges->format == MPV_FORMAT_NODE_ARRAY && ranges->u.list ? ranges->u.list->num : 0;
  for (int r = 0; r < count; ++r) {
    const mpv_node* start = map_value(ranges->u.list->values[r], "start");
    if (start && start->format == MPV_FORMAT_DOUBLE && (qIsNaN(from) || start->u.double_ < from))
      from = start->u.double_;
  }
  engine().free_node_contents(&state);
  return from;
}

QString MpvPlayedStream::codec() {
  if (!client_) return {};
  char* value = engine().get_property_string(client_, "current-tracks/audio/codec");
  const QString codec = value ? QString::fromUtf8(value) : QString();
  if (value) engine().free(value);
  return codec;
}

double MpvPlayedStream::bitrate() {
  double bits = 0;
  if (!client_ || engine().get_property(client_, "audio-bitrate", MPV_FORMAT_DOUBLE, &bits) < 0) return 0;
  return bits > 0 ? bits : 0;
}

QString MpvPlayedStream::write(double from, double to, const QString& path) {
  if (!client_) return QStringLiteral("the stream has gone");
  const Engine& api = engine();
  // Errors from before this write are not its own.
  while (api.wait_event(errors_, 0)->event_id != MPV_EVENT_NONE) {
  }
  const QByteArray start = QByteArray::number(from, 'f', 6), end = QByteArray::number(to, 'f', 6);
  const QByteArray file = QFile::encodeName(path);
  const char* args[] = {"dump-cache", start.constData(), end.constData(), file.constData(), nullptr};
  // Returns once the stretch is written: it is all in the cache already.
  const int error = api.command(client_, args);
  // A write that fails half-way (a full disk) is told only in the engine's log.
  QStringList problems;
  if (error < 0) problems.append(QString::fromUtf8(api.error_string(error)));
  for (;;) {
    const mpv_event* event = api.wait_event(errors_, 0);
    if (event->event_id == MPV_EVENT_NONE) break;
    if (event->event_id != MPV_EVENT_LOG_MESSAGE) continue;
    const auto* message = static_cast<const mpv_event_log_message*>(event->data);
    const QString text = QString::fromUtf8(message->text).trimmed();
    if (qstrcmp(message->prefix, "recorder") == 0 || text.contains(QLatin1String("dump"), Qt::CaseInsensitive))
      problems.append(text);
  }
  if (problems.isEmpty() && QFileInfo(path).size() <= 0) problems.append(QStringLiteral("nothing was written"));
  return problems.join(QStringLiteral("; "));
}
