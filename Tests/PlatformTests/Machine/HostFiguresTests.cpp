/*
 * Checks how figures about the host are worked out from the kernel's text: load averages, memory
 * pressure, swap, virtual memory statistics, thermal state and compressed memory. Most tests hand
 * literal text to the parsing functions, which need no files. Others write small proc and sys
 * trees, point SystemPaths::Scope at them and call the functions that read the files themselves.
 * Text or files that lack what is needed give an empty optional, which the tests keep apart from a
 * figure of zero.
 */
#include "Platform/Machine/HostFigures.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Platform/SystemPaths.h"
#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

// Shared by the parsing tests and the one that writes files. The amounts divide evenly by 4 kB, so
// page counts come out exact, and they differ enough that taking the wrong row shows up in the
// result.
const char* meminfo =
    "MemTotal:       16000000 kB\n"
    "MemFree:         1000000 kB\n"
    "MemAvailable:    3000000 kB\n"
    "Cached:          5000000 kB\n"
    "SwapTotal:       4194304 kB\n"
    "SwapFree:        3145728 kB\n"
    "Active(file):    2000000 kB\n"
    "Inactive(file):  1000000 kB\n"
    "AnonPages:       4000000 kB\n"
    "Shmem:            500000 kB\n"
    "Unevictable:       10000 kB\n"
    "SUnreclaim:       200000 kB\n"
    "KernelStack:       20000 kB\n"
    "PageTables:        70000 kB\n"
    "SReclaimable:     150000 kB\n"
    "Zswap:            100000 kB\n"
    "Zswapped:         300000 kB\n";

TEST(HostFigures, LoadAveragesFromTheKernelsText) {
  EXPECT_EQ(HostFigures::loadAveragesFromText("2.50 1.00 0.50 1/100 42\n"),
            (std::array<double, 3>{2.5, 1.0, 0.5}));
  // All three averages must be there as numbers: a word in the first place or only two numbers
  // give no result.
  EXPECT_FALSE(HostFigures::loadAveragesFromText("busy 1 2\n"));
  EXPECT_FALSE(HostFigures::loadAveragesFromText("1.0 2.0"));
  EXPECT_FALSE(HostFigures::loadAveragesFromText(""));
}

TEST(HostFigures, MemoryPressureLevelFromStallsAndAvailableMemory) {
  const auto psi = [](double some, double full) {
    return "some avg10=" + std::to_string(some) +
           " avg60=0.00 avg300=0.00 total=1\nfull avg10=" + std::to_string(full) +
           " avg60=0.00 avg300=0.00 total=1\n";
  };
  // With a total of 1000 kB, the available kB are the permille of memory available.
  const auto available = [](int permille) {
    return "MemTotal: 1000 kB\nMemAvailable: " + std::to_string(permille) + " kB\n";
  };
  // An empty text stands for a file that could not be read, an empty level for no answer at all.
  struct Row {
    const char* name;
    std::optional<std::string> pressure;
    std::optional<std::string> meminfo;
    std::optional<std::int32_t> level;
  };
  // Stalls count only while less than a quarter is available: 249 permille with a stall of 10
  // warns, 250 with 12 stays normal. Scarcity counts without stalls too: 99 warns and 49 is
  // critical, while 100 is still normal. Without meminfo the stalls decide alone.
  const Row rows[] = {
      {"quiet", psi(0, 0), available(500), HostFigures::pressureNormal},
      {"some tasks stall while memory runs short", psi(10, 0.5), available(249), HostFigures::pressureWarning},
      {"every task stalls while memory runs short", psi(40, 10), available(200), HostFigures::pressureCritical},
      // 15.6 of 16 GiB available: what stalls is not the machine's memory running out.
      {"stalls with most memory available", psi(40, 10), available(975), HostFigures::pressureNormal},
      {"stalls with a quarter available", psi(12, 10), available(250), HostFigures::pressureNormal},
      {"little available", psi(0, 0), available(99), HostFigures::pressureWarning},
      {"almost nothing available", psi(0, 0), available(49), HostFigures::pressureCritical},
      {"no stall file", std::nullopt, available(100), HostFigures::pressureNormal},
      {"no meminfo", psi(12, 0), std::nullopt, HostFigures::pressureWarning},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
      {"meminfo without the figures", std::nullopt, std::string("MemFree: 5 kB\n"), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(HostFigures::pressureLevelFromTexts(row.pressure, row.meminfo), row.level);
  }
}

TEST(HostFigures, SwapAndVirtualMemoryStatisticsFromMeminfoAndVmstat) {
  // Total, free and used in bytes: 4194304 kB less 3145728 kB leaves 1048576 kB, which is 1 GiB.
  EXPECT_EQ(HostFigures::swapUsageFromMeminfo(meminfo),
            (HostFigures::SwapUsage{4ull << 30, 3ull << 30, 1ull << 30}));
  EXPECT_EQ(HostFigures::swapUsageFromMeminfo("SwapTotal: 10 kB\nSwapFree: 20 kB\n").used, 0u)
      << "free beyond the total never wraps";
  EXPECT_EQ(HostFigures::swapUsageFromMeminfo("MemTotal: 5 kB\n"), HostFigures::SwapUsage{}) << "no swap";

  const auto stats =
      HostFigures::vmStatisticsFromTexts(meminfo, "nr_free_pages 5\npswpin 11\npswpout 22\n", 4096);
  ASSERT_TRUE(stats);
  // 4096-byte pages hold 4 kB each.
  const auto pages = [](std::uint64_t kB) { return kB / 4; };
  EXPECT_EQ(stats->freeCount, pages(1000000));
  // Anonymous and shared memory together: 4500000 kB, or 1125000 pages.
  EXPECT_EQ(stats->internalPageCount, pages(4000000 + 500000));
  EXPECT_EQ(stats->purgeableCount, 0u);
  // The active and inactive file lists give 3000000 kB. The Cached row says 5000000 kB and is not
  // what is counted.
  EXPECT_EQ(stats->externalPageCount, pages(2000000 + 1000000));
  // Memory that cannot be paged out is summed from four rows: 300000 kB, or 75000 pages.
  EXPECT_EQ(stats->wireCount, pages(10000 + 200000 + 20000 + 70000));
  EXPECT_EQ(stats->compressorPageCount, pages(100000));
  EXPECT_EQ(stats->totalUncompressedPagesInCompressor, pages(300000));
  EXPECT_TRUE(stats->compressing);
  EXPECT_EQ(stats->sharedPageCount, pages(500000));
  EXPECT_EQ(stats->reclaimableKernelPageCount, pages(150000));
  EXPECT_EQ(stats->swapins, 11u);
  EXPECT_EQ(stats->swapouts, 22u);
  EXPECT_FALSE(HostFigures::vmStatisticsFromTexts("MemFree: 10 kB\n", "", 4096)) << "no MemTotal";
}

TEST(HostFigures, ThermalStateFromTripPointsOrTheFanRange) {
  using Zone = HostFigures::ThermalZone;
  // A zone's state comes from the highest kind of trip point it has reached: 61 passes active at
  // 60 for state 1, 90 passes passive at 85 for 2, and 101 passes hot at 100 for 3.
  const Zone cool{40, {{"active", 60}, {"passive", 85}, {"critical", 105}}};
  const Zone fansOn{61, {{"active", 60}, {"passive", 85}, {"critical", 105}}};
  const Zone throttled{90, {{"passive", 85}, {"critical", 105}}};
  const Zone hot{101, {{"hot", 100}, {"critical", 105}}};
  const Zone bare{99, {}};
  // No zones means no answer, which is different from state 0. A zone without trip points, however
  // warm, gives 0.
  EXPECT_FALSE(HostFigures::thermalStateOfZones({}));
  EXPECT_EQ(HostFigures::thermalStateOfZones({cool, bare}), 0);
  EXPECT_EQ(HostFigures::thermalStateOfZones({cool, fansOn}), 1);
  // The worst zone decides, wherever it stands in the list.
  EXPECT_EQ(HostFigures::thermalStateOfZones({throttled, fansOn}), 2);
  EXPECT_EQ(HostFigures::thermalStateOfZones({hot, cool}), 3);

  // With a fan range of 50 to 90 the state steps up at 70, halfway, at 90, the top, and at 100,
  // ten degrees beyond. Each step belongs to the higher state.
  const std::pair<double, int> heat[] = {{69.9, 0}, {70, 1}, {89.9, 1}, {90, 2}, {99.9, 2}, {100, 3}};
  for (const auto& [hottest, state] : heat)
    EXPECT_EQ(HostFigures::thermalStateOfHeat(hottest, 50, 90), state) << hottest;
}

TEST(HostFigures, ReadsTheKernelFilesItIsPointedAt) {
  testing::TemporaryFolder folder;
  const auto proc = folder.path() / "proc";
  const auto sys = folder.path() / "sys";
  std::filesystem::create_directories(proc / "pressure");
  std::filesystem::create_directories(sys / "class/thermal/thermal_zone0");
  // A neighbour in the same folder that is not a zone; exactly one zone must be found below.
  std::filesystem::create_directories(sys / "class/thermal/cooling_device0");
  std::ofstream(proc / "loadavg") << "3.00 2.00 1.00 2/300 99\n";
  std::ofstream(proc / "meminfo") << meminfo;
  std::ofstream(proc / "vmstat") << "pswpin 1\npswpout 2\n";
  std::ofstream(proc / "pressure/memory")
      << "some avg10=11.00 avg60=1 avg300=0 total=9\nfull avg10=0.00 avg60=0 avg300=0 total=0\n";
  // The kernel gives millidegrees, so 88000 is 88 °C.
  std::ofstream(sys / "class/thermal/thermal_zone0/temp") << "88000\n";
  std::ofstream(sys / "class/thermal/thermal_zone0/trip_point_0_type") << "passive\n";
  std::ofstream(sys / "class/thermal/thermal_zone0/trip_point_0_temp") << "85000\n";
  std::ofstream(sys / "class/thermal/thermal_zone0/trip_point_1_type") << "critical\n";
  std::ofstream(sys / "class/thermal/thermal_zone0/trip_point_1_temp") << "105000\n";
  SystemPaths::Scope scope({.proc = proc, .sys = sys});

  EXPECT_EQ(HostFigures::loadAverages(), (std::array<double, 3>{3, 2, 1}));
  // Tasks stall at 11 and 3000000 of 16000000 kB, under 19 percent, is available: short enough for
  // the stall to count.
  EXPECT_EQ(HostFigures::memoryPressureLevel(), HostFigures::pressureWarning);
  EXPECT_EQ(HostFigures::swapUsage()->used, 1ull << 30);
  EXPECT_EQ(HostFigures::vmStatistics()->swapouts, 2u);
  EXPECT_EQ(HostFigures::physicalMemory(), 16000000ull * 1024);
  const auto zones = HostFigures::thermalZones();
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_DOUBLE_EQ(zones[0].temperature, 88);
  EXPECT_EQ(zones[0].trips.size(), 2u);
  // 88 is past the passive trip at 85 and short of the critical one at 105.
  EXPECT_EQ(HostFigures::thermalState(), 2) << "the host's zones win over the simulated machine";
  EXPECT_GE(HostFigures::activeProcessorCount(), 1);

  // Asks the real file system under the temporary folder, so only relations between the figures
  // can be expected.
  const auto volume = HostFigures::volumeCapacity(folder.path());
  ASSERT_TRUE(volume);
  EXPECT_GT(volume->available, 0);
  EXPECT_EQ(volume->importantUsage, volume->available);
  EXPECT_FALSE(HostFigures::volumeCapacity(folder.path() / "missing"));

  // The earlier answers must not be kept: each call reads again. The vmstat file is still there,
  // but without meminfo it is not enough.
  std::filesystem::remove(proc / "loadavg");
  std::filesystem::remove(proc / "meminfo");
  EXPECT_FALSE(HostFigures::loadAverages());
  EXPECT_FALSE(HostFigures::swapUsage());
  EXPECT_FALSE(HostFigures::vmStatistics());
}

TEST(HostFigures, SwapOnDisksLeavesOutZram) {
  const char* header = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
  // The size column counts, in kB, not the used one, which is 0 for the disks here. A space in a
  // path is written \040, so the columns stay in place. A size that is no number adds nothing.
  const std::pair<std::string, std::uint64_t> rows[] = {
      {header, 0},
      {"", 0},
      {std::string(header) + "/dev/zram0 partition 8388604 12 100\n", 0},
      {std::string(header) + "/dev/nvme0n1p3 partition 4194300 0 -2\n/swap\\040file file 1024 0 -3\n",
       (4194300ull + 1024) * 1024},
      {std::string(header) + "/dev/zram1 partition 100 0 5\n/swapfile file 2048 0 -2\n", 2048ull * 1024},
      {std::string(header) + "/swapfile file x 0 -2\n", 0},
  };
  for (const auto& [text, bytes] : rows) EXPECT_EQ(HostFigures::swapOnDiskFromProcSwaps(text), bytes) << text;
}

// Memory is compressed here when zswap is switched on or a zram device is set up; the zram store's
// memory and what it holds count with zswap's pool.
TEST(HostFigures, CompressedMemoryOfZswapAndZram) {
  // Takes the first column, the size of the data before compression, and the third, the memory the
  // store occupies. The second, 2048000, is the compressed data without the store's overhead.
  EXPECT_EQ(HostFigures::zramStoreFromMmStat("  8192000  2048000  2400000        0  2400000      120\n"),
            (HostFigures::ZramStore{8192000, 2400000}));
  EXPECT_FALSE(HostFigures::zramStoreFromMmStat("8192000 2048000\n"));
  EXPECT_FALSE(HostFigures::zramStoreFromMmStat(""));

  testing::TemporaryFolder folder;
  const auto proc = folder.path() / "proc";
  const auto sys = folder.path() / "sys";
  std::filesystem::create_directories(proc);
  // Zswap's pool is empty, so what is counted at the end can only come from zram.
  std::ofstream(proc / "meminfo") << "MemTotal: 16000000 kB\nMemFree: 1000000 kB\nZswap: 0 kB\n";
  SystemPaths::Scope scope({.proc = proc, .sys = sys});
  EXPECT_FALSE(HostFigures::vmStatistics()->compressing) << "no zswap, no zram";
  std::filesystem::create_directories(sys / "module/zswap/parameters");
  std::ofstream(sys / "module/zswap/parameters/enabled") << "N\n";
  std::filesystem::create_directories(sys / "block/zram0");
  // A disksize of 0 is a zram device that exists but has not been set up.
  std::ofstream(sys / "block/zram0/disksize") << "0\n";
  std::ofstream(sys / "block/zram0/mm_stat") << "0 0 0 0 0 0 0 0 0\n";
  EXPECT_FALSE(HostFigures::vmStatistics()->compressing) << "zswap off, the zram device not set up";
  std::ofstream(sys / "module/zswap/parameters/enabled") << "Y\n";
  EXPECT_TRUE(HostFigures::vmStatistics()->compressing) << "zswap on";
  // Switched off again so that the zram device alone must answer for the next result.
  std::ofstream(sys / "module/zswap/parameters/enabled") << "N\n";
  std::ofstream(sys / "block/zram0/disksize") << "8589934592\n";
  std::ofstream(sys / "block/zram0/mm_stat") << "8192000 2048000 2457600 0 2457600 120 0 10 0\n";
  const auto stats = HostFigures::vmStatistics();
  EXPECT_TRUE(stats->compressing) << "a zram device set up";
  // With 4096-byte pages this is 600 pages holding 2000 pages of data. The page size is taken from
  // the result, as hosts differ.
  EXPECT_EQ(stats->compressorPageCount, 2457600u / stats->pageSize);
  EXPECT_EQ(stats->totalUncompressedPagesInCompressor, 8192000u / stats->pageSize);
}

}  // namespace
}  // namespace ostrel
