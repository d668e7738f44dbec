#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

std::string Xvfb::start(std::string* why) {
  const auto fail = [why](const char* reason) {
    *why = reason;
    return std::string();
  };
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail("no pipe");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int told = ::dup(ends[1]);  // without close-on-exec
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    const std::string fd = std::to_string(told);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ends[1]);
  if (pid_ < 0) {
    ::close(ends[0]);
    return fail("fork failed");
  }
  std::string number;
  pollfd wait{ends[0], POLLIN, 0};
  char c = 0;
  while (::poll(&wait, 1, 20000) == 1 && ::read(ends[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(ends[0]);
  if (number.empty()) return fail("Xvfb did not start (scripts/deps.sh installs it)");
  return ":" + number;
}
