/*
 * Checks which programs MemorySuspects::find proposes for a restart, either because their memory
 * grew over at least an hour of history or because they are large and have run for a day. The
 * tests build live programs and past records that share an id, pass in a fixed time and look at
 * the suspects and their order. The last test covers durations, sentences and JSON on suspects
 * made by hand.
 */
#include "CleanKit/Pulse/MemoryRestartCandidates.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Pulse/PulseTestSupport.h"

namespace ostrel {
namespace {

using Kind = MemorySuspect::Kind;
constexpr double restartNow = 1'765'000'000;

// History records holding `id` at the given ages (seconds before now) with the given sizes.
std::vector<ProgramMemoryRecord> history(const std::string& id,
                                         const std::vector<std::pair<double, std::int64_t>>& points) {
  // The records call the program "x", while a suspect carries the live program's name.
  std::vector<ProgramMemoryRecord> records;
  for (const auto& [age, kB] : points)
    records.emplace_back(testing::at(restartNow - age), std::map<std::string, std::int64_t>{{id, kB}},
                         std::map<std::string, std::string>{{id, "x"}});
  return records;
}

// Without an uptime a program cannot count as long-running, so tests that leave it out see the
// growth rule alone.
MachinePulse::Hog program(const std::string& name, std::int64_t kB,
                          std::optional<double> uptime = std::nullopt) {
  auto hog = testing::hog(name, 0, kB);
  hog.uptime = uptime;
  return hog;
}

TEST(MemorySuspects, GrowthOverAnHourThatStaysUp) {
  // 707'200 is 307'200 kB above the low of 400'000, exactly 300 MiB and just enough growth; it
  // also exceeds 1.5 times the low, 600'000.
  const auto grower = program("grower", 707'200);
  const auto suspects =
      MemorySuspects::find({grower}, history(grower.id, {{7200, 400'000}, {5400, 600'000}, {3600, 700'000}}),
                           testing::at(restartNow));
  ASSERT_EQ(suspects.size(), 1u);
  EXPECT_EQ(suspects[0],
            (MemorySuspect{grower.id, "grower", Kind::growing, 707'200, 307'200, 7200.0, std::nullopt}));

  struct Row {
    const char* name;
    std::int64_t current;
    std::vector<std::pair<double, std::int64_t>> points;
  };
  // Each row misses one condition and meets the others. In the fourth, 1.75 times the low is
  // plenty, but a growth of 300'000 kB falls short of 307'200. In the fifth, the growth of 320'000
  // kB is enough, but 1.5 times 680'000 is 1'020'000, more than the current size.
  const Row rows[] = {
      {"two records only", 1'000'000, {{7200, 400'000}, {3600, 400'000}}},
      {"oldest point 3,599 s ago", 1'000'000, {{3599, 400'000}, {3000, 400'000}, {1000, 400'000}}},
      {"under 500 MiB now", 511'999, {{7200, 100'000}, {5400, 100'000}, {3600, 100'000}}},
      {"grew under 300 MiB", 700'000, {{7200, 400'000}, {5400, 400'001}, {3600, 400'000}}},
      {"not 1.5 times the low", 1'000'000, {{7200, 680'000}, {5400, 680'000}, {3600, 680'000}}},
      {"came down from its peak", 1'700'000, {{7200, 400'000}, {5400, 2'000'000}, {3600, 1'800'000}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto hog = program("p", row.current);
    EXPECT_TRUE(MemorySuspects::find({hog}, history(hog.id, row.points), testing::at(restartNow)).empty());
  }
  const auto allowed = program("p", 1'000'000);
  EXPECT_EQ(MemorySuspects::find({allowed},
                                 history(allowed.id, {{3600, 400'000}, {3000, 400'000}, {1000, 400'000}}),
                                 testing::at(restartNow))
                .size(),
            1u)
      << "an oldest point 3,600 s ago is enough";

  // Counting from the later low would give a span of 5400 s and understate how long the growth
  // took.
  const auto twoLows = MemorySuspects::find(
      {allowed}, history(allowed.id, {{7200, 400'000}, {5400, 400'000}, {3600, 900'000}}),
      testing::at(restartNow));
  EXPECT_EQ(twoLows[0].span, 7200.0) << "the earlier of two equal lows";
}

TEST(MemorySuspects, LongRunningUnquittableAndTheirOrder) {
  // One day, 86'400 s, and 1.5 GiB, 1'572'864 kB, are both inclusive: old meets them exactly,
  // while smaller is one kB short in spite of its longer uptime. The records hold peaked alone, so
  // the long-running rule needs no history.
  auto peaked = program("peaked", 1'700'000, 86'400);
  const auto old = program("old", 1'572'864, 86'400);
  const auto smaller = program("smaller", 1'572'863, 90'000);
  auto locked = program("locked", 9'000'000, 900'000);
  locked.quittable = false;
  auto records = history(peaked.id, {{7200, 400'000}, {5400, 2'000'000}, {3600, 1'800'000}});
  const auto found = MemorySuspects::find({peaked, old, smaller, locked}, records, testing::at(restartNow));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].id, peaked.id) << "not growing any more, but a day old";
  EXPECT_EQ(found[0].kind, Kind::longRunning);
  EXPECT_FALSE(found[0].grewKB);
  EXPECT_EQ(found[1].id, old.id);

  // Growing programs come first, larger before smaller, and long-running ones follow, so c ends up
  // last although it uses the most memory.
  const auto a = program("a", 900'000);
  const auto b = program("b", 1'200'000);
  const auto c = program("c", 3'000'000, 200'000);
  std::vector<ProgramMemoryRecord> both;
  for (const double age : {7200.0, 5400.0, 3600.0}) {
    both.emplace_back(testing::at(restartNow - age),
                      std::map<std::string, std::int64_t>{{a.id, 300'000}, {b.id, 300'000}},
                      std::map<std::string, std::string>{});
  }
  const auto ordered = MemorySuspects::find({a, c, b}, both, testing::at(restartNow));
  ASSERT_EQ(ordered.size(), 3u);
  EXPECT_EQ(ordered[0].memoryKB, 1'200'000);
  EXPECT_EQ(ordered[1].memoryKB, 900'000);
  EXPECT_EQ(ordered[2].kind, Kind::longRunning);
}

TEST(MemorySuspects, DurationsAndSentences) {
  testing::LanguageScope english(Language::english);
  // Times are cut down, not rounded: to minutes below one hour, to hours below two days and to
  // days from there on. One minute is the least, even for zero or a negative time.
  const std::pair<double, const char*> rows[] = {
      {0, "1 min"},   {-5, "1 min"},    {119, "1 min"},    {3'599, "59 min"},
      {3'600, "1 h"}, {90'000, "25 h"}, {172'799, "47 h"}, {172'800, "2 d"},
  };
  for (const auto& [seconds, text] : rows) EXPECT_EQ(MemorySuspects::duration(seconds), text) << seconds;

  const MemorySuspect growing{"id", "node", Kind::growing, 900'000, 307'200, 7'200, std::nullopt};
  EXPECT_EQ(growing.text(),
            "grew by 300 MiB in 2 h and has not come down; restarting it gives the memory back");
  const MemorySuspect longRunning{"id",         "Editor",     Kind::longRunning, 2 * 1'048'576,
                                  std::nullopt, std::nullopt, 200'000.0};
  EXPECT_EQ(longRunning.text(),
            "running for 2 d and using 2.0 GiB; long-running apps pile up memory, a restart usually frees "
            "most of it");
  const nlohmann::json json = longRunning;
  EXPECT_EQ(json["kind"], "longRunning");
  EXPECT_FALSE(json.contains("grewKB"));
  EXPECT_EQ(json.get<MemorySuspect>(), longRunning);
}

}  // namespace
}  // namespace ostrel
