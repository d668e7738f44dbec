#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkReply>
#include <QTemporaryFile>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

#include "app/form1.h"
#include "downloads/downloadnames.h"
#include "downloads/stationprobe.h"
#include "platform/dialogs.h"
#include "platform/filemode.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "playback/mediaplayer.h"

namespace {

// Forces the file's bytes to disk on a thread of its own and lets the window go on
// meanwhile; a big song can take seconds. Returns 0 once the bytes are on disk, else the
// error number.
int sync_to_disk(int fd) {
  std::atomic<int> result{EIO};
  QThread* worker = QThread::create([fd, &result] { result = ::fsync(fd) == 0 ? 0 : errno; });
  QEventLoop loop;
  QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
  worker->start();
  loop.exec();
  // The loop also ends when the program quits; the sync is then waited for here.
  worker->wait();
  delete worker;
  return result;
}

// A station is no song: what the download box says when it refuses one.
QString station_refusal() { return QStringLiteral("A radio station cannot be downloaded."); }

// The reply is a station's, its stream or its playlist: nothing of it is kept.
class StationRefused : public std::runtime_error {
 public:
  StationRefused() : std::runtime_error("A radio station cannot be downloaded") {}
};

// Where the client writes the body: passed on to the part file, until the body shows itself
// a station's: it begins as a station playlist, or it announced no length and outlives a
// song.
class SongSink : public QIODevice {
 public:
  explicit SongSink(QIODevice& file) : file_(file) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

  // The body has no announced end: from now on it is held to these bounds.
  void bound(qint64 max_bytes, qint64 max_ms) {
    max_bytes_ = max_bytes;
    max_ms_ = max_ms;
    clock_.start();
  }
  // The body showed itself a station's, and the write that showed it was refused.
  bool station() const { return station_; }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    if (start_ == BodyStart::Unknown) {
      head_.append(data, qsizetype(std::min<qint64>(size, kBodyStartLookahead - head_.size())));
      start_ = body_start(head_);
      if (start_ != BodyStart::Unknown) head_ = QByteArray();
      if (start_ == BodyStart::StationPlaylist) return refuse(QStringLiteral("a station playlist"));
    }
    if (clock_.isValid() && (written_ + size > max_bytes_ || clock_.elapsed() > max_ms_))
      return refuse(QStringLiteral("a reply without a length that outlives a song"));
    const qint64 n = file_.write(data, size);
    if (n < 0) setErrorString(file_.errorString());
    if (n > 0) written_ += n;
    return n;
  }

 private:
  qint64 refuse(const QString& why) {
    station_ = true;
    setErrorString(why);
    return -1;
  }

  QIODevice& file_;
  qint64 written_ = 0;
  qint64 max_bytes_ = 0;
  qint64 max_ms_ = 0;
  QElapsedTimer clock_;
  // The body's first bytes, while they cannot tell yet whether it is a station playlist.
  QByteArray head_;
  BodyStart start_ = BodyStart::Unknown;
  bool station_ = false;
};

// Fetches an address into a file that appears under its name only once complete: the body
// goes to a hidden part file beside it, forced to disk, then renamed over the name, so a
// failed transfer, a crash or a power loss leaves an earlier file of that name as it was
// (never an empty one under the song's name) and no partial file behind. The name is
// name_for(the reply's Content-Type): asked first with none, for the checks made before the
// request, and again once the reply's head is in; `name` holds the latest answer. A station
// throws StationRefused: a live stream, or a station playlist, which names the stream it
// stands for.
void download(HttpClient& client, const QString& url, const DownloadState& limits,
              const std::function<QString(const QByteArray&)>& name_for, QString& name) {
  name = name_for({});
  const QString file_name = name;
  const QFileInfo target(file_name);
  // A name that no file can have here fails before anything is requested, as creating the
  // file comes first: no name after the last "/", ".", "..", a folder, a NUL, or more
  // characters than the folder allows in a name.
  const QString last = file_name.mid(file_name.lastIndexOf(QLatin1Char('/')) + 1);
  if (last.isEmpty() || last == QStringLiteral(".") || last == QStringLiteral("..") || target.isDir() ||
      file_name.contains(QChar(0)))
    throw HttpError(QStringLiteral("Cannot create %1: not a file name").arg(file_name).toStdString());
  const long name_max = ::pathconf(QFile::encodeName(target.absolutePath()).constData(), _PC_NAME_MAX);
  if (name_max > 0 && QFile::encodeName(last).size() > name_max)
    throw HttpError(QStringLiteral("Cannot create %1: the name is too long").arg(file_name).toStdString());
  QTemporaryFile part(target.absoluteDir().filePath(QStringLiteral(".narlo-XXXXXX.part")));
  if (!part.open())
    throw HttpError(QStringLiteral("Cannot create %1: %2").arg(file_name, part.errorString()).toStdString());

  SongSink sink(part);
  QUrl answered_from;
  bool closed_unanswered = false;
  const auto check = [&](const QNetworkReply& reply) {
    answered_from = reply.url();
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
      // The client reads no status line but HTTP's: a station's "ICY 200 OK" looks to it like
      // a server that closed the connection without an answer.
      closed_unanswered = reply.error() == QNetworkReply::RemoteHostClosedError;
      return;
    }
    if (status.toInt() < 200 || status.toInt() > 299) return;
    // Only stations send these (their name, bit rate, the interval of their song titles).
    for (const auto& header : reply.rawHeaderPairs())
      if (header.first.toLower().startsWith("icy-")) throw StationRefused();
    // A station playlist, by its type; one sent under another type is told by its first bytes.
    if (is_station_playlist_type(reply.rawHeader("Content-Type"))) throw StationRefused();
    name = name_for(reply.rawHeader("Content-Type"));
    if (!reply.header(QNetworkRequest::ContentLengthHeader).isValid())
      sink.bound(limits.live_after_bytes, limits.live_after_ms);
  };
  try {
    client.getToFile(url, sink, check);
  } catch (const HttpError&) {
    if (sink.station()) throw StationRefused();
    if (closed_unanswered && answers_as_icy_station(answered_from, limits.station_probe_ms)) throw StationRefused();
    throw;
  }
  if (!part.flush()) throw HttpError(part.errorString().toStdString());
  give_new_file_mode(part.handle());
  if (const int error = sync_to_disk(part.handle()); error != 0)
    throw HttpError(
        QStringLiteral("Cannot write %1: %2").arg(name, QString::fromLocal8Bit(std::strerror(error))).toStdString());
  if (::rename(QFile::encodeName(part.fileName()).constData(),
               QFile::encodeName(QFileInfo(name).absoluteFilePath()).constData()) != 0)
    throw HttpError(std::strerror(errno));
  part.setAutoRemove(false);
}

// Clears a flag when the scope ends, however it ends.
struct Busy {
  explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
  ~Busy() { flag_ = false; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
  bool& flag_;
};

// Whether the address is the stream the last tune-in handed to the player.
bool is_tuned_stream(const RadioState& radio, const QString& url) {
  const QString tuned = radio.tuned_stream.trimmed();
  return !tuned.isEmpty() && url.trimmed() == tuned;
}

}  // namespace

void TForm1::downloadbuttonClick() {
  // One transfer at a time on getmp3: a click while a download runs (between two playlist
  // entries the button is on) is ignored.
  if (download_state.downloading) return;

  if (!playlist_mode) {
    if (player->playState() != MediaPlayer::Playing) return;
    downloadOne([this] { return player->URL(); });
    return;
  }

  if (dir_shown) return;
  playlistbox->selectIndex(-1);
  const int n = playlistbox->count();
  if (n == 0) return;
  Busy busy(download_state.downloading);
  // The files this download has written: two entries of one name never share a file.
  QSet<QString> written;
  for (int i = 0; i < n; ++i) {
    QString file_name;
    try {
      // The playlist may have changed meanwhile: a line or address that is gone fails the pass.
      if (i >= playlistbox->count() || i >= playlist_urls.size()) throw HttpError("entry removed");
      playlistbox->selectIndex(i);
      const QString line = playlistbox->line(i);
      const QString url = playlist_urls.at(i);
      // The file takes the type of its song, known from the address or else from the reply.
      const auto name_for = [&](const QByteArray& content_type) {
        return numbered_file_name(entry_file_name(line, url, content_type), written);
      };
      if (is_tuned_stream(radio_state, url)) {
        file_name = name_for({});
        throw StationRefused();
      }
      download(*getmp3, prepare_download_address(url), download_state, name_for, file_name);
      written.insert(file_name);
      getmp3->Disconnect();
    } catch (const StationRefused&) {
      getmp3->Disconnect();
      ProgressBar->setValue(0);
      dialogs().notify(this, QStringLiteral("Error with :") + file_name + QLatin1Char('\n') + station_refusal());
    } catch (...) {
      getmp3->Disconnect();
      ProgressBar->setValue(0);
      dialogs().notify(this, QStringLiteral("Error with :") + file_name);
    }
  }
}

void TForm1::downloadOne(const std::function<QString()>& address) {
  if (download_state.downloading) return;
  // A station never ends: there is no file to ask a name for.
  if (is_tuned_stream(radio_state, address())) {
    dialogs().notify(this, station_refusal());
    return;
  }
  const auto typed =
      dialogs().ask(this, QStringLiteral("Download"), QStringLiteral("Filename"), proposed_file_name(address()));
  if (!typed) return;
  Busy busy(download_state.downloading);
  // The typed name is used as it is, whatever the reply says of its type.
  const auto typed_name = [&](const QByteArray&) { return *typed; };
  QString name;
  try {
    download(*getmp3, prepare_download_address(address()), download_state, typed_name, name);
  } catch (const StationRefused&) {
    getmp3->Disconnect();
    dialogs().notify(this, station_refusal());
  } catch (...) {
    getmp3->Disconnect();
    dialogs().notify(this, QStringLiteral("Can't download this song"));
  }
}

void TForm1::getmp3WorkBegin(HttpClient::Direction direction, qint64 expected) {
  downloadbutton->setEnabled(false);
  if (direction != HttpClient::Direction::Receive) return;
  // Counts beyond the bar's range are scaled down rather than cut to their low bits.
  int& shift = download_state.progress_shift;
  shift = 0;
  while ((expected >> shift) > std::numeric_limits<int>::max()) ++shift;
  ProgressBar->setMaximum(static_cast<int>(expected >> shift));
  ProgressBar->setValue(0);
  QCoreApplication::processEvents();
}

void TForm1::getmp3Work(HttpClient::Direction direction, qint64 so_far) {
  if (direction != HttpClient::Direction::Receive) return;
  if (ProgressBar->maximum() > 0)
    ProgressBar->setValue(
        static_cast<int>(std::min<qint64>(so_far >> download_state.progress_shift, ProgressBar->maximum())));
  QCoreApplication::processEvents();
}

void TForm1::getmp3WorkEnd(HttpClient::Direction) {
  ProgressBar->setValue(0);
  downloadbutton->setEnabled(true);
}
