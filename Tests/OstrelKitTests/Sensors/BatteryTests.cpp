/*
 * Checks how a battery's property dictionary becomes a BatteryInfo, and where that dictionary is
 * read from. The parse tests hand JSON straight to Battery::parse and cover units, limits and the
 * fallback from the top level to the nested BatteryData. The read tests install a registry through
 * DriverOverride, and the host test points SystemPaths at a temporary folder instead. A value that
 * cannot be used leaves its own field empty and the other fields intact.
 */
#include "OstrelKit/Sensors/Battery.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <limits>

#include "Platform/Battery/BatteryRegistry.h"
#include "Platform/DriverOverride.h"
#include "Platform/SystemPaths.h"
#include "Support/BuildPaths.h"
#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

// A fixture that cannot be opened reaches the parser as empty input, which throws, so the test
// fails instead of running on nothing.
nlohmann::json fixture(const char* name) {
  std::ifstream file(std::string(OSTREL_FIXTURES) + "/battery/" + name);
  return nlohmann::json::parse(file);
}

TEST(Battery, ParsesADischargingLaptop) {
  BatteryInfo info = Battery::parse(fixture("discharging-laptop.json"));
  EXPECT_EQ(info.percent, 78);
  ASSERT_TRUE(info.health);
  EXPECT_DOUBLE_EQ(*info.health, 4382.0 / 4563.0) << "raw max wins over nominal; top level over BatteryData";
  EXPECT_EQ(info.voltage, 12.65);
  EXPECT_EQ(info.amperage, -1.432) << "a large unsigned registry value is a negative current";
  EXPECT_EQ(info.temperature, 30.55);
  EXPECT_EQ(info.cycleCount, 187);
  EXPECT_FALSE(info.charging);
  EXPECT_FALSE(info.externalPower);
}

TEST(Battery, FallsBackToBatteryDataWhenTheTopLevelValueIsUnusable) {
  BatteryInfo info = Battery::parse(fixture("values-in-battery-data.json"));
  EXPECT_EQ(info.percent, 50) << "a text MaxCapacity at the top level gives way to the detail dictionary";
  EXPECT_EQ(info.health, 0.8);
  EXPECT_EQ(info.temperature, 29.5);
  EXPECT_EQ(info.voltage, std::nullopt) << "a voltage of 0 is no voltage";
  EXPECT_EQ(info.cycleCount, std::nullopt);
  EXPECT_EQ(info.amperage, std::nullopt);
  EXPECT_TRUE(info.charging);
  EXPECT_TRUE(info.externalPower);
}

TEST(Battery, FieldRules) {
  struct Row {
    const char* name;
    const char* properties;
    BatteryInfo expected;
  };
  // Percent is current over maximum, 45 / 90 = 50, and needs a maximum above zero. Health is a
  // full-charge capacity over the design capacity, 4000 / 5000 = 0.8. Both are capped: 100 / 95
  // gives 100 and 5200 / 5000 gives 1.0. Amperage and voltage come in thousandths, temperature in
  // hundredths. A float amperage loses its fraction before it is scaled, so -1500.9 gives -1.5. A
  // cycle count of 1e19 is above the largest signed 64-bit number, about 9.2e18, and is left out.
  const Row rows[] = {
      {"half full", R"({"CurrentCapacity":45,"MaxCapacity":90})", {.percent = 50}},
      {"max capacity zero", R"({"CurrentCapacity":45,"MaxCapacity":0})", {}},
      {"max capacity missing", R"({"CurrentCapacity":45})", {}},
      {"percent capped", R"({"CurrentCapacity":100,"MaxCapacity":95})", {.percent = 100}},
      {"negative current capacity", R"({"CurrentCapacity":-1,"MaxCapacity":95})", {}},
      {"nominal over design", R"({"NominalChargeCapacity":4000,"DesignCapacity":5000})", {.health = 0.8}},
      {"health capped", R"({"AppleRawMaxCapacity":5200,"DesignCapacity":5000})", {.health = 1.0}},
      {"full charge last", R"({"FullChargeCapacity":2500,"DesignCapacity":5000})", {.health = 0.5}},
      {"amperage", R"({"Amperage":-1500})", {.amperage = -1.5}},
      {"amperage as float", R"({"Amperage":-1500.9})", {.amperage = -1.5}},
      {"voltage", R"({"Voltage":12600})", {.voltage = 12.6}},
      {"temperature", R"({"Temperature":3055})", {.temperature = 30.55}},
      {"negative temperature", R"({"Temperature":-5})", {}},
      {"cycle count beyond 64 bits", R"({"CycleCount":1e19})", {}},
      {"flags missing", R"({})", {}},
      {"flags as booleans", R"({"IsCharging":true,"ExternalConnected":false})", {.charging = true}},
      {"top level is not a dictionary", R"([1,2])", {}},
  };
  for (const Row& row : rows) {
    BatteryInfo info = Battery::parse(nlohmann::json::parse(row.properties));
    // The comparison goes through JSON, so a field counts here only if the conversion writes it.
    EXPECT_EQ(nlohmann::json(info), nlohmann::json(row.expected)) << row.name;
  }
}

TEST(Battery, InfiniteTopLevelValueGivesWayToBatteryData) {
  // JSON text has no way to write infinity, so this dictionary is built in memory and not parsed
  // like the rows above.
  nlohmann::json properties = {{"Temperature", std::numeric_limits<double>::infinity()},
                               {"BatteryData", {{"Temperature", 2950}}}};
  EXPECT_EQ(Battery::parse(properties).temperature, 29.5);
  // With no detail dictionary to fall back on, the infinite value counts as missing.
  properties.erase("BatteryData");
  EXPECT_EQ(Battery::parse(properties).temperature, std::nullopt);
}

// Gives the properties it was made with on each call. With std::nullopt it plays a registry that
// is installed but has nothing to tell, which is another path through Battery::read() than a null
// registry.
class FixedRegistry : public BatteryRegistry {
 public:
  explicit FixedRegistry(std::optional<nlohmann::json> properties) : properties_(std::move(properties)) {}
  std::optional<nlohmann::json> properties() override { return properties_; }

 private:
  std::optional<nlohmann::json> properties_;
};

TEST(Battery, ReadGivesNothingWithoutABatteryService) {
  {
    // Each inner block ends its override before the next one is installed, so the cases do not
    // stack.
    DriverOverride<BatteryRegistry> none(nullptr);
    EXPECT_EQ(Battery::read(), std::nullopt);
  }
  {
    DriverOverride<BatteryRegistry> unreadable(std::make_shared<FixedRegistry>(std::nullopt));
    EXPECT_EQ(Battery::read(), std::nullopt);
  }
  DriverOverride<BatteryRegistry> present(
      std::make_shared<FixedRegistry>(nlohmann::json::parse(R"({"CurrentCapacity":1,"MaxCapacity":4})")));
  ASSERT_TRUE(Battery::read());
  EXPECT_EQ(Battery::read()->percent, 25);
}

// The host's power supply alone: an installed registry (the simulated machine's battery) is not
// the host's, and a host battery is read through SystemPaths.
TEST(Battery, ReadHostAsksOnlyTheHostsPowerSupply) {
  const testing::TemporaryFolder sys;
  // The folder is still empty, so the scope also keeps a real battery of the machine running the
  // tests out of the result.
  SystemPaths::Scope host({.sys = sys.path()});
  DriverOverride<BatteryRegistry> simulated(
      std::make_shared<FixedRegistry>(nlohmann::json::parse(R"({"CurrentCapacity":1,"MaxCapacity":4})")));
  ASSERT_TRUE(Battery::read());
  EXPECT_EQ(Battery::readHost(), std::nullopt);

  // The files follow the Linux sysfs layout, one value to a file with a line feed at its end,
  // which the reader has to cope with.
  sys.write("class/power_supply/BAT0/type", "Battery\n");
  sys.write("class/power_supply/BAT0/status", "Discharging\n");
  sys.write("class/power_supply/BAT0/capacity", "60\n");
  sys.write("class/power_supply/AC/type", "Mains\n");
  sys.write("class/power_supply/AC/online", "0\n");
  ASSERT_TRUE(Battery::readHost());
  EXPECT_EQ(Battery::readHost()->percent, 60);
  EXPECT_FALSE(Battery::readHost()->externalPower);
  // Just the adapter's file changes, and the next call sees it: nothing is kept between calls.
  // External power follows the adapter, as the battery's status still says Discharging.
  sys.write("class/power_supply/AC/online", "1\n");
  EXPECT_TRUE(Battery::readHost()->externalPower);
}

}  // namespace
}  // namespace ostrel
