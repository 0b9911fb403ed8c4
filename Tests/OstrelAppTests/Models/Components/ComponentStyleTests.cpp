/*
 * Checks the numbers behind the look of components: glass faces and outlines, scaling and
 * animation under reduced motion, round buttons, rings and cards. The rules are plain functions of
 * their arguments, so the tests share no state and can run in any order. Besides ordinary values
 * they pass missing, out-of-range and non-finite ones, which must still give a usable result.
 */
#include "OstrelApp/Models/Components/ComponentStyle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ostrel {
namespace {

using namespace ComponentStyle;

TEST(ComponentStyle, GlassFaceAndOutlineFollowAccessibility) {
  // The arguments are highlighted, reduced transparency and increased contrast. Contrast alone
  // already makes the face solid, with both ends of the paint equal, and doubles the line width.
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

TEST(ComponentStyle, GlassTableOverEveryDisplaySetting) {
  // Increased contrast decides the outline whether or not the card is highlighted, and wins when
  // both settings are on. Highlighting still picks the face colour. Reduced transparency changes
  // the face alone.
  const Rgba plainSolid{0.08, 0.10, 0.15};
  const Rgba litSolid{0.12, 0.14, 0.20};
  const Paint plainGradient{Palette::whiteAt(0.11), Palette::whiteAt(0.045)};
  const Paint litGradient{Palette::whiteAt(0.16), Palette::whiteAt(0.08)};
  const Paint plainOutline{Palette::whiteAt(0.18), Palette::whiteAt(0.03)};
  const Paint litOutline{Palette::whiteAt(0.35), Palette::whiteAt(0.03)};
  const Paint contrastOutline{Palette::whiteAt(0.65), Palette::whiteAt(0.65)};
  struct Case {
    const char* name;
    bool highlighted;
    DisplayOptions display;
    Glass expected;
  };
  const Case cases[] = {
      {"standard", false, {}, {plainGradient, plainOutline, 1}},
      {"standard, highlighted", true, {}, {litGradient, litOutline, 1}},
      {"reduce transparency keeps the gradient outline", false, {.reduceTransparency = true},
       {{plainSolid, plainSolid}, plainOutline, 1}},
      {"reduce transparency, highlighted", true, {.reduceTransparency = true},
       {{litSolid, litSolid}, litOutline, 1}},
      {"increased contrast", false, {.increasedContrast = true}, {{plainSolid, plainSolid}, contrastOutline, 2}},
      {"increased contrast, highlighted", true, {.increasedContrast = true},
       {{litSolid, litSolid}, contrastOutline, 2}},
      {"both", true, {.reduceTransparency = true, .increasedContrast = true},
       {{litSolid, litSolid}, contrastOutline, 2}},
      {"reduce motion changes nothing", true, {.reduceMotion = true}, {litGradient, litOutline, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glass(c.highlighted, c.display), c.expected) << c.name;
  }
}

TEST(ComponentStyle, ReduceMotionStopsScalingAndAnimation) {
  // A scale applies while pressed or hovered with motion allowed; otherwise the size stays at
  // exactly 1.0. Under reduced motion the duration is 0, so changes happen at once.
  EXPECT_EQ(pressedScale(true, false, pillPressedScale), 0.96);
  EXPECT_EQ(pressedScale(true, false, pressablePressedScale), 0.95);
  EXPECT_EQ(pressedScale(false, false, pillPressedScale), 1.0);
  EXPECT_EQ(pressedScale(true, true, pressablePressedScale), 1.0);
  EXPECT_EQ(hoverScale(true, false, cardHoverScale), 1.02);
  EXPECT_EQ(hoverScale(true, false, roundButtonHoverScale), 1.03);
  EXPECT_EQ(hoverScale(true, true, roundButtonHoverScale), 1.0);
  EXPECT_EQ(animationMs(pressAnimationMs, false), 250);
  EXPECT_EQ(animationMs(cardHoverMs, true), 0);
}

TEST(ComponentStyle, RoundButtonLookFollowsTheHoverEase) {
  EXPECT_EQ(roundButtonLook(0), (RoundButtonLook{10, 0.45, 18}));
  EXPECT_EQ(roundButtonLook(1), (RoundButtonLook{6, 0.7, 26}));
  // Each value lies midway between the two ends: blur (10 + 6) / 2 = 8, opacity (0.45 + 0.7) / 2 =
  // 0.575, shadow (18 + 26) / 2 = 22. The comparison allows for rounding in the arithmetic.
  auto halfway = roundButtonLook(0.5);
  EXPECT_DOUBLE_EQ(halfway.glowBlur, 8);
  EXPECT_DOUBLE_EQ(halfway.shadowOpacity, 0.575);
  EXPECT_DOUBLE_EQ(halfway.shadowBlur, 22);
  // Past either end, or without a number, it keeps to the nearer look (the resting one for no number).
  EXPECT_EQ(roundButtonLook(1.2), roundButtonLook(1));
  EXPECT_EQ(roundButtonLook(-0.1), roundButtonLook(0));
  // NaN fails every ordering comparison, so limiting the range does not catch it and it needs its
  // own case.
  EXPECT_EQ(roundButtonLook(std::nan("")), roundButtonLook(0));
}

TEST(ComponentStyle, RingColourSplitsTheRangeIntoEqualBands) {
  // With three colours, 0.32 * 3 = 0.96 falls in band 0 and 0.34 * 3 = 1.02 in band 1. A full 1.0
  // would give 3, one past the end, so it is held to the last index.
  EXPECT_EQ(ringColorIndex(0.32, 3), 0u);
  EXPECT_EQ(ringColorIndex(0.34, 3), 1u);
  EXPECT_EQ(ringColorIndex(0.67, 3), 2u);
  EXPECT_EQ(ringColorIndex(1.0, 3), 2u);
  EXPECT_EQ(ringColorIndex(1.5, 3), 2u);
  EXPECT_EQ(ringColorIndex(-0.2, 3), 0u);
  EXPECT_FALSE(ringColorIndex(0.5, 0).has_value());
  EXPECT_FALSE(ringColorIndex(std::nullopt, 3).has_value());
  EXPECT_FALSE(ringColorIndex(std::nan(""), 3).has_value());
  // Infinity gives no band, unlike a finite 1.5, which is held to the last one.
  EXPECT_FALSE(ringColorIndex(std::numeric_limits<double>::infinity(), 3).has_value());
  EXPECT_EQ(ringColor(std::nullopt, {Palette::green}), Palette::secondary);
  // The sweep stops at 0.75 however large the value, and NaN draws nothing.
  EXPECT_EQ(ringSweep(2.0), 0.75);
  EXPECT_EQ(ringSweep(std::nan("")), 0);
}

TEST(ComponentStyle, PressAndCardRules) {
  EXPECT_EQ(pillOpacity(false), 0.45);
  EXPECT_EQ(pressedScale(true, false, 0.96), 0.96);
  EXPECT_EQ(pressedScale(true, true, 0.96), 1.0);
  // A count shows from 1 upwards; zero, negative and absent counts are all hidden.
  EXPECT_FALSE(cardShowsCount(0));
  EXPECT_FALSE(cardShowsCount(-3));
  EXPECT_FALSE(cardShowsCount(std::nullopt));
  EXPECT_TRUE(cardShowsCount(1));
}

}  // namespace
}  // namespace ostrel
