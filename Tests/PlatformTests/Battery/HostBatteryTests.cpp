/*
 * Checks that the battery reader turns Linux power supply attributes into the property names and
 * units expected of it. Each test points the sys folder at a fixture or at a path that does not
 * exist, finds the battery there and compares its properties as JSON.
 */
#include "Platform/Battery/HostBattery.h"

#include <gtest/gtest.h>

#include "Platform/SystemPaths.h"
#include "Support/BuildPaths.h"

namespace ostrel {
namespace {

TEST(HostBattery, TurnsPowerSupplyAttributesIntoRegistryProperties) {
  SystemPaths::Scope scope({.sys = std::filesystem::path(OSTREL_FIXTURES) / "sys/laptop"});
  auto battery = HostBattery::find();
  ASSERT_TRUE(battery);
  auto properties = battery->properties();
  ASSERT_TRUE(properties);
  EXPECT_EQ(*properties, nlohmann::json::parse(R"({
    "CurrentCapacity": 78, "MaxCapacity": 100, "NominalChargeCapacity": 4382, "DesignCapacity": 4563,
    "Voltage": 12650, "Amperage": -1432, "CycleCount": 187, "IsCharging": false, "ExternalConnected": false})"));
}

// Current from power over voltage when the driver gives no current; figures whose conversion
// would overflow are left out rather than wrapped.
TEST(HostBattery, ConvertsOrLeavesOutEveryFigureWithoutOverflow) {
  struct Case {
    const char* fixture;
    const char* properties;
  };
  // 9223372036854775 is 2 to the 63rd divided by 1000, fraction dropped, which fits a signed
  // 64-bit number. A power too large to convert leaves Amperage out and keeps the other figures.
  const Case cases[] = {
      {"power-instead-of-current",
       R"({"Voltage": 12650, "Amperage": -1432, "Temperature": 3120, "IsCharging": false,
           "ExternalConnected": false})"},
      {"power-beyond-range", R"({"Voltage": 1000, "IsCharging": false, "ExternalConnected": false})"},
      {"most-negative-figures",
       R"({"Amperage": 9223372036854775, "IsCharging": true, "ExternalConnected": true})"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.fixture);
    SystemPaths::Scope scope({.sys = std::filesystem::path(OSTREL_FIXTURES) / "sys" / row.fixture});
    auto battery = HostBattery::find();
    ASSERT_TRUE(battery);
    // The whole object is compared, so an extra property fails the test just as a missing one
    // does.
    EXPECT_EQ(battery->properties(), nlohmann::json::parse(row.properties));
  }
}

TEST(HostBattery, NoBatteryWithoutASystemBattery) {
  SystemPaths::Scope scope({.sys = "/nonexistent"});
  EXPECT_EQ(HostBattery::find(), nullptr);
}

}  // namespace
}  // namespace ostrel
