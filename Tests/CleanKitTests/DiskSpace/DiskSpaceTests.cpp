/*
 * Checks the comparison of two free-space readings, the sentence made from it, its JSON form and a
 * measurement of the real root volume. Most readings come from diskReading(), where a test changes
 * just the fields its case is about. The tests that compare English text switch the process-wide
 * language override on and clear it at the end, so that later tests are not affected.
 */
#include "CleanKit/DiskSpace/DiskSpaceObservation.h"

#include "AgentCore/Commands/CommandRunner.h"
#include "CleanKit/Format/ByteFormat.h"
#include "OstrelL10n/L10n.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <sstream>

namespace ostrel {
namespace {

// Defaults make two readings comparable: same volume, same uptime, same date. The capacity is
// fixed at 100 GB, and no used space is given.
DiskSpaceSnapshot diskReading(std::int64_t available, std::string volume = "1:2",
                              std::optional<std::uint64_t> uptime = 100, long long at = 1'000) {
  return DiskSpaceSnapshot{std::move(volume), 100'000'000'000, available, IsoDate::fromSeconds(at), uptime};
}

TEST(DiskSpaceObservation, ComparesOnlyReadingsOfOneVolumeAndBoot) {
  L10n::setOverride(Language::english);
  // The uptime grows from 100 to 200, so both readings belong to one boot, and 12.5 GB - 10 GB
  // gives the 2.5 GB expected below.
  const DiskSpaceObservation grew(diskReading(10'000'000'000), diskReading(12'500'000'000, "1:2", 200));
  EXPECT_EQ(grew.availableChangeBytes, 2'500'000'000);
  EXPECT_EQ(grew.summary(),
            "Disk free space: 10.0 GB → 12.5 GB (increased by 2.5 GB)\n"
            "Measured before and after; includes other disk activity.");
  EXPECT_TRUE(DiskSpaceObservation(diskReading(5), diskReading(5))
                  .summary()
                  .starts_with("Disk free space: 5 B → 5 B (no increase)\n"));
  // 3000 - 5000 = -2000: the sign turns into the word "decreased" and the size is shown without
  // it.
  EXPECT_NE(DiskSpaceObservation(diskReading(5000), diskReading(3000)).summary().find("decreased by 2.0 KB"),
            std::string::npos);

  // A restart shows as an uptime that fell, from 500 to 20. Where the first reading has no uptime,
  // the dates decide instead: 50 then 40 runs backwards, and the second reading's uptime of 900
  // does not help.
  const std::vector<std::pair<const char*, DiskSpaceObservation>> incomparable = {
      {"other volume", DiskSpaceObservation(diskReading(1), diskReading(9, "1:3"))},
      {"restart", DiskSpaceObservation(diskReading(1, "1:2", 500), diskReading(9, "1:2", 20))},
      {"time ran backwards",
       DiskSpaceObservation(diskReading(1, "1:2", std::nullopt, 50), diskReading(9, "1:2", 900, 40))},
      {"second reading failed", DiskSpaceObservation(diskReading(1), std::nullopt)},
  };
  for (const auto& [name, observation] : incomparable) {
    EXPECT_FALSE(observation.availableChangeBytes) << name;
    EXPECT_EQ(observation.summary(), "Disk free space could not be verified") << name;
  }
  EXPECT_TRUE(DiskSpaceObservation(diskReading(1, "1:2", std::nullopt), diskReading(9, "1:2", std::nullopt))
                  .availableChangeBytes)
      << "equal dates without uptimes compare";
  L10n::setOverride(std::nullopt);
}

TEST(DiskSpaceObservation, JsonLeavesOutWhatIsAbsent) {
  const nlohmann::json half = DiskSpaceObservation(diskReading(1), std::nullopt);
  EXPECT_TRUE(half.contains("before"));
  EXPECT_FALSE(half.contains("after"));
  EXPECT_FALSE(half.contains("availableChangeBytes"));
  nlohmann::json snapshot = diskReading(7);
  // Removing the key must read back as "unknown", not fail the whole record.
  snapshot.erase("uptimeNanoseconds");
  EXPECT_FALSE(snapshot.get<DiskSpaceSnapshot>().uptimeNanoseconds);
  // There are no readings to derive the change from, so 99 can only come from the stored field.
  nlohmann::json stored = {{"availableChangeBytes", 99}};
  EXPECT_EQ(stored.get<DiskSpaceObservation>().availableChangeBytes, 99) << "kept as stored";
}

// A stored change is taken as written, so it can be the most negative number, which has no size
// of the same type.
TEST(DiskSpaceObservation, SummaryOfTheLargestStoredDecreaseHoldsAtTheLimit) {
  L10n::setOverride(Language::english);
  // Starts from two comparable readings, so the summary takes the branch that prints a change;
  // then the change alone is overwritten.
  nlohmann::json stored = DiskSpaceObservation(diskReading(5000), diskReading(3000));
  stored["availableChangeBytes"] = std::numeric_limits<std::int64_t>::min();
  // The minimum is -9223372036854775808, and its size is one more than the largest std::int64_t.
  // Plain negation would overflow, so the summary shows the maximum, one byte less than the true
  // size.
  EXPECT_NE(stored.get<DiskSpaceObservation>().summary().find(
                "(decreased by " + ByteFormat::string(std::numeric_limits<std::int64_t>::max()) + ")"),
            std::string::npos);
  L10n::setOverride(std::nullopt);
}

// The figures `df` prints for the volume: size, used, available. Other programs write to the same
// disk between the two readings, so used and available are compared within 1 % of the size.
TEST(DiskSpaceSnapshot, MeasuresARealVolumeAsDfShowsIt) {
  const auto snapshot = DiskSpaceSnapshot::measure("/");
  ASSERT_TRUE(snapshot);
  // -B1 makes df print bytes, so its figures compare directly without rounding to blocks.
  const auto df = CommandRunner::run("/usr/bin/df", {"-B1", "--output=size,used,avail", "/"}, std::nullopt,
                                     std::nullopt, 60, 4096, false);
  ASSERT_EQ(df.status, 0) << df.output;
  std::istringstream lines(df.output);
  std::string heading;
  // The first line holds the column titles and has to be skipped before the numbers are read.
  std::getline(lines, heading);
  std::int64_t size = 0, used = 0, available = 0;
  ASSERT_TRUE(lines >> size >> used >> available) << df.output;
  EXPECT_EQ(snapshot->capacityBytes, size);
  EXPECT_NEAR(static_cast<double>(snapshot->usedBytes), static_cast<double>(used), size / 100.0);
  EXPECT_NEAR(static_cast<double>(snapshot->availableBytes), static_cast<double>(available), size / 100.0);
  // Not an equality: a file system may reserve blocks that are neither used nor available to
  // ordinary users.
  EXPECT_GE(snapshot->capacityBytes, snapshot->usedBytes + snapshot->availableBytes);
  EXPECT_NE(snapshot->volumeID.find(':'), std::string::npos);
  EXPECT_TRUE(snapshot->uptimeNanoseconds);
  EXPECT_FALSE(DiskSpaceSnapshot::measure("/no/such/path/anywhere"));
}

// A reading stored before "usedBytes" was kept counts everything not available as used.
TEST(DiskSpaceSnapshot, KeepsTheUsedSpaceAndReadsOlderRecordsWithoutIt) {
  DiskSpaceSnapshot snapshot = diskReading(10'000'000'000);
  // 85 GB used and 10 GB available leave 5 GB of the 100 GB in neither. The stored figure thus
  // differs from capacity minus available, and the round trip proves that it was kept, not
  // derived.
  snapshot.usedBytes = 85'000'000'000;
  const nlohmann::json stored = snapshot;
  EXPECT_EQ(stored.get<DiskSpaceSnapshot>(), snapshot);
  nlohmann::json older = stored;
  // Without the key the used space is derived: 100 GB - 10 GB = 90 GB, not the 85 GB set above.
  older.erase("usedBytes");
  EXPECT_EQ(older.get<DiskSpaceSnapshot>().usedBytes, 90'000'000'000);
}

}  // namespace
}  // namespace ostrel
