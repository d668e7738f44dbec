#pragma once

#include <QWidget>

#include "platform/gifanimator.h"

// The busy state of a search for as long as the guard lives: its list hidden and the busy
// animation running in its place. Every way out of the search, a failure included, shows
// the list again and stops the animation. A search started inside another one (from the
// event pump) leaves the state to the outer search, which is still filling the list; the
// depth is kept on the list itself.
class BusyState {
 public:
  BusyState(QWidget* list, GifAnimator* animation) : list_(list), animation_(animation) {
    list_->setProperty(kDepth, list_->property(kDepth).toInt() + 1);
    list_->hide();
    animation_->show();
    animation_->setAnimate(true);
  }
  ~BusyState() {
    const int depth = list_->property(kDepth).toInt() - 1;
    list_->setProperty(kDepth, depth);
    if (depth > 0) return;
    list_->show();
    animation_->hide();
    animation_->setAnimate(false);
  }
  BusyState(const BusyState&) = delete;
  BusyState& operator=(const BusyState&) = delete;

 private:
  static constexpr const char* kDepth = "narloBusyDepth";
  QWidget* list_;
  GifAnimator* animation_;
};
