#include "radio/retuner.h"

#include "playback/mediaplayer.h"

const QList<int> StationRetuner::kWaitsMs = {1000, 2000, 4000, 8000, 15000, 30000};

StationRetuner::StationRetuner(MediaPlayer* player, QObject* parent) : QObject(parent), player_(player) {
  wait_.setSingleShot(true);
  connect(&wait_, &QTimer::timeout, this, &StationRetuner::tryAgain);
  steady_.setSingleShot(true);
  steady_.setInterval(kSteadyMs);
  connect(&steady_, &QTimer::timeout, this, [this] { tries_ = 0; });
  connect(player_, &MediaPlayer::playStateChange, this, &StationRetuner::playState);
  connect(player_, &MediaPlayer::openStateChange, this, &StationRetuner::openState);
}

void StationRetuner::watch(const QString& stream, const QString& title) {
  forget();
  stream_ = stream;
  title_ = title;
}

void StationRetuner::forget() {
  wait_.stop();
  steady_.stop();
  stream_.clear();
  title_.clear();
  played_ = false;
  connecting_ = false;
  down_ = false;
  tries_ = 0;
}

void StationRetuner::setWaits(const QList<int>& waits_ms, int tries_for_ms, int steady_ms) {
  waits_ms_ = waits_ms;
  tries_for_ms_ = tries_for_ms;
  steady_.setInterval(steady_ms);
}

bool StationRetuner::isWatched() const { return !stream_.isEmpty() && player_->URL() == stream_; }

void StationRetuner::playState(int state) {
  if (!isWatched()) return;
  switch (state) {
    case MediaPlayer::Playing: {
      connecting_ = false;
      wait_.stop();
      played_ = true;
      // The waits and the two minutes go on where they stood until it has played steadily.
      if (tries_ > 0 && !steady_.isActive()) steady_.start();
      if (down_) {
        down_ = false;
        emit back(title_);
      }
      break;
    }
    case MediaPlayer::MediaEnded:
      // A song that ends has ended; only a live stream has no end of its own.
      if (player_->length() > 0) {
        forget();
        break;
      }
      stopped();
      break;
    case MediaPlayer::Stopped:
      connecting_ = false;
      stopped();
      break;
    default:
      break;
  }
}

void StationRetuner::openState(int state) {
  if (!isWatched()) return;
  switch (state) {
    case MediaPlayer::OpeningUnknownURL:
    case MediaPlayer::MediaConnecting:
      // A try of ours, or the player starting the media again by itself (its loop mode):
      // its outcome decides what comes next.
      connecting_ = true;
      wait_.stop();
      break;
    case MediaPlayer::PlaylistOpenNoMedia:
      connecting_ = false;
      stopped();
      break;
    default:
      break;
  }
}

void StationRetuner::stopped() {
  if (!played_ || wait_.isActive() || connecting_) return;
  steady_.stop();
  if (tries_ == 0) since_stop_.start();
  const int wait = waits_ms_.isEmpty() ? 0 : waits_ms_.at(qMin(tries_, int(waits_ms_.size()) - 1));
  if (waits_ms_.isEmpty() || since_stop_.elapsed() + wait > tries_for_ms_) {
    const QString title = title_;
    forget();
    emit gaveUp(title);
    return;
  }
  wait_.start(wait);
  if (!down_) {
    down_ = true;
    emit retuning(title_);
  }
}

void StationRetuner::tryAgain() {
  if (stream_.isEmpty()) return;
  ++tries_;
  connecting_ = true;
  // The events of the new start come through playState() and openState().
  player_->setURL(stream_);
}
