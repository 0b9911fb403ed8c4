/*
 * Runs the C functions of smc_hid.h against a scripted event system, so sensor names and
 * temperatures are chosen by the test instead of read from hardware. A test fills the fake's two
 * lists before it opens a handle, reads into its own array of readings, then closes the handle.
 * The fixture's override is what puts the fake in place of the platform's event system.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CSMC/smc_hid.h"
#include "Platform/DriverOverride.h"
#include "Platform/HID/HIDEventSystem.h"

namespace ostrel {
namespace {

class FakeEventSystem : public HIDEventSystem {
 public:
  // Both lists are indexed by service and must be equally long: the count comes from this one
  // alone, and at() throws for a service without a temperature entry.
  std::vector<Property> products;
  std::vector<std::optional<double>> temperatures;

  int serviceCount() override { return static_cast<int>(products.size()); }
  Property product(int service) override { return products.at(static_cast<size_t>(service)); }
  std::optional<double> temperature(int service) override {
    return temperatures.at(static_cast<size_t>(service));
  }
};

struct HIDSensors : ::testing::Test {
  // Declared before the override, because members are initialised in order and the override is
  // built from this pointer.
  std::shared_ptr<FakeEventSystem> system = std::make_shared<FakeEventSystem>();
  DriverOverride<HIDEventSystem> installed{system};
};

TEST_F(HIDSensors, ServiceWithoutTextProductIsNamedByPosition) {
  // The number and the empty property stand at positions 2 and 3, counted from zero, hence the
  // names expected below.
  system->products = {std::string("PMU tdie1"), std::string("NAND CH0 temp"), 42.0, std::monostate{}};
  system->temperatures = {40.0, 41.0, 42.0, 43.0};
  smc_hid_handle* handle = smc_hid_open();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(smc_hid_count(handle), 4);
  smc_hid_reading readings[4]{};
  ASSERT_EQ(smc_hid_read(handle, readings, 4), 4);
  EXPECT_STREQ(readings[0].name, "PMU tdie1");
  EXPECT_STREQ(readings[2].name, "HID sensor 2");
  EXPECT_STREQ(readings[3].name, "HID sensor 3");
  EXPECT_EQ(readings[3].celsius, 43.0);
  smc_hid_close(handle);
}

TEST_F(HIDSensors, ImplausibleValuesAndMissingEventsLeaveNoGap) {
  system->products = {std::string("a"), std::string("b"), std::string("c"),
                      std::string("d"), std::string("e"), std::string("f")};
  // Only 150.0 and 37.5 survive, so services 4 and 5 fill readings 0 and 1; 150.0 is kept while
  // 151.0 is dropped.
  system->temperatures = {0.0, -5.0, 151.0, std::nullopt, 150.0, 37.5};
  smc_hid_handle* handle = smc_hid_open();
  ASSERT_NE(handle, nullptr);
  smc_hid_reading readings[6]{};
  ASSERT_EQ(smc_hid_read(handle, readings, 6), 2);
  EXPECT_STREQ(readings[0].name, "e");
  EXPECT_EQ(readings[0].celsius, 150.0);
  EXPECT_STREQ(readings[1].name, "f");
  smc_hid_close(handle);
}

TEST_F(HIDSensors, ReadStopsAtMax) {
  system->products = {std::string("a"), std::string("b"), std::string("c"), std::string("d"),
                      std::string("e")};
  system->temperatures = {30.0, 31.0, 32.0, 33.0, 34.0};
  smc_hid_handle* handle = smc_hid_open();
  smc_hid_reading readings[2]{};
  EXPECT_EQ(smc_hid_read(handle, readings, 0), 0);
  EXPECT_EQ(smc_hid_read(handle, readings, 2), 2);
  EXPECT_STREQ(readings[1].name, "b");
  smc_hid_close(handle);
}

TEST_F(HIDSensors, LongNameIsCutAtAWholeCharacter) {
  // The two bytes of é are the 63rd and 64th, so a cut at 63 would leave half a character; the
  // name ends after 62.
  std::string longName = std::string(62, 'x') + "\xC3\xA9" + "tail";  // é straddles the 63-byte limit
  system->products = {longName};
  system->temperatures = {40.0};
  smc_hid_handle* handle = smc_hid_open();
  smc_hid_reading reading{};
  ASSERT_EQ(smc_hid_read(handle, &reading, 1), 1);
  EXPECT_EQ(std::string(reading.name), std::string(62, 'x'));
  smc_hid_close(handle);
}

TEST(HIDSensorsAbsent, NoServiceOrNoEventSystemGivesAnEmptyHandle) {
  auto empty = std::make_shared<FakeEventSystem>();
  {
    // The inner scope ends this override before the null one is installed.
    DriverOverride<HIDEventSystem> installed(empty);
    EXPECT_EQ(smc_hid_open(), nullptr);
  }
  DriverOverride<HIDEventSystem> none(nullptr);
  EXPECT_EQ(smc_hid_open(), nullptr);
  EXPECT_EQ(smc_hid_count(nullptr), 0);
  smc_hid_reading reading{};
  EXPECT_EQ(smc_hid_read(nullptr, &reading, 1), 0);
}

}  // namespace
}  // namespace ostrel
