#pragma once

#include <QWidget>

#include "platform/gifanimator.h"

// The busy state of a search for as long as the guard lives: its list hidden and the busy
// animation running in its place. Every way out of the search, a failure included, shows
// the list again and stops the animation, also when another search is still waiting: a
// guard that depended on an outer search ending would leave the list hidden for good when
// that search never ends.
class BusyState {
 public:
  BusyState(QWidget* list, GifAnimator* animation) : list_(list), animation_(animation) {
    list_->hide();
    animation_->show();
    animation_->setAnimate(true);
  }
  ~BusyState() {
    list_->show();
    animation_->hide();
    animation_->setAnimate(false);
  }
  BusyState(const BusyState&) = delete;
  BusyState& operator=(const BusyState&) = delete;

 private:
  QWidget* list_;
  GifAnimator* animation_;
};
