#include "OstrelKit/Fans/FanPolicyEngine.h"
#include "Support/Numbers.h"

#include <gtest/gtest.h>

#include <limits>

namespace ostrel {
namespace {

using Action = FanPolicyEngine::Action;
using TimePoint = FanPolicyEngine::TimePoint;
using testing::inf;
using namespace std::chrono_literals;

// The tests' clock: each step of a walk is one tick period later than the one before.
TimePoint clockNow{};
TimePoint nextTick() {
  return clockNow += SafetyLimits::tickPeriod;
}

FanReading fan(int id, double min, double max) {
  return {.id = id, .name = "Fan", .rpm = 2000, .min = min, .max = max};
}

// A snapshot whose hottest temperature is t (absent: no temperature at all).
Snapshot snapshot(std::optional<double> t, std::vector<FanReading> fans) {
  Snapshot s;
  if (t)
    s.temperatures.push_back(
        {.key = "TC0P", .name = "CPU Proximity", .group = SensorGroup::cpu, .value = *t, .known = true});
  s.fans = std::move(fans);
  return s;
}

std::string show(const Action& action) {
  struct Printer {
    std::string operator()(const Action::Manual& a) const {
      return "manual(" + std::to_string(a.fan) + "," + std::to_string(int(a.rpm)) + ")";
    }
    std::string operator()(const Action::Auto& a) const { return "auto(" + std::to_string(a.fan) + ")"; }
    std::string operator()(const Action::Failsafe& a) const {
      return "failsafe(" + (a.temperature ? std::to_string(int(*a.temperature)) : std::string("none")) + ")";
    }
    std::string operator()(const Action::Resume& a) const {
      return "resume(" + std::to_string(int(a.temperature)) + ")";
    }
  };
  return std::visit(Printer{}, action.value);
}

std::string show(const std::vector<Action>& actions) {
  std::string text;
  for (const Action& action : actions) text += (text.empty() ? "" : " ") + show(action);
  return text;
}

struct Step {
  std::optional<double> temperature;
  const char* actions;
  bool suspended;
};

// Feeds the engine one snapshot per tick period and checks what comes back and the state after it.
void walk(FanPolicyEngine& engine, const std::vector<FanReading>& fans, const std::vector<Step>& steps) {
  int tick = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("tick " + std::to_string(++tick));
    EXPECT_EQ(show(engine.tick(snapshot(step.temperature, fans), nextTick())), step.actions);
    EXPECT_EQ(engine.suspended(), step.suspended);
  }
}

std::vector<Step> repeat(int count, Step step) {
  return std::vector<Step>(count, step);
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<FanReading> intelFans{fan(0, 1200, 6000), fan(1, 1000, 5000)};

TEST(FanPolicyEngine, WalksTheFailsafeByTheClock) {
  FanPolicyEngine engine(SafetyLimits::intel);
  engine.set(FanPolicy::fixed(inf), 0);
  engine.set(FanPolicy::curve(FanCurve::quiet()), 1);
  // Quiet curve at 96/97 °C on a 1000..5000 fan: past its last point, so the maximum.
  walk(engine, intelFans,
       std::vector<Step>{{96, "manual(0,6000) manual(1,5000)", false},
                         {97, "failsafe(97) manual(0,6000)", true},
                         {90, "manual(0,6000)", true}} +
           repeat(30, {84, "manual(0,6000)", true}) +
           std::vector<Step>{{84, "resume(84) manual(0,6000) manual(1,4000)", false}});
}

TEST(FanPolicyEngine, CountersResetOnABreak) {
  FanPolicyEngine engine(SafetyLimits::intel);
  engine.set(FanPolicy::fixed(2000), 0);
  walk(engine, intelFans,
       {{95, "manual(0,2000)", false},
        {60, "manual(0,2000)", false},
        {95, "manual(0,2000)", false},
        {95, "failsafe(95)", true}});
  // 58 s cool, one reading at exactly 85 (not below), 60 s more: still suspended; 62 s resumes.
  walk(engine, intelFans,
       repeat(30, {70, "", true}) + std::vector<Step>{{85, "", true}} + repeat(30, {70, "", true}) +
           std::vector<Step>{{70, "resume(70) manual(0,2000)", false}});
}

TEST(FanPolicyEngine, NoPoliciesNeverMoves) {
  FanPolicyEngine engine(SafetyLimits::intel);
  walk(engine, intelFans, repeat(5, {120, "", false}));
  engine.set(FanPolicy::automatic(), 0);
  EXPECT_FALSE(engine.isActive());
  walk(engine, intelFans, repeat(3, {120, "", false}));
}

TEST(FanPolicyEngine, FullCoolingFansNeverSuspend) {
  FanPolicyEngine engine(SafetyLimits::appleSilicon);
  engine.set(FanPolicy::fixed(inf), 0);
  engine.set(FanPolicy::fixed(4990), 1);  // at least 0.95 × 5000
  walk(engine, intelFans, repeat(5, {125, "manual(0,6000) manual(1,4990)", false}));
  walk(engine, intelFans, repeat(3, {std::nullopt, "manual(0,6000) manual(1,4990)", false}));
}

TEST(FanPolicyEngine, NearMaximumCountsAsFullCooling) {
  FanPolicyEngine engine(SafetyLimits::intel);
  engine.set(FanPolicy::fixed(5000), 0);
  engine.set(FanPolicy::fixed(2000), 1);
  std::vector<FanReading> fans{fan(0, 1200, 5200), fan(1, 1000, 5000)};
  walk(engine, fans,
       {{99, "manual(0,5000) manual(1,2000)", false},
        {99, "failsafe(99) manual(0,5200)", true},
        {99, "manual(0,5200)", true}});
}

// Once the failsafe has fired, no change of policy ends it before the machine has stayed cool for
// the whole cool-down: every fan handed back to automatic control and asked for its minimum again
// (as a caller toggling the two would), a curve, or a lower fixed speed, is held back. A fan asked
// to run flat out runs flat out, which lowers nothing. The cool ticks count while no fan has a
// policy too.
TEST(FanPolicyEngine, NoChangeOfPolicyEndsTheFailsafeBeforeTheCoolDown) {
  FanPolicyEngine engine(SafetyLimits::intel);
  auto setBoth = [&](const FanPolicy& policy) {
    engine.set(policy, 0);
    engine.set(policy, 1);
  };
  setBoth(FanPolicy::fixed(0));
  walk(engine, intelFans, {{100, "manual(0,1200) manual(1,1000)", false}, {100, "failsafe(100)", true}});
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    setBoth(FanPolicy::automatic());
    EXPECT_TRUE(engine.suspended());
    walk(engine, intelFans, {{100, "", true}});
    setBoth(FanPolicy::fixed(0));
    walk(engine, intelFans, {{100, "", true}});
  }
  engine.set(FanPolicy::curve(FanCurve::quiet()), 1);
  engine.set(FanPolicy::fixed(3000), 0);
  walk(engine, intelFans, {{99, "", true}});
  engine.set(FanPolicy::fixed(inf), 0);
  walk(engine, intelFans, {{99, "manual(0,6000)", true}});

  setBoth(FanPolicy::automatic());
  walk(engine, intelFans, repeat(30, {70, "", true}));
  engine.set(FanPolicy::fixed(2000), 0);
  walk(engine, intelFans, {{70, "resume(70) manual(0,2000)", false}});
}

TEST(FanPolicyEngine, OnlyFullCoolingLeftKeepsTheFailsafe) {
  FanPolicyEngine engine(SafetyLimits::intel);
  engine.set(FanPolicy::fixed(inf), 0);
  engine.set(FanPolicy::fixed(2000), 1);
  walk(engine, intelFans,
       {{100, "manual(0,6000) manual(1,2000)", false}, {100, "failsafe(100) manual(0,6000)", true}});
  engine.set(FanPolicy::automatic(), 1);
  walk(engine, intelFans, {{100, "manual(0,6000)", true}});
  engine.set(FanPolicy::fixed(2000), 1);
  walk(engine, intelFans, {{100, "manual(0,6000)", true}});
}

TEST(FanPolicyEngine, MissingFansGiveNoActionAndNeverCountAsFullCooling) {
  FanPolicyEngine engine(SafetyLimits::intel);
  engine.set(FanPolicy::fixed(inf), 0);
  engine.set(FanPolicy::fixed(inf), 5);  // the snapshot has no fan 5
  walk(engine, intelFans, {{100, "manual(0,6000)", false}, {100, "failsafe(100) manual(0,6000)", true}});
}

TEST(FanPolicyEngine, CurvesFollowTheirSensorOrLetGo) {
  FanPolicyEngine engine(SafetyLimits::intel);
  engine.set(FanPolicy::curve(FanCurve({{40, 1000}, {80, 5000}}, CurveSensor::gpu)), 1);
  // No GPU reading: the hottest (a CPU at 60) drives the curve.
  walk(engine, intelFans, {{60, "manual(1,3000)", false}});

  Snapshot ambientOnly = snapshot(std::nullopt, intelFans);
  ambientOnly.temperatures.push_back(
      {.key = "TA0P", .name = "Ambient", .group = SensorGroup::ambient, .value = 50, .known = true});
  EXPECT_EQ(show(engine.tick(ambientOnly, nextTick())), "manual(1,2000)");
}

// A blind failsafe: when no temperature can be read the policies must not keep running.
TEST(FanPolicyEngine, NoTemperatureCountsAsHotAndNeverAsCool) {
  FanPolicyEngine engine(SafetyLimits::intel);
  engine.set(FanPolicy::fixed(2000), 0);
  engine.set(FanPolicy::curve(FanCurve::balanced()), 1);
  walk(engine, intelFans,
       std::vector<Step>{{std::nullopt, "manual(0,2000) auto(1)", false},
                         {std::nullopt, "failsafe(none)", true}} +
           repeat(40, {std::nullopt, "", true}) + repeat(30, {70, "", true}) +
           std::vector<Step>{{std::nullopt, "", true}} + repeat(30, {70, "", true}) +
           std::vector<Step>{{70, "resume(70) manual(0,2000) manual(1,3500)", false}});
}

// Limits that could not be read arrive as 0: no speed may be bounded by them.
TEST(FanPolicyEngine, FansWithUnknownLimitsAreHandedBack) {
  FanPolicyEngine engine(SafetyLimits::intel);
  engine.set(FanPolicy::fixed(3000), 0);
  engine.set(FanPolicy::fixed(3000), 1);
  std::vector<FanReading> fans{fan(0, 0, 0), fan(1, 1000, 5000)};
  walk(engine, fans,
       {{60, "auto(0) manual(1,3000)", false},
        {99, "auto(0) manual(1,3000)", false},
        {99, "failsafe(99)", true}});

  FanPolicyEngine maxOnly(SafetyLimits::intel);
  maxOnly.set(FanPolicy::fixed(inf), 0);
  // Not counted as full cooling, so the failsafe still watches this fan.
  walk(maxOnly, fans, {{99, "auto(0)", false}, {99, "failsafe(99)", true}});
}

// Ticks closer together than the tick period (a request's, a caller's burst) count for the time
// between them, not for their number: hot readings fire the failsafe only once the trigger time has
// passed, and any number of cool readings resume the policies only once the cool-down has passed.
TEST(FanPolicyEngine, CountsByTheClockNotByTheTicks) {
  FanPolicyEngine engine(SafetyLimits::appleSilicon);
  engine.set(FanPolicy::fixed(0), 0);
  engine.set(FanPolicy::fixed(0), 1);
  TimePoint now{};
  for (int tick = 0; tick < 20; ++tick) {
    EXPECT_EQ(show(engine.tick(snapshot(120, intelFans), now + tick * 100ms)), "manual(0,1200) manual(1,1000)");
  }
  EXPECT_FALSE(engine.suspended());
  EXPECT_EQ(show(engine.tick(snapshot(120, intelFans), now + 2s)), "failsafe(120)");

  now += 10s;
  for (int tick = 0; tick <= 1000; ++tick) {
    SCOPED_TRACE("tick " + std::to_string(tick));
    ASSERT_EQ(show(engine.tick(snapshot(95, intelFans), now + tick * 59ms)), "");
    ASSERT_TRUE(engine.suspended());
  }
  EXPECT_EQ(engine.cooled(now + 59s), 59s);
  EXPECT_EQ(show(engine.tick(snapshot(95, intelFans), now + 60s)), "resume(95) manual(0,1200) manual(1,1000)");
  EXPECT_EQ(engine.cooled(now + 60s), 0s);
}

// actions() answers a changed policy at once and counts nothing, however often it is asked.
TEST(FanPolicyEngine, ActionsAtOnceCountNothing) {
  FanPolicyEngine engine(SafetyLimits::appleSilicon);
  engine.set(FanPolicy::fixed(2000), 0);
  EXPECT_EQ(show(engine.tick(snapshot(120, intelFans), TimePoint{})), "manual(0,2000)");
  for (int request = 0; request < 100; ++request) EXPECT_EQ(show(engine.actions(snapshot(120, intelFans))), "manual(0,2000)");
  EXPECT_EQ(show(engine.tick(snapshot(120, intelFans), TimePoint{} + 2s)), "failsafe(120)");
  engine.set(FanPolicy::fixed(inf), 1);
  for (int request = 0; request < 100; ++request) EXPECT_EQ(show(engine.actions(snapshot(90, intelFans))), "manual(1,5000)");
  EXPECT_TRUE(engine.suspended());
  EXPECT_EQ(engine.cooled(TimePoint{} + 1h), 0s);
}

// A hold carried over from an earlier run goes on with what its cool-down had passed; a reading
// that is not cool starts the cool-down again.
TEST(FanPolicyEngine, AHoldCarriedOverKeepsItsCoolDown) {
  FanPolicyEngine engine(SafetyLimits::intel);
  engine.set(FanPolicy::fixed(2000), 0);
  engine.hold(50s);
  EXPECT_TRUE(engine.suspended());
  TimePoint now{};
  EXPECT_EQ(show(engine.tick(snapshot(70, intelFans), now)), "");
  EXPECT_EQ(engine.cooled(now), 50s);
  EXPECT_EQ(show(engine.tick(snapshot(70, intelFans), now + 8s)), "");
  EXPECT_EQ(show(engine.tick(snapshot(70, intelFans), now + 10s)), "resume(70) manual(0,2000)");

  FanPolicyEngine broken(SafetyLimits::intel);
  broken.set(FanPolicy::fixed(2000), 0);
  broken.hold(50s);
  EXPECT_EQ(show(broken.tick(snapshot(90, intelFans), now)), "");
  EXPECT_EQ(show(broken.tick(snapshot(70, intelFans), now + 2s)), "");
  EXPECT_EQ(show(broken.tick(snapshot(70, intelFans), now + 52s)), "");
  EXPECT_TRUE(broken.suspended());
  EXPECT_EQ(show(broken.tick(snapshot(70, intelFans), now + 62s)), "resume(70) manual(0,2000)");
}

TEST(SafetyLimits, HardwareChoosesTheThresholds) {
  EXPECT_EQ(SafetyLimits::forHardware(true), SafetyLimits::appleSilicon);
  EXPECT_EQ(SafetyLimits::forHardware(false), SafetyLimits::intel);
  EXPECT_EQ(SafetyLimits::intel, (SafetyLimits{95, 85, 60s, 2s}));
  EXPECT_EQ(SafetyLimits::appleSilicon, (SafetyLimits{110, 100, 60s, 2s}));
}

}  // namespace
}  // namespace ostrel
