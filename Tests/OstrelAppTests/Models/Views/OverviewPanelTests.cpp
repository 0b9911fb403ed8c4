/*
 * Covers the overview panel: the machine line, one bar per sensor group, fan rows, the Auto/Max
 * switch and the battery row. Each rule is a function from readings to a ready-made row of text,
 * colours and fractions, and the tests compare those fields. The switch has the most cases, since
 * it weighs stored policies, choices not yet sent, the state of the setup and the failsafe against
 * one another.
 */
#include "OstrelApp/Models/Views/OverviewPanel.h"
#include "Support/LanguageScope.h"
#include "Support/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ostrel::testing {
namespace {

using testing::inf;

// The fan has id 0, which is the key the policy maps below are looked up by; a choice stored under
// 1 therefore belongs to another fan.
FanReading fan(double rpm, bool manual = false, double min = 1200, double max = 6000) {
  return {0, "Left", rpm, min, max, std::nullopt, manual};
}

// The model comes from the simulated machine: the line says so rather than naming this computer.
TEST(OverviewPanel, TheMachineLineSaysTheModelIsTheSimulatedMachines) {
  LanguageScope english(Language::english);
  EXPECT_EQ(OverviewPanel::machineLine("Mac14,9"), "Simulated machine: Mac14,9");
  // An unknown model gives an empty line, not a label with nothing after it.
  EXPECT_EQ(OverviewPanel::machineLine(""), "");
  LanguageScope chinese(Language::simplifiedChinese);
  EXPECT_EQ(OverviewPanel::machineLine("Mac14,9"), "模拟机器：Mac14,9");
}

TEST(OverviewPanel, GroupRowsFollowGroupOrderAndSkipGroupsWithoutKnownReadings) {
  LanguageScope english(Language::english);
  Snapshot snapshot;
  // Listed out of group order on purpose of the check: Memory comes first here but last in the
  // rows. Ambient is dropped because its reading is flagged false, Board because its value is not
  // a number although flagged true.
  snapshot.temperatures = {{"Tm0P", "Memory", SensorGroup::memory, 40, true},
                           {"TC0P", "CPU die", SensorGroup::cpu, 85, true},
                           {"TG0P", "GPU", SensorGroup::gpu, 101, true},
                           {"Ta0P", "Ambient", SensorGroup::ambient, 99, false},
                           {"TB0T", "Board", SensorGroup::board, std::nan(""), true}};
  auto rows = OverviewPanel::groupRows(snapshot, false);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "CPU");
  // The bar is the temperature over 100, so 85 gives 0.85 and the GPU's 101 is held at 1.
  EXPECT_DOUBLE_EQ(rows[0].fraction, 0.85);
  EXPECT_EQ(rows[0].color, Palette::red);
  EXPECT_EQ(rows[0].value, "85°C");
  EXPECT_EQ(rows[1].name, "GPU");
  EXPECT_EQ(rows[1].fraction, 1.0);
  EXPECT_EQ(rows[2].name, "Memory");
  EXPECT_EQ(rows[2].color, Palette::green);
  EXPECT_EQ(OverviewPanel::groupRows(snapshot, true)[0].value, "185°F");
}

TEST(OverviewPanel, FanRowShowsSpeedShareAndManualColours) {
  LanguageScope english(Language::english);
  // The bar measures the position within the fan's range, not the share of its top speed: a fan
  // turning at its minimum of 1200 has an empty bar.
  auto idle = OverviewPanel::fanRow(fan(1200));
  EXPECT_EQ(idle.fraction, 0.0);
  EXPECT_EQ(idle.barColor, Palette::blue);
  EXPECT_EQ(idle.symbolColor, Palette::secondary);
  EXPECT_EQ(idle.speed, "1200 rpm");
  EXPECT_EQ(idle.help, "1200–6000 rpm · auto");

  auto manual = OverviewPanel::fanRow(fan(3600.7, true));
  // (3600.7 - 1200) / 4800 is 0.5 plus 0.7 / 4800. The bar keeps the fraction that the speed text
  // cuts off.
  EXPECT_DOUBLE_EQ(manual.fraction, 0.5 + 0.7 / 4800);
  EXPECT_EQ(manual.barColor, Palette::orange);
  EXPECT_EQ(manual.symbolColor, Palette::orange);
  EXPECT_EQ(manual.speed, "3600 rpm");
  EXPECT_EQ(manual.help, "1200–6000 rpm · manual");

  // Equal limits would make the divisor zero, so the bar stays empty. A speed above the maximum
  // fills it and goes no further.
  EXPECT_EQ(OverviewPanel::fanRow(fan(3000, false, 6000, 6000)).fraction, 0.0);  // no range
  EXPECT_EQ(OverviewPanel::fanRow(fan(9000)).fraction, 1.0);
}

TEST(OverviewPanel, QuickSwitchHighlightsTheShownPolicy) {
  struct Row {
    const char* name;
    std::map<int, FanPolicy> policies;
    std::map<int, FanPolicy> pending;
    bool available;
    bool busy;
    // In order: Auto highlighted, Max highlighted, custom shown, switch enabled. The two defaulted
    // members come last so that rows not concerned with them can stop here.
    OverviewPanel::QuickSwitch expected;
    bool settingUp = true;  // a pending choice waits for a setup that will send it
    bool failsafe = false;  // the helper's failsafe holds the fans
  };
  FanCurve curve = FanCurve::balanced();
  // A pending choice for this fan beats the stored policy, but only while a setup is under way.
  // Without one, stored policies count if they are available; otherwise nothing is highlighted. No
  // entry for the fan means Auto. Max is recognised both as the fan's own maximum, 6000, and as
  // infinity; a lower fixed speed or a curve counts as custom. Being busy disables the switch and
  // leaves the highlight alone.
  const Row rows[] = {
      {"auto", {}, {}, true, false, {true, false, false, true}},
      {"fixed at max", {{0, FanPolicy::fixed(6000)}}, {}, true, false, {false, true, false, true}},
      {"fixed at +inf", {{0, FanPolicy::fixed(inf)}}, {}, true, false, {false, true, false, true}},
      {"fixed below max", {{0, FanPolicy::fixed(3000)}}, {}, true, false, {false, false, true, true}},
      {"curve", {{0, FanPolicy::curve(curve)}}, {}, true, false, {false, false, true, true}},
      {"pending wins over stored",
       {{0, FanPolicy::fixed(3000)}},
       {{0, FanPolicy::fixed(inf)}},
       true,
       false,
       {false, true, false, true}},
      {"unknown policies", {{0, FanPolicy::fixed(3000)}}, {}, false, false, {false, false, false, true}},
      {"pending while unknown", {}, {{0, FanPolicy::fixed(inf)}}, false, false, {false, true, false, true}},
      {"pending for another fan",
       {},
       {{1, FanPolicy::fixed(inf)}},
       false,
       false,
       {false, false, false, true}},
      {"busy", {}, {}, true, true, {true, false, false, false}},
      // Nothing will send a choice once the setup has stopped (no helper, no password prompt):
      // the switch shows what is in force, not the choice.
      {"pending after the setup stopped",
       {},
       {{0, FanPolicy::fixed(inf)}},
       false,
       false,
       {false, false, false, true},
       false},
      {"pending after the setup stopped, stored known",
       {{0, FanPolicy::automatic()}},
       {{0, FanPolicy::fixed(inf)}},
       true,
       false,
       {true, false, false, true},
       false},
      // While the failsafe holds, the fans run on Auto whatever was asked, except flat out.
      {"held: fixed below max runs on auto",
       {{0, FanPolicy::fixed(3000)}}, {}, true, false, {true, false, false, true}, true, true},
      {"held: curve runs on auto", {{0, FanPolicy::curve(curve)}}, {}, true, false, {true, false, false, true}, true, true},
      {"held: max passes", {{0, FanPolicy::fixed(inf)}}, {}, true, false, {false, true, false, true}, true, true},
      {"held: unknown stays unknown", {{0, FanPolicy::fixed(3000)}}, {}, false, false, {false, false, false, true}, true, true},
  };
  for (const auto& row : rows) {
    // The reading is the same in each row, so the highlight can come only from the policies and
    // flags, not from the measured speed.
    auto shown = OverviewPanel::quickSwitch(fan(2000), row.policies, row.pending, row.available, row.busy,
                                            row.settingUp, row.failsafe);
    EXPECT_EQ(shown.autoHighlighted, row.expected.autoHighlighted) << row.name;
    EXPECT_EQ(shown.maxHighlighted, row.expected.maxHighlighted) << row.name;
    EXPECT_EQ(shown.customShown, row.expected.customShown) << row.name;
    EXPECT_EQ(shown.enabled, row.expected.enabled) << row.name;
  }
}

TEST(OverviewPanel, BatteryRowLeavesOutWhatIsMissing) {
  LanguageScope english(Language::english);
  BatteryInfo battery;
  battery.percent = 80;
  battery.temperature = 31.2;
  battery.voltage = 11.4;
  // Power is not a field of its own but voltage times current: 11.4 × -1.5 = -17.1 W. The sign is
  // kept in the text.
  battery.amperage = -1.5;
  battery.health = 0.87;
  battery.cycleCount = 523;
  battery.charging = true;
  auto row = OverviewPanel::batteryRow(battery, false);
  EXPECT_EQ(row.symbol, "battery.100.bolt");
  EXPECT_EQ(row.charge, "80%");
  EXPECT_EQ(row.temperature, "31°C");
  EXPECT_EQ(row.temperatureColor, Palette::green);
  EXPECT_EQ(row.power, "-17.1 W");
  EXPECT_EQ(row.health, "health 87%");
  EXPECT_EQ(row.cycles, "523 cycles");

  // The symbol is the one part that still has a value for an empty battery. The five texts are
  // unset rather than dashes, so a caller has to test them before use.
  auto bare = OverviewPanel::batteryRow(BatteryInfo{}, false);
  EXPECT_EQ(bare.symbol, "battery.75");
  EXPECT_FALSE(bare.charge || bare.temperature || bare.power || bare.health || bare.cycles);
}

}  // namespace
}  // namespace ostrel::testing
