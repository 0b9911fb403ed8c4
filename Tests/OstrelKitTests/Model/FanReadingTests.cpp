/*
 * Checks the values that fan and battery models derive and the JSON they are stored as. Load and
 * power are computed from other fields, so the tests feed them limits, missing values and a speed
 * that is not a number. The JSON tests convert to text form and back and compare whole objects,
 * with optional fields both set and unset.
 */
#include "OstrelKit/Model/FanReading.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

#include "OstrelKit/Model/BatteryInfo.h"

namespace ostrel {
namespace {

TEST(FanReading, LoadIsClampedBetweenTheLimits) {
  struct Row {
    const char* name;
    double min, max, rpm, load;
  };
  // Load is the share of the range above min: (3600 - 1200) / (6000 - 1200) = 0.5. An empty or
  // reversed range and a NaN speed give 0, so no division by zero or NaN reaches the caller.
  const Row rows[] = {
      {"half way", 1200, 6000, 3600, 0.5},
      {"below the minimum", 1200, 6000, 1000, 0},
      {"above the maximum", 1200, 6000, 7000, 1},
      {"min equal to max", 2000, 2000, 2000, 0},
      {"min above max", 6000, 1200, 3000, 0},
      {"speed not a number", 1200, 6000, std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Row& row : rows) {
    FanReading fan{.id = 0, .name = "Fan", .rpm = row.rpm, .min = row.min, .max = row.max};
    EXPECT_DOUBLE_EQ(fan.load(), row.load) << row.name;
  }
}

TEST(FanReading, JsonWritesTargetOnlyWhenPresent) {
  FanReading fan{.id = 1, .name = "Right", .rpm = 2000, .min = 1000, .max = 5000, .manual = true};
  nlohmann::json json = fan;
  EXPECT_FALSE(json.contains("target"));
  EXPECT_EQ(json.get<FanReading>(), fan);
  fan.target = 3000;
  // The JSON is a copy, so it has to be built again after target is set.
  json = fan;
  EXPECT_EQ(json["target"], 3000.0);
  EXPECT_EQ(json.get<FanReading>(), fan);
}

TEST(BatteryInfo, PowerNeedsVoltageAndAmperage) {
  BatteryInfo battery{.voltage = 12.5, .amperage = -1.2};
  ASSERT_TRUE(battery.power());
  // 12.5 × -1.2 = -15: the sign of the amperage is kept.
  EXPECT_DOUBLE_EQ(*battery.power(), -15);
  battery.amperage.reset();
  EXPECT_EQ(battery.power(), std::nullopt);
}

TEST(BatteryInfo, JsonRequiresOnlyTheFlags) {
  EXPECT_EQ(nlohmann::json::parse(R"({"charging":false,"externalPower":true})").get<BatteryInfo>(),
            BatteryInfo{.externalPower = true});
  // Both flags are missing here, and that throws instead of defaulting to false.
  EXPECT_THROW(nlohmann::json::parse(R"({"percent":50})").get<BatteryInfo>(), nlohmann::json::exception);
  BatteryInfo full{.percent = 50,
                   .temperature = 30.5,
                   .voltage = 12.6,
                   .amperage = -1.5,
                   .cycleCount = 120,
                   .health = 0.8,
                   .charging = true,
                   .externalPower = true};
  nlohmann::json json = full;
  // One key for each of the eight fields set, so none is lost on writing.
  EXPECT_EQ(json.size(), 8u);
  EXPECT_EQ(json.get<BatteryInfo>(), full);
}

}  // namespace
}  // namespace ostrel
