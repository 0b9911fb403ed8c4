#pragma once

#include "OstrelApp/Models/Pages/WindowFrame.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ostrel {

// The free area of a monitor: what the desktop's panels leave of it. A panel keeps its room along
// an edge of the whole desktop (the X root window, all monitors together) with a strut
// (_NET_WM_STRUT_PARTIAL, or the older _NET_WM_STRUT); the window manager sums them up in
// _NET_WORKAREA, one rectangle for the whole desktop, which is each monitor's free area only while
// there is one monitor. So with several, the struts are read and each monitor is cut by those that
// reach into it. Device pixels throughout, as the X server counts them.
namespace FreeArea {

using Rect = WindowFrame::Rect;

struct Strut {
  // How far the panel reaches in from each edge of the desktop, and along which stretch of that
  // edge (first and last pixel, inclusive).
  double left = 0, right = 0, top = 0, bottom = 0;
  double leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
  double topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;

  // From a window's _NET_WM_STRUT_PARTIAL (twelve numbers) or, without it, its _NET_WM_STRUT
  // (four numbers, each along the whole edge of a desktop `width` × `height`); nothing from
  // fewer numbers.
  static std::optional<Strut> read(const std::vector<std::uint32_t>& partial, const std::vector<std::uint32_t>& whole,
                                   double width, double height);
  bool operator==(const Strut&) const = default;
};

// The free area of `monitor` on a desktop `width` × `height`: the monitor less each strut that
// reaches into it, cut from the side the strut comes from. A strut that would leave nothing of the
// monitor (a panel along the inner edge of a neighbouring monitor reaches across this one) is
// not this monitor's.
Rect of(const Rect& monitor, double width, double height, const std::vector<Strut>& struts);

// A rectangle of device pixels in the coordinates of a toolkit that scales a monitor by `scale`
// about its top-left corner `origin` (which keeps its device position); whole points, rounded
// inwards so that the result stays inside.
Rect scaled(const Rect& pixels, double originX, double originY, double scale);

// Where `inner` and `outer` overlap (empty at `inner`'s corner when they do not).
Rect overlap(const Rect& inner, const Rect& outer);

}  // namespace FreeArea
}  // namespace ostrel
