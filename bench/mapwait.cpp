// Start-up to the mapped window, measured from outside the program: this small X client
// watches the root window for new windows being mapped, starts the program, and prints the
// milliseconds from just before exec to the MapNotify of a window with the given title.
// The program is then asked to end (SIGTERM, then SIGKILL).
//
//   narlo_mapwait TITLE PROGRAM [ARGUMENTS...]
//
// It needs DISPLAY and an X server without a window manager (Xvfb), where a top-level
// window is mapped by the program itself, as the map request is granted at once.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xcbatom.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTimeoutMs = 20000;

std::string text_property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  std::string value;
  if (reply && reply->format == 8)
    value.assign(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
  std::free(reply);
  return value;
}

void end_child(pid_t child) {
  kill(child, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(child, nullptr, WNOHANG) == child) return;
    usleep(20000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TITLE PROGRAM [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  const std::string title = argv[1];
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&screens);
  const xcb_window_t root = screens.data->root;
  const xcb_atom_t net_wm_name = atom(connection, "_NET_WM_NAME");
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  // Checked, so that the selection is in force before the program starts.
  if (xcb_generic_error_t* error = xcb_request_check(
          connection, xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask))) {
    std::fprintf(stderr, "cannot watch the root window (error %d)\n", error->error_code);
    return 2;
  }

  const Clock::time_point begin = Clock::now();
  const pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    close(xcb_get_file_descriptor(connection));
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "cannot start %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }

  pollfd watched{xcb_get_file_descriptor(connection), POLLIN, 0};
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
      const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
      const Clock::time_point at = Clock::now();
      if (mapped) {
        const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
        const xcb_window_t window = map->window;
        const bool override_redirect = map->override_redirect;
        std::free(event);
        if (override_redirect) continue;
        std::string name = text_property(connection, window, net_wm_name);
        if (name.empty()) name = text_property(connection, window, XCB_ATOM_WM_NAME);
        if (name == title) {
          std::printf("%.1f\n", std::chrono::duration<double, std::milli>(at - begin).count());
          end_child(child);
          xcb_disconnect(connection);
          return 0;
        }
        continue;
      }
      std::free(event);
    }
    if (xcb_connection_has_error(connection)) break;
    const int left =
        kTimeoutMs - int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count());
    if (left <= 0) {
      std::fprintf(stderr, "no window \"%s\" mapped within %d ms\n", title.c_str(), kTimeoutMs);
      break;
    }
    if (waitpid(child, nullptr, WNOHANG) == child) {
      std::fprintf(stderr, "%s ended before mapping its window\n", argv[2]);
      xcb_disconnect(connection);
      return 1;
    }
    poll(&watched, 1, std::min(left, 100));
  }
  end_child(child);
  xcb_disconnect(connection);
  return 1;
}
