/*
 * Pins down the status codes and side effects of the calls that open, read, write and enumerate
 * keys. Each test loads the fake driver with keys or failures, makes the call, then checks the
 * returned code together with the fake's command counters or recorded writes. The counters matter
 * for refused calls: they show that a bad length stopped the call before any read or write command
 * was sent. Failures can come from the kernel return or from the result byte, and the two are
 * tested apart.
 */
#include <gtest/gtest.h>

#include "CSMC/smc.h"
#include "Support/FakeSMCDriver.h"

namespace ostrel {
namespace {

using testing::code;
using testing::FakeConnection;
using testing::FakeSMCDriver;

TEST(SMCAccess, OpenReportsMissingServiceAndFailedOpen) {
  auto driver = std::make_shared<FakeSMCDriver>();
  DriverOverride<SMCDriver> installed(driver);
  // A non-null start value, so the null checks below prove that a failed smc_open clears the
  // handle itself.
  smc_handle* handle = reinterpret_cast<smc_handle*>(0x1);
  driver->service = false;
  EXPECT_EQ(smc_open(&handle), SMC_NO_SERVICE);
  EXPECT_EQ(handle, nullptr);
  driver->service = true;
  driver->openFails = true;
  EXPECT_EQ(smc_open(&handle), SMC_OPEN_FAILED);
  EXPECT_EQ(handle, nullptr);
  // A failed open leaves a null handle, so closing one has to be harmless.
  smc_close(nullptr);
}

TEST(SMCAccess, KeyCountReadsTheBigEndianValueOfKeyCountKey) {
  FakeConnection smc;
  smc.driver->add(code("#KEY"), code("ui32"), {0x00, 0x00, 0x05, 0x2A});
  std::uint32_t count = 0;
  ASSERT_EQ(smc_key_count(smc.handle, &count), SMC_OK);
  // 0x052A is 5 * 256 + 42 = 1322.
  EXPECT_EQ(count, 1322u);

  // The same number in two bytes is refused, not widened. It needs its own connection, since the
  // first has already learned #KEY as four bytes.
  FakeConnection shortCount;
  shortCount.driver->add(code("#KEY"), code("ui16"), {0x05, 0x2A});
  EXPECT_EQ(smc_key_count(shortCount.handle, &count), SMC_SIZE_MISMATCH);
}

TEST(SMCAccess, ReadOfAnOversizedKeyIsRefusedWithoutAReadCommand) {
  FakeConnection smc;
  // Put into the map directly with a declared size of 33 and no data, so the refusal can rest only
  // on the declared size.
  smc.driver->keys[code("BIG!")] = {code("ch8*"), 33, {}};
  smc_value value{};
  EXPECT_EQ(smc_read(smc.handle, code("BIG!"), &value), SMC_SIZE_MISMATCH);
  EXPECT_EQ(smc.driver->commands[SMC_CMD_READ], 0);
}

TEST(SMCAccess, WriteChecksTheLengthBeforeCallingTheDriver) {
  FakeConnection smc;
  smc.driver->add(code("F0Tg"), code("fpe2"), {0x00, 0x00});
  // As long as the longest length passed below, so the call with 33 never describes bytes outside
  // the array.
  const std::uint8_t bytes[33] = {0x17, 0x70, 0x01};
  EXPECT_EQ(smc_write(smc.handle, code("F0Tg"), bytes, 3), SMC_SIZE_MISMATCH);
  EXPECT_EQ(smc_write(smc.handle, code("F0Tg"), bytes, 33), SMC_SIZE_MISMATCH);
  EXPECT_EQ(smc.driver->commands[SMC_CMD_WRITE], 0);

  ASSERT_EQ(smc_write(smc.handle, code("F0Tg"), bytes, 2), SMC_OK);
  ASSERT_EQ(smc.driver->writes.size(), 1u);
  EXPECT_EQ(smc.driver->writes[0].key, code("F0Tg"));
  EXPECT_EQ(smc.driver->writes[0].dataSize, 2u);
  EXPECT_EQ(smc.driver->writes[0].bytes[0], 0x17);
  EXPECT_EQ(smc.driver->writes[0].bytes[1], 0x70);
}

TEST(SMCAccess, ResultByteAndKernelReturnMapToStatusCodes) {
  FakeConnection smc;
  smc.driver->add(code("F0Md"), code("ui8 "), {0x00});
  const std::uint8_t one = 1;
  smc.driver->writeResult = 0x82;
  EXPECT_EQ(smc_write(smc.handle, code("F0Md"), &one, 1), SMC_FIRMWARE);
  // Cleared so that the kernel return alone decides the next two results.
  smc.driver->writeResult = 0;
  smc.driver->kernelReturn = SMCDriver::notPrivileged;
  EXPECT_EQ(smc_write(smc.handle, code("F0Md"), &one, 1), SMC_NOT_PRIVILEGED);
  smc.driver->kernelReturn = SMCDriver::badArgument;
  // A kernel code without a status of its own comes back unchanged.
  EXPECT_EQ(smc_write(smc.handle, code("F0Md"), &one, 1), SMCDriver::badArgument);
}

TEST(SMCAccess, ReadDoubleDecodesOrReportsUnsupportedType) {
  FakeConnection smc;
  smc.driver->add(code("TC0P"), code("sp78"), {0x32, 0x80});
  smc.driver->add(code("RPlt"), code("ch8*"), {'j', '3', '1', '4'});
  double value = 0;
  ASSERT_EQ(smc_read_double(smc.handle, code("TC0P"), &value), SMC_OK);
  // sp78 has 8 fraction bits: 0x3280 is 12928, and 12928 / 256 = 50.5.
  EXPECT_DOUBLE_EQ(value, 50.5);
  EXPECT_EQ(smc_read_double(smc.handle, code("RPlt"), &value), SMC_UNSUPPORTED_TYPE);
  EXPECT_EQ(smc_read_double(smc.handle, code("NONE"), &value), SMC_KEY_NOT_FOUND);
}

TEST(SMCAccess, KeyAtIndexAsksTheDriverWithTheIndex) {
  FakeConnection smc;
  smc.driver->add(code("AAAA"), code("ui8 "), {1});
  smc.driver->add(code("BBBB"), code("ui8 "), {2});
  std::uint32_t key = 0;
  ASSERT_EQ(smc_key_at_index(smc.handle, 1, &key), SMC_OK);
  EXPECT_EQ(key, code("BBBB"));
  EXPECT_EQ(smc_key_at_index(smc.handle, 2, &key), SMC_KEY_NOT_FOUND);
  EXPECT_EQ(key, code("BBBB")) << "a failed call leaves the out-parameter alone";
}

}  // namespace
}  // namespace ostrel
