// Minimizes or restores a top-level window from outside, as a window manager does, for
// benchmarks under an X server without one (Xvfb): to minimize, the window is unmapped and
// its WM_STATE set to iconic; to restore, it is mapped and its WM_STATE set to normal. The
// program sees its window minimized and shown again just as on a desktop.
//
//   narlo_iconify WINDOW iconic|normal      (WINDOW: the window's id, as xdotool prints it)

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "xcbatom.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "iconic") != 0 && std::strcmp(argv[2], "normal") != 0)) {
    std::fprintf(stderr, "usage: %s WINDOW iconic|normal\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  const unsigned long id = std::strtoul(argv[1], &end, 0);
  if (!end || *end || id == 0) {
    std::fprintf(stderr, "not a window id: %s\n", argv[1]);
    return 2;
  }
  const xcb_window_t window = xcb_window_t(id);
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "no X display\n");
    return 2;
  }
  const bool iconic = std::strcmp(argv[2], "iconic") == 0;
  const xcb_atom_t wmState = atom(connection, "WM_STATE");
  // WM_STATE: the state (1 normal, 3 iconic) and the icon window (none).
  const std::uint32_t state[2] = {iconic ? 3u : 1u, 0u};
  // Each request checked, so that all are carried out before the program ends.
  const xcb_void_cookie_t mapped =
      iconic ? xcb_unmap_window_checked(connection, window) : xcb_map_window_checked(connection, window);
  const xcb_void_cookie_t told =
      xcb_change_property_checked(connection, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2, state);
  bool failed = false;
  for (const xcb_void_cookie_t cookie : {mapped, told}) {
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    failed = failed || error;
    std::free(error);
  }
  xcb_disconnect(connection);
  if (failed) std::fprintf(stderr, "the X server refused\n");
  return failed ? 1 : 0;
}
