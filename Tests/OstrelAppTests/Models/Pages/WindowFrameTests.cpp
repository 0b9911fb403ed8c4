#include "OstrelApp/Models/Pages/WindowFrame.h"

#include <gtest/gtest.h>

#include <limits>

namespace ostrel {
namespace {

using FrameRect = WindowFrame::Rect;

TEST(WindowFrame, RefusesFramesThatCannotBeUsed) {
  std::vector<FrameRect> screens{{0, 0, 1920, 1080}};
  EXPECT_TRUE(WindowFrame::usable({100, 100, 1100, 740}, screens));
  EXPECT_FALSE(WindowFrame::usable({100, 100, 790, 600}, screens));
  EXPECT_FALSE(WindowFrame::usable({0, 0, 2000, 900}, screens));       // larger than all screens
  EXPECT_FALSE(WindowFrame::usable({100, -700, 1100, 740}, screens));  // title strip off screen
  EXPECT_FALSE(WindowFrame::usable({1800, 100, 1100, 740}, screens));  // barely on screen
  EXPECT_FALSE(WindowFrame::usable({100, 100, 1100, 740}, {}));
  EXPECT_FALSE(WindowFrame::usable({std::numeric_limits<double>::infinity(), 0, 1100, 740}, screens));
  std::vector<FrameRect> two{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
  EXPECT_TRUE(WindowFrame::usable({1500, 50, 1100, 740}, two));
}

TEST(WindowFrame, TextRoundTrips) {
  FrameRect frame{12, 34.5, 1100, 740};
  EXPECT_EQ(WindowFrame::parse(WindowFrame::text(frame)), frame);
  EXPECT_FALSE(WindowFrame::parse("12 34").has_value());
  EXPECT_FALSE(WindowFrame::parse("1 2 3 4 5").has_value());
}

}  // namespace
}  // namespace ostrel
