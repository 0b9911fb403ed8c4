#include "OstrelApp/Models/Pages/WindowFrame.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using FrameRect = WindowFrame::Rect;

// Whether `frame` with the window manager's frame around it lies inside `area`.
bool insideWithFrame(const FrameRect& frame, const WindowFrame::Decoration& around, const FrameRect& area) {
  return frame.x - around.left >= area.x && frame.y - around.top >= area.y &&
         frame.x + frame.width + around.right <= area.x + area.width &&
         frame.y + frame.height + around.bottom <= area.y + area.height;
}

// Without a saved frame the window opens inside the free area of its screen, at the preferred
// size where it fits, else as large as the area lets it (never larger), centred, its title bar in.
TEST(WindowFrame, OpensInsideTheFreeAreaOfItsScreen) {
  const WindowFrame::Decoration frame = WindowFrame::assumedDecoration;  // 4, 32, 4, 4
  struct Case {
    std::string screen;
    FrameRect free;
    FrameRect opened;
  };
  const std::vector<Case> cases = {
      {"800x600", {0, 0, 800, 600}, {4, 32, 792, 564}},
      {"1024x600", {0, 0, 1024, 600}, {4, 32, 1016, 564}},
      {"1280x720", {0, 0, 1280, 720}, {90, 32, 1100, 684}},
      {"1366x768", {0, 0, 1366, 768}, {133, 32, 1100, 732}},
      {"1920x1080", {0, 0, 1920, 1080}, {410, 184, 1100, 740}},
      // A 31-point panel along the top of an 800 × 600 screen, and one along the bottom of 1280 × 720.
      {"800x600, panel above", {0, 31, 800, 569}, {4, 63, 792, 533}},
      {"1280x720, panel below", {0, 0, 1280, 690}, {90, 32, 1100, 654}},
      // A second screen right of a first one.
      {"beside another", {1920, 0, 1366, 768}, {2053, 32, 1100, 732}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    const FrameRect opened = WindowFrame::opening({c.free}, std::nullopt, frame);
    EXPECT_EQ(opened, c.opened);
    EXPECT_TRUE(insideWithFrame(opened, frame, c.free));
  }
  // On a screen smaller than the minimum the window still fits, smaller than the minimum.
  const FrameRect tiny = WindowFrame::opening({{0, 0, 640, 480}}, std::nullopt, frame);
  EXPECT_TRUE(insideWithFrame(tiny, frame, {0, 0, 640, 480}));
  EXPECT_LT(tiny.width, WindowFrame::minimumWidth);
  // It opens on the screen it is asked to, and on the first when that one is not known.
  const std::vector<FrameRect> two{{0, 0, 1920, 1080}, {1920, 0, 800, 600}};
  EXPECT_EQ(WindowFrame::opening(two, std::nullopt, frame, 1), (FrameRect{1924, 32, 792, 564}));
  EXPECT_EQ(WindowFrame::opening(two, std::nullopt, frame, 7), (FrameRect{410, 184, 1100, 740}));
  EXPECT_EQ(WindowFrame::opening({}, std::nullopt, frame), (FrameRect{0, 0, 1100, 740}));
}

// The minimum size fits an 800 × 600 screen with a panel and the frame drawn around it.
TEST(WindowFrame, TheMinimumFitsASmallScreenWithAPanel) {
  const FrameRect free{0, 31, 800, 569};
  const FrameRect smallest{4, 63, WindowFrame::minimumWidth, WindowFrame::minimumHeight};
  EXPECT_TRUE(insideWithFrame(smallest, WindowFrame::assumedDecoration, free));
}

// A saved frame is used only where it fits the current screens whole, frame and title bar included.
TEST(WindowFrame, ASavedFrameIsUsedOnlyWhereItFits) {
  const WindowFrame::Decoration frame = WindowFrame::assumedDecoration;
  const std::vector<FrameRect> big{{0, 0, 1920, 1080}};
  const std::vector<FrameRect> small{{0, 31, 800, 569}};
  const std::vector<FrameRect> two{{0, 0, 1920, 1080}, {1920, 0, 1366, 768}};
  const double infinity = std::numeric_limits<double>::infinity();
  struct Case {
    std::string what;
    std::vector<FrameRect> screens;
    FrameRect saved;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"fits", big, {100, 100, 1100, 740}, true},
      {"on the second screen", two, {2000, 40, 1100, 700}, true},
      {"the minimum on a small screen", small, {10, 70, 780, 520}, true},
      {"larger than the screen", small, {10, 70, 1100, 740}, false},
      {"left over from a larger screen", {{0, 0, 1366, 768}}, {100, 20, 1100, 740}, false},
      {"title bar under the panel", small, {10, 40, 780, 520}, false},
      {"title bar above the screen", big, {100, -10, 1100, 740}, false},
      {"partly off to the right", big, {1000, 100, 1100, 740}, false},
      {"across two screens", two, {1500, 50, 1100, 740}, false},
      {"smaller than the minimum", big, {100, 100, 700, 500}, false},
      {"not a number", big, {infinity, 0, 1100, 740}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.saved.width >= WindowFrame::minimumWidth) {
      EXPECT_EQ(WindowFrame::fits(c.saved, frame, c.screens), c.kept);
    }
    const FrameRect opened = WindowFrame::opening(c.screens, c.saved, frame);
    if (c.kept) {
      EXPECT_EQ(opened, c.saved);
    } else {
      EXPECT_EQ(opened, WindowFrame::opening(c.screens, std::nullopt, frame));
    }
  }
}

TEST(WindowFrame, TextRoundTrips) {
  FrameRect frame{12, 34.5, 1100, 740};
  EXPECT_EQ(WindowFrame::parse(WindowFrame::text(frame)), frame);
  EXPECT_FALSE(WindowFrame::parse("12 34").has_value());
  EXPECT_FALSE(WindowFrame::parse("1 2 3 4 5").has_value());
}

// A sheet opens over the middle of its window, and inside the free area with its frame: also over
// a window partly off the screen, and when it is taller than the screen (its title bar inside).
TEST(WindowFrame, ASheetOpensOverItsWindowInsideTheFreeArea) {
  const WindowFrame::Decoration frame = WindowFrame::assumedDecoration;  // 4, 32, 4, 4
  const FrameRect area{0, 31, 1366, 737};
  struct Case {
    std::string window;
    FrameRect over;
    double height;
    std::pair<double, double> at;
  };
  const std::vector<Case> cases = {
      {"in the middle", {133, 63, 1100, 700}, 482, {443, 172}},
      {"at the left edge, partly off", {-600, 100, 1100, 700}, 482, {4, 209}},
      {"below the bottom", {133, 500, 1100, 700}, 482, {443, 282}},
      {"taller than the screen", {133, 63, 1100, 700}, 900, {443, 63}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    EXPECT_EQ(WindowFrame::sheet(480, c.height, c.over, area, frame), c.at);
  }
}

}  // namespace
}  // namespace ostrel
