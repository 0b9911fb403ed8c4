/*
 * Works out the corner at which a popover opens so that it sits by its status item without
 * covering it. A caller with no known click can take a point from likelyItem; room then cuts the
 * free area down, and origin places the popover in that room. Both room and origin ask edgeOf for
 * the item's edge, so they must be given the same area and item to agree on the side. All of it is
 * plain arithmetic with y growing downwards.
 */
#include "OstrelApp/Models/StatusItem/PopoverPlace.h"

#include <algorithm>
#include <cmath>

namespace ostrel::PopoverPlace {
namespace {

// low is applied last, so it wins if the bounds ever cross.
double clampInto(double value, double low, double high) {
  return std::max(low, std::min(value, high));
}

}  // namespace

Edge edgeOf(const Point& item, const Rect& area) {
  const double right = area.x + area.width, bottom = area.y + area.height;
  // Top and bottom are tested before the sides, so an item beyond a corner counts as top or
  // bottom. The far edges are exclusive: a point exactly at bottom is already outside.
  if (item.y < area.y) return Edge::top;
  if (item.y >= bottom) return Edge::bottom;
  if (item.x < area.x) return Edge::left;
  if (item.x >= right) return Edge::right;
  const double toTop = item.y - area.y, toBottom = bottom - item.y, toLeft = item.x - area.x,
               toRight = right - item.x;
  const double nearest = std::min({toTop, toBottom, toLeft, toRight});
  // nearest is a copy of one of the four distances, so comparing with == is exact. Ties go to top,
  // then bottom, then left.
  if (nearest == toTop) return Edge::top;
  if (nearest == toBottom) return Edge::bottom;
  return nearest == toLeft ? Edge::left : Edge::right;
}

Rect room(const Rect& area, const std::optional<Point>& item) {
  if (!item) return area;
  const double right = area.x + area.width, bottom = area.y + area.height;
  // The same half-open bounds as in edgeOf, so an item that passes here is judged there by its
  // nearest edge.
  const bool inside = item->x >= area.x && item->x < right && item->y >= area.y && item->y < bottom;
  if (!inside) return area;
  // The item lies in what the desktop says is free: its panel gave no strut. The popover takes the
  // side of the area away from the item's edge.
  switch (edgeOf(*item, area)) {
    case Edge::top: {
      // With an area from y 0 to 1000 and the item at y 10, the room starts at 34 and is 966 high.
      // The min keeps the height from going negative when the item's reach passes the bottom.
      const double from = std::min(bottom, item->y + itemReach);
      return {area.x, from, area.width, bottom - from};
    }
    case Edge::bottom: {
      const double to = std::max(area.y, item->y - itemReach);
      return {area.x, area.y, area.width, to - area.y};
    }
    case Edge::left: {
      const double from = std::min(right, item->x + itemReach);
      return {from, area.y, right - from, area.height};
    }
    case Edge::right: {
      const double to = std::max(area.x, item->x - itemReach);
      return {area.x, area.y, to - area.x, area.height};
    }
  }
  return area;
}

Point origin(double width, double height, const Rect& room, const Rect& area, const std::optional<Point>& item) {
  const double right = room.x + room.width, bottom = room.y + room.height;
  // A popover too wide for the room gets highX equal to lowX, so it starts at the left margin and
  // runs over on the right. In a room 1920 wide, a popover of 300 may start from 4 to 1616; an
  // item at 1900 asks for 1750 and gets 1616.
  const double lowX = room.x + margin, highX = std::max(lowX, right - width - margin);
  const double lowY = room.y + margin, highY = std::max(lowY, bottom - height - margin);
  if (!item) return {std::round(clampInto(room.x + (room.width - width) / 2, lowX, highX)), std::round(lowY)};
  const double alongX = std::round(clampInto(item->x - width / 2, lowX, highX));
  const double alongY = std::round(clampInto(item->y - height / 2, lowY, highY));
  switch (edgeOf(*item, area)) {
    case Edge::top:
      return {alongX, std::round(lowY)};
    case Edge::bottom:
      return {alongX, std::round(highY)};
    case Edge::left:
      return {std::round(lowX), alongY};
    case Edge::right:
      return {std::round(highX), alongY};
  }
  return {alongX, std::round(lowY)};
}

Point likelyItem(const Rect& monitor, const Rect& area) {
  // A status item sits about half an item in from the end of its panel.
  const double inset = itemReach;
  const double mRight = monitor.x + monitor.width, mBottom = monitor.y + monitor.height;
  const double aRight = area.x + area.width, aBottom = area.y + area.height;
  // The first panel found decides, in the order top, bottom, right, left. On a 1920 by 1080
  // monitor whose area starts at y 32 this gives (1896, 16), halfway into the panel.
  if (area.y > monitor.y) return {aRight - inset, monitor.y + (area.y - monitor.y) / 2};
  if (aBottom < mBottom) return {aRight - inset, aBottom + (mBottom - aBottom) / 2};
  if (aRight < mRight) return {aRight + (mRight - aRight) / 2, aBottom - inset};
  if (area.x > monitor.x) return {monitor.x + (area.x - monitor.x) / 2, aBottom - inset};
  // This point lies on the top edge, so edgeOf answers top for it when the area is the whole
  // monitor.
  return {mRight - inset, monitor.y};
}

}  // namespace ostrel::PopoverPlace
