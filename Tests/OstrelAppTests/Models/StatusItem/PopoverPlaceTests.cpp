#include "OstrelApp/Models/StatusItem/PopoverPlace.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using PopoverPlace::Edge;
using PopoverPlace::Point;
using Rect = PopoverPlace::Rect;

bool contains(const Rect& rect, const Point& point) {
  return point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y && point.y < rect.y + rect.height;
}

bool inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// The popover as the status item opens it: the room it gets (its height limited to the room's
// less its margins), and where it lands.
Rect opened(const Rect& area, const std::optional<Point>& item, double width, double height) {
  const Rect room = PopoverPlace::room(area, item);
  height = std::min(height, room.height - 2 * PopoverPlace::margin);
  const Point origin = PopoverPlace::origin(width, height, room, area, item);
  return {origin.x, origin.y, width, height};
}

// On the right one of two 1366 × 768 monitors, from panels at each edge (the item on the panel,
// outside the free area), and from panels the desktop did not tell of (the item inside the free
// area, as with Qt's whole monitor): the popover lies inside the free area, by the item, and never
// over it or its surroundings.
TEST(PopoverPlace, OpensInsideTheFreeAreaByTheItemAndNeverOverIt) {
  const Rect monitor{1366, 0, 1366, 768};
  struct Case {
    std::string panel;
    Rect area;
    Point item;
    Edge edge;
  };
  const std::vector<Case> cases = {
      {"31 at the top", {1366, 31, 1366, 737}, {2600, 15}, Edge::top},
      {"60 at the bottom", {1366, 0, 1366, 708}, {2700, 738}, Edge::bottom},
      {"48 at the left", {1414, 0, 1318, 768}, {1390, 700}, Edge::left},
      {"48 at the right", {1366, 0, 1318, 768}, {2708, 40}, Edge::right},
      {"at the top, untold", monitor, {2600, 15}, Edge::top},
      {"60 at the bottom, untold", monitor, {2700, 738}, Edge::bottom},
      {"at the left, untold", monitor, {1390, 700}, Edge::left},
      {"at the right, untold", monitor, {2708, 40}, Edge::right},
  };
  for (const Case& c : cases) {
    for (const double height : {200.0, 760.0}) {
      SCOPED_TRACE(c.panel + ", " + std::to_string(int(height)) + " high");
      EXPECT_EQ(PopoverPlace::edgeOf(c.item, c.area), c.edge);
      const Rect popover = opened(c.area, c.item, 380, height);
      EXPECT_TRUE(inside(popover, c.area)) << popover.x << "," << popover.y << " " << popover.height;
      const double reach = PopoverPlace::itemReach;
      const Rect around{c.item.x - reach + 1, c.item.y - reach + 1, 2 * reach - 2, 2 * reach - 2};
      for (const Point corner : {Point{around.x, around.y}, Point{around.x + around.width, around.y},
                                 Point{around.x, around.y + around.height},
                                 Point{around.x + around.width, around.y + around.height}, c.item}) {
        // A panel the desktop told of lies outside the area; on one it did not, the popover also
        // keeps off the item's surroundings.
        if (contains(c.area, c.item) || corner == c.item) {
          EXPECT_FALSE(contains(popover, corner)) << corner.x << "," << corner.y;
        }
      }
      // Against the item's edge.
      const double gap = PopoverPlace::margin;
      switch (c.edge) {
        case Edge::top: EXPECT_LE(popover.y, std::max(c.area.y, c.item.y + reach) + gap); break;
        case Edge::bottom:
          EXPECT_GE(popover.y + popover.height,
                    std::min(c.area.y + c.area.height, c.item.y - reach) - gap);
          break;
        case Edge::left: EXPECT_LE(popover.x, std::max(c.area.x, c.item.x + reach) + gap); break;
        case Edge::right:
          EXPECT_GE(popover.x + popover.width, std::min(c.area.x + c.area.width, c.item.x - reach) - gap);
          break;
      }
    }
  }
}

TEST(PopoverPlace, CentresOnTheItemAlongItsPanel) {
  const Rect area{0, 28, 1366, 740};
  EXPECT_EQ(PopoverPlace::origin(380, 500, area, area, Point{700, 14}), (Point{510, 32}));
  // Near the end of the panel it stays inside the area.
  EXPECT_EQ(PopoverPlace::origin(380, 500, area, area, Point{1350, 14}), (Point{982, 32}));
  // Without an item: the top centre.
  EXPECT_EQ(PopoverPlace::origin(380, 500, area, area, std::nullopt), (Point{493, 32}));
}

// Where nothing says where the item is, the popover goes to the end of the panel where desktops
// keep their status items, not to the middle of the screen.
TEST(PopoverPlace, TheLikelyItemIsAtTheTrailingEndOfThePanel) {
  const Rect monitor{0, 0, 1366, 768};
  EXPECT_EQ(PopoverPlace::likelyItem(monitor, {0, 32, 1366, 736}), (Point{1342, 16}));
  EXPECT_EQ(PopoverPlace::likelyItem(monitor, {0, 0, 1366, 708}), (Point{1342, 738}));
  EXPECT_EQ(PopoverPlace::likelyItem(monitor, {0, 0, 1318, 768}), (Point{1342, 744}));
  EXPECT_EQ(PopoverPlace::likelyItem(monitor, {48, 0, 1318, 768}), (Point{24, 744}));
  EXPECT_EQ(PopoverPlace::likelyItem(monitor, monitor), (Point{1342, 0}));
  EXPECT_EQ(PopoverPlace::edgeOf(PopoverPlace::likelyItem(monitor, monitor), monitor), Edge::top);
}

}  // namespace
}  // namespace ostrel
