#include <QCoreApplication>
#include <QSaveFile>
#include <limits>

#include "app/form1.h"
#include "downloads/downloadnames.h"
#include "platform/dialogs.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "playback/mediaplayer.h"

namespace {

// Fetches an address into a file that appears under its name only once complete: a
// failed transfer leaves an earlier file of that name as it was and no partial file.
void download(HttpClient& client, const QString& url, const QString& file_name) {
  QSaveFile file(file_name);
  if (!file.open(QIODevice::WriteOnly)) throw HttpError(file.errorString().toStdString());
  client.getToFile(url, file);
  if (!file.commit()) throw HttpError(file.errorString().toStdString());
}

// Clears a flag when the scope ends, however it ends.
struct Busy {
  explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
  ~Busy() { flag_ = false; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
  bool& flag_;
};

}  // namespace

void TForm1::downloadbuttonClick() {
  // One transfer at a time on getmp3: a click while a download runs (between two playlist
  // entries the button is on) is ignored.
  if (downloading_) return;

  if (!playlist_mode) {
    if (player->playState() != MediaPlayer::Playing) return;
    const auto name = dialogs().ask(this, QStringLiteral("Download"), QStringLiteral("Filename"),
                                    proposed_file_name(player->URL()));
    if (!name) return;
    Busy busy(downloading_);
    try {
      download(*getmp3, prepare_download_address(player->URL()), *name);
    } catch (...) {
      getmp3->disconnect();
      dialogs().notify(this, QStringLiteral("Can't download this song"));
    }
    return;
  }

  if (dir_shown) return;
  playlistbox->selectIndex(-1);
  const int n = playlistbox->count();
  if (n == 0) return;
  Busy busy(downloading_);
  for (int i = 0; i < n; ++i) {
    QString file_name;
    try {
      // The playlist may have changed meanwhile: a line or address that is gone fails the pass.
      if (i >= playlistbox->count() || i >= playlist_urls.size()) throw HttpError("entry removed");
      playlistbox->selectIndex(i);
      file_name = contained_file_name(playlistbox->line(i) + QStringLiteral(".mp3"));
      download(*getmp3, prepare_download_address(playlist_urls.at(i)), file_name);
      getmp3->disconnect();
    } catch (...) {
      getmp3->disconnect();
      ProgressBar->setValue(0);
      dialogs().notify(this, QStringLiteral("Error with :") + file_name);
    }
  }
}

void TForm1::getmp3WorkBegin(HttpClient::Direction direction, qint64 expected) {
  downloadbutton->setEnabled(false);
  if (direction != HttpClient::Direction::Receive) return;
  // Counts beyond the bar's range are scaled down rather than cut to their low bits.
  progress_shift_ = 0;
  while ((expected >> progress_shift_) > std::numeric_limits<int>::max()) ++progress_shift_;
  ProgressBar->setMaximum(static_cast<int>(expected >> progress_shift_));
  ProgressBar->setValue(0);
  QCoreApplication::processEvents();
}

void TForm1::getmp3Work(HttpClient::Direction direction, qint64 so_far) {
  if (direction != HttpClient::Direction::Receive) return;
  if (ProgressBar->maximum() > 0)
    ProgressBar->setValue(static_cast<int>(std::min<qint64>(so_far >> progress_shift_, ProgressBar->maximum())));
  QCoreApplication::processEvents();
}

void TForm1::getmp3WorkEnd(HttpClient::Direction) {
  ProgressBar->setValue(0);
  downloadbutton->setEnabled(true);
}
