#include "platform/gifanimator.h"

#include <QMovie>

GifAnimator::GifAnimator(QWidget* parent) : QLabel(parent) { setAlignment(Qt::AlignCenter); }
void GifAnimator::setAnimation(const QString& resource) {
  movie_ = new QMovie(resource, QByteArray(), this);
  setMovie(movie_);
}
bool GifAnimator::isAnimating() const { return movie_ && movie_->state() == QMovie::Running; }
void GifAnimator::setAnimate(bool on) {
  if (!movie_) return;
  if (on) movie_->start(); else movie_->stop();
}
