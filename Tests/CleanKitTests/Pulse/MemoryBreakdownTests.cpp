/*
 * Checks how MemoryBreakdown turns raw host figures into a split of memory, and what it then says
 * about it. The first test fills a FixedMachine with page counts, reads it and then changes a
 * figure at a time; the second sets the fields directly to try swapBlocked and summary around
 * their limits; the third sends readings through JSON and back. Missing swap or volume figures
 * leave a zero or an empty field, but without page statistics there is no reading at all.
 */
#include "CleanKit/Pulse/MemoryBreakdown.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CleanKit/Model/CleanKitError.h"
#include "Pulse/PulseTestSupport.h"

namespace ostrel {
namespace {

using Memory = MachinePulse::Memory;
constexpr std::uint64_t GiB = 1ull << 30;

TEST(MemoryBreakdown, ReadsTheSplitFromThePageCounts) {
  testing::FixedMachine machine;
  HostFigures::VMStatistics stats;
  stats.pageSize = 16384;
  // Purgeable pages are part of the internal count and move from the programs to the cache: app is
  // 1000 - 100 = 900 pages and cached is 400 + 100 = 500.
  stats.internalPageCount = 1000;
  stats.purgeableCount = 100;
  stats.externalPageCount = 400;
  stats.wireCount = 300;
  stats.sharedPageCount = 80;
  stats.reclaimableKernelPageCount = 60;
  stats.compressorPageCount = 50;
  stats.totalUncompressedPagesInCompressor = 200;
  stats.freeCount = 70;
  stats.swapins = 11;
  stats.swapouts = 22;
  machine.vm = stats;
  // swapFiles is read from the first value and swapUsed from the third.
  machine.swap = HostFigures::SwapUsage{4 * GiB, 3 * GiB, GiB};
  machine.volume = HostFigures::VolumeCapacity{7'000'000'000, 9'000'000'000};
  machine.pressure = 4;

  const auto reading = MemoryBreakdown::read(machine.figures());
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->app, 900u * 16384);
  EXPECT_EQ(reading->cached, 500u * 16384) << "file-backed and purgeable";
  EXPECT_EQ(reading->wired, 300u * 16384);
  EXPECT_EQ(reading->compressed, 50u * 16384);
  EXPECT_EQ(reading->compressedHolds, 200u * 16384);
  EXPECT_TRUE(reading->compression) << "a compressed store in use";
  EXPECT_EQ(reading->shared, 80u * 16384);
  EXPECT_EQ(reading->kernelCaches, 60u * 16384);
  EXPECT_EQ(reading->free, 70u * 16384);
  // Cached and free pages stay out of used: 900 + 300 + 50 = 1250 pages, or 20'480'000 bytes.
  EXPECT_EQ(reading->used(), (900u + 300 + 50) * 16384);
  EXPECT_EQ(reading->swapUsed, GiB);
  EXPECT_EQ(reading->swapFiles, 4 * GiB);
  EXPECT_EQ(reading->diskFree, 7'000'000'000) << "the plain available capacity";
  EXPECT_EQ(reading->total, machine.physical);
  EXPECT_EQ(reading->pressure, Memory::critical);
  EXPECT_EQ(reading->swapIns, 11u);
  EXPECT_EQ(reading->swapOuts, 22u);

  // With more purgeable than internal pages, the unsigned subtraction 1000 - 5000 would wrap to a
  // huge number. app is held at zero instead, and shared, capped by app, falls with it although 80
  // shared pages are still reported.
  stats.purgeableCount = 5000;
  machine.vm = stats;
  EXPECT_EQ(MemoryBreakdown::read(machine.figures())->app, 0u) << "never wraps below zero";
  EXPECT_EQ(MemoryBreakdown::read(machine.figures())->shared, 0u) << "never more than the programs' memory";
  // The 200 pages held in compressed form stay set, so the flag follows the store's own size or
  // compressing, not that count.
  stats.compressorPageCount = 0;
  machine.vm = stats;
  EXPECT_FALSE(MemoryBreakdown::read(machine.figures())->compression) << "neither zswap nor zram";
  stats.compressing = true;
  machine.vm = stats;
  EXPECT_TRUE(MemoryBreakdown::read(machine.figures())->compression) << "set up, nothing compressed yet";
  machine.swap = std::nullopt;
  machine.volume = std::nullopt;
  const auto partial = MemoryBreakdown::read(machine.figures());
  EXPECT_EQ(partial->swapUsed, 0u);
  EXPECT_FALSE(partial->diskFree);
  machine.vm = std::nullopt;
  EXPECT_FALSE(MemoryBreakdown::read(machine.figures())) << "no statistics, no reading";
}

TEST(MemoryBreakdown, SwapBlockedAndTheSummarySentence) {
  testing::LanguageScope english(Language::english);
  struct Row {
    const char* name;
    std::optional<std::int64_t> diskFree;
    std::uint64_t swapUsed;
    Memory pressure;
    bool blocked;
    const char* summary;
    std::uint64_t swapFiles = 8 * GiB;
  };
  // Swap is blocked when it exists, free disk space is known and below 5 GiB, and memory is short.
  // Short means raised pressure, even with 1 GiB of swap used, or enough swap in use at normal
  // pressure, where 2 GiB suffices. The limit is binary but the sentence decimal, so 5'368'709'119
  // bytes reads as 5.4 GB. At normal pressure and not blocked, 4 GiB of used swap brings the
  // left-over sentence, one byte less the plain one.
  const Row rows[] = {
      // A machine without swap: nothing to grow, and no sentence about it.
      {"no swap, a full disk", 1'000'000, 0, Memory::warning, false,
       "Memory is tight: the system makes room by dropping cached files, so programs wait while they are read "
       "from the disk again.",
       0},
      {"no swap, memory running out", 1'000'000, 0, Memory::critical, false,
       "Memory is running out: programs wait on the disk. Quit or restart what you are not using.", 0},
      {"no swap, fine", 1'000'000, 0, Memory::normal, false, "Memory is fine: there is room for what you run.", 0},
      {"just under 5 GiB with 2 GiB of swap", 5'368'709'119, 2 * GiB, Memory::normal, true,
       "The disk is almost full (5.4 GB free) while memory is short. Once memory and swap are full the "
       "system ends programs by itself; free disk space and quit what you are not using."},
      {"exactly 5 GiB", 5'368'709'120, 8 * GiB, Memory::critical, false,
       "Memory is running out: programs wait on the disk. Quit or restart what you are not using."},
      {"pressure alone suffices", 1'073'741'824, GiB, Memory::warning, true,
       "The disk is almost full (1.1 GB free) while memory is short. Once memory and swap are full the "
       "system ends programs by itself; free disk space and quit what you are not using."},
      {"no free-space figure", std::nullopt, 8 * GiB, Memory::warning, false,
       "Memory is tight: the system is moving some of it to swap on the disk."},
      {"swap left over", std::nullopt, 4 * GiB, Memory::normal, false,
       "Memory is fine right now; the swap on the disk is left over from earlier and goes away by itself."},
      {"just under 4 GiB of swap", 1'000'000, 4 * GiB - 1, Memory::normal, true,
       "The disk is almost full (1.0 MB free) while memory is short. Once memory and swap are full the "
       "system ends programs by itself; free disk space and quit what you are not using."},
      {"fine", 100'000'000'000, 4 * GiB - 1, Memory::normal, false,
       "Memory is fine: there is room for what you run."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryBreakdown breakdown;
    breakdown.diskFree = row.diskFree;
    breakdown.swapUsed = row.swapUsed;
    breakdown.pressure = row.pressure;
    breakdown.swapFiles = row.swapFiles;
    EXPECT_EQ(breakdown.swapBlocked(), row.blocked);
    EXPECT_EQ(breakdown.summary(), row.summary);
  }
}

TEST(MemoryBreakdown, JsonLeavesOutOnlyAnAbsentDiskFigure) {
  MemoryBreakdown breakdown;
  breakdown.total = 16 * GiB;
  breakdown.app = GiB;
  breakdown.pressure = Memory::warning;
  // The half second checks that the time keeps its fraction through JSON.
  breakdown.sampled = testing::at(1'765'000'000.5);
  nlohmann::json json = breakdown;
  EXPECT_FALSE(json.contains("diskFree"));
  EXPECT_EQ(json["pressure"], "warning");
  EXPECT_EQ(json.get<MemoryBreakdown>(), breakdown);
  breakdown.diskFree = -3;
  EXPECT_EQ(nlohmann::json(breakdown).get<MemoryBreakdown>(), breakdown);
  // json still holds the reading made before diskFree was set. Without swapIns it is refused,
  // unlike the three keys erased further down.
  json.erase("swapIns");
  EXPECT_THROW(json.get<MemoryBreakdown>(), CleanKitError);

  // A reading saved before the shared memory, the kernel's caches and compression were kept.
  breakdown.shared = GiB / 2;
  // These differ from the defaults, so the zeros and the false read back below can only come from
  // the missing keys.
  breakdown.kernelCaches = GiB / 4;
  breakdown.compression = true;
  json = breakdown;
  EXPECT_EQ(json.get<MemoryBreakdown>(), breakdown);
  for (const char* key : {"shared", "kernelCaches", "compression"}) json.erase(key);
  const auto older = json.get<MemoryBreakdown>();
  EXPECT_EQ(older.shared, 0u);
  EXPECT_EQ(older.kernelCaches, 0u);
  EXPECT_FALSE(older.compression);
  EXPECT_EQ(older.app, GiB);
}

}  // namespace
}  // namespace ostrel
