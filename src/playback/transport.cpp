#include <stdexcept>

#include "app/form1.h"
#include "platform/paintedlistbox.h"
#include "platform/scrolltext.h"
#include "playback/mediaplayer.h"
#include "playback/sleeptimer.h"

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

PlayedMedia TForm1::playedEntry(const PaintedListBox& box, const QStringList& urls) const {
  const int index = box.selectedIndex();
  PlayedMedia media{box.line(index)};
  if (&box == ListBox) {
    const SearchState::SongFields fields = search_state.result_fields.value(urls.value(index));
    media.title = fields.title;
    media.artist = fields.artist;
  }
  return media;
}

void TForm1::playEntry(const PaintedListBox& box, const QStringList& urls) {
  stopRetuning();
  play_selected(*player, *scroll1, box, urls);
  play_status = {box.line(box.selectedIndex()), scroll1->items().value(0)};
  notePlayed(playedEntry(box, urls));
}

void TForm1::dilandauplay() { playEntry(*ListBox, result_urls); }

void TForm1::playlist_play() { playEntry(*playlistbox, playlist_urls); }

void TForm1::playOnDoubleClick(PaintedListBox& box, const QStringList& urls) {
  try {
    if (box.count() == 0) return;
    if (box.selectedIndex() < 0) box.selectIndex(0);
    playEntry(box, urls);
  } catch (...) {
    // A song that cannot be played is simply not played.
  }
}

void TForm1::ListBoxDblClick() { playOnDoubleClick(*ListBox, result_urls); }

void TForm1::playlistboxDblClick() { playOnDoubleClick(*playlistbox, playlist_urls); }

void TForm1::boutonplayClick() {
  try {
    PaintedListBox* box = playlist_mode ? playlistbox : ListBox;
    if (box->count() == 0 || box->selectedIndex() < 0) return;
    playlist_mode ? playlist_play() : dilandauplay();
  } catch (...) {
  }
}

void TForm1::boutonnextClick() { playNeighbour(+1); }

void TForm1::boutonpreviousClick() { playNeighbour(-1); }

// Next and previous: the line one step away on the list the buttons act on. No
// wrap-around: next stops at the last line, previous at line 0.
void TForm1::playNeighbour(int step) {
  try {
    PaintedListBox* box = playlist_mode ? playlistbox : ListBox;
    const int index = box->selectedIndex();
    const int target = index + step;
    if (index < 0 || target < 0 || target >= box->count()) return;
    box->selectIndex(target);
    playlist_mode ? playlist_play() : dilandauplay();
  } catch (...) {
  }
}

// No catch-all: a player that refuses to stop is reported by the application's error box,
// after the caption has changed and with the status line untouched.
void TForm1::boutonstopClick() {
  stopRetuning();
  setWindowTitle(QStringLiteral("narlo"));
  player->stop();
  scroll1->clearItems();
  play_status = {};
  // Once stopped: a sleep timer's fade puts the volume back.
  endSleepTimer();
}
