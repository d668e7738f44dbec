#include <stdexcept>

#include "app/form1.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "playback/mediaplayer.h"

namespace {

// Plays the selected line of an entry list: the same steps for the result list and the
// playlist. Nothing is caught here; a failure leaves the steps already done as they are
// and reaches the caller.
void play_selected(MediaPlayer& player, ScrollText& status, const PaintedListBox& box, const QStringList& urls) {
  player.stop();
  const int index = box.selectedIndex();
  // A line without an address (lists out of step) cannot be played; the player stays
  // stopped and the status line keeps its text.
  if (index < 0 || index >= urls.size()) throw std::out_of_range("no address for the selected line");
  player.setURL(urls.at(index));
  player.play();
  status.setActive(true);
  status.clearItems();
  status.addItem(box.line(box.selectedIndex()) + QStringLiteral(" - ") + player.currentMediaName());
}

}  // namespace

void TForm1::dilandauplay() { play_selected(*player, *scroll1, *ListBox, result_urls); }

void TForm1::playlist_play() { play_selected(*player, *scroll1, *playlistbox, playlist_urls); }

void TForm1::ListBoxDblClick() {
  try {
    if (ListBox->count() == 0) return;
    if (ListBox->selectedIndex() < 0) ListBox->selectIndex(0);
    dilandauplay();
  } catch (...) {
    // A song that cannot be played is simply not played.
  }
}

void TForm1::playlistboxDblClick() {
  try {
    if (playlistbox->count() == 0) return;
    if (playlistbox->selectedIndex() < 0) playlistbox->selectIndex(0);
    playlist_play();
  } catch (...) {
  }
}

void TForm1::boutonplayClick() {
  try {
    PaintedListBox* box = playlist_mode ? playlistbox : ListBox;
    if (box->count() == 0 || box->selectedIndex() < 0) return;
    playlist_mode ? playlist_play() : dilandauplay();
  } catch (...) {
  }
}

void TForm1::boutonnextClick() {
  try {
    PaintedListBox* box = playlist_mode ? playlistbox : ListBox;
    const int index = box->selectedIndex();
    // No wrap-around: next stops at the last line.
    if (box->count() == 0 || index < 0 || index == box->count() - 1) return;
    box->selectIndex(index + 1);
    playlist_mode ? playlist_play() : dilandauplay();
  } catch (...) {
  }
}

void TForm1::boutonpreviousClick() {
  try {
    PaintedListBox* box = playlist_mode ? playlistbox : ListBox;
    const int index = box->selectedIndex();
    // No wrap-around: previous stops at line 0.
    if (box->count() == 0 || index <= 0) return;
    box->selectIndex(index - 1);
    playlist_mode ? playlist_play() : dilandauplay();
  } catch (...) {
  }
}

// No catch-all: a player that refuses to stop is reported by the application's error box,
// after the caption has changed and with the status line untouched.
void TForm1::boutonstopClick() {
  setWindowTitle(QStringLiteral("narlo"));
  player->stop();
  scroll1->clearItems();
}
