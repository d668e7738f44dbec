#pragma once

#include <QSignalSpy>
#include <vector>

#include "platform/volumeslider.h"

// Every position the slider reported, in order.
inline std::vector<int> reported(const QSignalSpy& spy) {
  std::vector<int> positions;
  for (const auto& arguments : spy) positions.push_back(arguments.at(0).toInt());
  return positions;
}

// What a volume slider of 0 to 100 did when moved from a position.
struct SliderMove {
  std::vector<int> reported;  // every position it reported, in order
  int after;                  // where it stopped
};

// Moves a volume slider of 0 to 100 from `start` by `move(slider)`.
template <typename Move>
SliderMove move_slider(int start, Move move) {
  VolumeSlider slider;
  slider.setRange(0, 100);
  slider.setPosition(start);
  QSignalSpy spy(&slider, &VolumeSlider::positionChanged);
  move(slider);
  return {reported(spy), slider.position()};
}
