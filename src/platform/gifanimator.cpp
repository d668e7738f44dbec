/*
 * Plays a movie in a label and can put off reading it until it is needed. A name waiting in
 * pending_ is loaded by showEvent() or setAnimate(true), both through setAnimation(), which clears
 * it so that it loads once.
 */
#include "platform/gifanimator.h"

#include <QAccessible>
#include <QMovie>

#include "platform/paintedaccessibility.h"

GifAnimator::GifAnimator(QWidget* parent) : QLabel(parent) {
  installPaintedControlAccessibility();
  setAlignment(Qt::AlignCenter);
}

void GifAnimator::setAnimation(const QString& resource) {
  pending_.clear();
  const bool wasAnimating = isAnimating();
  auto* movie = new QMovie(resource, QByteArray(), this);
  setMovie(movie);
  // Deleted only after setMovie() has moved the label to the new movie.
  delete movie_;
  movie_ = movie;
  // Show the first frame while standing still; a missing or broken file shows nothing.
  if (movie_->isValid()) movie_->jumpToFrame(0);
  if (wasAnimating) movie_->start();
}

void GifAnimator::setAnimationOnFirstUse(const QString& resource) {
  if (isVisible() || isAnimating()) {
    setAnimation(resource);
    return;
  }
  pending_ = resource;
}

void GifAnimator::loadPending() {
  // Passes a copy, since setAnimation() clears pending_ before it reads its argument.
  if (!pending_.isNull()) setAnimation(QString(pending_));
}

void GifAnimator::showEvent(QShowEvent* event) {
  loadPending();
  QLabel::showEvent(event);
}

bool GifAnimator::isAnimating() const { return movie_ && movie_->state() == QMovie::Running; }

void GifAnimator::setAnimate(bool on) {
  if (on) loadPending();
  if (!movie_ || !movie_->isValid()) return;
  const bool was = isAnimating();
  if (on) {
    if (movie_->state() == QMovie::Paused)
      movie_->setPaused(false);
    else if (movie_->state() == QMovie::NotRunning)
      movie_->start();
  } else {
    movie_->stop();
  }
  // Tells assistive technology only of a real change: starting a running movie again stays silent.
  if (isAnimating() != was) {
    QAccessible::State changed;
    changed.animated = true;
    QAccessibleStateChangeEvent told(this, changed);
    tellAccessibleChange(&told);
  }
}
