#include "CleanKit/Pulse/PulseSampler.h"

#include "CleanKit/Format/MemoryFormat.h"
#include "Platform/Machine/HostFigures.h"
#include "Platform/SystemPaths.h"
#include "Support/LanguageScope.h"
#include "Support/OpenedFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "Pulse/PulseTestSupport.h"

namespace ostrel {
namespace {

using Process = testing::FakeProcTree::Process;

constexpr std::int32_t samplerMe = 50;

// A sampler over a fake process tree whose clock and sleep the test drives: the sleep advances
// the clock and runs what the test wants to happen meanwhile.
struct SamplerRig {
  testing::FakeProcTree tree;
  std::uint64_t clock = 1'000'000'000;
  std::vector<std::chrono::microseconds> slept;
  std::function<void()> duringSleep = [] {};
  testing::FixedMachine machine;

  // With `shared`, over that walk in place of one of its own.
  PulseSampler sampler(std::shared_ptr<SharedProcessWalk> shared = nullptr) {
    PulseSampler::Sources sources;
    sources.proc = tree.procFS();
    sources.shared = std::move(shared);
    sources.uptimeNanos = [this] { return clock; };
    sources.sleep = [this](std::chrono::microseconds duration) {
      slept.push_back(duration);
      clock += static_cast<std::uint64_t>(duration.count()) * 1000;
      duringSleep();
    };
    sources.uid = realUserId();
    sources.me = samplerMe;
    sources.figures = machine.figures();
    return PulseSampler(std::move(sources));
  }

  Process process(std::int32_t pid, std::string name, std::uint64_t ticks, std::int64_t anonymousKB = 1000) {
    Process p;
    p.pid = pid;
    p.ppid = 1;
    p.uid = realUserId();
    p.name = name;
    p.cpuTicks = ticks;
    p.anonymousKB = anonymousKB;
    p.argv = {"/opt/" + name};
    p.exe = "/opt/" + name;
    return p;
  }
};

const MachinePulse::Hog* findProgram(const MachinePulse& pulse, const std::string& name) {
  const auto found =
      std::find_if(pulse.hogs.begin(), pulse.hogs.end(), [&](const auto& hog) { return hog.name == name; });
  return found == pulse.hogs.end() ? nullptr : &*found;
}

TEST(PulseSampler, FirstReadingMeasuresOverItsPauseAndLaterOnesSinceTheLast) {
  SamplerRig rig;
  rig.tree.add(rig.process(10, "busy", 1000));
  rig.tree.add(rig.process(11, "idle", 500));
  rig.duringSleep = [&] { rig.tree.setCpuTicks(10, 1000 + 40); };  // 0.4 s of CPU in 0.4 s
  PulseSampler sampler = rig.sampler();

  const MachinePulse first = sampler.sample();
  ASSERT_EQ(rig.slept.size(), 1u);
  EXPECT_EQ(rig.slept[0], std::chrono::microseconds(400'000));
  ASSERT_NE(findProgram(first, "busy"), nullptr);
  EXPECT_NEAR(findProgram(first, "busy")->cpu, 100.0, 1e-9);
  EXPECT_EQ(findProgram(first, "idle"), nullptr) << "no CPU and a small footprint";
  EXPECT_EQ(first.sampled, testing::at(rig.machine.now));

  rig.clock += 2'000'000'000;           // two seconds later
  rig.tree.setCpuTicks(10, 1040 + 50);  // half a core
  rig.tree.setCpuTicks(11, 500 + 300);  // one and a half cores
  const MachinePulse second = sampler.sample();
  EXPECT_EQ(rig.slept.size(), 1u) << "only the first reading waits";
  EXPECT_NEAR(findProgram(second, "busy")->cpu, 25.0, 1e-9);
  EXPECT_NEAR(findProgram(second, "idle")->cpu, 150.0, 1e-9);
  EXPECT_EQ(second.hogs.front().name, "idle");
  ASSERT_TRUE(second.hogs.front().processIdentities);
  ASSERT_EQ(second.hogs.front().processIdentities->size(), 1u);
  EXPECT_EQ(second.hogs.front().processIdentities->front().executable, "/opt/idle");
}

TEST(PulseSampler, NewReusedOtherUsersAndOwnProcesses) {
  SamplerRig rig;
  rig.tree.add(rig.process(10, "reused", 5000));
  auto other = rig.process(12, "theirs", 0);
  other.uid = realUserId() + 1;
  rig.tree.add(other);
  rig.tree.add(rig.process(samplerMe, "ostrel", 0));
  PulseSampler sampler = rig.sampler();
  sampler.sample();

  rig.clock += 1'000'000'000;
  rig.tree.remove(10);
  rig.tree.add(rig.process(10, "reused", 20));    // its counter went back: a new process
  rig.tree.add(rig.process(13, "newcomer", 90));  // busy, but new: 0 %
  rig.tree.add(rig.process(14, "large", 0, 200'001));
  rig.tree.add(rig.process(15, "edge", 0, 200'000));
  rig.tree.setCpuTicks(12, 100);
  rig.tree.setCpuTicks(samplerMe, 100);
  rig.machine.pressure = 4;  // under pressure the largest programs join by memory
  const MachinePulse pulse = sampler.sample();
  std::vector<std::string> names;
  for (const auto& hog : pulse.hogs) names.push_back(hog.name);
  EXPECT_EQ(names, (std::vector<std::string>{"large", "edge"}))
      << "a new or reused pid counts 0 %; the two largest join; other users and the app never appear";
  ASSERT_TRUE(pulse.othersCPU);
  EXPECT_NEAR(*pulse.othersCPU, 100.0, 1e-9) << "what other users' processes used is summed apart";
}

TEST(PulseSampler, NamesTheAgentOrAppThatStartedAProcess) {
  SamplerRig rig;
  auto claude = rig.process(20, "claude", 0);
  claude.exe = "/home/u/.local/share/claude/versions/2.1.0";
  rig.tree.add(claude);
  auto shell = rig.process(21, "zsh", 0);
  shell.ppid = 20;
  rig.tree.add(shell);
  auto npm = rig.process(22, "npm", 0);
  npm.ppid = 21;
  rig.tree.add(npm);
  auto server = rig.process(23, "node", 0, 300'000);
  server.ppid = 22;
  server.argv = {"node", "/srv/api/server.js"};
  server.cwd = "/srv/api";
  rig.tree.add(server);
  auto editor = rig.process(30, "Some Editor", 0);
  editor.exe = "/Applications/Some Editor.app/Contents/MacOS/Some Editor";
  rig.tree.add(editor);
  auto tool = rig.process(31, "tool", 0, 300'000);
  tool.ppid = 30;
  rig.tree.add(tool);

  rig.machine.pressure = 2;  // idle programs are listed by memory under pressure
  PulseSampler sampler = rig.sampler();
  const MachinePulse pulse = sampler.sample();
  ASSERT_NE(findProgram(pulse, "api"), nullptr);
  EXPECT_EQ(findProgram(pulse, "api")->owner, "Claude Code") << "three levels up";
  ASSERT_NE(findProgram(pulse, "tool"), nullptr);
  EXPECT_EQ(findProgram(pulse, "tool")->owner, "Some Editor");
}

// At a later reading the sampler reads, of each process it already knows, its "stat" only: the
// user, arguments, executable and sizes are kept from the reading that first saw it, and the
// identities of a listed program's processes come from what is kept. A program of 300 processes
// costs 300 small reads, not four times that.
TEST(PulseSampler, ALaterReadingReadsOfEachKnownProcessOnlyItsStat) {
  SamplerRig rig;
  std::vector<std::filesystem::path> folders;
  for (std::int32_t pid = 100; pid < 400; ++pid) {
    rig.tree.add(rig.process(pid, "worker", 0, 1'000));
    folders.push_back(std::filesystem::path(rig.tree.root()) / std::to_string(pid));
  }
  rig.machine.pressure = 2;  // idle programs are listed by memory under pressure
  PulseSampler sampler = rig.sampler();
  const MachinePulse first = sampler.sample();
  ASSERT_NE(findProgram(first, "worker"), nullptr);
  ASSERT_TRUE(findProgram(first, "worker")->processIdentities);
  ASSERT_EQ(findProgram(first, "worker")->processIdentities->size(), 300u);

  // What a later reading must not need is gone; had it read any of it, that would show.
  for (const auto& folder : folders) {
    for (const char* leaf : {"status", "statm", "cmdline", "exe"}) std::filesystem::remove(folder / leaf);
  }
  testing::OpenedFiles files(folders);
  rig.clock += 3'000'000'000;
  const MachinePulse second = sampler.sample();
  EXPECT_EQ(files.opened(), (std::map<std::string, int>{{"stat", 300}}));
  ASSERT_NE(findProgram(second, "worker"), nullptr);
  EXPECT_EQ(findProgram(second, "worker")->memoryKB, findProgram(first, "worker")->memoryKB);
  EXPECT_EQ(findProgram(second, "worker")->processIdentities, findProgram(first, "worker")->processIdentities);
}

// A listed program's working folder is read again for a process that ran since the last reading,
// and kept for one that slept: a sleeping process cannot change it.
TEST(PulseSampler, AProcessThatRanIsSeenInItsNewFolder) {
  SamplerRig rig;
  auto server = rig.process(23, "node", 0, 300'000);
  server.argv = {"node", "server.js"};
  server.cwd = "/srv/api";
  rig.tree.add(server);
  auto watcher = rig.process(24, "watch", 0, 300'000);
  watcher.cwd = "/srv/docs";
  rig.tree.add(watcher);
  rig.machine.pressure = 2;  // idle programs are listed by memory under pressure
  PulseSampler sampler = rig.sampler();
  const auto projects = [](const MachinePulse& pulse) {
    std::map<std::int32_t, std::string> found;  // by pid
    for (const auto& hog : pulse.hogs) {
      for (const std::int32_t pid : hog.pids) found[pid] = hog.project.value_or("(none)");
    }
    return found;
  };
  EXPECT_EQ(projects(sampler.sample()),
            (std::map<std::int32_t, std::string>{{23, "/srv/api"}, {24, "/srv/docs"}}));

  server.cpuTicks = 30;
  server.cwd = "/srv/web";
  rig.tree.add(server);
  // The watcher slept: its folder as read before, though its link is gone now.
  watcher.cwd.reset();
  rig.tree.add(watcher);
  rig.clock += 3'000'000'000;
  EXPECT_EQ(projects(sampler.sample()),
            (std::map<std::int32_t, std::string>{{23, "/srv/web"}, {24, "/srv/docs"}}));
}

// On Linux a browser is no application folder: its install folder stands for one, and every
// process running its executable (the helpers with their rewritten command lines too) joins it.
TEST(PulseSampler, ALinuxBrowserInstallIsOneProgramNamedAfterItsApplication) {
  SamplerRig rig;
  const auto chromium = testing::debianChromium(60, realUserId());
  for (const auto& p : chromium) rig.tree.add(p);
  const std::string chromeExe = "/opt/google/chrome/chrome";
  auto chrome = rig.process(80, "chrome", 0);
  chrome.exe = chromeExe;
  chrome.argv = {chromeExe};
  rig.tree.add(chrome);
  auto chromePage = rig.process(81, "chrome", 0);
  chromePage.ppid = 80;
  chromePage.exe = chromeExe + " (deleted)";  // the package was upgraded while it ran
  chromePage.argv = {chromeExe + " --type=renderer --renderer-client-id=9"};
  rig.tree.add(chromePage);
  auto lookalike = rig.process(90, "chromium", 0);  // a program of that name, not the browser
  lookalike.exe = "/home/u/bin/chromium";
  lookalike.argv = {"chromium"};
  rig.tree.add(lookalike);
  rig.duringSleep = [&] {
    for (const std::int32_t pid : {60, 61, 62, 63, 64, 65, 66, 67, 68, 80, 81, 90})
      rig.tree.setCpuTicks(pid, 4);  // 10 % each over the 0.4 s pause
  };

  PulseSampler sampler = rig.sampler();
  const MachinePulse pulse = sampler.sample();
  const MachinePulse::Hog* browser = findProgram(pulse, "Chromium");
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->id, "/usr/lib/chromium");
  EXPECT_EQ(browser->app, "/usr/lib/chromium");
  auto pids = browser->pids;
  std::sort(pids.begin(), pids.end());
  EXPECT_EQ(pids, (std::vector<std::int32_t>{60, 61, 62, 63, 64, 65, 66, 67, 68}));
  EXPECT_NEAR(browser->cpu, 90.0, 1e-9);
  std::int64_t memory = 0;
  for (const auto& p : chromium) memory += p.anonymousKB;
  EXPECT_EQ(browser->memoryKB, memory);
  EXPECT_EQ(browser->pagesOpened, 7) << "read from the rewritten command lines";
  EXPECT_FALSE(browser->quittable) << "a program of /usr";
  EXPECT_FALSE(browser->owner);
  ASSERT_TRUE(browser->processIdentities);
  EXPECT_EQ(browser->processIdentities->size(), 9u);
  ASSERT_TRUE(browser->parts);
  std::vector<std::pair<std::int32_t, std::string>> parts;
  for (const auto& part : *browser->parts) parts.emplace_back(part.pid, part.role);
  EXPECT_EQ(parts, (std::vector<std::pair<std::int32_t, std::string>>{
                       {60, "main"}, {68, "renderer"}, {63, "GPU"}, {67, "renderer"}}));

  const MachinePulse::Hog* google = findProgram(pulse, "Google Chrome");
  ASSERT_NE(google, nullptr);
  EXPECT_EQ(google->app, "/opt/google/chrome");
  EXPECT_EQ(std::set<std::int32_t>(google->pids.begin(), google->pids.end()),
            (std::set<std::int32_t>{80, 81}));
  EXPECT_TRUE(google->quittable);
  const MachinePulse::Hog* other = findProgram(pulse, "chromium");
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->app);
  EXPECT_EQ(other->pids, std::vector<std::int32_t>{90});
  EXPECT_EQ(pulse.hogs.size(), 3u);
}

TEST(PulseSampler, OwnerLookupStopsAfterSixteenAncestorsAndRereadsAReusedPid) {
  SamplerRig rig;
  std::unordered_map<std::int32_t, ProcessUsage> index;
  auto add = [&](std::int32_t pid, std::int32_t ppid, const std::string& name, const std::string& exe,
                 std::uint64_t startTicks = 100) {
    auto p = rig.process(pid, name, 0);
    p.ppid = ppid;
    p.exe = exe;
    p.startTicks = startTicks;
    rig.tree.add(p);
    index[pid] = ProcessUsage{pid, ppid, realUserId(), name, 0, 0, startTicks};
  };
  add(100, 1, "codex", "/opt/codex");
  for (std::int32_t pid = 101; pid <= 117; ++pid) add(pid, pid - 1, "sh", "/bin/sh");
  PulseSampler sampler = rig.sampler();
  EXPECT_FALSE(sampler.owner(index.at(117), index)) << "the agent is the seventeenth ancestor";
  EXPECT_EQ(sampler.owner(index.at(116), index), "Codex");

  add(200, 1, "shell", "/bin/sh");
  add(201, 200, "child", "/bin/child");
  EXPECT_FALSE(sampler.owner(index.at(201), index));
  add(200, 1, "Electron", "/Applications/Zed.app/Contents/MacOS/zed");  // pid 200 reused
  EXPECT_EQ(sampler.owner(index.at(201), index), "Zed") << "a cached path under another name is read again";
  add(200, 1, "Electron", "/opt/tool/electron", 900);  // reused again under the same name
  EXPECT_FALSE(sampler.owner(index.at(201), index)) << "a cached path of an earlier start is read again";
}

TEST(PulseSampler, RecognisesAgentsAndApplications) {
  struct Row {
    const char* name;
    const char* executable;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"node", "/home/u/.local/share/claude/versions/2.1.0", "Claude Code"},
      {"x", "/usr/local/bin/claude", "Claude Code"},
      {"x", "/opt/bin/Codex", "Codex"},
      {"node", "/home/u/.npm/codex/bin/run", "Codex"},
      {"node", "/Applications/Tools.app/Contents/Resources/codex/run", "Tools"},
      {"Gemini", "/opt/bin/node", "gemini"},
      {"x", "/opt/bin/aider", "aider"},
      {"Some Editor", "/Applications/Some Editor.app/Contents/MacOS/Some Editor", "Some Editor"},
      {"chromium", "/usr/lib/chromium/chromium", "Chromium"},
      {"msedge", "/opt/microsoft/msedge/msedge", "Microsoft Edge"},
      {"chromium", "/usr/bin/chromium", std::nullopt},
      {"bash", "/bin/bash", std::nullopt},
      {"bash", "", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.executable);
    EXPECT_EQ(PulseSampler::recognise(row.name, row.executable), row.expected);
  }
}

// The machine as Linux measures it, read from a fixture /proc: available memory and the pressure
// stall file decide the memory state, a machine without swap gets no word about swap, and the
// program named for its memory is the one the memory page lists first (its grouping of the same
// processes, counting every one of them), with the page's own figure. A browser's processes are
// each small and idle but together the largest; each maps three times its own memory in shared
// pages, which are not counted.
TEST(PulseSampler, TheMemoryVerdictIsWhatLinuxMeasuresAndNamesTheProgramAsTheMemoryPageDoes) {
  struct Machine {
    const char* name;
    std::uint64_t availableKB;  // of 16 GiB
    const char* pressure;       // <proc>/pressure/memory
    MachinePulse::Memory state;
  };
  const std::string quiet = "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n"
                            "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";
  const std::string stalls = "some avg10=35.00 avg60=9.00 avg300=2.00 total=91000\n"
                             "full avg10=12.00 avg60=3.00 avg300=1.00 total=41000\n";
  const Machine machines[] = {
      {"15.6 GiB available, tasks stalled", 16'357'786, stalls.c_str(), MachinePulse::Memory::normal},
      {"900 MiB available", 921'600, quiet.c_str(), MachinePulse::Memory::warning},
      {"3 GiB available, tasks stalled", 3'145'728, stalls.c_str(), MachinePulse::Memory::critical},
  };
  SamplerRig rig;
  std::int32_t pid = 300;
  std::int64_t browserKB = 0;
  for (const std::int64_t ownKB : {150'000, 120'000, 90'000, 80'000, 70'000, 60'000, 60'000, 40'000}) {
    auto page = rig.process(pid++, "chromium", 0, ownKB);
    page.residentKB = 4 * ownKB;
    page.exe = "/usr/lib/chromium/chromium";
    page.argv = {pid == 301 ? "/usr/lib/chromium/chromium" : "/usr/lib/chromium/chromium --type=renderer"};
    rig.tree.add(page);
    browserKB += ownKB;
  }
  auto server = rig.process(400, "node", 0, 250'000);  // the largest single process
  server.residentKB = 260'000;
  server.argv = {"node", "/srv/api/server.js"};
  server.cwd = "/srv/api";
  rig.tree.add(server);
  SystemPaths::Scope scope({.proc = rig.tree.root()});

  for (const Machine& machine : machines) {
    SCOPED_TRACE(machine.name);
    rig.tree.kernelFile("meminfo", "MemTotal:       16777216 kB\nMemFree:          500000 kB\nMemAvailable:   " +
                                       std::to_string(machine.availableKB) +
                                       " kB\nSwapTotal:              0 kB\nSwapFree:               0 kB\n");
    rig.tree.kernelFile("pressure/memory", machine.pressure);
    PulseSampler::Sources sources;
    sources.proc = rig.tree.procFS();
    sources.uptimeNanos = [&rig] { return rig.clock; };
    sources.sleep = [&rig](std::chrono::microseconds duration) {
      rig.clock += static_cast<std::uint64_t>(duration.count()) * 1000;
    };
    sources.uid = realUserId();
    sources.me = samplerMe;
    sources.figures = rig.machine.figures();
    // Memory state and swap as the kernel's files say; the rest of the machine fixed.
    sources.figures.memoryPressure = HostFigures::memoryPressureLevel;
    sources.figures.swapUsage = HostFigures::swapUsage;
    const MachinePulse pulse = PulseSampler(std::move(sources)).sample();
    EXPECT_EQ(pulse.memory, machine.state);
    EXPECT_EQ(pulse.swapTotalMB, 0);

    // The memory page's programs: the user's processes grouped whole, largest first.
    auto page = MachinePulse::group(
        ProcessTable::current({.uid = realUserId(), .cpu = false}, rig.tree.procFS()).entries, true, samplerMe,
        std::nullopt);
    const auto first = std::max_element(page.begin(), page.end(),
                                        [](const auto& a, const auto& b) { return a.memoryKB < b.memoryKB; });
    ASSERT_NE(first, page.end());
    EXPECT_EQ(first->name, "Chromium");
    EXPECT_EQ(first->memoryKB, browserKB) << "its processes' own memory, not what they map in common";

    for (const Language language : allLanguages) {
      testing::LanguageScope scope(language);
      const auto culprit = pulse.culpritText();
      if (machine.state == MachinePulse::Memory::normal) {
        EXPECT_FALSE(culprit) << *culprit;
        EXPECT_EQ(pulse.verdict(), MachinePulse::Verdict::ok);
        continue;
      }
      ASSERT_TRUE(culprit);
      const std::string named = MemoryFormat::format(static_cast<double>(first->memoryKB) * 1024.0);
      EXPECT_NE(culprit->find("Chromium"), std::string::npos) << *culprit;
      EXPECT_NE(culprit->find(named), std::string::npos) << *culprit;
      for (const char* swapWord : {"swap", "Swap", "交换"})
        EXPECT_EQ(culprit->find(swapWord), std::string::npos) << *culprit;
    }
  }
}

TEST(PulseSampler, OneShotReadingFromATableUsesItsOwnFigures) {
  testing::FixedMachine machine;
  machine.pressure = 2;
  ProcessTable table;
  AgentProcess busy;
  busy.pid = 7;
  busy.uid = realUserId();
  busy.name = "worker";
  busy.executable = "/opt/worker";
  busy.argv = {"/opt/worker"};
  busy.cpu = 80;
  busy.rssKB = 100;
  busy.footprintKB = 300;
  busy.elapsed = 12;
  AgentProcess big = busy;
  big.pid = 8;
  big.name = "cache";
  big.executable = "/opt/cache";
  big.argv = {"/opt/cache"};
  big.cpu = 0;
  big.rssKB = 950'000;
  big.footprintKB = 900'000;
  table.entries = {busy, big};

  const MachinePulse pulse = MachinePulse::sample(table, machine.figures());
  ASSERT_EQ(pulse.hogs.size(), 2u) << "under pressure the largest joins";
  EXPECT_EQ(pulse.hogs[0].name, "worker");
  EXPECT_EQ(pulse.hogs[0].cpu, 80);
  EXPECT_EQ(pulse.hogs[0].memoryKB, 300) << "its footprint";
  EXPECT_EQ(pulse.hogs[0].uptime, 12.0);
  EXPECT_FALSE(pulse.hogs[0].processIdentities) << "a one-shot reading records no identities";
  EXPECT_EQ(pulse.hogs[1].memoryKB, 900'000);
  EXPECT_EQ(pulse.memory, MachinePulse::Memory::warning);
}

// Two samplers over one shared walk (the live pulse and the recorder's) read what each would read
// over a walk of its own, as processes start, end, work, grow and are given a reused pid. Each
// way has a machine of its own, changed alike, read in the same order.
TEST(PulseSampler, ASharedWalkGivesEachReaderWhatItsOwnWalkGives) {
  SamplerRig shared, own;
  const auto onBoth = [&](const std::function<void(SamplerRig&)>& change) {
    change(shared);
    change(own);
  };
  onBoth([](SamplerRig& rig) {
    rig.tree.add(rig.process(10, "editor", 100, 300'000));
    rig.tree.add(rig.process(11, "compiler", 50));
    auto theirs = rig.process(12, "theirs", 0);
    theirs.uid = realUserId() + 1;
    rig.tree.add(theirs);
  });
  auto walk = std::make_shared<SharedProcessWalk>();
  walk->proc = [&] { return shared.tree.procFS(); };
  PulseSampler first = shared.sampler(walk), second = shared.sampler(walk);
  PulseSampler firstAlone = own.sampler(), secondAlone = own.sampler();
  const auto expectSame = [&](const char* step) {
    SCOPED_TRACE(step);
    const MachinePulse fromShared = first.sample(), fromOwn = firstAlone.sample();
    EXPECT_EQ(fromShared, fromOwn);
    EXPECT_EQ(second.sample(), secondAlone.sample());
    return fromShared;
  };
  expectSame("first readings");

  onBoth([](SamplerRig& rig) {
    rig.clock += 3'000'000'000;
    rig.tree.setCpuTicks(11, 350);
    rig.tree.setCpuTicks(12, 200);
    rig.tree.add(rig.process(13, "server", 0, 400'000));
  });
  const MachinePulse busy = expectSame("a process worked, another user's too, and one started");
  ASSERT_NE(findProgram(busy, "compiler"), nullptr);
  EXPECT_GT(findProgram(busy, "compiler")->cpu, 0);

  onBoth([](SamplerRig& rig) {
    rig.clock += 3'000'000'000;
    rig.tree.remove(11);
    rig.tree.remove(10);
    rig.tree.add(rig.process(10, "editor", 5, 500'000));
    rig.tree.setCpuTicks(13, 100);
  });
  EXPECT_NE(findProgram(expectSame("a process ended and its pid names a new one"), "server"), nullptr);
}

}  // namespace
}  // namespace ostrel
