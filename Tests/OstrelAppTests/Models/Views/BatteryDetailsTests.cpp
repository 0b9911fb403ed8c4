/*
 * Checks the label and value rows shown for a battery, and the search over their labels. A sample
 * battery goes through BatteryDetails::rows, and a helper drops the labels so that values can be
 * compared by position. A LanguageScope is held around the checks because the expected labels and
 * matches belong to one language.
 */
#include "OstrelApp/Models/Views/BatteryDetails.h"
#include "Support/LanguageScope.h"

#include <gtest/gtest.h>

namespace ostrel::testing {
namespace {

BatteryInfo sampleBattery() {
  BatteryInfo battery;
  battery.percent = 80;
  battery.health = 0.874;
  battery.cycleCount = 523;
  battery.externalPower = true;
  battery.temperature = 31.2;
  battery.voltage = 12.581;
  battery.amperage = -0.412;
  return battery;
}

std::vector<std::string> values(const BatteryInfo& battery, bool fahrenheit) {
  std::vector<std::string> out;
  for (const auto& [label, value] : BatteryDetails::rows(battery, fahrenheit)) out.push_back(value);
  return out;
}

TEST(BatteryDetails, RowsInOrderWithTheirFormats) {
  LanguageScope english(Language::english);
  auto rows = BatteryDetails::rows(sampleBattery(), false);
  std::vector<std::string> labels;
  for (const auto& row : rows) labels.push_back(row.first);
  EXPECT_EQ(labels, (std::vector<std::string>{"Charge", "Battery health", "Cycle count", "Power source",
                                              "Temperature", "Voltage", "Current", "Power"}));
  EXPECT_EQ(values(sampleBattery(), false),
            (std::vector<std::string>{"80%", "87%", "523", "Power adapter", "31°C", "12.58 V", "-0.41 A",
                                      "-5.2 W"}));
  // 31.2 °C is 88.16 °F, shown as 88; index 4 is the temperature row.
  EXPECT_EQ(values(sampleBattery(), true)[4], "88°F");
}

TEST(BatteryDetails, MissingValuesShowADashAndPowerNeedsBoth) {
  LanguageScope english(Language::english);
  BatteryInfo battery = sampleBattery();
  battery.voltage.reset();
  auto shown = values(battery, false);
  EXPECT_EQ(shown[5], "—");
  // Power is voltage times current (12.581 × -0.412 ≈ -5.2), so a missing voltage blanks this row
  // too, though the current is known.
  EXPECT_EQ(shown[7], "—");

  BatteryInfo idle = sampleBattery();
  idle.amperage = 0.0;
  idle.externalPower = false;
  shown = values(idle, false);
  EXPECT_EQ(shown[3], "On battery");
  // Zero is a reading, not a missing one: it gets a plus sign and digits instead of a dash.
  EXPECT_EQ(shown[6], "+0.00 A");
  EXPECT_EQ(shown[7], "+0.0 W");
  // With nothing set, the power source row still has text instead of a dash.
  EXPECT_EQ(values(BatteryInfo{}, false),
            (std::vector<std::string>{"—", "—", "—", "On battery", "—", "—", "—", "—"}));
}

TEST(BatteryDetails, SearchLooksAtTheLabelsOnly) {
  {
    LanguageScope english(Language::english);
    EXPECT_TRUE(BatteryDetails::matches("  volt \n"));
    EXPECT_TRUE(BatteryDetails::matches("VOLT"));
    EXPECT_FALSE(BatteryDetails::matches("12.5"));
    EXPECT_TRUE(BatteryDetails::matches(""));
    EXPECT_TRUE(BatteryDetails::matches("   "));
  }
  LanguageScope chinese(Language::simplifiedChinese);
  // Only labels in the current language count, so the English word stops matching.
  EXPECT_FALSE(BatteryDetails::matches("volt"));
  EXPECT_TRUE(BatteryDetails::matches("电压"));
}

}  // namespace
}  // namespace ostrel::testing
