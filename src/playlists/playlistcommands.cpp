#include <QDir>

#include "app/application.h"
#include "app/form1.h"
#include "platform/dialogs.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "playback/mediaplayer.h"
#include "playlists/playlistfile.h"
#include "playlists/playlistformats.h"

namespace {

// How the status line's notice says that a load left entries out.
const QString kLeftOutEnd = QStringLiteral(" left out");

QString left_out_notice(qsizetype count) {
  return count == 1 ? QStringLiteral("1 entry that is no web address was") + kLeftOutEnd
                    : QStringLiteral("%1 entries that are no web address were").arg(count) + kLeftOutEnd;
}

}  // namespace

void TForm1::lovebuttonClick() {
  if (player->URL().isEmpty()) return;
  const QString name = player->currentMediaName();
  if (radio_mode) {
    askSearch(name);
    return;
  }
  // The player may have moved on while the question was open: add what it holds now.
  addToPlaylist(name, [this] { return player->URL(); });
}

void TForm1::askSearch(const QString& title) {
  if (const auto answer =
          dialogs().ask(this, QStringLiteral("Radio actually playing"), QStringLiteral("Search it ?"), title))
    search->setText(*answer);
}

void TForm1::addToPlaylist(const QString& name, const std::function<QString()>& address) {
  const auto answer = dialogs().ask(this, QStringLiteral("Add to playlist"), QStringLiteral("Song name"), name);
  if (!answer) return;
  playlist_urls.append(address());
  playlistbox->addLine(*answer);
}

void TForm1::moveitemplaylist(int index, int step) {
  const int target = index + step;
  if (dir_shown || index < 0 || target < 0 || index >= playlistbox->count() || target >= playlistbox->count() ||
      target >= playlist_urls.size())
    return;
  // Both sides swap together; the selection stays on the entry it was on.
  const int selected = playlistbox->selectedIndex();
  const QString line = playlistbox->line(index);
  playlistbox->setLine(index, playlistbox->line(target));
  playlistbox->setLine(target, line);
  playlist_urls.swapItemsAt(index, target);
  if (selected == index)
    playlistbox->selectIndex(target);
  else if (selected == target)
    playlistbox->selectIndex(index);
}

void TForm1::renameitemplaylistClick() {
  if (dir_shown || playlistbox->selectedIndex() < 0) return;
  const auto answer = dialogs().ask(this, QStringLiteral("Rename song"), QStringLiteral("New name"),
                                    playlistbox->line(playlistbox->selectedIndex()));
  if (!answer) return;
  // The auto-advance can move the selection while the question is open.
  const int index = playlistbox->selectedIndex();
  if (index >= 0) playlistbox->setLine(index, *answer);
}

void TForm1::DeleteitemplaylistClick() {
  const int index = playlistbox->selectedIndex();
  if (dir_shown || index < 0) return;
  if (index < playlist_urls.size()) playlist_urls.removeAt(index);
  playlistbox->removeLine(index);
}

void TForm1::clearplaylistClick() {
  if (dir_shown) return;
  stopRetuning();
  player->stop();
  scroll1->clearItems();
  play_status = {};
  playlistbox->clear();
  playlist_urls.clear();
}

void TForm1::playlistsaveClick() {
  if (dir_shown || playlistbox->count() < 1) return;
  const auto name = dialogs().ask(this, QStringLiteral("Save playlist"), QStringLiteral("Playlist name"), QString());
  if (!name) return;
  save_typed_playlist(*name, playlistbox->lines(), playlist_urls);
  dialogs().notify(this, QStringLiteral("playlist saved"));
}

void TForm1::playlistdirClick() {
  if (dir_shown) {
    playlistdir->setText(QStringLiteral("Dir"));
    setLabel1(QStringLiteral("Playlist"));
    place(dirbox, kParkedX);
    dir_shown = false;
    // The keyboard stays in sight: the playlist comes back where the directory was.
    if (dirbox->hasFocus()) playlistbox->setFocus();
    return;
  }
  playlistdir->setText(QStringLiteral("Back"));
  setLabel1(QStringLiteral("Playlist directory"));
  dirbox->clear();
  place(dirbox, kShownX);
  dirbox->addLines(playlist_files(QDir::current()));
  dir_shown = true;
  // Arrows pick a file and Enter loads it, as in the other views' lists.
  dirbox->setFocus();
}

void TForm1::PlaylistloadClick() {
  if (!dir_shown || dirbox->selectedIndex() < 0) return;
  setLabel1(QStringLiteral("Playlist"));
  // Read the whole file first: a file that cannot be read leaves the playlist as it was.
  const ReadPlaylist loaded = open_playlist(dirbox->line(dirbox->selectedIndex()));
  replacePlaylist(loaded);
  place(dirbox, kParkedX);
  dir_shown = false;
  if (dirbox->hasFocus()) playlistbox->setFocus();
  stopRetuning();
  player->stop();
  playlistdir->setText(QStringLiteral("Dir"));
}

void TForm1::openPlaylistFile(const QString& path) {
  ReadPlaylist loaded;
  try {
    loaded = open_playlist(path);
  } catch (...) {
    // Called from start-up, outside any handler: the box is shown here and start-up goes on.
    show_exception(std::current_exception());
    return;
  }
  replacePlaylist(loaded);
  stopRetuning();
  player->stop();
  playlistbuttonClick();
}

void TForm1::replacePlaylist(const ReadPlaylist& loaded) {
  playlistbox->clear();
  playlist_urls = loaded.playlist.urls;
  playlistbox->addLines(loaded.playlist.names);
  // What the file held beyond what plays is said until the next change of the status line;
  // such a notice of an earlier load goes.
  if (loaded.left_out > 0)
    scroll1->setNotice(left_out_notice(loaded.left_out));
  else if (scroll1->notice().endsWith(kLeftOutEnd))
    scroll1->setNotice(QString());
}
