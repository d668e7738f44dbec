/*
 * Counts down to a stop, at a set time or at the end of the current media, lowering the player's
 * volume on the way. Each tick works out the time left, fades and renews the notice. The player is
 * not stopped here: due() asks for that, and the volume from before the fade waits for
 * takeFadedVolume().
 */
#include "playback/sleeptimer.h"

#include <algorithm>

#include "playback/mediaplayer.h"

SleepTimer::SleepTimer(MediaPlayer* player, QObject* parent) : QObject(parent), player_(player) {
  ticker_.setInterval(kStepMs);
  connect(&ticker_, &QTimer::timeout, this, &SleepTimer::tick);
}

void SleepTimer::setTimes(int minute_ms, int fade_ms) {
  minute_ms_ = minute_ms;
  fade_ms_ = fade_ms;
}

void SleepTimer::stopIn(int minutes) {
  cancel();
  mode_ = Mode::AtTime;
  clock_.start();
  deadline_ms_ = qint64(minutes) * minute_ms_;
  ticker_.start();
  tick();
}

void SleepTimer::stopAfterThisMedia() {
  // With no known length there is no end to count down to, so 30 minutes stand in.
  if (player_->length() <= 0) {
    stopIn(30);
    return;
  }
  cancel();
  mode_ = Mode::AtTheEnd;
  ticker_.start();
  tick();
}

void SleepTimer::cancel() {
  if (mode_ == Mode::Off) return;
  mode_ = Mode::Off;
  ticker_.stop();
  shown_.clear();
  emit noticeChanged(QString());
}

int SleepTimer::takeFadedVolume() {
  const int volume = faded_from_;
  faded_from_ = -1;
  return volume;
}

QString SleepTimer::notice() const { return shown_; }

bool SleepTimer::mediaEnded() {
  if (mode_ != Mode::AtTheEnd) return false;
  finish();
  return true;
}

qint64 SleepTimer::leftMs() const {
  if (mode_ == Mode::AtTime) return deadline_ms_ - clock_.elapsed();
  // At the end of the media: what is left of it, while its length is known.
  const qint64 length = player_->length();
  return length > 0 ? std::max<qint64>(length - player_->position(), 0) : -1;
}

void SleepTimer::tick() {
  const qint64 left = leftMs();
  QString notice;
  if (mode_ == Mode::AtTime) {
    if (left <= 0) {
      finish();
      return;
    }
    // Rounds up: with minutes of 60000 ms, 60001 ms left shows 2 and 60000 shows 1.
    notice = QStringLiteral("Stops in %1 min").arg((left + minute_ms_ - 1) / minute_ms_);
  } else {
    notice = QStringLiteral("Stops after this song");
  }
  if (left >= 0 && left <= fade_ms_) fade(left);
  if (notice != shown_) {
    shown_ = notice;
    emit noticeChanged(shown_);
  }
}

void SleepTimer::fade(qint64 left_ms) {
  // Taken at the first step only; later steps would read a volume already lowered.
  if (faded_from_ < 0) faded_from_ = player_->volume();
  const int volume = fade_ms_ > 0 ? int(faded_from_ * left_ms / fade_ms_) : 0;
  if (volume != player_->volume()) player_->setVolume(volume);
}

void SleepTimer::finish() {
  // Off before the signals, so a handler calling cancel() returns at once.
  mode_ = Mode::Off;
  ticker_.stop();
  shown_.clear();
  emit noticeChanged(QString());
  emit due();
}
