#pragma once

// Counts a piece of work as running for as long as the guard lives: one more on entry, one
// less however the scope ends (commands that pump events run inside each other).
class ScopedCount {
 public:
  explicit ScopedCount(int& count) : count_(count) { ++count_; }
  ~ScopedCount() { --count_; }
  ScopedCount(const ScopedCount&) = delete;
  ScopedCount& operator=(const ScopedCount&) = delete;

 private:
  int& count_;
};
