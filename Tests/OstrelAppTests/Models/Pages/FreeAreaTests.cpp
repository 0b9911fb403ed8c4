#include "OstrelApp/Models/Pages/FreeArea.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using Rect = FreeArea::Rect;
using FreeArea::Strut;

// A panel's _NET_WM_STRUT_PARTIAL: left, right, top, bottom, then the stretch of each edge.
Strut partial(std::vector<std::uint32_t> values) {
  return *Strut::read(values, {}, 0, 0);
}

struct Desktop {
  double width, height;
  std::vector<Rect> monitors;
};

// Two monitors side by side, one above the other, and two of different heights aligned at their
// bottoms; panels along every edge, on either monitor, on an edge between the two, and one along
// the whole desktop.
TEST(FreeArea, EachMonitorIsCutByThePanelsThatReachIntoIt) {
  const Desktop sideBySide{2732, 768, {{0, 0, 1366, 768}, {1366, 0, 1366, 768}}};
  const Desktop stacked{1366, 1536, {{0, 0, 1366, 768}, {0, 768, 1366, 768}}};
  const Desktop unequal{3286, 1080, {{0, 0, 1920, 1080}, {1920, 312, 1366, 768}}};
  struct Case {
    std::string panels;
    Desktop desktop;
    std::vector<Strut> struts;
    std::vector<Rect> free;
  };
  const std::vector<Case> cases = {
      {"none", sideBySide, {}, {{0, 0, 1366, 768}, {1366, 0, 1366, 768}}},
      {"31 at the top of the left", sideBySide, {partial({0, 0, 31, 0, 0, 0, 0, 0, 0, 1365, 0, 0})},
       {{0, 31, 1366, 737}, {1366, 0, 1366, 768}}},
      {"60 at the bottom of the right", sideBySide, {partial({0, 0, 0, 60, 0, 0, 0, 0, 0, 0, 1366, 2731})},
       {{0, 0, 1366, 768}, {1366, 0, 1366, 708}}},
      {"48 at the left of the left", sideBySide, {partial({48, 0, 0, 0, 0, 767, 0, 0, 0, 0, 0, 0})},
       {{48, 0, 1318, 768}, {1366, 0, 1366, 768}}},
      {"48 at the right of the right", sideBySide, {partial({0, 48, 0, 0, 0, 0, 0, 767, 0, 0, 0, 0})},
       {{0, 0, 1366, 768}, {1366, 0, 1318, 768}}},
      {"at the bottom of both, and at the top of the left", sideBySide,
       {partial({0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 2731}), partial({0, 0, 28, 0, 0, 0, 0, 0, 0, 1365, 0, 0})},
       {{0, 28, 1366, 710}, {1366, 0, 1366, 738}}},
      // A panel along the right monitor's left edge keeps 1366 + 48 from the desktop's left: all of
      // the left monitor's width, which is not its.
      {"48 along the edge between them, on the right", sideBySide,
       {partial({1414, 0, 0, 0, 0, 767, 0, 0, 0, 0, 0, 0})}, {{0, 0, 1366, 768}, {1414, 0, 1318, 768}}},
      {"30 at the bottom of the lower", stacked, {partial({0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 1365})},
       {{0, 0, 1366, 768}, {0, 768, 1366, 738}}},
      {"31 at the top of the lower, between them", stacked, {partial({0, 0, 799, 0, 0, 0, 0, 0, 0, 1365, 0, 0})},
       {{0, 0, 1366, 768}, {0, 799, 1366, 737}}},
      {"31 at the top of the lower, shorter one", unequal, {partial({0, 0, 343, 0, 0, 0, 0, 0, 1920, 3285, 0, 0})},
       {{0, 0, 1920, 1080}, {1920, 343, 1366, 737}}},
      {"30 along the whole bottom (_NET_WM_STRUT)", unequal, {*Strut::read({}, {0, 0, 0, 30}, 3286, 1080)},
       {{0, 0, 1920, 1050}, {1920, 312, 1366, 738}}},
      {"two at the top of the left, the deeper counts", sideBySide,
       {partial({0, 0, 24, 0, 0, 0, 0, 0, 0, 600, 0, 0}), partial({0, 0, 40, 0, 0, 0, 0, 0, 700, 1365, 0, 0})},
       {{0, 40, 1366, 728}, {1366, 0, 1366, 768}}},
      {"every edge of one", {1366, 768, {{0, 0, 1366, 768}}}, {partial({48, 40, 31, 30, 0, 767, 0, 767, 0, 1365, 0, 1365})},
       {{48, 31, 1278, 707}}},
      {"left and right that leave nothing", {1366, 768, {{0, 0, 1366, 768}}},
       {partial({700, 700, 0, 0, 0, 767, 0, 767, 0, 0, 0, 0})}, {{0, 0, 1366, 768}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panels);
    ASSERT_EQ(c.desktop.monitors.size(), c.free.size());
    for (std::size_t m = 0; m < c.free.size(); ++m)
      EXPECT_EQ(FreeArea::of(c.desktop.monitors[m], c.desktop.width, c.desktop.height, c.struts), c.free[m])
          << "monitor " << m;
  }
}

TEST(FreeArea, ReadsAPanelsStrutFromEitherHint) {
  // The partial form wins; the whole form spans each edge of the desktop; fewer numbers, or a strut
  // that keeps nothing, are no strut.
  EXPECT_EQ(Strut::read({0, 0, 31, 0, 0, 0, 0, 0, 10, 20, 0, 0}, {0, 0, 99, 0}, 1366, 768),
            (Strut{0, 0, 31, 0, 0, 0, 0, 0, 10, 20, 0, 0}));
  EXPECT_EQ(Strut::read({}, {0, 0, 0, 30}, 1366, 768), (Strut{0, 0, 0, 30, 0, 767, 0, 767, 0, 1365, 0, 1365}));
  EXPECT_EQ(Strut::read({1, 2, 3}, {4, 5}, 1366, 768), std::nullopt);
  EXPECT_EQ(Strut::read({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 1366, 768), std::nullopt);
}

// Qt scales a monitor about its top-left corner, which keeps its device position.
TEST(FreeArea, DevicePixelsBecomeTheToolkitsPointsInsideTheArea) {
  EXPECT_EQ(FreeArea::scaled({0, 45, 2049, 1107}, 0, 0, 1.5), (Rect{0, 30, 1366, 738}));
  EXPECT_EQ(FreeArea::scaled({1366, 0, 2049, 1107}, 1366, 0, 1.5), (Rect{1366, 0, 1366, 738}));
  // A panel of 46 pixels keeps 30.7 points: the area starts at the next whole point.
  EXPECT_EQ(FreeArea::scaled({0, 46, 2049, 1106}, 0, 0, 1.5), (Rect{0, 31, 1366, 737}));
  EXPECT_EQ(FreeArea::scaled({0, 31, 1366, 737}, 0, 0, 1), (Rect{0, 31, 1366, 737}));
  EXPECT_EQ(FreeArea::overlap({0, 31, 1366, 737}, {0, 0, 1366, 768}), (Rect{0, 31, 1366, 737}));
  EXPECT_EQ(FreeArea::overlap({1366, 0, 10, 10}, {0, 0, 1366, 768}).width, 0);
}

}  // namespace
}  // namespace ostrel
