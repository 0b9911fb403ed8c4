#include "OstrelApp/Models/Memory/MemoryModel.h"

#include <gtest/gtest.h>

#include "OstrelApp/Models/Pulse/PulseRecorder.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Support/PulseFakes.h"
#include "Support/TempHome.h"

namespace ostrel {
namespace {

AgentProcess process(std::int32_t pid, const std::string& name, std::int64_t kB,
                     std::string executable = {}) {
  AgentProcess entry;
  entry.pid = pid;
  entry.uid = realUserId();
  entry.name = name;
  entry.executable = executable.empty() ? "/opt/" + name : executable;
  entry.argv = {name};
  entry.rssKB = kB;
  entry.footprintKB = kB;
  return entry;
}

struct Rig {
  testing::TempHome home;
  UserDefaults defaults{"dev.ostrel.app"};
  testing::FakeLoop loop;
  testing::ScriptedPulse pulse;
  testing::FakeNotifier notifier;
  testing::FakeWorkspace workspace;
  ProcessTable table;
  std::map<std::int32_t, ProcessIdentity> alive;
  int memoryReads = 0;
  int tableReads = 0;
  std::int64_t askedSmallestKB = 0;
  std::unique_ptr<PulseRecorder> recorder;
  std::unique_ptr<MemoryModel> model;

  Rig() {
    PulseRecorder::Parts recorderParts{
        loop,         testing::FakeQueue::factory(loop),          pulse.factory(), defaults, notifier,
        std::nullopt, [] { return std::optional<BatteryInfo>(); }};
    recorderParts.historyURL = home.path() / "pulse-history.jsonl";
    recorderParts.programHistoryURL = home.path() / "memory-history.jsonl";
    recorder = std::make_unique<PulseRecorder>(std::move(recorderParts));
    MemoryModel::Parts parts{loop, *recorder, workspace};
    parts.processes.programsTable = [this](std::int64_t smallestKB) {
      ++tableReads;
      askedSmallestKB = smallestKB;
      return table;
    };
    parts.processes.identity = [this](std::int32_t pid) {
      const auto found = alive.find(pid);
      return found == alive.end() ? std::nullopt : std::optional(found->second);
    };
    parts.memory = [this] {
      ++memoryReads;
      MemoryBreakdown reading;
      reading.total = 16ull << 30;
      return std::optional(reading);
    };
    model = std::make_unique<MemoryModel>(std::move(parts));
  }
};

TEST(MemoryModel, SamplesAtStartThenEveryFiveSecondsOneAtATime) {
  Rig rig;
  rig.model->start();
  rig.model->start();
  rig.loop.run();
  EXPECT_EQ(rig.memoryReads, 1) << "one timer; only the first start samples at once";
  ASSERT_TRUE(rig.model->breakdown());
  rig.loop.advance(5);
  EXPECT_EQ(rig.memoryReads, 2);

  rig.loop.holdWorkers = true;
  rig.model->sample();
  rig.model->sample();
  EXPECT_EQ(rig.loop.pendingWorkers(), 1u) << "a sample in flight drops the next request";
  rig.loop.holdWorkers = false;
  rig.loop.run();

  rig.model->stop();
  rig.loop.advance(20);
  EXPECT_EQ(rig.memoryReads, 3);
  EXPECT_TRUE(rig.model->breakdown()) << "the last values stay after stop";
}

// The page tells a list not yet measured from one measured empty, and an empty list of programs
// too small from one whose memory could not be read at all.
TEST(MemoryModel, TellsWhetherItHasSampledAndReadAnyMemory) {
  Rig rig;
  EXPECT_FALSE(rig.model->sampled());
  rig.table.entries = {process(10, "unread", 0), process(11, "unread-too", 0)};
  rig.model->sample();
  EXPECT_FALSE(rig.model->sampled()) << "until the sample is published";
  rig.loop.run();
  EXPECT_TRUE(rig.model->sampled());
  EXPECT_TRUE(rig.model->programs().empty());
  EXPECT_FALSE(rig.model->memoryRead());
  rig.table.entries = {process(10, "small", 1'000)};
  rig.model->sample();
  rig.loop.run();
  EXPECT_TRUE(rig.model->programs().empty());
  EXPECT_TRUE(rig.model->memoryRead());
}

TEST(MemoryModel, ReloadsTheDayAtMostOnceAMinute) {
  Rig rig;
  const double now = secondsSince1970(Date(rig.loop.now()));
  rig.recorder->history().append(PulseRecord(dateFromSeconds(now - 10), 1, 8, MachinePulse::Memory::normal, 0,
                                             0, MachinePulse::Thermal::nominal, {}),
                                 dateFromSeconds(now));
  rig.model->sample();
  rig.loop.run();
  EXPECT_EQ(rig.model->day().size(), 1u);
  rig.recorder->history().append(PulseRecord(dateFromSeconds(now + 1), 1, 8, MachinePulse::Memory::normal, 0,
                                             0, MachinePulse::Thermal::nominal, {}),
                                 dateFromSeconds(now));
  rig.loop.advance(59);
  rig.model->sample();
  rig.loop.run();
  EXPECT_EQ(rig.model->day().size(), 1u) << "59 s after the last reload";
  rig.loop.advance(1);
  rig.model->sample();
  rig.loop.run();
  EXPECT_EQ(rig.model->day().size(), 2u) << "60 s after it";
}

TEST(MemoryModel, ListsProgramsOfFiftyMebibytesWithTheIdentitiesAQuitNeeds) {
  Rig rig;
  const std::string bundle = "/Applications/Editor.app";
  rig.table.entries = {process(10, "small", 51'199),
                       process(11, "twin-a", 60'000),
                       process(12, "twin-b", 60'000),
                       process(13, "large", 900'000),
                       process(14, "gone", 70'000),
                       process(15, "Editor", 200'000, bundle + "/Contents/MacOS/Editor"),
                       process(16, "Other", 100'000, "/Applications/Other.app/Contents/MacOS/Other")};
  rig.alive[11] = ProcessIdentity{11, realUserId(), dateFromSeconds(5), "/opt/twin-a"};
  rig.alive[15] = ProcessIdentity{15, realUserId(), dateFromSeconds(6), bundle + "/Contents/MacOS/Editor"};
  rig.workspace.applications = {{15, bundle}};
  rig.model->sample();
  rig.loop.run();
  std::vector<std::string> names;
  for (const auto& hog : rig.model->programs()) names.push_back(hog.name);
  EXPECT_EQ(names, (std::vector<std::string>{"large", "Editor", "Other", "gone", "twin-a", "twin-b"}))
      << "largest first; equal sizes keep the grouping's order; under 51,200 KiB left out";
  EXPECT_EQ(rig.askedSmallestKB, MemoryModel::smallestProgramKB) << "folders are read only as far as it needs";
  const auto find = [&](const std::string& name) {
    return *std::find_if(rig.model->programs().begin(), rig.model->programs().end(),
                         [&](const MachinePulse::Hog& hog) { return hog.name == name; });
  };
  EXPECT_EQ(find("twin-a").processIdentities, std::vector{rig.alive[11]});
  EXPECT_EQ(find("gone").processIdentities, std::vector<ProcessIdentity>{})
      << "its processes exited meanwhile";
  EXPECT_FALSE(find("Editor").processIdentities) << "an application is identified by its running application";
  EXPECT_EQ(find("Editor").applicationIdentity, rig.alive[15]);
  EXPECT_FALSE(find("Other").applicationIdentity) << "not among the running applications";
}

}  // namespace
}  // namespace ostrel
