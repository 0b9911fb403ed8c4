/*
 * Checks the saved history of program memory: which programs a record keeps, and how a file with
 * one JSON record per line is read and rewritten. An append keeps the readable records of the last
 * day and puts the new one at the end, whereas records returns them sorted by time, starting at a
 * given moment. The present time is passed in, so pruning does not depend on the clock.
 */
#include "CleanKit/Pulse/ProgramMemoryHistory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Pulse/JsonLines.h"
#include "Pulse/PulseTestSupport.h"

namespace ostrel {
namespace {

constexpr double historyNow = 1'765'000'000;

ProgramMemoryRecord record(double t, const std::string& id = "cmd:node|/srv", std::int64_t kB = 300'000) {
  return ProgramMemoryRecord(testing::at(t), {{id, kB}}, {{id, "node"}});
}

TEST(ProgramMemoryRecord, KeepsProgramsOfTwoHundredMebibytesOnePerId) {
  // The limit of 200 MiB is 204'800 kB and inclusive, so small misses it by one kB and edge is
  // kept.
  auto small = testing::hog("small", 0, 204'799);
  auto edge = testing::hog("edge", 0, 204'800);
  auto first = testing::hog("first", 0, 250'000);
  first.id = "/Applications/Twin.app";
  auto second = testing::hog("second", 0, 300'000);
  second.id = first.id;
  const ProgramMemoryRecord snapshot({small, edge, first, second}, testing::at(historyNow));
  EXPECT_EQ(snapshot.t, testing::at(historyNow));
  EXPECT_EQ(snapshot.programs,
            (std::map<std::string, std::int64_t>{{edge.id, 204'800}, {first.id, 300'000}}));
  EXPECT_EQ(snapshot.names.at(first.id), "first") << "the first name, the larger memory";

  nlohmann::json json = snapshot;
  EXPECT_EQ(json.get<ProgramMemoryRecord>(), snapshot);
  json.erase("names");
  EXPECT_THROW(json.get<ProgramMemoryRecord>(), CleanKitError);
}

TEST(ProgramMemoryHistory, AppendKeepsOneDayAndRewritesTheFileSorted) {
  testing::TempTree tree;
  ProgramMemoryHistory history(tree.path("Ostrel/memory-history.jsonl"));
  EXPECT_TRUE(history.records(testing::at(0)).empty());
  // The second argument is the present time from which the one-day limit is counted; the record
  // carries its own time.
  history.append(record(historyNow - 10), testing::at(historyNow));
  EXPECT_EQ(testing::contents(history.url()),
            "{\"names\":{\"cmd:node|\\/srv\":\"node\"},\"programs\":{\"cmd:node|\\/"
            "srv\":300000},\"t\":1764999990.0}\n");

  // A record exactly one day old is kept. The next one, half a second older, is still written
  // because pruning applies to the records already in the file, and it disappears with the append
  // after that.
  history.append(record(historyNow - 86'400), testing::at(historyNow));
  history.append(record(historyNow - 86'400.5),
                 testing::at(historyNow));  // already too old: written, dropped next time
  history.append(record(historyNow - 5'000), testing::at(historyNow));
  EXPECT_EQ(testing::times(history.records(testing::at(0))),
            (std::vector<double>{historyNow - 86'400, historyNow - 5'000, historyNow - 10}));
  const std::string text = testing::contents(history.url());  // the lines are views into it
  const auto lines = JsonLines::lines(text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines.back().find("1764995000"), std::string::npos) << "the newest append comes last in the file";
  EXPECT_EQ(testing::times(history.records(testing::at(historyNow - 10))),
            (std::vector<double>{historyNow - 10}))
      << "inclusive";
}

TEST(ProgramMemoryHistory, DamagedLinesAreSkippedAndDroppedByTheNextAppend) {
  testing::TempTree tree;
  const auto line = [](const ProgramMemoryRecord& r) { return nlohmann::json(r).dump(); };
  // Another writer's spelling of the slash must read the same.
  tree.file("memory.jsonl", line(record(historyNow - 60)) + "\n\nnot json\n{\"t\":1}\n" +
                                line(record(historyNow - 120)) + "\n{\"names\":{},\"programs\":{\"x");
  ProgramMemoryHistory history(tree.path("memory.jsonl"));
  EXPECT_EQ(testing::times(history.records(testing::at(0))),
            (std::vector<double>{historyNow - 120, historyNow - 60}));
  history.append(record(historyNow - 180), testing::at(historyNow));
  // The two sound records and the new one remain; the blank, unparsable, incomplete and cut-off
  // lines are gone. The cut-off line had no newline, so adding text straight to the file would
  // have joined the new record to it.
  EXPECT_EQ(JsonLines::lines(testing::contents(history.url())).size(), 3u);
  EXPECT_EQ(testing::times(history.records(testing::at(0))),
            (std::vector<double>{historyNow - 180, historyNow - 120, historyNow - 60}))
      << "an earlier record goes last in the file but reads in date order";
  EXPECT_EQ(history.records(testing::at(0)).front().programs.begin()->first, "cmd:node|/srv");
}

TEST(ProgramMemoryHistory, ConcurrentAppendsAllArrive) {
  testing::TempTree tree;
  ProgramMemoryHistory history(tree.path("memory.jsonl"));
  // An append rewrites the file from what it held before, so writers interleaving without a lock
  // would lose each other's records. The threads all share one history object.
  std::vector<std::thread> writers;
  for (int writer = 0; writer < 4; ++writer) {
    // writer is captured by value because the loop changes it while the thread runs. The 40
    // records get different times, at most 309 s old, so none is pruned.
    writers.emplace_back([&, writer] {
      for (int i = 0; i < 10; ++i)
        history.append(record(historyNow - writer * 100 - i, "id" + std::to_string(writer)),
                       testing::at(historyNow));
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(history.records(testing::at(0)).size(), 40u);
}

}  // namespace
}  // namespace ostrel
