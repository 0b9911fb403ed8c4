/*
 * Runs the C access layer and the HID reader against a simulated machine instead of the
 * command-counting fake. The fixture installs one machine as driver for both, then opens a handle
 * that lasts for the test. Writes depend on the process's effective user, so the tests take
 * different paths as root and as an ordinary user.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CSMC/smc.h"
#include "CSMC/smc_hid.h"
#include "Platform/DriverOverride.h"
#include "Platform/Machine/SimulatedMachine.h"
#include "Support/FakeSMCDriver.h"
#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

using testing::code;

// The access layer over the simulated machine, as the app and the daemon use it.
struct OverSimulatedMachine : ::testing::Test {
  // Member order matters. The machine keeps its device file in this folder and the overrides need
  // the machine, so they are built in that sequence and destroyed in reverse.
  testing::TemporaryFolder folder;
  std::shared_ptr<SimulatedMachine> machine = std::make_shared<SimulatedMachine>(SimulatedMachine::Options{
      .device = folder / "AppleSMC.device",
      .profile = MachineProfile::load(MachineProfile::locate("apple-silicon")),
  });
  DriverOverride<SMCDriver> smcDriver{machine};
  DriverOverride<HIDEventSystem> hid{machine};
  smc_handle* handle = nullptr;

  // The handle is opened after both overrides are in place and closed in TearDown, before they are
  // removed.
  void SetUp() override { ASSERT_EQ(smc_open(&handle), SMC_OK); }
  void TearDown() override { smc_close(handle); }
};

TEST_F(OverSimulatedMachine, ReadsKeysSensorsAndHIDServices) {
  std::uint32_t count = 0;
  ASSERT_EQ(smc_key_count(handle, &count), SMC_OK);
  EXPECT_GT(count, 40u);
  std::uint32_t first = 0;
  ASSERT_EQ(smc_key_at_index(handle, 0, &first), SMC_OK);
  EXPECT_EQ(first, code("#KEY"));
  double value = 0;
  ASSERT_EQ(smc_read_double(handle, code("Tp01"), &value), SMC_OK);
  EXPECT_GT(value, 30);
  EXPECT_LT(value, 110);
  ASSERT_EQ(smc_read_double(handle, code("FNum"), &value), SMC_OK);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(smc_read_double(handle, code("RPlt"), &value), SMC_UNSUPPORTED_TYPE);

  smc_hid_handle* sensors = smc_hid_open();
  ASSERT_NE(sensors, nullptr);
  // Sized from the service count, so the read below has room for every service and must return
  // that same count.
  std::vector<smc_hid_reading> readings(static_cast<std::size_t>(smc_hid_count(sensors)));
  EXPECT_EQ(smc_hid_read(sensors, readings.data(), static_cast<int>(readings.size())),
            smc_hid_count(sensors));
  EXPECT_STREQ(readings.back().name, "HID sensor 10");
  smc_hid_close(sensors);
}

TEST_F(OverSimulatedMachine, WriteFromANonRootProcessIsRefused) {
  const std::uint8_t one = 1;
  if (::geteuid() != 0) {
    EXPECT_EQ(smc_write(handle, code("Ftst"), &one, 1), SMC_NOT_PRIVILEGED);
    return;
  }
  ASSERT_EQ(smc_write(handle, code("Ftst"), &one, 1), SMC_OK);
  // Differs from the one just stored, so the final read can tell a refused write from one that
  // went through.
  const std::uint8_t zero = 0;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must leave through _exit: returning would run the fixture's cleanup and the
  // remaining tests a second time. The group is dropped before the user, because after setuid the
  // process may no longer change its group.
  if (child == 0) {
    // Give up root for good, as an ordinary user's app runs, then try the same write.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(smc_write(handle, code("Ftst"), &zero, 1) == SMC_NOT_PRIVILEGED ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "exit 1: the write was not refused with -6; exit 2: could not drop root";
  double value = 0;
  ASSERT_EQ(smc_read_double(handle, code("Ftst"), &value), SMC_OK);
  EXPECT_EQ(value, 1) << "the refused write changed nothing";
}

TEST_F(OverSimulatedMachine, FanModeIsRefusedUntilUnlocked) {
  if (::geteuid() != 0) GTEST_SKIP() << "writes need root";
  const std::uint8_t one = 1;
  // The same write is sent before and after Ftst is set, so only the unlock can explain the
  // different results.
  EXPECT_EQ(smc_write(handle, code("F0Md"), &one, 1), SMC_FIRMWARE);
  ASSERT_EQ(smc_write(handle, code("Ftst"), &one, 1), SMC_OK);
  EXPECT_EQ(smc_write(handle, code("F0Md"), &one, 1), SMC_OK);
  const std::uint8_t zero = 0;
  EXPECT_EQ(smc_write(handle, code("Ftst"), &zero, 1), SMC_OK);
}

}  // namespace
}  // namespace ostrel
