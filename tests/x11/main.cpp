// The tests of drawing straight to an X window: a program with an X server of its own,
// started before the application object so that the toolkit talks to it over xcb.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <clocale>
#include <cstdio>
#include <string>

#include "app/application.h"
#include "x11/display.h"

namespace {

// An Xvfb that picks a free display itself and says which once it takes connections.
class Xvfb {
 public:
  ~Xvfb() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

  // The display's name, or empty with the reason in `why`.
  std::string start(std::string* why) {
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

 private:
  pid_t pid_ = -1;
};

}  // namespace

std::string& noDisplay() {
  static std::string why;
  return why;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Xvfb server;
  if (!::testing::GTEST_FLAG(list_tests)) {
    const std::string display = server.start(&noDisplay());
    if (!display.empty()) {
      qputenv("DISPLAY", QByteArray::fromStdString(display));
      qunsetenv("WAYLAND_DISPLAY");
    }
  }
  qputenv("QT_QPA_PLATFORM", noDisplay().empty() && !::testing::GTEST_FLAG(list_tests) ? "xcb" : "offscreen");
  NarloApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  return RUN_ALL_TESTS();
}
