#include "support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

// Far longer than a server takes to start on a busy machine.
constexpr int kReadyMs = 60000;
// A server can lose its display to one started at the same moment by a program that picks
// numbers by lock files; it ends then, and another try finds the next free one.
constexpr int kAttempts = 3;

// A line from the pipe, without its newline; empty when none comes whole in time.
std::string readLine(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadyMs);
  std::string line;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return {};
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;  // a child of the test program ended meanwhile
    if (polled != 1) return {};
    char c = 0;
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) return {};
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

Xvfb::~Xvfb() { end(); }

void Xvfb::end() {
  if (pid_ <= 0) return;
  // Asked to end, Xvfb removes its lock file and socket; killed, it would leave them.
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string Xvfb::start(std::string* why) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    end();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      *why = "no pipe";
      return {};
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int told = ::dup(ends[1]);  // without close-on-exec
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
      const std::string fd = std::to_string(told);
      // Without -noreset the server starts afresh whenever its last client leaves, and drops
      // the clients that were connecting meanwhile: a tool that looks for a window before the
      // program has connected would make the program's own connection fail.
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ends[1]);
    if (pid_ < 0) {
      ::close(ends[0]);
      *why = "fork failed";
      return {};
    }
    // The server writes its display's number and a newline once it takes connections, and
    // closes the pipe without a word when it fails.
    const std::string number = readLine(ends[0]);
    ::close(ends[0]);
    if (!number.empty()) return ":" + number;
  }
  end();
  *why = "Xvfb did not start (scripts/deps.sh installs it)";
  return {};
}
