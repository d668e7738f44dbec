#include <QPixmap>

#include "app/form1.h"
#include "platform/paintedlistbox.h"
#include "platform/picturebutton.h"
#include "platform/pictures.h"
#include "platform/volumeslider.h"
#include "playback/mediaplayer.h"
#include "playback/sleeptimer.h"

namespace {

// The wheel delta of one notch of an ordinary wheel, and how far a notch moves the volume.
constexpr int kNotch = 120;
constexpr int kVolumeStep = 2;

// After a state change the two song lists and then the whole window are repainted at once.
void repaintAfterStateChange(TForm1& form) {
  form.ListBox->repaint();
  form.playlistbox->repaint();
  form.repaint();
}

}  // namespace

void TForm1::playerOpenStateChange(int NewState) {
  try {
    switch (NewState) {
      case MediaPlayer::PlaylistOpenNoMedia:
        lovebutton->setEnabled(false);
        setWindowTitle(QStringLiteral("narlo [Song not available]"));
        break;
      case MediaPlayer::MediaConnecting:
      case MediaPlayer::OpeningUnknownURL:
        setWindowTitle(QStringLiteral("narlo [Connecting]"));
        break;
      case MediaPlayer::MediaOpen:
        lovebutton->setEnabled(true);
        setWindowTitle(QStringLiteral("narlo [Song is available]"));
        break;
      default:
        return;
    }
    repaintAfterStateChange(*this);
  } catch (...) {
  }
}

void TForm1::playerPlayStateChange(int NewState) {
  try {
    switch (NewState) {
      case MediaPlayer::Stopped:
        setWindowTitle(QStringLiteral("narlo"));
        break;
      case MediaPlayer::Playing:
        setWindowTitle(QStringLiteral("narlo [Playing]"));
        break;
      case MediaPlayer::MediaEnded:
        // The sleep timer that waited for this end stops everything; otherwise the next song
        // is started by the timer, and only for the playlist: a station tuned in that ends
        // has dropped, and is tuned in again by itself.
        if (sleeper->mediaEnded()) break;
        if (playlist_mode && !play_status.station) media_ended = true;
        break;
      default:
        return;
    }
    repaintAfterStateChange(*this);
  } catch (...) {
  }
}

void TForm1::Timer1Timer() {
  if (!media_ended) return;
  // Cleared before anything is tried, so a song that fails to start is not tried again.
  media_ended = false;
  try {
    const int index = playlistbox->selectedIndex();
    if (playlistbox->count() == 0 || index < 0) return;
    // After the last line comes line 0, whether loop is on or not; otherwise loop stays
    // on the line that has just ended.
    if (index == playlistbox->count() - 1)
      playlistbox->selectIndex(0);
    else
      playlistbox->selectIndex(index + (loop_on ? 0 : 1));
    playlist_play();
  } catch (...) {
  }
}

// No catch-all: a player that refuses the mode is reported by the application's error box,
// with the pictures already changed and loop_on as it was.
void TForm1::boucleClick() {
  const bool on = !loop_on;
  const QPixmap picture = read_picture(on ? QStringLiteral(":/LOOPON") : QStringLiteral(":/LOOPOFF"));
  if (!picture.isNull()) boucle->setPictures(picture, picture);
  // While the sleep timer waits for the song's end, the engine does not loop it.
  player->setMode(QStringLiteral("loop"), on && !sleep_loop_off_);
  loop_on = on;
  boucle->setChecked(on);
}

void TForm1::setvolumePositionChanged() { player->setVolume(setvolume->position()); }

// Only a single notch either way moves the volume; the slider's change event carries it
// to the player.
void TForm1::MSWheel1WheelEvent(int zdelta) {
  if (zdelta == -kNotch)
    setvolume->setPosition(setvolume->position() - kVolumeStep);
  else if (zdelta == kNotch)
    setvolume->setPosition(setvolume->position() + kVolumeStep);
}
