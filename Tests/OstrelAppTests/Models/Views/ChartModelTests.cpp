/*
 * Checks how ChartModel turns history points into chart data: the temperature range, the lines for
 * sensors and fans, and the positions of axis marks. The chart tests build short histories with
 * point(), whose times count from one fixed start, and read back series, titles and overlay. The
 * mark tests pass plain numbers for the two ends of a range and compare the whole list of marks,
 * so an extra or missing mark fails as well.
 */
#include "OstrelApp/Models/Views/ChartModel.h"
#include "Support/LanguageScope.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ostrel::testing {
namespace {

using Clock = std::chrono::system_clock;
// A fixed instant, 50 years of 365 days after the clock's epoch, so that no result depends on when
// the tests run.
const Clock::time_point start = Clock::time_point{} + std::chrono::hours(24 * 365 * 50);

// One history entry, `second` seconds after start. A sensor without a reading is nullopt, and a
// fan is known only by its position in `fans`.
HistoryPoint point(int second, std::optional<double> cpu, std::optional<double> gpu,
                   std::vector<double> fans = {}) {
  HistoryPoint p;
  p.time = start + std::chrono::seconds(second);
  p.cpu = cpu;
  p.gpu = gpu;
  p.fans = std::move(fans);
  return p;
}

TEST(TemperatureChart, DomainWidensToTheFixedBoundsAndConvertsToFahrenheit) {
  struct Row {
    const char* name;
    std::vector<HistoryPoint> history;
    bool fahrenheit;
    double low, high;
  };
  // A reading moves a bound only when it comes within 5 degrees of it or passes it: 103 lifts the
  // top from 105 to 108, and 12 lowers the bottom from 20 to 7. Without usable readings the range
  // is 15 to 110, which in Fahrenheit is 59 to 230. NaN and infinity must count as no reading, or
  // they would spoil both bounds.
  const Row rows[] = {
      {"empty", {}, false, 15, 110},
      {"empty in fahrenheit", {}, true, 59, 230},
      {"one cool value", {point(0, 40, std::nullopt)}, false, 20, 105},
      {"hot gpu", {point(0, 50, 103)}, false, 20, 108},
      {"cold cpu", {point(0, 12, std::nullopt)}, false, 7, 105},
      {"non-finite ignored", {point(0, std::nan(""), INFINITY)}, false, 15, 110},
  };
  for (const auto& row : rows) {
    auto [low, high] = ChartModel::temperatureDomain(row.history, row.fahrenheit);
    EXPECT_DOUBLE_EQ(low, row.low) << row.name;
    EXPECT_DOUBLE_EQ(high, row.high) << row.name;
  }
}

TEST(TemperatureChart, DrawsOneLinePerSensorAndWaitsWithoutReadings) {
  LanguageScope english(Language::english);
  // The history has an entry here but no reading in it, which must still bring up the waiting
  // text.
  auto empty = ChartModel::temperatures({point(0, std::nullopt, std::nullopt)}, false);
  EXPECT_TRUE(empty.series.empty());
  EXPECT_EQ(empty.overlay, "Waiting for temperature readings…");
  EXPECT_EQ(empty.yTitle, "°C");

  auto chart =
      ChartModel::temperatures({point(0, 50, std::nullopt), point(60, 55, 60), point(120, 100, 61)}, true);
  // An assertion that ends the test, since the lines below index both series.
  ASSERT_EQ(chart.series.size(), 2u);
  EXPECT_EQ(chart.series[0].name, "CPU");
  EXPECT_EQ(chart.series[0].points.size(), 3u);
  // Points are converted as well as the axis: 100 °C becomes 212 °F.
  EXPECT_DOUBLE_EQ(chart.series[0].points[2].second, 212);
  EXPECT_EQ(chart.series[1].name, "GPU");
  // The first entry has no GPU reading, so that line gets two points, not a third at zero.
  EXPECT_EQ(chart.series[1].points.size(), 2u);
  EXPECT_FALSE(chart.overlay);
  EXPECT_EQ(chart.yTitle, "°F");
  EXPECT_NE(chart.series[0].color, chart.series[1].color);
}

TEST(ChartTicks, TimeMarksSplitTheRangeInAboutFourSteps) {
  struct Row {
    double from, to;
    std::vector<double> ticks;
  };
  // Marks are multiples of the step, not offsets from the start of the range: 10 to 130 with a
  // step of 30 begins at 30, and neither end is marked.
  const Row rows[] = {
      {0, 600, {0, 300, 600}},       // ten minutes: 5 min steps
      {10, 130, {30, 60, 90, 120}},  // two minutes: 30 s steps
      {0, 20, {0, 5, 10, 15, 20}},   // 5 s steps
      {100, 100, {}},                // no range
  };
  for (const auto& row : rows)
    EXPECT_EQ(ChartModel::timeTicks(row.from, row.to), row.ticks) << row.from << "…" << row.to;
}

// Marks labelled with hours and minutes alone fall on whole minutes, never two in one minute:
// the load chart's axis read "12:00 12:00 12:01" over a minute and a half.
TEST(ChartTicks, ClockMarksNeverShareAMinute) {
  struct Row {
    const char* name;
    double from, to;
    int steps;
    std::vector<double> ticks;
  };
  const double noon = 1'699'963'200;  // 12:00 UTC, a multiple of every step
  // The step never goes below 60 seconds, even if fewer marks than asked for remain: between noon
  // + 10 and noon + 100 the only whole minute is noon + 60. A range of a single moment on a whole
  // minute keeps that one mark, where timeTicks gives none.
  const Row rows[] = {
      {"a minute and a half", noon + 10, noon + 100, 2, {noon + 60}},
      {"under a minute, no whole minute in it", noon + 10, noon + 50, 2, {}},
      {"ten minutes in about three marks", noon, noon + 600, 2, {noon, noon + 300, noon + 600}},
      {"an hour", noon - 3600, noon, 2, {noon - 3600, noon - 1800, noon}},
      {"six hours", noon - 6 * 3600, noon, 2, {noon - 6 * 3600, noon - 3 * 3600, noon}},
      {"a day in four steps", noon, noon + 86400, 4, {noon, noon + 21600, noon + 43200, noon + 64800, noon + 86400}},
      {"one moment", noon, noon, 2, {noon}},
      {"backwards", noon, noon - 60, 2, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto ticks = ChartModel::clockTicks(row.from, row.to, row.steps);
    EXPECT_EQ(ticks, row.ticks);
    // Starting at 1 compares neighbours only, so lists with no mark or one mark pass through
    // untouched.
    for (std::size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], 60);
  }
}

TEST(ChartTicks, ValueMarksUseOneTwoFiveSteps) {
  // Marks stay inside the range and need not touch its ends: 15 to 110 takes steps of 20, from 20
  // to 100.
  EXPECT_EQ(ChartModel::valueTicks(15, 110), (std::vector<double>{20, 40, 60, 80, 100}));
  EXPECT_EQ(ChartModel::valueTicks(0, 2500), (std::vector<double>{0, 500, 1000, 1500, 2000, 2500}));
  EXPECT_EQ(ChartModel::valueTicks(59, 230), (std::vector<double>{100, 150, 200}));
  EXPECT_TRUE(ChartModel::valueTicks(5, 5).empty());
}

TEST(FanChart, OneLinePerFanPositionFromZero) {
  auto chart =
      ChartModel::fans({point(0, 50, std::nullopt, {1200, 2300}), point(5, 50, std::nullopt, {1300, 2400})});
  ASSERT_EQ(chart.series.size(), 2u);
  EXPECT_EQ(chart.series[0].name, "Fan 1");
  EXPECT_EQ(chart.series[1].name, "Fan 2");
  EXPECT_EQ(chart.series[1].points.back().second, 2400);
  EXPECT_EQ(chart.yMin, 0);
  // The top lies above the fastest reading, 2400, while the bottom stays at 0 however fast the
  // fans run.
  EXPECT_EQ(chart.yMax, 2500);
  EXPECT_FALSE(chart.overlay);

  // Named as the cards name the fans; positions of an earlier four-fan machine still in the history
  // are not this two-fan machine's: no "Fan 3" or "Fan 4".
  auto named = ChartModel::fans(
      {point(0, 50, std::nullopt, {1200, 2300, 900, 800}), point(5, 50, std::nullopt, {1250, 2350})},
      {"Left", "Right"});
  ASSERT_EQ(named.series.size(), 2u);
  EXPECT_EQ(named.series[0].name, "Left");
  EXPECT_EQ(named.series[1].name, "Right");
  // The older four-fan entry still supplies its first two positions, so "Right" has both 2300 and
  // 2350.
  EXPECT_EQ(named.series[1].points.size(), 2u);

  auto fanless = ChartModel::fans({point(0, 50, std::nullopt)});
  EXPECT_TRUE(fanless.series.empty());
  // A history without entries has no latest one to count fans from, and must give no lines either.
  EXPECT_TRUE(ChartModel::fans({}).series.empty());
}

}  // namespace
}  // namespace ostrel::testing
