#pragma once

#include <random>

// Seeded choices for generated test inputs: the same seed gives the same inputs, so a
// failing seed can be run again. Each test derives its own generator from this one and
// adds what it generates.
class Generated {
 public:
  explicit Generated(unsigned seed) : rng_(seed) {}

  // A number from 0 to n - 1.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // True percent times in a hundred.
  bool chance(int percent) { return below(100) < percent; }
  // One element of a list (a std::vector or a Qt list).
  template <typename List>
  const auto& pick(const List& from) {
    return from[static_cast<decltype(from.size())>(below(static_cast<int>(from.size())))];
  }

 private:
  std::mt19937 rng_;
};
