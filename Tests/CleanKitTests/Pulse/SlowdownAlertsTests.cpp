/*
 * Feeds hand-built pulse records to SlowdownAlerts::evaluate and checks which alerts come back, in
 * what order and with what English text. A Timeline holds the clock and the records, each test
 * sets the record field its rule reads, and keys() reduces the result to alert keys for
 * comparison. The MachinePulse passed as latest supplies the programs named in the swap and memory
 * texts, while the cpu and heat texts draw on the records' own top lists. An evaluator remembers
 * what it fired in lastFired, so independent cases take a fresh SlowdownAlerts and the cooldown
 * test reuses one on purpose.
 */
#include "CleanKit/Pulse/SlowdownAlerts.h"

#include <gtest/gtest.h>

#include "Pulse/PulseTestSupport.h"

namespace ostrel {
namespace {

using Memory = MachinePulse::Memory;
using Thermal = MachinePulse::Thermal;
using Program = PulseRecord::Program;

constexpr double start = 1'765'000'000;

// A clock the test moves by hand, and the records the recorder would have written by then.
struct Timeline {
  double now = start;
  std::vector<PulseRecord> records;

  // Appends a calm record `age` seconds before now, so a test changes only the field it is about.
  // Callers add the oldest first. The reference points into the vector and holds only until the
  // next add.
  PulseRecord& add(double age, std::vector<Program> top = {}) {
    records.emplace_back(testing::at(now - age), 1.0, 8, Memory::normal, 0, 0, Thermal::nominal,
                         std::move(top));
    return records.back();
  }
  Date at() const { return testing::at(now); }
};

// Keeps order and duplicates, since both are part of what the tests check.
std::vector<std::string> keys(const std::vector<SlowdownAlerts::Alert>& alerts) {
  std::vector<std::string> list;
  for (const auto& alert : alerts) list.push_back(alert.key);
  return list;
}

TEST(SlowdownAlerts, NoRecordsNoAlertsAndNothingRemembered) {
  SlowdownAlerts alerts;
  MachinePulse latest;
  // The heat is only in `latest`; without a record it must not fire.
  latest.thermal = Thermal::critical;
  EXPECT_TRUE(alerts.evaluate({}, latest, testing::at(start)).empty());
  EXPECT_TRUE(alerts.lastFired.empty());
}

TEST(SlowdownAlerts, SwapThatIsLargeAndStillGrowing) {
  testing::LanguageScope english(Language::english);
  MachinePulse latest;
  // 3 * 1'048'576 KiB is the 3.0 GiB of the text below. The program stands second in the list,
  // with the same cpu as the first, so it can only be picked by its memory.
  auto heavy = testing::hog("Editor", 1, 3 * 1'048'576);
  latest.hogs = {testing::hog("small", 1, 10), heavy};
  struct Row {
    const char* name;
    std::vector<std::pair<double, std::int64_t>> swapByAge;
    bool fires;
  };
  // The limit is inclusive: 8192 fires and 8191 does not. Growth compares the first and last
  // records of the window, so 8100 to 8192 counts despite the 2000 between them. A record 800
  // seconds old still belongs to the window and one 1000 seconds old does not, which leaves the
  // last row nothing to compare with.
  const Row rows[] = {
      {"grew over ten minutes", {{600, 8000}, {0, 8192}}, true},
      {"fell and rose again: first and last decide", {{800, 8100}, {400, 2000}, {0, 8192}}, true},
      {"large but flat", {{600, 8192}, {0, 8192}}, false},
      {"growing but under the limit", {{600, 100}, {0, 8191}}, false},
      {"only the last record is recent", {{1000, 100}, {0, 9000}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Timeline time;
    for (const auto& [age, swap] : row.swapByAge) time.add(age).swapUsedMB = swap;
    SlowdownAlerts alerts;
    const auto fired = alerts.evaluate(time.records, latest, time.at());
    EXPECT_EQ(keys(fired), row.fires ? std::vector<std::string>{"swap"} : std::vector<std::string>{});
  }

  Timeline time;
  time.add(600).swapUsedMB = 8000;
  time.add(0).swapUsedMB = 8192;
  SlowdownAlerts alerts;
  auto fired = alerts.evaluate(time.records, latest, time.at());
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0].title, "This computer is running out of memory");
  EXPECT_EQ(fired[0].body,
            "8.0 GiB of memory has been moved to the disk and it keeps growing. Editor uses 3.0 GiB.");
  EXPECT_EQ(fired[0].program, "Editor");

  // Advice on the heaviest program takes the place of the sentence about its memory. A fresh
  // evaluator is needed from here on, because `alerts` has just fired "swap" and would hold it
  // back.
  latest.hogs[1].advice = MachinePulse::Advice{"restart", "Editor has run for 30 hours.", 1, std::nullopt};
  fired = SlowdownAlerts().evaluate(time.records, latest, time.at());
  EXPECT_EQ(
      fired[0].body,
      "8.0 GiB of memory has been moved to the disk and it keeps growing. Editor has run for 30 hours.");
  latest.hogs.clear();
  fired = SlowdownAlerts().evaluate(time.records, latest, time.at());
  EXPECT_EQ(fired[0].body, "8.0 GiB of memory has been moved to the disk and it keeps growing.");
  EXPECT_FALSE(fired[0].program);
}

TEST(SlowdownAlerts, MemoryCriticalOverItsWindow) {
  testing::LanguageScope english(Language::english);
  MachinePulse latest;
  struct Row {
    const char* name;
    std::vector<std::pair<double, Memory>> levels;
    bool fires;
  };
  // Every record in the window must be critical, and the records must reach back far enough: 90
  // seconds is enough, 60 is not. A pair 300 seconds apart does not count either, as nothing shows
  // what happened in between.
  const Row rows[] = {
      {"critical for two minutes",
       {{120, Memory::critical}, {60, Memory::critical}, {0, Memory::critical}},
       true},
      {"one warning in between",
       {{120, Memory::critical}, {60, Memory::warning}, {0, Memory::critical}},
       false},
      {"just after start", {{60, Memory::critical}, {0, Memory::critical}}, false},
      {"records five minutes apart", {{300, Memory::critical}, {0, Memory::critical}}, false},
      {"an older warning outside the window",
       {{200, Memory::warning}, {90, Memory::critical}, {0, Memory::critical}},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Timeline time;
    for (const auto& [age, level] : row.levels) time.add(age).memory = level;
    SlowdownAlerts alerts;
    EXPECT_EQ(keys(alerts.evaluate(time.records, latest, time.at())),
              row.fires ? std::vector<std::string>{"memory"} : std::vector<std::string>{});
  }

  Timeline time;
  for (const double age : {120.0, 60.0, 0.0}) time.add(age).memory = Memory::critical;
  EXPECT_EQ(SlowdownAlerts().evaluate(time.records, latest, time.at())[0].body, "") << "no programs: no body";
  latest.hogs = {testing::hog("Browser", 1, 2 * 1'048'576)};
  const auto fired = SlowdownAlerts().evaluate(time.records, latest, time.at());
  EXPECT_EQ(fired[0].title, "Memory is critically low");
  EXPECT_EQ(fired[0].body, "Browser uses the most memory (2.0 GiB).");
}

TEST(SlowdownAlerts, AProgramBusyForTenMinutes) {
  testing::LanguageScope english(Language::english);
  MachinePulse latest;
  // Eleven records, one a minute from ten minutes ago to now, with node at 250 % except at minute
  // 5, where it takes the given value or is absent. The idle entry keeps that record's top list
  // from being empty.
  const auto busyFor = [](double cpuAtFiveMinutes, bool presentThroughout) {
    Timeline time;
    for (int minute = 10; minute >= 0; --minute) {
      std::vector<Program> top;
      const double cpu = minute == 5 ? cpuAtFiveMinutes : 250;
      if (presentThroughout || minute != 5) top.push_back({"node", cpu, 1, "~/api", "Claude Code"});
      top.push_back({"idle", 1, 1});
      time.add(minute * 60.0, top);
    }
    return time;
  };
  auto time = busyFor(150.0, true);
  auto fired = SlowdownAlerts().evaluate(time.records, latest, time.at());
  ASSERT_EQ(keys(fired), std::vector<std::string>{"cpu:node"}) << "exactly 150 % counts as busy";
  EXPECT_EQ(fired[0].title, "node has been busy for 10 minutes");
  // 250 % is 2.5 cores, the last record's figure; the mean over the eleven records, about 241 %,
  // would read 2.4.
  EXPECT_EQ(fired[0].body, "It is using 2.5 cores. ~/api \u00B7 started by Claude Code");
  EXPECT_EQ(fired[0].program, "node");

  // A single reading below 150 % breaks the run, even with ten others at 250 %.
  time = busyFor(149.9, true);
  EXPECT_TRUE(SlowdownAlerts().evaluate(time.records, latest, time.at()).empty());
  time = busyFor(250, false);
  EXPECT_TRUE(SlowdownAlerts().evaluate(time.records, latest, time.at()).empty())
      << "missing from one record";

  time = busyFor(250, true);
  time.records.back().top = {{"idle", 1, 1}};
  EXPECT_TRUE(SlowdownAlerts().evaluate(time.records, latest, time.at()).empty())
      << "not in the last record's top";

  Timeline bare;
  // Two programs may share a name and so a key. The cooldown looks at earlier calls, so the first
  // does not silence the second. With no folder or starter the body ends after the cores: 400 %
  // gives 4.0.
  for (int minute = 10; minute >= 0; --minute) bare.add(minute * 60.0, {{"make", 400, 1}, {"make", 300, 1}});
  fired = SlowdownAlerts().evaluate(bare.records, latest, bare.at());
  EXPECT_EQ(keys(fired), (std::vector<std::string>{"cpu:make", "cpu:make"}))
      << "both of one name in one call";
  EXPECT_EQ(fired[0].body, "It is using 4.0 cores.");
}

TEST(SlowdownAlerts, HeatNeedsOneRecordAndAllComeInOrder) {
  testing::LanguageScope english(Language::english);
  MachinePulse latest;
  latest.hogs = {testing::hog("Editor", 1, 4 * 1'048'576)};
  Timeline time;
  // At 20 % the renderer is far from busy, so heat is the only rule that can fire. Fair is not hot
  // enough; serious is, from one record.
  time.add(0, {{"renderer", 20, 1}}).thermal = Thermal::fair;
  EXPECT_TRUE(SlowdownAlerts().evaluate(time.records, latest, time.at()).empty());
  time.records.back().thermal = Thermal::serious;
  auto fired = SlowdownAlerts().evaluate(time.records, latest, time.at());
  ASSERT_EQ(keys(fired), std::vector<std::string>{"thermal"});
  EXPECT_EQ(fired[0].title, "This computer is too hot and is slowing itself down");
  EXPECT_EQ(fired[0].body, "renderer is the busiest program.");

  Timeline all;
  for (int minute = 10; minute >= 0; --minute) {
    auto& r = all.add(minute * 60.0, {{"b", 300, 1}, {"a", 200, 1}});
    r.memory = Memory::critical;
    // Swap climbs by 10 a minute, up to 9000 in the last record. The first is then lowered to 100,
    // so growth is plain and all four rules fire in one call.
    r.swapUsedMB = 9000 + minute * -10;
  }
  all.records.front().swapUsedMB = 100;
  all.records.back().thermal = Thermal::critical;
  EXPECT_EQ(keys(SlowdownAlerts().evaluate(all.records, latest, all.at())),
            (std::vector<std::string>{"swap", "memory", "cpu:b", "cpu:a", "thermal"}));
}

TEST(SlowdownAlerts, CooldownHoldsEachKeyForAnHour) {
  MachinePulse latest;
  SlowdownAlerts alerts;
  Timeline time;
  // Each call replaces the records with one hot record at the new time but keeps the same
  // evaluator, so only lastFired carries over.
  auto hotAt = [&](double now, std::vector<Program> top = {}) {
    time.now = now;
    time.records.clear();
    time.add(0, std::move(top)).thermal = Thermal::serious;
    return keys(alerts.evaluate(time.records, latest, time.at()));
  };
  EXPECT_EQ(hotAt(start), std::vector<std::string>{"thermal"});
  EXPECT_EQ(alerts.lastFired.at("thermal"), testing::at(start));
  // The hour is inclusive at its end: 3599 seconds after firing is held, 3600 fires again.
  EXPECT_TRUE(hotAt(start + 3599).empty());
  EXPECT_EQ(alerts.lastFired.at("thermal"), testing::at(start)) << "a dropped alert does not move its time";
  EXPECT_EQ(hotAt(start + 3600), std::vector<std::string>{"thermal"});

  // Busy programs cool down each on their own.
  SlowdownAlerts busy;
  const auto busyAt = [&](double now, const std::string& name) {
    Timeline t;
    t.now = now;
    for (int minute = 10; minute >= 0; --minute) t.add(minute * 60.0, {{name, 300, 1}});
    return keys(busy.evaluate(t.records, latest, t.at()));
  };
  EXPECT_EQ(busyAt(start, "a"), std::vector<std::string>{"cpu:a"});
  EXPECT_EQ(busyAt(start + 60, "b"), std::vector<std::string>{"cpu:b"});
  EXPECT_TRUE(busyAt(start + 120, "a").empty());
  // Exactly an hour after a's first alert; the attempt dropped at 120 seconds did not restart the
  // wait. For b only 3540 seconds have passed, so it stays held.
  EXPECT_EQ(busyAt(start + 3600, "a"), std::vector<std::string>{"cpu:a"});
  EXPECT_TRUE(busyAt(start + 3600, "b").empty());
}

}  // namespace
}  // namespace ostrel
