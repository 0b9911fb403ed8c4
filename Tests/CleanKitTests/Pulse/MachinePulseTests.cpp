/*
 * Checks MachinePulse::measure, which turns raw host figures and a list of programs into one
 * snapshot, and the JSON form of that snapshot. FixedMachine holds the raw readings as plain
 * fields; a test sets them and passes figures() on, so it decides what each reading says. Missing
 * readings take neutral values or, for the disk, stay out of the JSON.
 */
#include "CleanKit/Pulse/MachinePulse.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CleanKit/Model/CleanKitError.h"
#include "Pulse/PulseTestSupport.h"

namespace ostrel {
namespace {

using Memory = MachinePulse::Memory;
using Thermal = MachinePulse::Thermal;

TEST(MachinePulse, MemoryLevelFromTheKernelsPressureValue) {
  // A missing value counts as normal. Warning starts at 2 and critical at 4, and a value between
  // or above the steps keeps the level already reached: 3 is still warning, 17 still critical.
  const std::pair<std::optional<std::int32_t>, Memory> rows[] = {
      {std::nullopt, Memory::normal}, {0, Memory::normal},   {1, Memory::normal},    {2, Memory::warning},
      {3, Memory::warning},           {4, Memory::critical}, {17, Memory::critical},
  };
  for (const auto& [raw, level] : rows) {
    SCOPED_TRACE(raw ? std::to_string(*raw) : "unreadable");
    testing::FixedMachine machine;
    machine.pressure = raw;
    EXPECT_EQ(MachinePulse::memoryLevel(machine.figures()), level);
  }
}

TEST(MachinePulse, MeasureReadsEveryFigureAndKeepsTheProgramsInOrder) {
  testing::FixedMachine machine;
  machine.loads = std::array<double, 3>{3.25, 2.5, 1.0};
  machine.pressure = 2;
  // 8 GiB in total gives 8,589,934,592 / 1,048,576 = 8192 MiB. The used part is one byte short of
  // a MiB and has to round down to 0.
  machine.swap = HostFigures::SwapUsage{8ull << 30, (8ull << 30) - 1'048'575, 1'048'575};
  machine.thermal = 2;
  machine.volume = HostFigures::VolumeCapacity{1'500'000'000, 3'000'000'000};
  machine.cores = 10;
  auto b = testing::hog("b", 1, 2);
  auto a = testing::hog("a", 9, 1);
  a.advice = MachinePulse::Advice{"restart", "Restart it.", 1, BrowserSession::Windows::unknown};

  const MachinePulse pulse = MachinePulse::measure({b, a}, machine.figures());
  EXPECT_EQ(pulse.load1, 3.25);
  EXPECT_EQ(pulse.load5, 2.5);
  EXPECT_EQ(pulse.cores, 10);
  EXPECT_EQ(pulse.memory, Memory::warning);
  EXPECT_EQ(pulse.thermal, Thermal::serious);
  EXPECT_EQ(pulse.swapUsedMB, 0) << "1,048,575 bytes are not yet one MiB";
  EXPECT_EQ(pulse.swapTotalMB, 8192);
  EXPECT_EQ(pulse.diskFreeBytes, 1'500'000'000);
  EXPECT_EQ(pulse.diskAvailableBytes, 3'000'000'000);
  EXPECT_EQ(pulse.sampled, testing::at(machine.now));
  ASSERT_EQ(pulse.hogs.size(), 2u);
  EXPECT_EQ(pulse.hogs[0].name, "b");
  EXPECT_TRUE(pulse.hogs[1].advice) << "under memory pressure the advice stays";

  // One byte more makes a full MiB. Pressure 1 is normal, so the advice that a kept in the first
  // call must now be dropped.
  machine.swap->used = 1'048'576;
  machine.pressure = 1;
  const MachinePulse calm = MachinePulse::measure({a}, machine.figures());
  EXPECT_EQ(calm.swapUsedMB, 1);
  EXPECT_FALSE(calm.hogs[0].advice) << "under normal pressure no program carries restart advice";
}

TEST(MachinePulse, FiguresThatCannotBeReadTakeTheirNeutralValues) {
  testing::FixedMachine machine;
  machine.loads = std::nullopt;
  machine.pressure = std::nullopt;
  machine.swap = std::nullopt;
  machine.volume = std::nullopt;
  // A thermal reading outside the known levels, high or negative, gives nominal rather than an
  // error.
  for (const int raw : {4, 9, -1}) {
    machine.thermal = raw;
    const MachinePulse pulse = MachinePulse::measure({}, machine.figures());
    EXPECT_EQ(pulse.thermal, Thermal::nominal) << raw;
    EXPECT_EQ(pulse.load1, 0);
    EXPECT_EQ(pulse.memory, Memory::normal);
    EXPECT_EQ(pulse.swapUsedMB, 0);
    const nlohmann::json json = pulse;
    // Unlike load and swap, the disk figures have no neutral number: a 0 would read as a full
    // disk, so the keys are absent.
    EXPECT_FALSE(json.contains("diskFreeBytes"));
    EXPECT_FALSE(json.contains("diskAvailableBytes"));
  }
}

TEST(MachinePulse, JsonKeepsEveryFieldAndLeavesAbsentOnesOut) {
  MachinePulse pulse;
  pulse.load1 = 1.5;
  pulse.cores = 8;
  pulse.memory = Memory::critical;
  pulse.thermal = Thermal::fair;
  pulse.swapUsedMB = 12;
  pulse.swapTotalMB = 2048;
  // A quarter of a second is exact in binary, so the time can compare equal after the trip through
  // JSON.
  pulse.sampled = testing::at(1'765'000'000.25);
  pulse.diskFreeBytes = 42;
  auto plain = testing::hog("node", 12.5, 4096);
  plain.pids = {7, 9};
  auto browser = testing::hog("Google Chrome", 80, 9'000'000);
  browser.app = "/Applications/Google Chrome.app";
  browser.parts = std::vector<MachinePulse::Part>{{7, "renderer", 100, 50, 1.5, 30.0}};
  browser.advice =
      MachinePulse::Advice{"restart", "Restart.", 9'000'000, BrowserSession::Windows::ostrelReopensTabs};
  browser.processIdentities = std::vector<ProcessIdentity>{{7, 1000, testing::at(5), "/x"}};
  browser.applicationIdentity = ProcessIdentity{6, 1000, testing::at(4), "/y"};
  pulse.hogs = {plain, browser};

  const nlohmann::json json = pulse;
  EXPECT_EQ(json["memory"], "critical");
  EXPECT_EQ(json["thermal"], "fair");
  EXPECT_EQ(json["hogs"][1]["advice"]["windows"], "ostrelReopensTabs");
  // Unset fields must be missing as keys, not written as null.
  for (const char* key : {"parts", "advice", "processIdentities", "applicationIdentity", "app", "project"})
    EXPECT_FALSE(json["hogs"][0].contains(key)) << key;
  EXPECT_FALSE(json.contains("diskAvailableBytes"));
  EXPECT_FALSE(json.contains("othersCPU"));
  EXPECT_EQ(json.get<MachinePulse>(), pulse);
  // Set only now, so that both the absent and the present form make the round trip.
  pulse.othersCPU = 744.5;
  EXPECT_EQ(nlohmann::json(pulse)["othersCPU"], 744.5);
  EXPECT_EQ(nlohmann::json(pulse).get<MachinePulse>(), pulse);

  nlohmann::json withoutSwapTotal = json;
  withoutSwapTotal.erase("swapTotalMB");
  EXPECT_THROW(withoutSwapTotal.get<MachinePulse>(), CleanKitError) << "the default is for code only";
  nlohmann::json unknownLevel = json;
  // An unknown word for a level fails the decoding, whereas measure maps any raw pressure number
  // to some level.
  unknownLevel["memory"] = "tight";
  EXPECT_THROW(unknownLevel.get<MachinePulse>(), CleanKitError);
}

}  // namespace
}  // namespace ostrel
