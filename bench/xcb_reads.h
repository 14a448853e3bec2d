// The two X reads the display benchmarks make of the windows they watch: an atom by its
// name, and a window property's bytes.
//
//   const xcb_atom_t name = bench::InternAtom(c, "_NET_WM_NAME");
//   const std::string title = bench::WindowProperty(c, window, name, utf8String, 4096);
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tarvix::bench {

// XCB_ATOM_NONE when the server does not answer.
inline xcb_atom_t InternAtom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = r != nullptr ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(r);
  return atom;
}

// At most `words` 32-bit words of the property; empty when the window has none.
inline std::string WindowProperty(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type,
                                  uint32_t words) {
  xcb_get_property_reply_t* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, words), nullptr);
  std::string value;
  if (r != nullptr && r->format != 0)
    value.assign(static_cast<const char*>(xcb_get_property_value(r)),
                 static_cast<size_t>(xcb_get_property_value_length(r)));
  std::free(r);
  return value;
}

}  // namespace tarvix::bench
