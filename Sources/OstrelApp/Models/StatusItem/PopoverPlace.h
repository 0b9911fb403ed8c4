#pragma once

#include "OstrelApp/Models/Pages/WindowFrame.h"

#include <optional>

namespace ostrel {

// Where the status item's popover opens on a monitor: inside the monitor's free area (what the
// panels leave), by the item that opened it, and never over that item, so that a click on the item
// closes the popover rather than pressing what lies under the pointer.
namespace PopoverPlace {

using Rect = WindowFrame::Rect;

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// The edge of the monitor the item's panel runs along.
enum class Edge { top, bottom, left, right };

// The popover keeps this far from the edges of its room, and a point inside the free area (a panel
// the desktop did not tell of) keeps this much of its surroundings, an item's size, uncovered.
inline constexpr double margin = 4;
inline constexpr double itemReach = 24;

// The edge the item at `item` sits on: the side of the free area it lies beyond, else the nearest.
Edge edgeOf(const Point& item, const Rect& area);

// The part of the free area the popover may take, opened from `item`: the whole free area when
// the item lies outside it (on a panel the desktop told of), else the side of it away from the
// item's edge, beyond the item's reach. Without an item, the whole free area.
Rect room(const Rect& area, const std::optional<Point>& item);

// The popover's top-left corner for a popover `width` × `height` in `room` (see room()): against
// the item's edge, centred along it on the item and kept inside the room; without an item, at the
// top centre of the room.
Point origin(double width, double height, const Rect& room, const Rect& area, const std::optional<Point>& item);

// Where the item most likely is when no click on it is known (a second launch before the first
// click; a panel that tells no place): at the trailing end of the panel that takes room from the
// monitor (the top's, else the bottom's, else a side's), where panels keep their status items;
// with no panel, the monitor's top right corner.
Point likelyItem(const Rect& monitor, const Rect& area);

}  // namespace PopoverPlace
}  // namespace ostrel
