#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The X server the application's windows are on, as the window manager and the panels speak to it
// (EWMH): reading the properties of the root window and of other clients' windows, and asking the
// window manager for something through a message to the root window. Only where Qt runs on X
// (its xcb platform); elsewhere available() is false and every question has no answer. Main thread
// only (Qt's connection).
namespace XDesktop {

bool available();
xcb_window_t root();
// The root window's size in device pixels.
std::pair<double, double> rootSize();

xcb_atom_t atom(const char* name);
// The 32-bit values of a property (CARDINAL, WINDOW, ATOM); empty when the window has none or
// is gone.
std::vector<std::uint32_t> values(xcb_window_t window, xcb_atom_t property);
// Whether the window manager says it supports the EWMH hint `name` (_NET_SUPPORTED).
bool supported(const char* name);

// The panels' struts: each viewable window's _NET_WM_STRUT_PARTIAL and _NET_WM_STRUT, among the
// window manager's clients and the root window's children; one entry per window that has either.
struct StrutProperties {
  std::vector<std::uint32_t> partial;
  std::vector<std::uint32_t> whole;
};
std::vector<StrutProperties> struts();

// A client message about `window` to the root window, as EWMH asks of a client that wants the
// window manager to do something.
void askWindowManager(xcb_window_t window, xcb_atom_t type, const std::vector<std::uint32_t>& data);
// A timestamp fresh from the X server: the time of a request the user just made through another
// process (a second launch), for the window manager's focus-stealing prevention.
std::uint32_t serverTime();
void flush();

}  // namespace XDesktop
}  // namespace ostrel
