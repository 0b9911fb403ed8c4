/*
 * Checks the rules that turn the visible surfaces and settings into a sampling plan, a period, a
 * trimmed history and a hot alert. The plan rules run from a table of cases, the rest as single
 * tests with values on either side of each limit. Time is handed in as an argument, so the age and
 * interval limits are tested without waiting.
 */
#include "OstrelApp/Models/Monitor/HistoryPoint.h"
#include "OstrelApp/Models/Monitor/HotAlert.h"
#include "OstrelApp/Models/Monitor/SamplingPlan.h"

#include "Support/Samples.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using std::chrono::seconds;
using Time = std::chrono::system_clock::time_point;

struct PlanCase {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // characters googletest accepts there.
  const char* name;
  bool visible;
  bool includeUnnamed;
  TitleMetric metric;
  bool alerts;
  SamplingPlan expected;
};

// In the table, a hidden case reads at least these parts, and the group filter below goes only
// with the essential scope.
const SamplerParts tf = SamplerParts::temperatures | SamplerParts::fans;
const std::set<SensorGroup> cpuGpu{SensorGroup::cpu, SensorGroup::gpu};

class SamplingPlanTable : public ::testing::TestWithParam<PlanCase> {};

// While visible, includeUnnamed picks between known and all. While hidden it changes nothing:
// HiddenHottest sets it and still expects known. Alerts widen the scope, as HiddenPower expects
// essential and HiddenPowerAlerts known.
TEST_P(SamplingPlanTable, ReadsWhatTheVisibleSurfacesNeed) {
  const auto& c = GetParam();
  EXPECT_EQ(SamplingPlan::make(c.visible, c.includeUnnamed, c.metric, c.alerts), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SamplingPlanTable,
    ::testing::Values(
        PlanCase{"VisibleKnown",
                 true,
                 false,
                 TitleMetric::cpu,
                 false,
                 {SamplerScope::known, SamplerParts::everything, std::nullopt}},
        PlanCase{"VisibleUnnamed",
                 true,
                 true,
                 TitleMetric::power,
                 true,
                 {SamplerScope::all, SamplerParts::everything, std::nullopt}},
        PlanCase{"HiddenHottest",
                 false,
                 true,
                 TitleMetric::hottest,
                 false,
                 {SamplerScope::known, tf, std::nullopt}},
        PlanCase{"HiddenPower",
                 false,
                 false,
                 TitleMetric::power,
                 false,
                 {SamplerScope::essential, tf | SamplerParts::power, cpuGpu}},
        PlanCase{"HiddenPowerAlerts",
                 false,
                 false,
                 TitleMetric::power,
                 true,
                 {SamplerScope::known, tf | SamplerParts::power, std::nullopt}},
        PlanCase{"HiddenCpu", false, true, TitleMetric::cpu, false, {SamplerScope::essential, tf, cpuGpu}},
        PlanCase{"HiddenIconOnlyAlerts",
                 false,
                 false,
                 TitleMetric::iconOnly,
                 true,
                 {SamplerScope::known, tf, std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

// A hidden 0.5 is raised to 2 while 5 stays 5. A period of 3 gives 2 even when visible, so the
// rule is more than a lower limit.
TEST(SamplingPeriod, StretchesToTwoSecondsWhileHidden) {
  EXPECT_EQ(SamplingPeriod::period(3, true), 2);
  EXPECT_EQ(SamplingPeriod::period(3, false), 2);
  EXPECT_EQ(SamplingPeriod::period(0.5, true), 0.5);
  EXPECT_EQ(SamplingPeriod::period(0.5, false), 2);
  EXPECT_EQ(SamplingPeriod::period(5, true), 5);
  EXPECT_EQ(SamplingPeriod::period(5, false), 5);
  EXPECT_EQ(SamplingPeriod::leeway(0.5), 0.05);
}

TEST(HistoryPoint, TrimKeepsAPointExactlyTenMinutesOld) {
  Time now = Time{} + seconds(10000);
  std::vector<HistoryPoint> history;
  // Ages of 600.5, 600 and 1 seconds, oldest first: only the first is past the limit.
  for (auto age : {std::chrono::milliseconds(600500), std::chrono::milliseconds(600000),
                   std::chrono::milliseconds(1000)}) {
    HistoryPoint point;
    point.time = now - age;
    history.push_back(point);
  }
  HistoryPoint::trim(history, now);
  // Must stop the test on failure, because front() on an empty vector is undefined.
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history.front().time, now - seconds(600));
}

TEST(HistoryPoint, CarriesTheAggregatesOfTheSample) {
  auto point = HistoryPoint::from(testing::sample(55, 48, {1800, 2100}, 21));
  EXPECT_EQ(point.cpu, 55);
  EXPECT_EQ(point.gpu, 48);
  EXPECT_EQ(point.fans, (std::vector<double>{1800, 2100}));
  EXPECT_EQ(point.power, 21);
}

TEST(HotAlert, PostsAtTheThresholdOncePerFiveMinutes) {
  HotAlert::Settings on{true, 90, false};
  Time start = Time{} + seconds(100000);
  auto hot = testing::sample(90.0, std::nullopt, {2400});
  // Time{} as the last post lies 100000 seconds before start, so the interval can't hold this
  // alert back.
  auto first = HotAlert::check(hot, on, Time{}, start);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->title, "This computer is running hot");
  EXPECT_EQ(first->body, "Hottest sensor at 90 °C, fans at 2400 rpm");
  // Exactly 300 seconds after the last post is still too soon; 301 is enough.
  EXPECT_FALSE(HotAlert::check(hot, on, start, start + seconds(300)).has_value());
  EXPECT_TRUE(HotAlert::check(hot, on, start, start + seconds(301)).has_value());
  EXPECT_FALSE(HotAlert::check(testing::sample(89.9), on, Time{}, start).has_value());
  EXPECT_FALSE(HotAlert::check(hot, {false, 90, false}, Time{}, start).has_value());
}

TEST(HotAlert, OutOfRangeThresholdMeansNinetyAndFahrenheitChangesOnlyTheText) {
  Time now = Time{} + seconds(100000);
  // A threshold of 50 taken as given would post at 70 degrees; no alert shows it was replaced.
  EXPECT_FALSE(HotAlert::check(testing::sample(70), {true, 50, false}, Time{}, now).has_value());
  // 91.4 °C is 196.52 °F, shown as 197. The threshold of 90 is still compared in Celsius, and
  // without fans the body drops that part.
  auto body = HotAlert::check(testing::sample(91.4), {true, 90, true}, Time{}, now);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(body->body, "Hottest sensor at 197 °F");
}

}  // namespace
}  // namespace ostrel
