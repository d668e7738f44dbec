#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

// The atom of a name on the X server, or XCB_ATOM_NONE when the server gives none.
inline xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return result;
}
