#include "radio/recorder.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/filemode.h"
#include "platform/safefilename.h"
#include "playback/mediaplayer.h"
#include "playback/playedstream.h"
#include "radio/heardtitles.h"

namespace {

// A name from outside keeps at most this many characters, and this many bytes on disk: with
// " (partial)", a number and the extension it stays well inside a file name's 255 bytes.
constexpr int kMaxNameCharacters = 120;
constexpr qsizetype kMaxNameBytes = 180;
// Where the start of a song is no longer kept by this much, it is marked partial.
constexpr double kLostStartSeconds = 0.5;
// Names tried with a number before giving up.
constexpr int kMaxNumber = 999;

// Bytes free for us in the folder; -1 when it cannot be told.
qint64 free_bytes(const QString& folder) {
  struct statvfs info {};
  if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0) return -1;
  return qint64(info.f_bavail) * qint64(info.f_frsize);
}

bool disk_full(const QString& folder) {
  const qint64 available = free_bytes(folder);
  return available >= 0 && available < StationRecorder::kSpareBytes;
}

TagLib::String tag_text(const QString& text) { return TagLib::String(text.toUtf8().constData(), TagLib::String::UTF8); }

template <typename Tag>
void set_tags(Tag& tag, const SongTags& tags) {
  tag.setTitle(tag_text(tags.title));
  if (!tags.artist.isEmpty()) tag.setArtist(tag_text(tags.artist));
  tag.setAlbum(tag_text(tags.album));
}

// What became of a song handed to a worker.
struct Kept {
  QString path;
  QString error;
  bool disk_full = false;
};

// Tags the written stretch, forces it to disk and gives it its name. Runs on a worker thread.
Kept keep_song(const QString& part, const QDir& folder, const QString& safe_title, bool partial,
               const QString& extension, const SongTags& tags) {
  Kept kept;
  const auto give_up = [&](const QString& why) {
    QFile::remove(part);
    kept.error = why;
    kept.disk_full = disk_full(folder.absolutePath());
    return kept;
  };
  if (!write_song_tags(part, extension, tags)) return give_up(QStringLiteral("its tags could not be written"));
  const QByteArray part_name = QFile::encodeName(part);
  const int fd = ::open(part_name.constData(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return give_up(QString::fromLocal8Bit(std::strerror(errno)));
  give_new_file_mode(fd);
  const int synced = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  if (synced != 0) return give_up(QString::fromLocal8Bit(std::strerror(synced)));
  for (int number = 1; number <= kMaxNumber; ++number) {
    const QString target = folder.absoluteFilePath(recording_file_name(safe_title, partial, extension, number));
    const QByteArray target_name = QFile::encodeName(target);
    // Never over a file that is there: a taken name takes the next number.
    int renamed = ::renameat2(AT_FDCWD, part_name.constData(), AT_FDCWD, target_name.constData(), RENAME_NOREPLACE);
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system that cannot refuse to replace: look first.
      if (QFile::exists(target)) continue;
      renamed = ::rename(part_name.constData(), target_name.constData());
    }
    if (renamed != 0 && errno == EEXIST) continue;
    if (renamed != 0) return give_up(QString::fromLocal8Bit(std::strerror(errno)));
    // The new name itself is on disk too.
    const int dir = ::open(QFile::encodeName(folder.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    kept.path = target;
    return kept;
  }
  return give_up(QStringLiteral("every name for it is taken"));
}

}  // namespace

QString recording_extension(const QString& codec) {
  static const QList<QPair<QString, QString>> known = {
      {QStringLiteral("mp3"), QStringLiteral("mp3")},    {QStringLiteral("aac"), QStringLiteral("aac")},
      {QStringLiteral("vorbis"), QStringLiteral("ogg")}, {QStringLiteral("opus"), QStringLiteral("opus")},
      {QStringLiteral("flac"), QStringLiteral("flac")},
  };
  for (const auto& [name, extension] : known)
    if (codec == name) return extension;
  if (codec.startsWith(QLatin1String("pcm_"))) return QStringLiteral("wav");
  return QStringLiteral("mka");
}

QString recording_safe_name(const QString& text, const QString& fallback) {
  QString name = bounded_title(text, kMaxNameCharacters);
  // A leading dot would hide the file.
  qsizetype lead = 0;
  while (lead < name.size() && (name.at(lead) == u'.' || name.at(lead) == u' ')) ++lead;
  name = safe_file_name(name.mid(lead));
  while (QFile::encodeName(name).size() > kMaxNameBytes) name.chop(name.back().isLowSurrogate() ? 2 : 1);
  name = name.trimmed();
  if (name.isEmpty() || name == QStringLiteral("_"))
    return fallback.isEmpty() ? QStringLiteral("Recording") : recording_safe_name(fallback, QString());
  return name;
}

QString recording_file_name(const QString& safe_title, bool partial, const QString& extension, int number) {
  QString name = safe_title;
  if (partial) name += QStringLiteral(" (partial)");
  if (number > 1) name += QStringLiteral(" (%1)").arg(number);
  return name + QLatin1Char('.') + extension;
}

SongTags song_tags(const QString& stream_title, const QString& station) {
  SongTags tags;
  const QString title = bounded_title(stream_title);
  const qsizetype dash = title.indexOf(QStringLiteral(" - "));
  if (dash > 0 && dash + 3 < title.size()) {
    tags.artist = title.left(dash).trimmed();
    tags.title = title.mid(dash + 3).trimmed();
  }
  if (tags.artist.isEmpty() || tags.title.isEmpty()) {
    tags.artist.clear();
    tags.title = title;
  }
  tags.album = bounded_title(station);
  return tags;
}

bool write_song_tags(const QString& path, const QString& extension, const SongTags& tags) {
  const QByteArray name = QFile::encodeName(path);
  if (extension == u"mp3" || extension == u"aac") {
    TagLib::MPEG::File file(name.constData(), false);
    if (!file.isValid()) return false;
    // Only ours: what the writer put there (its name, its warnings) goes.
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    // (The tag's own lists delete their frames: the kinds are taken first.)
    TagLib::ByteVectorList kinds;
    for (const auto& [kind, frames] : tag->frameListMap()) kinds.append(kind);
    for (const TagLib::ByteVector& kind : kinds) tag->removeFrames(kind);
    set_tags(*tag, tags);
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers);
  }
  const auto comments = [&tags](TagLib::Ogg::XiphComment* comment) {
    comment->removeAllFields();
    set_tags(*comment, tags);
  };
  if (extension == u"ogg") {
    TagLib::Ogg::Vorbis::File file(name.constData(), false);
    if (!file.isValid()) return false;
    comments(file.tag());
    return file.save();
  }
  if (extension == u"opus") {
    TagLib::Ogg::Opus::File file(name.constData(), false);
    if (!file.isValid()) return false;
    comments(file.tag());
    return file.save();
  }
  if (extension == u"flac") {
    TagLib::FLAC::File file(name.constData(), false);
    if (!file.isValid()) return false;
    comments(file.xiphComment(true));
    return file.save();
  }
  return true;
}

StationRecorder::StationRecorder(QObject* parent) : QObject(parent) {}

StationRecorder::~StationRecorder() {
  stop();
  for (QThread* worker : std::as_const(workers_)) {
    worker->disconnect(this);
    worker->wait();
    delete worker;
  }
}

bool StationRecorder::start(MediaPlayer& player, const QString& station, const QString& key, const QDir& base) {
  stop();
  why_.clear();
  ended_with_stream_ = false;
  const QString name = recording_safe_name(station, QStringLiteral("Station"));
  const QDir folder(base.absoluteFilePath(QStringLiteral("Recordings/") + name));
  if (!folder.mkpath(QStringLiteral("."))) {
    why_ = QStringLiteral("the folder %1 cannot be made").arg(folder.absolutePath());
    return false;
  }
  try {
    stream_ = player.keepPlayed();
  } catch (const std::exception& e) {
    why_ = QString::fromLocal8Bit(e.what());
    return false;
  }
  if (!stream_) {
    why_ = QStringLiteral("nothing plays that can be recorded");
    return false;
  }
  station_ = bounded_title(station);
  key_ = key;
  folder_ = folder;
  extension_.clear();
  const double now = stream_->position();
  // The song on the air when the recording begins is heard only from here on.
  piece_ = {bounded_title(stream_->title()), qIsNaN(now) ? 0 : now, true};
  connect(stream_.get(), &PlayedStream::titleChange, this, &StationRecorder::titleChange);
  connect(stream_.get(), &PlayedStream::ending, this, [this] {
    ended_with_stream_ = true;
    stop();
  });
  emit songChange(piece_.title);
  return true;
}

void StationRecorder::titleChange(const QString& name, double position) {
  const QString title = bounded_title(name);
  if (!stream_ || title.isEmpty() || title == piece_.title) return;
  // The first title the stream gives names the song it was already playing.
  if (piece_.title.isEmpty()) {
    piece_.title = title;
    emit songChange(title);
    return;
  }
  finishPiece(position, piece_.partial);
  if (!stream_) return;
  piece_ = {title, position, false};
  emit songChange(title);
}

void StationRecorder::stop() {
  if (!stream_) return;
  finishPiece(stream_->position(), true);
  end();
}

void StationRecorder::end() {
  if (!stream_) return;
  PlayedStream* stream = stream_.release();
  stream->disconnect(this);
  // It may be telling us it ends right now: it goes once that is over, and lets go of what
  // it kept at once.
  stream->deleteLater();
  stream->letGo();
  emit stopped();
}

void StationRecorder::fail(const QString& message) {
  end();
  emit failed(message);
}

void StationRecorder::finishPiece(double end_at, bool partial) {
  if (!stream_) return;
  const Piece piece = piece_;
  if (qIsNaN(end_at) || end_at - piece.start < kShortestSeconds) return;
  // A song longer than what is kept has lost its start.
  const double kept_from = stream_->keptFrom();
  if (!qIsNaN(kept_from) && kept_from > piece.start + kLostStartSeconds) partial = true;
  if (extension_.isEmpty()) extension_ = recording_extension(stream_->codec());

  const QString where = folder_.absolutePath();
  const auto full = [this, where] {
    return QStringLiteral("The disk is full: the recording of %1 has stopped. The songs recorded so far are in %2.")
        .arg(station_, where);
  };
  // Room for the song first: written into a full disk, it would be lost all the same.
  const double bits = stream_->bitrate();
  const qint64 size = bits > 0 ? qint64(bits / 8 * (end_at - piece.start)) : 0;
  const qint64 available = free_bytes(where);
  if (available >= 0 && available < size + kSpareBytes) {
    fail(full());
    return;
  }
  QTemporaryFile part(folder_.filePath(QStringLiteral(".narlo-XXXXXX.") + extension_));
  part.setAutoRemove(false);
  if (!part.open()) {
    fail(disk_full(where) ? full()
                          : QStringLiteral("The recording of %1 has stopped: %2").arg(station_, part.errorString()));
    return;
  }
  const QString part_name = QFileInfo(part).absoluteFilePath();
  part.close();
  const QString error = stream_->write(piece.start, end_at, part_name);
  if (!error.isEmpty()) {
    QFile::remove(part_name);
    fail(disk_full(where) ? full()
                          : QStringLiteral("The recording of %1 has stopped: \"%2\" could not be written (%3).")
                                .arg(station_, piece.title, error));
    return;
  }

  // Tagged, forced to disk and named on a thread of its own: that can take a while.
  const QString safe = recording_safe_name(piece.title, station_);
  const SongTags tags = song_tags(piece.title, station_);
  const QString extension = extension_;
  const QDir folder = folder_;
  auto result = std::make_shared<Kept>();
  QThread* worker = QThread::create([=] { *result = keep_song(part_name, folder, safe, partial, extension, tags); });
  workers_.append(worker);
  connect(worker, &QThread::finished, this, [this, worker, result, full, title = piece.title] {
    if (!workers_.removeOne(worker)) return;
    worker->wait();
    delete worker;
    if (result->error.isEmpty()) {
      emit saved(result->path);
      return;
    }
    fail(result->disk_full ? full()
                           : QStringLiteral("The recording of %1 has stopped: \"%2\" could not be kept (%3).")
                                 .arg(station_, title, result->error));
  });
  worker->start();
}

void StationRecorder::waitForSongs() {
  for (QThread* worker : std::as_const(workers_)) worker->wait();
}
