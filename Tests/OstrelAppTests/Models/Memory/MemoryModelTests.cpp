#include "OstrelApp/Models/Memory/MemoryModel.h"

#include <gtest/gtest.h>

#include "OstrelApp/Models/Pulse/PulseRecorder.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Support/OpenedFiles.h"
#include "Support/PulseFakes.h"
#include "Support/TempHome.h"
#include "Support/TemporaryFolder.h"

#include <filesystem>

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

  // With `processes`, the model reads the process table and identities the application reads, over
  // the process root of the moment; else the test's table and identities.
  explicit Rig(std::optional<ProcessAccess> processes = std::nullopt) {
    PulseRecorder::Parts recorderParts{
        loop,         testing::FakeQueue::factory(loop),          pulse.factory(), defaults, notifier,
        std::nullopt, [] { return std::optional<BatteryInfo>(); }};
    recorderParts.historyURL = home.path() / "pulse-history.jsonl";
    recorderParts.programHistoryURL = home.path() / "memory-history.jsonl";
    recorder = std::make_unique<PulseRecorder>(std::move(recorderParts));
    MemoryModel::Parts parts{loop, *recorder, workspace};
    if (processes) {
      parts.processes = std::move(*processes);
    } else {
      parts.processes.programsTable = [this](std::int64_t smallestKB) {
        ++tableReads;
        askedSmallestKB = smallestKB;
        return table;
      };
      parts.processes.identity = [this](std::int32_t pid) {
        const auto found = alive.find(pid);
        return found == alive.end() ? std::nullopt : std::optional(found->second);
      };
    }
    parts.processes.applicationExecutable = [](const std::filesystem::path& bundle) {
      return bundle / "Contents/MacOS" / bundle.stem();
    };
    parts.processes.applicationArguments = [](const ProcessIdentity&) {
      return std::optional<std::vector<std::string>>();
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

// The per-program history the programs worth a restart are judged by, up to a day of records, is
// read with the day's pulse records, at most once a minute, not at every sample.
TEST(MemoryModel, ReadsTheProgramHistoryAtMostOnceAMinute) {
  Rig rig;
  const double now = secondsSince1970(Date(rig.loop.now()));
  rig.recorder->programHistory().append(
      ProgramMemoryRecord(dateFromSeconds(now - 60), {{"cmd:node|", 300'000}}, {{"cmd:node|", "node"}}),
      dateFromSeconds(now));
  testing::OpenedFiles files({rig.home.path()});
  const auto reads = [&] { return files.opened()["memory-history.jsonl"]; };
  rig.model->sample();
  rig.loop.run();
  EXPECT_EQ(reads(), 1);
  for (int second = 5; second < 60; second += 5) {
    rig.loop.advance(5);
    rig.model->sample();
    rig.loop.run();
  }
  EXPECT_EQ(reads(), 1) << "55 s after the first read";
  rig.loop.advance(5);
  rig.model->sample();
  rig.loop.run();
  EXPECT_EQ(reads(), 2) << "60 s after it";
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
  EXPECT_EQ(find("Editor").processIdentities, std::vector{rig.alive[15]});
  EXPECT_EQ(find("Editor").applicationIdentity, rig.alive[15]);
  EXPECT_FALSE(find("Other").applicationIdentity) << "not among the running applications";
}

// At each sample after the first the page's listing reads, of each process it already knows, its
// "stat" only: the identities a quit checks come from what the walk kept (the executable read once
// in the process's life), not from reading "stat", "status" and "exe" of every listed process
// again, and the running applications (every process's executable) are not listed again while an
// application's process is the one found before. The process root is a fixture the process root
// of the moment points at.
TEST(MemoryModel, ALaterSampleReadsOfEachKnownProcessOnlyItsStat) {
  testing::TemporaryFolder proc;
  proc.write("stat", "cpu  1 2 3 4\nbtime 1765000000\n");
  proc.write("meminfo", "MemTotal:       16000000 kB\nSwapTotal:      0 kB\nSwapFree:       0 kB\n");
  const std::string uid = std::to_string(realUserId());
  const std::string editor = "/Applications/Editor.app/Contents/MacOS/Editor";
  std::vector<std::filesystem::path> folders;
  // 60 processes of one program, 1,000 KiB each (60,000 KiB together, enough to be listed), and an
  // application's process of 80,000 KiB.
  const auto put = [&](std::int32_t pid, const std::string& name, const std::string& exe, int pages) {
    const std::string at = std::to_string(pid) + "/";
    proc.write(at + "stat", std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 0 7 0 0 0 5 0 0 0 20 0 1 0 " +
                                std::to_string(100 + pid) + " 90000 " + std::to_string(pages) + "\n");
    proc.write(at + "status", "Name:\t" + name + "\nUid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid +
                                  "\nVmRSS:\t" + std::to_string(pages * 4) + " kB\nRssAnon:\t" +
                                  std::to_string(pages * 2) + " kB\nVmSwap:\t0 kB\n");
    proc.write(at + "statm", "90000 " + std::to_string(pages) + " " + std::to_string(pages / 2) + " 100 0 5000 0\n");
    proc.write(at + "cmdline", exe + std::string(1, '\0'));
    std::filesystem::create_symlink(exe, proc.path() / (at + "exe"));
    folders.push_back(proc.path() / std::to_string(pid));
  };
  for (std::int32_t pid = 100; pid < 160; ++pid) put(pid, "worker", "/opt/worker/worker", 500);
  put(200, "Editor", editor, 40'000);
  SystemPaths::Scope scope({.proc = proc.path()});
  // The samples 5 s apart, as the page takes them: no walk of another reader is recent enough.
  double now = 1765000500;
  ProcessAccess access;
  access.walk->proc = [&] {
    ProcFS live = ProcFS::live();
    live.now = [&] { return now; };
    return live;
  };
  Rig rig{access};
  rig.workspace.applications = {{200, "/Applications/Editor.app"}};
  rig.model->sample();
  rig.loop.run();
  ASSERT_EQ(rig.model->programs().size(), 2u);
  const std::vector<MachinePulse::Hog> first = rig.model->programs();
  EXPECT_EQ(first[0].name, "Editor");
  ASSERT_TRUE(first[0].applicationIdentity);
  EXPECT_EQ(first[0].applicationIdentity->executable, editor);
  EXPECT_EQ(first[1].memoryKB, 60'000);
  ASSERT_TRUE(first[1].processIdentities);
  ASSERT_EQ(first[1].processIdentities->size(), 60u);
  EXPECT_EQ(first[1].processIdentities->front().executable, "/opt/worker/worker");
  EXPECT_EQ(rig.workspace.listings, 1);

  // What a later sample must not need is gone; had it read any of it, that would show.
  for (const auto& folder : folders) {
    for (const char* leaf : {"status", "statm", "cmdline", "exe"}) std::filesystem::remove(folder / leaf);
  }
  testing::OpenedFiles files(folders);
  now += 5;
  rig.model->sample();
  rig.loop.run();
  EXPECT_EQ(files.opened(), (std::map<std::string, int>{{"stat", 61}}));
  EXPECT_EQ(rig.workspace.listings, 1);
  ASSERT_EQ(rig.model->programs().size(), 2u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(rig.model->programs()[i].memoryKB, first[i].memoryKB);
    EXPECT_EQ(rig.model->programs()[i].processIdentities, first[i].processIdentities);
    EXPECT_EQ(rig.model->programs()[i].applicationIdentity, first[i].applicationIdentity);
  }
}

}  // namespace
}  // namespace ostrel
