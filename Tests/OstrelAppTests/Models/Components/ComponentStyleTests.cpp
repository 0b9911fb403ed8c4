#include "OstrelApp/Models/Components/ComponentStyle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ostrel {
namespace {

using namespace ComponentStyle;

TEST(ComponentStyle, GlassFaceAndOutlineFollowAccessibility) {
  auto contrast = glass(true, false, true);
  EXPECT_EQ(contrast.face, (Paint{{0.12, 0.14, 0.20}, {0.12, 0.14, 0.20}}));
  EXPECT_EQ(contrast.border, (Paint{Palette::whiteAt(0.65), Palette::whiteAt(0.65)}));
  EXPECT_EQ(contrast.lineWidth, 2);

  auto opaque = glass(false, true, false);
  EXPECT_TRUE(opaque.face.solid());
  EXPECT_EQ(opaque.face.from, (Rgba{0.08, 0.10, 0.15}));
  EXPECT_EQ(opaque.border, (Paint{Palette::whiteAt(0.18), Palette::whiteAt(0.03)}));
  EXPECT_EQ(opaque.lineWidth, 1);

  EXPECT_EQ(glass(true, false, false).face, (Paint{Palette::whiteAt(0.16), Palette::whiteAt(0.08)}));
}

TEST(ComponentStyle, RingColourSplitsTheRangeIntoEqualBands) {
  EXPECT_EQ(ringColorIndex(0.32, 3), 0u);
  EXPECT_EQ(ringColorIndex(0.34, 3), 1u);
  EXPECT_EQ(ringColorIndex(0.67, 3), 2u);
  EXPECT_EQ(ringColorIndex(1.0, 3), 2u);
  EXPECT_EQ(ringColorIndex(1.5, 3), 2u);
  EXPECT_EQ(ringColorIndex(-0.2, 3), 0u);
  EXPECT_FALSE(ringColorIndex(0.5, 0).has_value());
  EXPECT_FALSE(ringColorIndex(std::nullopt, 3).has_value());
  EXPECT_FALSE(ringColorIndex(std::nan(""), 3).has_value());
  EXPECT_FALSE(ringColorIndex(std::numeric_limits<double>::infinity(), 3).has_value());
  EXPECT_EQ(ringColor(std::nullopt, {Palette::green}), Palette::secondary);
  EXPECT_EQ(ringSweep(2.0), 0.75);
  EXPECT_EQ(ringSweep(std::nan("")), 0);
}

TEST(ComponentStyle, PressAndCardRules) {
  EXPECT_EQ(pillOpacity(false), 0.45);
  EXPECT_EQ(pressedScale(true, false, 0.96), 0.96);
  EXPECT_EQ(pressedScale(true, true, 0.96), 1.0);
  EXPECT_FALSE(cardShowsCount(0));
  EXPECT_FALSE(cardShowsCount(-3));
  EXPECT_FALSE(cardShowsCount(std::nullopt));
  EXPECT_TRUE(cardShowsCount(1));
}

}  // namespace
}  // namespace ostrel
