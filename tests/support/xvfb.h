#pragma once

#include <sys/types.h>

#include <string>

// An Xvfb server of the test program's own, which picks a free display itself and says which
// once it takes connections; ended with the object, or with the test program.
class Xvfb {
 public:
  Xvfb() = default;
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // The display's name (":12"), or empty with the reason in `why`.
  std::string start(std::string* why);

 private:
  pid_t pid_ = -1;
};
