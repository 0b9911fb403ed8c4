/*
 * Shows how a connection handle remembers what the driver says about each key. The fake driver
 * counts commands by kind, so a cache hit is proved by a key-info counter that does not move.
 * Entries arrive either from a driver answer or through smc_key_info_seed, which fills the table
 * for the growth and probing tests without a driver call. The tests also read the handle's count,
 * capacity and table directly, so they depend on its layout.
 */
#include <gtest/gtest.h>

#include "CSMC/smc.h"
#include "Support/FakeSMCDriver.h"

namespace ostrel {
namespace {

using testing::code;
using testing::FakeConnection;

// Keys that can never collide with the fake's own (first byte 0x01).
std::uint32_t syntheticKey(std::uint32_t n) {
  // The first byte stays 0x01 only while n is below 0x01000000. The largest n used here is 900 *
  // 2048 = 1,843,200.
  return 0x01000000u | n;
}

void seed(smc_handle* handle, std::uint32_t key) {
  smc_key_info info{key, code("flt "), 4, 0};
  smc_key_info_seed(handle, &info);
}

TEST(KeyInfoCache, AsksTheDriverOncePerKey) {
  FakeConnection smc;
  smc.driver->add(code("TC0P"), code("sp78"), {0x32, 0x00});
  smc_key_info info{};
  ASSERT_EQ(smc_key_info_get(smc.handle, code("TC0P"), &info), SMC_OK);
  ASSERT_EQ(smc_key_info_get(smc.handle, code("TC0P"), &info), SMC_OK);
  EXPECT_EQ(info.type, code("sp78"));
  EXPECT_EQ(info.size, 2u);
  EXPECT_EQ(smc.driver->commands[SMC_CMD_KEY_INFO], 1);

  smc_value value{};
  ASSERT_EQ(smc_read(smc.handle, code("TC0P"), &value), SMC_OK);
  ASSERT_EQ(smc_read(smc.handle, code("TC0P"), &value), SMC_OK);
  // The reads take type and size from the entry the lookups above left behind, so only the read
  // command is repeated.
  EXPECT_EQ(smc.driver->commands[SMC_CMD_KEY_INFO], 1);
  EXPECT_EQ(smc.driver->commands[SMC_CMD_READ], 2);
}

TEST(KeyInfoCache, MissingKeyIsAskedOnceAndSeedingMakesItPresent) {
  FakeConnection smc;
  smc_key_info info{};
  EXPECT_EQ(smc_key_info_get(smc.handle, code("F9Md"), &info), SMC_KEY_NOT_FOUND);
  EXPECT_EQ(smc_key_info_get(smc.handle, code("F9Md"), &info), SMC_KEY_NOT_FOUND);
  smc_value value{};
  EXPECT_EQ(smc_read(smc.handle, code("F9Md"), &value), SMC_KEY_NOT_FOUND);
  EXPECT_EQ(smc.driver->commands[SMC_CMD_KEY_INFO], 1);
  // A remembered miss takes up an entry and is counted like a found key.
  EXPECT_EQ(smc.handle->count, 1u);

  smc_key_info seeded{code("F9Md"), code("ui8 "), 1, 0x80};
  smc_key_info_seed(smc.handle, &seeded);
  ASSERT_EQ(smc_key_info_get(smc.handle, code("F9Md"), &info), SMC_OK);
  EXPECT_EQ(info.type, code("ui8 "));
  EXPECT_EQ(info.attributes, 0x80);
  EXPECT_EQ(smc.handle->count, 1u) << "the seed replaced the missing-key entry";
  EXPECT_EQ(smc.driver->commands[SMC_CMD_KEY_INFO], 1);
}

TEST(KeyInfoCache, FailedDriverCallIsNotRemembered) {
  FakeConnection smc;
  smc.driver->add(code("TC0P"), code("sp78"), {0x32, 0x00});
  smc.driver->kernelReturn = SMCDriver::badArgument;
  smc_key_info info{};
  EXPECT_EQ(smc_key_info_get(smc.handle, code("TC0P"), &info), SMCDriver::badArgument);
  // A driver failure says nothing about whether the key exists. Stored as a miss, it would hide
  // the key after the driver recovers.
  EXPECT_EQ(smc.handle->table, nullptr);
  smc.driver->kernelReturn = SMCDriver::success;
  EXPECT_EQ(smc_key_info_get(smc.handle, code("TC0P"), &info), SMC_OK);
  EXPECT_EQ(smc.driver->commands[SMC_CMD_KEY_INFO], 2);
}

TEST(KeyInfoCache, GrowsWhenTheThousandTwentyFourthEntryIsHeld) {
  FakeConnection smc;
  EXPECT_EQ(smc.handle->capacity, 0u);
  seed(smc.handle, syntheticKey(1));
  EXPECT_EQ(smc.handle->capacity, 2048u);
  // The 1024th insertion finds 1023 entries held, just under half of 2048 slots, so the table
  // stays. The next seed finds 1024, exactly half.
  for (std::uint32_t n = 2; n <= 1024; ++n) seed(smc.handle, syntheticKey(n));
  EXPECT_EQ(smc.handle->count, 1024u);
  EXPECT_EQ(smc.handle->capacity, 2048u) << "the 1024th entry still fits";

  // Replacing an existing key while 1024 entries are held grows the table first.
  seed(smc.handle, syntheticKey(7));
  EXPECT_EQ(smc.handle->capacity, 4096u);
  EXPECT_EQ(smc.handle->count, 1024u);

  // Every entry survived the rehash and no driver call was needed for any of them.
  smc_key_info info{};
  for (std::uint32_t n = 1; n <= 1024; ++n) {
    ASSERT_EQ(smc_key_info_get(smc.handle, syntheticKey(n), &info), SMC_OK) << n;
    ASSERT_EQ(info.key, syntheticKey(n));
  }
  EXPECT_EQ(smc.driver->commands[SMC_CMD_KEY_INFO], 0);
}

TEST(KeyInfoCache, ProbingFindsKeysThatShareAStartSlot) {
  // Force collisions: fill a table and look every key up again through the probe.
  FakeConnection smc;
  // These keys are equal in their low 11 bits, so an index taken from those bits alone would start
  // all 900 in one slot of a 2048-slot table. Staying below 1024 entries also keeps growth from
  // spreading them out.
  for (std::uint32_t n = 1; n <= 900; ++n) seed(smc.handle, syntheticKey(n * 2048));
  smc_key_info info{};
  for (std::uint32_t n = 1; n <= 900; ++n) {
    ASSERT_EQ(smc_key_info_get(smc.handle, syntheticKey(n * 2048), &info), SMC_OK) << n;
  }
  EXPECT_EQ(smc.handle->count, 900u);
}

}  // namespace
}  // namespace ostrel
