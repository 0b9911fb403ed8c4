#include "Platform/Battery/HostBattery.h"

#include <gtest/gtest.h>

#include "Platform/SystemPaths.h"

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

TEST(HostBattery, NoBatteryWithoutASystemBattery) {
  SystemPaths::Scope scope({.sys = "/nonexistent"});
  EXPECT_EQ(HostBattery::find(), nullptr);
}

}  // namespace
}  // namespace ostrel
