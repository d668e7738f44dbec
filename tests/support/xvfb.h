#pragma once

#include <sys/types.h>

#include <string>

// An Xvfb server of the test program's own, which picks a free display itself and says which
// once it takes connections (so test programs started side by side never race for a display
// number); ended with the object, or with the test program.
class Xvfb {
 public:
  Xvfb() = default;
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // Starts the server and waits until it takes connections: the display's name (":12"), or
  // empty with the reason in `why`.
  std::string start(std::string* why);

 private:
  void end();

  pid_t pid_ = -1;
};
