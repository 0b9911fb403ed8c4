/*
 * Pins down how temperatures, machine names, sensor groups and bar lengths turn into text and
 * colour. The formatting functions are called directly with literal values. Wherever the wording
 * depends on the language, a LanguageScope is opened first and stays in force until its block
 * ends.
 */
#include "OstrelApp/Models/Formatting/TemperatureText.h"
#include "OstrelApp/Models/Views/MonitorDisplay.h"
#include "Support/LanguageScope.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace ostrel::testing {
namespace {

TEST(TemperatureDisplay, TextAndColourFollowTheCelsiusValue) {
  struct Row {
    std::optional<double> celsius;
    bool fahrenheit;
    const char* text;
    Rgba color;
  };
  // Text is rounded but colour is chosen from the unrounded Celsius value, so 84.9 reads "85°C"
  // yet stays orange. Red starts at 85 and orange at 65. Fahrenheit changes the text alone: 100 ×
  // 1.8 + 32 gives 212.
  const Row rows[] = {
      {85.0, false, "85°C", Palette::red},
      {84.9, false, "85°C", Palette::orange},
      {65.0, false, "65°C", Palette::orange},
      {64.9, false, "65°C", Palette::green},
      {100.0, true, "212°F", Palette::red},
      {30.0, true, "86°F", Palette::green},
      {std::nullopt, false, "—", Palette::secondary},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(tempText(row.celsius, row.fahrenheit), row.text) << row.text;
    EXPECT_EQ(temperatureColor(row.celsius), row.color) << row.text;
  }
}

// Fan and sensor names come from the machine in English; in Chinese the catalogued ones, and those
// followed by the number or letter that tells several apart, read in Chinese, CPU and GPU as they stand.
TEST(MachineNames, FansAndSensorsReadInTheLanguageInForce) {
  const std::array<std::array<const char*, 3>, 9> rows = {{
      {"Left", "Left", "左侧"},
      {"Right Side", "Right Side", "右侧"},
      {"Fan 2", "Fan 2", "风扇 2"},
      {"CPU P-Core 05", "CPU P-Core 05", "CPU 性能核心 05"},
      {"Battery Cell 1", "Battery Cell 1", "电池电芯 1"},
      {"CPU Die (filtered)", "CPU Die (filtered)", "CPU 晶粒（滤波后）"},
      {"GPU Proximity 2", "GPU Proximity 2", "GPU 附近 2"},
      {"PMU tdie1", "PMU tdie1", "PMU tdie1"},
      {"SSD A", "SSD A", "SSD A"},
  }};
  for (const auto& [machine, english, chinese] : rows) {
    {
      // The inner braces end the English scope before the Chinese one opens, so the two never
      // overlap.
      LanguageScope inEnglish(Language::english);
      EXPECT_EQ(sensorName(machine), english);
      EXPECT_EQ(fanName(machine), english);
    }
    LanguageScope inChinese(Language::simplifiedChinese);
    EXPECT_EQ(sensorName(machine), chinese) << machine;
  }
}

TEST(TemperatureDisplay, GroupNamesKeepCpuAndGpuInEveryLanguage) {
  {
    LanguageScope english(Language::english);
    EXPECT_EQ(groupName(SensorGroup::gpu), "GPU");
    EXPECT_EQ(groupName(SensorGroup::board), "Board");
  }
  LanguageScope chinese(Language::simplifiedChinese);
  EXPECT_EQ(groupName(SensorGroup::cpu), "CPU");
  EXPECT_EQ(groupName(SensorGroup::gpu), "GPU");
  EXPECT_EQ(groupName(SensorGroup::board), "主板");
}

TEST(TemperatureDisplay, BarIsEmptyForValuesThatAreNotAFraction) {
  // Infinity has to be caught before clamping: a plain clamp to 0..1 would turn it into a full
  // bar, as it does 1.7.
  constexpr double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(barFraction(1.7), 1.0);
  EXPECT_EQ(barFraction(0.85), 0.85);
  EXPECT_EQ(barFraction(-0.2), 0.0);
  EXPECT_EQ(barFraction(inf), 0.0);
  EXPECT_EQ(barFraction(std::nan("")), 0.0);
}

TEST(TemperatureDisplay, WholeNumbersCutTheFraction) {
  // Cutting goes toward zero, so -3.7 gives -3, not -4. 1e300 is finite but fits no 64-bit
  // integer, and gets the same dash as infinity.
  EXPECT_EQ(wholeNumber(2200.9), "2200");
  EXPECT_EQ(wholeNumber(-3.7), "-3");
  EXPECT_EQ(wholeNumber(std::numeric_limits<double>::infinity()), "—");
  EXPECT_EQ(wholeNumber(1e300), "—");
}

}  // namespace
}  // namespace ostrel::testing
