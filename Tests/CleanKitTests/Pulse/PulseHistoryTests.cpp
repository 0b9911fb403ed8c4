/*
 * Checks the day-long record of machine readings kept as one JSON object per line, from building a
 * record to blaming programs for busy minutes. Appending adds a line and from time to time
 * compacts the file, which drops damaged and outdated lines and sorts the rest; reading skips what
 * it cannot decode. Several tests write lines straight through JsonLines, because an append by the
 * history itself may compact and so remove the very state under test. Times are passed in, so no
 * result depends on the real clock.
 */
#include "CleanKit/Pulse/PulseHistory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <thread>

#include "CleanKit/Pulse/JsonLines.h"
#include "Platform/SystemPaths.h"
#include "Pulse/PulseTestSupport.h"
#include "Support/FileSizeLimit.h"
#include "Support/Unprivileged.h"

namespace ostrel {
namespace {

constexpr double pulseNow = 1'765'000'000;

// The defaults describe a calm machine: a load of 0.5 on 8 cores with normal memory and heat. A
// test that needs a busy minute has to raise one of these.
PulseRecord pulseRecord(double t, double load1 = 0.5, std::vector<PulseRecord::Program> top = {}) {
  return PulseRecord(testing::at(t), load1, 8, MachinePulse::Memory::normal, 0, 0,
                     MachinePulse::Thermal::nominal, std::move(top));
}

TEST(PulseRecord, TopNamesTheTwoBusiestThenTheHeaviest) {
  MachinePulse pulse;
  pulse.sampled = testing::at(pulseNow);
  // By CPU, A (300) and B (200) come first. Of the two left, C holds 900 KB against 800 for D and
  // takes the third and last place.
  pulse.hogs = {testing::hog("D", 5, 800), testing::hog("C", 10, 900), testing::hog("B", 200, 50),
                testing::hog("A", 300, 100)};
  pulse.hogs[0].project = "~/d";
  auto names = [](const PulseRecord& r) {
    std::vector<std::string> list;
    for (const auto& p : r.top) list.push_back(p.name);
    return list;
  };
  EXPECT_EQ(names(PulseRecord(pulse, std::nullopt)), (std::vector<std::string>{"A", "B", "C"}));
  pulse.hogs.resize(2);
  EXPECT_EQ(names(PulseRecord(pulse, std::nullopt)), (std::vector<std::string>{"C", "D"}))
      << "both, nothing more";
  // The copy keeps the id of C, so it must not fill a second place under its new name.
  auto twin = pulse.hogs[1];
  twin.name = "C again";
  pulse.hogs.push_back(twin);
  EXPECT_EQ(names(PulseRecord(pulse, std::nullopt)), (std::vector<std::string>{"C", "D"}))
      << "one program per id";
  pulse.hogs.clear();
  EXPECT_TRUE(PulseRecord(pulse, std::nullopt).top.empty());

  // The used figure is the sum of the three: 3 + 2 + 1 MiB and 12 odd bytes, rounded down to 6.
  MemoryBreakdown memory;
  memory.app = 3ull << 20;
  memory.wired = (2ull << 20) + 5;
  memory.compressed = (1ull << 20) + 7;
  const PulseRecord withMemory(pulse, memory);
  EXPECT_EQ(withMemory.usedMB, 6);
  EXPECT_EQ(withMemory.compressedMB, 1);
  const nlohmann::json without = PulseRecord(pulse, std::nullopt);
  EXPECT_FALSE(without.contains("usedMB"));
  EXPECT_FALSE(without.contains("compressedMB"));
}

TEST(PulseHistory, LinesAreSortedCompactObjectsWithTimesInSeconds) {
  testing::TempTree tree;
  PulseHistory history(tree.path("Ostrel/pulse-history.jsonl"));
  EXPECT_TRUE(history.records(testing::at(0)).empty()) << "a missing file reads as nothing";
  auto r = pulseRecord(pulseNow - 1.5, 2.25, {{"node", 153.5, 812'000, "~/app", "Claude Code"}});
  r.usedMB = 4096;
  r.compressedMB = 12;
  history.append(r, testing::at(pulseNow));
  // Compared byte for byte: keys in alphabetical order, no spaces, the slash escaped and half
  // seconds kept in the time.
  EXPECT_EQ(testing::contents(history.url()),
            "{\"compressedMB\":12,\"cores\":8,\"load1\":2.25,\"memory\":\"normal\",\"swapTotalMB\":0,"
            "\"swapUsedMB\":0,"
            "\"t\":1764999998.5,\"thermal\":\"nominal\",\"top\":[{\"cpu\":153.5,\"memoryKB\":812000,\"name\":"
            "\"node\","
            "\"owner\":\"Claude Code\",\"project\":\"~\\/app\"}],\"usedMB\":4096}\n")
      << "created with its folder, kept by the compaction of the same append";
  EXPECT_EQ(history.records(testing::at(0)), std::vector<PulseRecord>{r});
}

TEST(PulseHistory, SkipsDamagedLinesAndSurvivesATornLastLine) {
  testing::TempTree tree;
  const auto good = nlohmann::json(pulseRecord(pulseNow - 30)).dump();
  const auto missingKey = [&] {
    auto json = nlohmann::json(pulseRecord(pulseNow - 20));
    json.erase("thermal");
    return json.dump();
  }();
  // Between the two good records stand an empty line, one that is no JSON and one that lacks a
  // required key. The torn tail has no line feed, so a plain append would be glued to it and lost
  // as well.
  tree.file("history.jsonl", good + "\n\ngarbage\n" + missingKey + "\n" +
                                 nlohmann::json(pulseRecord(pulseNow - 10)).dump() +
                                 "\n{\"t\":17650");  // an append cut short
  PulseHistory history(tree.path("history.jsonl"));
  EXPECT_EQ(testing::times(history.records(testing::at(0))),
            (std::vector<double>{pulseNow - 30, pulseNow - 10}));

  history.append(pulseRecord(pulseNow - 5), testing::at(pulseNow));
  EXPECT_EQ(testing::times(history.records(testing::at(0))),
            (std::vector<double>{pulseNow - 30, pulseNow - 10, pulseNow - 5}))
      << "the torn line stays alone; the new record is whole";
  EXPECT_EQ(JsonLines::lines(testing::contents(history.url())).size(), 3u)
      << "the compaction dropped the damaged lines";
}

TEST(PulseHistory, CompactionKeepsOneDayAcrossTheBoundaryInTimeOrder) {
  testing::TempTree tree;
  PulseHistory history(tree.path("history.jsonl"));
  // Written out of order and past the history, whose first append would already compact. The
  // second time is half a second older than a day.
  for (const double t :
       {pulseNow + 60, pulseNow - 86'400.5, pulseNow - 10, pulseNow - 86'400, pulseNow - 50'000})
    JsonLines::append(history.url(), *JsonLines::encode(pulseRecord(t)));
  EXPECT_EQ(testing::times(history.records(testing::at(pulseNow - 10))),
            (std::vector<double>{pulseNow - 10, pulseNow + 60}))
      << "records at or after the date, oldest first";
  history.compact(testing::at(pulseNow));
  EXPECT_EQ(testing::times(JsonLines::decode<PulseRecord>(history.url())),
            (std::vector<double>{pulseNow - 86'400, pulseNow - 50'000, pulseNow - 10, pulseNow + 60}))
      << "exactly a day old stays, older goes, the future stays; the file itself is sorted";
  // The limit moves to exactly the time of the record at pulseNow - 10, which therefore just
  // stays.
  history.compact(testing::at(pulseNow + 86'400 - 10));
  EXPECT_EQ(testing::times(history.records(testing::at(0))),
            (std::vector<double>{pulseNow - 10, pulseNow + 60}))
      << "a day later only the last day remains";
}

TEST(PulseHistory, CompactsAtItsFirstThenEveryFiftyNinthAppend) {
  testing::TempTree tree;
  PulseHistory history(tree.path("history.jsonl"));
  const double stale = pulseNow - 90'000;  // older than a day: gone at the next compaction
  std::vector<int> compactions;
  for (int append = 1; append <= 130; ++append) {
    // The stale line is the probe: if it is missing after the append, that append compacted.
    // Written through JsonLines, it does not count as one of the history's own appends, while the
    // fresh record is always 100 seconds old and survives.
    JsonLines::append(history.url(), *JsonLines::encode(pulseRecord(stale)));
    history.append(pulseRecord(pulseNow - 100 + append), testing::at(pulseNow + append));
    const auto stored = testing::times(JsonLines::decode<PulseRecord>(history.url()));
    if (std::find(stored.begin(), stored.end(), stale) == stored.end()) compactions.push_back(append);
    std::ofstream(history.url(), std::ios::trunc);  // start each round from an empty file
  }
  EXPECT_EQ(compactions, (std::vector<int>{1, 60, 119}));
}

TEST(PulseHistory, ARecordThatCannotBeEncodedIsNotWrittenNorCounted) {
  testing::TempTree tree;
  PulseHistory history(tree.path("history.jsonl"));
  // JSON has no infinity, so this record has no valid line. Not even an empty file may be left
  // behind.
  history.append(pulseRecord(pulseNow, std::numeric_limits<double>::infinity()), testing::at(pulseNow));
  EXPECT_FALSE(std::filesystem::exists(history.url()));
  history.append(pulseRecord(pulseNow, 1), testing::at(pulseNow));
  EXPECT_EQ(history.records(testing::at(0)).size(), 1u);
}

TEST(PulseHistory, ConcurrentAppendsAllArriveWhole) {
  testing::TempTree tree;
  PulseHistory history(tree.path("history.jsonl"));
  std::vector<std::thread> writers;
  // 6 writers with 40 records each make 240. The oldest record is 539 seconds old, so the
  // compactions that fall among these appends have no reason to drop one, and a lower count would
  // mean a lost write.
  for (int writer = 0; writer < 6; ++writer) {
    writers.emplace_back([&, writer] {
      for (int i = 0; i < 40; ++i)
        history.append(pulseRecord(pulseNow - writer * 100 - i), testing::at(pulseNow));
    });
  }
  std::vector<std::size_t> seen;
  std::thread reader([&] {
    for (int i = 0; i < 50; ++i) seen.push_back(history.records(testing::at(0)).size());
  });
  for (auto& w : writers) w.join();
  reader.join();
  EXPECT_EQ(history.records(testing::at(0)).size(), 240u);
  EXPECT_EQ(JsonLines::lines(testing::contents(history.url())).size(), 240u) << "no line torn or lost";
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "a reader never sees records vanish";
}

// Writing the new line as the file's whole content whenever the file cannot be opened would throw
// the day's history away on any refusal. A file that exists but cannot be opened keeps every line.
TEST(PulseHistory, AFileThatCannotBeOpenedIsNeverReplaced) {
  // The folder is open to everybody and only the file is read-only, so putting a new file in its
  // place would be permitted. The append has to hold back by itself. It runs unprivileged because
  // root is not stopped by file modes.
  testing::TempTree tree;
  ::chmod(tree.root().c_str(), 0777);
  const std::string before = nlohmann::json(pulseRecord(pulseNow - 60)).dump() + "\n" +
                             nlohmann::json(pulseRecord(pulseNow - 30)).dump() + "\n";
  const std::string file = tree.file("history.jsonl", before);
  ::chmod(file.c_str(), 0444);
  const std::string result = testing::unprivileged([&] {
    PulseHistory history(file);
    history.append(pulseRecord(pulseNow), testing::at(pulseNow));
    return std::to_string(history.records(testing::at(0)).size());
  });
  EXPECT_EQ(result, "2");
  EXPECT_EQ(testing::contents(file), before);
}

// A disk that fills up in the middle of a record: the file is cut back to where it ended, so no
// half record is left for the next one to be glued to; once there is room again the record
// arrives whole. Both with a whole last line and with a torn one, which gets its line feed only
// together with the new record.
TEST(PulseHistory, AnAppendThatRunsOutOfRoomLeavesTheFileAsItWas) {
  const std::string whole = nlohmann::json(pulseRecord(pulseNow - 60)).dump() + "\n";
  const std::string line = *JsonLines::encode(pulseRecord(pulseNow));
  for (const std::string& before : {whole, whole + "{\"t\":17650"}) {
    SCOPED_TRACE(before);
    testing::TempTree tree;
    const std::string file = tree.file("history.jsonl", before);
    // Starts as true so that only the append itself can make it false.
    bool appended = true;
    {
      // Room for half of the line: the write begins and then fails midway. The limit ends with
      // this block, so the second append has space again.
      testing::FileSizeLimit full(before.size() + line.size() / 2);
      appended = JsonLines::append(file, line);
    }
    EXPECT_FALSE(appended);
    EXPECT_EQ(testing::contents(file), before);

    EXPECT_TRUE(JsonLines::append(file, line));
    const std::string after = testing::contents(file);  // the lines are views into it
    const auto lines = JsonLines::lines(after);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), line);
  }
}

TEST(PulseHistory, BlameCountsBusyMinutesPerProgram) {
  using Memory = MachinePulse::Memory;
  using Thermal = MachinePulse::Thermal;
  auto busy = [](double t, std::vector<PulseRecord::Program> top, double load = 9) {
    return pulseRecord(t, load, std::move(top));
  };
  EXPECT_TRUE(PulseHistory::blame({pulseRecord(0, 1, {{"a", 1, 1}}), pulseRecord(60, 7.9, {{"a", 1, 1}})}, 60)
                  .empty());

  // Both programs get one minute. In this tie b comes first, with less CPU but more memory.
  const auto one = PulseHistory::blame({busy(0, {{"a", 100, 10}, {"b", 50, 20}})}, 60);
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[0], (PulseHistory::Share{"b", 1, 50, 20}));
  EXPECT_EQ(one[1].minutes, 1);

  // A busy record lasts until the next one, in rounded minutes: 29 s gives 0, 30 s gives 1, 90 s
  // gives 2. The two hours are capped at 10, so a long break between readings is not blamed on a
  // program. The second record is calm, so z gets no share.
  const std::pair<double, std::int64_t> gaps[] = {{29, 0}, {30, 1}, {90, 2}, {7200, 10}};
  for (const auto& [gap, minutes] : gaps) {
    SCOPED_TRACE(gap);
    const auto shares = PulseHistory::blame({busy(0, {{"a", 1, 1}}), pulseRecord(gap, 0, {{"z", 1, 1}})}, 60);
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].minutes, minutes);
  }

  // A core count of 0 is treated as one core: a load of 0.9 stays below it, while 1.0 reaches it
  // and counts as busy.
  auto noCores = pulseRecord(0, 0.9, {{"a", 1, 1}});
  noCores.cores = 0;
  EXPECT_TRUE(PulseHistory::blame({noCores}, 60).empty());
  noCores.load1 = 1.0;
  EXPECT_EQ(PulseHistory::blame({noCores}, 60).size(), 1u);
  // Either memory pressure or heat alone makes a minute busy, even at a load of 0.
  auto pressed = pulseRecord(0, 0, {{"m", 1, 1}});
  pressed.memory = Memory::warning;
  auto hot = pulseRecord(60, 0, {{"h", 1, 1}});
  hot.thermal = Thermal::serious;
  EXPECT_EQ(PulseHistory::blame({pressed, hot}, 60).size(), 2u);

  // The last record has no successor and lasts the 120 seconds given as second argument. So c gets
  // 1 + 2 = 3 minutes and a gets 1 + 1 = 2. CPU and memory are peaks taken separately: for a, 120
  // from the second record and 100 from the first.
  const auto shares = PulseHistory::blame(
      {busy(0, {{"a", 80, 100}}), busy(60, {{"a", 120, 50, "~/p", "Codex"}, {"c", 10, 500}}),
       busy(120, {{"c", 1, 1}})},
      120);
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_EQ(shares[0], (PulseHistory::Share{"c", 3, 10, 500})) << "most minutes first";
  EXPECT_EQ(shares[1], (PulseHistory::Share{"a", 2, 120, 100})) << "keeps the project it started with: none";
}

}  // namespace
}  // namespace ostrel
