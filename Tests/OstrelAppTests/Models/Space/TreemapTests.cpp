/*
 * Checks the geometry and look of the treemap in two stages. First come the rectangles: squarify
 * works on plain numbers, while layout takes folder entries, caps how many are laid out, counts an
 * empty one as a byte and yields the same kind of rectangles. Hand-computed layouts pin exact
 * positions, and seeded random ones check area, bounds and overlap. Then come the helpers that
 * turn a rectangle into a drawn tile: its inset shape, its colour and whether it has room for a
 * label.
 */
#include "OstrelApp/Models/Space/Treemap.h"

#include "Support/SpaceFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace ostrel {
namespace {

using Treemap::Rect;

// The size check must be fatal: it leaves this helper before the loop could index past the shorter
// vector. The calling test still runs on.
void expectNear(const std::vector<Rect>& actual, const std::vector<Rect>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9);
    EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9);
    EXPECT_NEAR(actual[i].width, expected[i].width, 1e-9);
    EXPECT_NEAR(actual[i].height, expected[i].height, 1e-9);
  }
}

// Even positions become folders and odd ones files, so both kinds go through layout.
std::vector<SpaceEntry> entriesOf(const std::vector<std::int64_t>& sizes) {
  std::vector<SpaceEntry> entries;
  for (std::size_t i = 0; i < sizes.size(); ++i)
    entries.push_back(testing::spaceEntry("/h/e" + std::to_string(i), sizes[i], i % 2 == 0));
  return entries;
}

// In the first case one unit of value is one unit of area. The two sixes fill a column 12 / 4 = 3
// wide; 4 and 3 then share a row 7 / 3 high across the remaining width of 3.
TEST(TreemapLayout, TheClassicExampleAndTiesThatJoinTheRow) {
  expectNear(Treemap::squarify({6, 6, 4, 3, 2, 2, 1}, {0, 0, 6, 4}, 24), {{0, 0, 3, 2},
                                                                          {0, 2, 3, 2},
                                                                          {3, 0, 12.0 / 7, 7.0 / 3},
                                                                          {3 + 12.0 / 7, 0, 9.0 / 7, 7.0 / 3},
                                                                          {3, 7.0 / 3, 1.2, 5.0 / 3},
                                                                          {4.2, 7.0 / 3, 1.2, 5.0 / 3},
                                                                          {5.4, 7.0 / 3, 0.6, 5.0 / 3}});
  // After the 100 x 100 tile, a 1 alone would be 50 x 100 and both stacked are 100 x 50 each. The
  // worst ratio is 2 either way, and the tie keeps them in one row.
  expectNear(Treemap::squarify({2, 1, 1}, {0, 0, 200, 100}, 4),
             {{0, 0, 100, 100}, {100, 0, 100, 50}, {100, 50, 100, 50}});
  expectNear(Treemap::layout(entriesOf({100, 100}), 400, 400, 200), {{0, 0, 200, 100}, {0, 100, 200, 100}});
}

TEST(TreemapLayout, TheTilesCoverTheShownShareOfTheFolderBetweenFivePercentAndAll) {
  expectNear(Treemap::layout(entriesOf({1000}), 1000, 300, 200), {{0, 0, 300, 200}});
  EXPECT_EQ(Treemap::tileShape({0, 0, 300, 200}), (Rect{1, 1, 298, 198}));
  // A share of 1 / 1000 is raised to 5%: 0.05 * 300 * 200 = 3000, which at the full height of 200
  // is 15 wide.
  expectNear(Treemap::squarify({1}, {0, 0, 300, 200}, 1000), {{0, 0, 15, 200}});
  // A stale folder size: the whole area, not more.
  expectNear(Treemap::squarify({300, 300}, {0, 0, 200, 400}, 100), {{0, 0, 200, 200}, {0, 200, 200, 200}});
}

TEST(TreemapLayout, ZeroSizesNeverDivideByZero) {
  for (const auto& values : std::vector<std::vector<double>>{{0}, {0, 0, 0}, {-5, 0}}) {
    const auto rects = Treemap::squarify(values, {0, 0, 300, 200}, 10);
    ASSERT_EQ(rects.size(), values.size());
    for (const Rect& rect : rects) EXPECT_EQ(rect, Rect{}) << "all-zero input lays out nothing";
  }
  // The zero sits between positive values, so results must stay in input order with an empty
  // rectangle in its place.
  const auto mixed = Treemap::squarify({5, 0, 3}, {0, 0, 300, 200}, 8);
  for (const Rect& rect : mixed) {
    EXPECT_TRUE(std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) &&
                std::isfinite(rect.height));
  }
  EXPECT_EQ(mixed[1].width * mixed[1].height, 0.0);
  const auto floored = Treemap::layout(entriesOf({0, 1000}), 2000, 300, 200);
  EXPECT_GT(floored[0].width * floored[0].height, 0.0) << "the view counts an empty entry as one byte";
  for (const Rect& rect : Treemap::squarify({1, 2}, {0, 0, 0, 200}, 3)) EXPECT_EQ(rect, Rect{});
  EXPECT_TRUE(Treemap::squarify({}, {0, 0, 300, 200}, 3).empty());
}

// The 15 entries left out still weigh in the folder's total: 60 * 10 of 1500 covers 40% of the
// area, not all of it.
TEST(TreemapLayout, OnlySixtyChildrenAreLaidOutAndOnlyTheyCount) {
  std::vector<std::int64_t> sizes(75, 10);
  const auto rects = Treemap::layout(entriesOf(sizes), 1500, 100, 100);
  ASSERT_EQ(rects.size(), 60u);
  double area = 0;
  for (const Rect& rect : rects) area += rect.width * rect.height;
  EXPECT_NEAR(area, 100 * 100 * 600.0 / 1500, 1e-6);
}

// Random folders: every tile's area is its value's share, the tiles stay inside the area and do
// not overlap.
TEST(TreemapLayout, AreasAreProportionalWithoutOverlap) {
  // A fixed seed makes the generator's sequence the same on each run, so a failing round can be
  // repeated.
  std::mt19937 random(21);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::uniform_int_distribution<int> count(1, 40);
    std::uniform_real_distribution<double> size(0.5, 5000);
    std::vector<double> values(static_cast<std::size_t>(count(random)));
    double sum = 0;
    for (double& value : values) sum += (value = size(random));
    // The total is one to three times the sum, so the shown share stays between a third and all,
    // well above the 5% floor.
    const double total = sum * std::uniform_real_distribution<double>(1, 3)(random);
    const Rect area{0, 0, std::uniform_real_distribution<double>(20, 900)(random),
                    std::uniform_real_distribution<double>(20, 600)(random)};
    const auto rects = Treemap::squarify(values, area, total);
    const double share = std::clamp(sum / total, 0.05, 1.0) * area.width * area.height;
    for (std::size_t i = 0; i < rects.size(); ++i) {
      const Rect& a = rects[i];
      EXPECT_NEAR(a.width * a.height, values[i] / sum * share, 1e-6 * share);
      EXPECT_GE(a.x, -1e-9);
      EXPECT_GE(a.y, -1e-9);
      EXPECT_LE(a.x + a.width, area.width + 1e-6);
      EXPECT_LE(a.y + a.height, area.height + 1e-6);
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        const Rect& b = rects[j];
        const double overlapX = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
        const double overlapY = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
        // Tiles overlap only if they do so on both axes; neighbours sharing an edge give about
        // zero on one, which the tolerance lets through.
        EXPECT_FALSE(overlapX > 1e-6 && overlapY > 1e-6) << i << " and " << j;
      }
    }
  }
}

void expectNear(const Rgba& actual, const Rgba& expected) {
  EXPECT_NEAR(actual.r, expected.r, 1e-9);
  EXPECT_NEAR(actual.g, expected.g, 1e-9);
  EXPECT_NEAR(actual.b, expected.b, 1e-9);
  EXPECT_NEAR(actual.a, expected.a, 1e-9);
}

TEST(TreemapTiles, ColoursAndLabelsFollowTheTile) {
  const SpaceEntry folder = testing::spaceEntry("/h/a", 1, true);
  const SpaceEntry file = testing::spaceEntry("/h/b", 1, false);
  expectNear(Treemap::tileColor(folder, 0, false), Treemap::hsb(0.5, 0.55, 0.55));
  expectNear(Treemap::tileColor(folder, 7, false), Treemap::hsb(0.535, 0.55, 0.49));
  expectNear(Treemap::tileColor(file, 5, false), Treemap::hsb(0.62, 0.2, 0.43));
  // The flag overrides both the folder colour and the position's shade.
  EXPECT_EQ(Treemap::tileColor(folder, 3, true), Palette::red.withAlpha(0.55));
  expectNear(Treemap::hsb(0.5, 1, 1), Rgba{0, 1, 1, 1});
  // Both limits are strict: exactly 54 wide or 28 high is refused even with ample room the other
  // way.
  EXPECT_FALSE(Treemap::showsLabel({0, 0, 54, 100}));
  EXPECT_FALSE(Treemap::showsLabel({0, 0, 100, 28}));
  EXPECT_TRUE(Treemap::showsLabel({0, 0, 54.5, 28.5}));
  // Taking 1 off each side would leave a width of 1 - 2 = -1, so the size stops at zero while the
  // origin still moves.
  EXPECT_EQ(Treemap::tileShape({5, 5, 1, 1}), (Rect{6, 6, 0, 0}));
}

}  // namespace
}  // namespace ostrel
