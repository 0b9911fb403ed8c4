/*
 * Runs the pulse recorder on a simulated clock and checks when it reads the machine, what it
 * stores and which alerts it posts. Advancing the fake loop fires the recorder's timer; a tick
 * takes a reading from the pulse source, adds it to the history and the recent records, and judges
 * the alerts. RecorderRig holds the fakes, and its make() wires them into a recorder. Two tests
 * fill the Parts themselves, to reach the host's real power supply lookup and the real walk over
 * the processes. The setup has to be finished before start(), apart from values the fakes read
 * anew at each call.
 */
#include "OstrelApp/Models/Pulse/PulseRecorder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <utility>

#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelKit/Sensors/Battery.h"
#include "Platform/Battery/BatteryRegistry.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/DriverOverride.h"
#include "Platform/SystemPaths.h"
#include "CleanKit/Pulse/PulseSampler.h"
#include "Support/OpenedFiles.h"
#include "Support/PulseFakes.h"
#include "Support/TempHome.h"
#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

// A battery registry on battery power, standing in for the simulated machine's battery.
class OnBattery final : public BatteryRegistry {
 public:
  std::optional<nlohmann::json> properties() override {
    return nlohmann::json{{"CurrentCapacity", 40}, {"MaxCapacity", 100}, {"ExternalConnected", false}};
  }
};

// The recorder holds references to the members and callbacks that capture this, so a rig must stay
// where it was built. Order matters as well: members are destroyed in reverse, so the recorder
// goes first, while the loop, settings and notifier it uses still exist, and the temporary home
// goes last.
struct RecorderRig {
  testing::TempHome home;
  UserDefaults defaults{"dev.ostrel.app"};
  testing::FakeLoop loop;
  testing::ScriptedPulse pulse;
  testing::FakeNotifier notifier;
  std::optional<BatteryInfo> battery;
  ProcessTable table;
  std::optional<std::string> bundle = "dev.ostrel.app";
  std::unique_ptr<PulseRecorder> recorder;

  RecorderRig() {
    Settings::registerDefaults(defaults);
    // Readings are stamped with the loop's time, so their age agrees with the clock the tests
    // advance.
    pulse.clock = [this] { return Date(loop.now()); };
    pulse.next.cores = 8;
    AgentProcess big;
    big.pid = 700;
    big.uid = realUserId();
    big.name = "big";
    big.executable = "/opt/big";
    big.argv = {"big"};
    big.rssKB = 300'000;
    big.footprintKB = 300'000;
    table.entries = {big};
  }

  // Builds the recorder from the rig's current state and keeps it in the rig; the returned
  // reference lasts until the next make() or the end of the rig. The bundle is copied here, so it
  // must be set beforehand, whereas battery and table are read at each call and may change while
  // the recorder runs.
  PulseRecorder& make() {
    PulseRecorder::Parts parts{loop,   testing::FakeQueue::factory(loop), pulse.factory(), defaults, notifier,
                               bundle, [this] { return battery; }};
    parts.memory = [] { return std::optional<MemoryBreakdown>(); };
    parts.processes.userTable = [this] { return table; };
    parts.processes.programsTable = [this](std::int64_t) { return table; };
    parts.historyURL = home.path() / "pulse-history.jsonl";
    parts.programHistoryURL = home.path() / "memory-history.jsonl";
    recorder = std::make_unique<PulseRecorder>(std::move(parts));
    return *recorder;
  }

  double now() const { return secondsSince1970(Date(loop.now())); }
  // Needs make() first, because there is no recorder before it.
  std::size_t written() { return recorder->history().records(Date{}).size(); }
};

// The ticks fall at 5, 65, 125, 130 and 430 s. The battery is unplugged after the second one; the
// tick at 125 s notices and replaces the timer, whose first tick comes after 5 s and the next 300
// s later.
TEST(PulseRecorder, TicksFiveSecondsAfterStartThenEveryMinuteOrFiveOnBattery) {
  RecorderRig rig;
  PulseRecorder& recorder = rig.make();
  recorder.start();
  // Stops a quarter of a second short, so an early first tick would show.
  rig.loop.advance(4.75);
  EXPECT_EQ(rig.pulse.readings, 0);
  rig.loop.advance(0.25);
  EXPECT_EQ(rig.pulse.readings, 1) << "5 s after the start work";
  rig.loop.advance(60);
  EXPECT_EQ(rig.pulse.readings, 2) << "no battery: every 60 s";

  BatteryInfo unplugged;
  unplugged.externalPower = false;
  rig.battery = unplugged;
  rig.loop.advance(60);
  EXPECT_EQ(rig.pulse.readings, 3) << "the next tick keeps the old schedule and notices the change";
  rig.loop.advance(5);
  EXPECT_EQ(rig.pulse.readings, 4) << "the new timer's first tick comes 5 s later";
  // Reaches 425 s, just before the slow tick. A timer still running every minute would have fired
  // several times by now.
  rig.loop.advance(295);
  EXPECT_EQ(rig.pulse.readings, 4);
  rig.loop.advance(5);
  EXPECT_EQ(rig.pulse.readings, 5) << "then every 300 s";
  EXPECT_EQ(rig.written(), 5u);
  EXPECT_EQ(recorder.recent().size(), 5u) << "handed to the main thread";

  EXPECT_EQ(PulseRecorder::interval(std::nullopt), 60);
  BatteryInfo plugged;
  plugged.externalPower = true;
  EXPECT_EQ(PulseRecorder::interval(plugged), 60);
  EXPECT_EQ(PulseRecorder::interval(unplugged), 300);
}

// Without a battery of its own the recorder asks the host's power supply, not the simulated
// machine's battery (here an installed registry on battery power): a host without a battery
// records every minute, so the alerts' 150-second memory window can fill.
TEST(PulseRecorder, AsksTheHostsPowerSupplyAndNeverTheSimulatedBattery) {
  RecorderRig rig;
  const std::filesystem::path sys = rig.home.path() / "sys";
  std::filesystem::create_directories(sys / "class/power_supply");
  // Points the lookup of the power supply at a folder that exists but is empty, which stands for a
  // host without a battery.
  SystemPaths::Scope host({.sys = sys});
  DriverOverride<BatteryRegistry> simulated(std::make_shared<OnBattery>());
  // Makes sure the simulated battery is really in place and unplugged. Without this the test could
  // pass simply because there was no battery to mistake for the host's.
  ASSERT_TRUE(Battery::read());
  ASSERT_FALSE(Battery::read()->externalPower);

  // The battery callback is left out of these parts on purpose: its default is what this test is
  // about.
  PulseRecorder::Parts parts{
      rig.loop,  testing::FakeQueue::factory(rig.loop), rig.pulse.factory(), rig.defaults, rig.notifier,
      rig.bundle};
  parts.memory = [] { return std::optional<MemoryBreakdown>(); };
  parts.historyURL = rig.home.path() / "pulse-history.jsonl";
  parts.programHistoryURL = rig.home.path() / "memory-history.jsonl";
  PulseRecorder recorder(std::move(parts));
  recorder.start();
  rig.loop.advance(5 + 60);
  EXPECT_EQ(rig.pulse.readings, 2) << "the host has no battery: every 60 s";

  // The host's own battery, discharging with no mains online: every 300 s after the next tick.
  const std::filesystem::path battery = sys / "class/power_supply/BAT0";
  // The battery appears while the recorder is already running, so the power supply has to be asked
  // again at a later tick and not just once at the start.
  std::filesystem::create_directories(battery);
  for (const auto& [name, value] :
       {std::pair{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "60"}})
    std::ofstream(battery / name) << value << "\n";
  // The tick at 125 s finds the battery and the new timer ticks at 130 s, which makes four
  // readings. The next is due 300 s later, at 430 s.
  rig.loop.advance(60 + 5);
  EXPECT_EQ(rig.pulse.readings, 4);
  rig.loop.advance(295);
  EXPECT_EQ(rig.pulse.readings, 4);
  rig.loop.advance(5);
  EXPECT_EQ(rig.pulse.readings, 5);
}

// Ticks come every 60 s, so a limit of 290 s means a record at every fifth tick. At 240 s the
// limit is not reached, and at 300 s it is passed with 10 s to spare for a slightly early tick.
TEST(PulseRecorder, RecordsProgramMemoryAtMostEveryTwoHundredNinetySeconds) {
  RecorderRig rig;
  PulseRecorder& recorder = rig.make();
  recorder.start();
  rig.loop.advance(5);
  EXPECT_EQ(recorder.programHistory().records(Date{}).size(), 1u) << "the first tick always records";
  rig.loop.advance(240);  // ticks at 65, 125, 185, 245 s: 240 s after the record
  EXPECT_EQ(recorder.programHistory().records(Date{}).size(), 1u);
  rig.loop.advance(60);  // 305 s: 300 s after the record
  const auto records = recorder.programHistory().records(Date{});
  ASSERT_EQ(records.size(), 2u);
  // The value is the memory given to the process in the rig, still in kB.
  EXPECT_EQ(records[1].programs.at("cmd:big|"), 300'000);
}

// The readings of this machine, from the walk shared with the other readers of the processes.
struct WalkingSource : PulseSource {
  // The lambda builds the sources in place, since the sampler needs them when it is constructed.
  // The walk comes from outside so that the sampler and the recorder use the same one, and the
  // empty sleep keeps the sampler from really waiting.
  explicit WalkingSource(std::shared_ptr<SharedProcessWalk> walk)
      : sampler([&] {
          PulseSampler::Sources sources;
          sources.shared = std::move(walk);
          sources.sleep = [](std::chrono::microseconds) {};
          return sources;
        }()) {}
  PulseSampler sampler;
  MachinePulse sample() override { return sampler.sample(); }
};

// The program memory record comes from the processes the tick's reading has just listed, with the
// working folders of only the processes that can change a program it keeps: the same record as a
// listing of every process with every folder, without a second walk over the processes.
TEST(PulseRecorder, RecordsProgramMemoryFromTheWalkOfItsReading) {
  RecorderRig rig;
  testing::TemporaryFolder proc;
  proc.write("stat", "cpu  1 2 3 4\nbtime 1765000000\n");
  proc.write("meminfo", "MemTotal:       16000000 kB\nSwapTotal:      0 kB\nSwapFree:       0 kB\n");
  proc.write("loadavg", "0.50 0.40 0.30 1/100 999\n");
  const std::string uid = std::to_string(realUserId());
  std::vector<std::filesystem::path> folders;
  // Writes one process in the layout of Linux's /proc. Memory is given in pages of 4 kB and must
  // agree across stat, status and statm: 25'600 pages are 102'400 kB, or 100 MiB. The start time
  // is 100 + pid, so no two processes share one.
  const auto put = [&](std::int32_t pid, const std::string& exe, const std::string& cwd, int pages) {
    const std::string at = std::to_string(pid) + "/";
    const std::string name = std::filesystem::path(exe).filename().string();
    proc.write(at + "stat", std::to_string(pid) + " (" + name + ") S 1 1 1 0 -1 0 7 0 0 0 5 0 0 0 20 0 1 0 " +
                                std::to_string(100 + pid) + " 90000 " + std::to_string(pages) + "\n");
    proc.write(at + "status", "Name:\t" + name + "\nUid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid +
                                  "\nVmRSS:\t" + std::to_string(pages * 4) + " kB\nRssAnon:\t" +
                                  std::to_string(pages * 4) + " kB\nVmSwap:\t0 kB\n");
    proc.write(at + "statm", "90000 " + std::to_string(pages) + " 0 100 0 5000 0\n");
    // Arguments in cmdline end with a NUL byte. It is built as a string of length 1, because
    // appending the literal "\0" would add nothing.
    proc.write(at + "cmdline", exe + std::string(1, '\0'));
    // The targets do not exist, which a symbolic link allows; only the paths they name matter
    // here.
    std::filesystem::create_symlink(exe, proc.path() / (at + "exe"));
    std::filesystem::create_symlink(cwd, proc.path() / (at + "cwd"));
    folders.push_back(proc.path() / std::to_string(pid));
  };
  // 300 MiB of one program in one folder, 40 MiB of it in another, and small workers each in a
  // folder of its own.
  for (std::int32_t pid = 100; pid < 103; ++pid) put(pid, "/opt/big/big", "/srv/a", 25'600);
  put(103, "/opt/big/big", "/srv/b", 10'240);
  for (std::int32_t pid = 200; pid < 210; ++pid)
    put(pid, "/opt/worker/worker", "/srv/w" + std::to_string(pid), 256);
  // Has to cover the recorder's whole run and the comparison below, as both read the processes
  // from this folder.
  SystemPaths::Scope scope({.proc = proc.path()});

  // One access object serves both sides: the pulse source takes its walk, and the recorder gets a
  // copy that shares it. With two separate walks the record could not reuse what the reading has
  // listed.
  ProcessAccess access;
  PulseRecorder::Parts parts{rig.loop,
                             testing::FakeQueue::factory(rig.loop),
                             [walk = access.walk] { return std::make_unique<WalkingSource>(walk); },
                             rig.defaults,
                             rig.notifier,
                             rig.bundle,
                             [] { return std::optional<BatteryInfo>(); }};
  parts.memory = [] { return std::optional<MemoryBreakdown>(); };
  parts.processes = access;
  parts.historyURL = rig.home.path() / "pulse-history.jsonl";
  parts.programHistoryURL = rig.home.path() / "memory-history.jsonl";
  PulseRecorder recorder(std::move(parts));
  recorder.start();
  // Ends at 245 s, with the first record made at 5 s. The next tick, at 305 s, is the one that
  // records again.
  rig.loop.advance(5 + 240);  // the first record, and the ticks without one
  ASSERT_EQ(recorder.programHistory().records(Date{}).size(), 1u);

  // Starts watching only now, so the count covers the single tick at 305 s and not the earlier
  // ones.
  testing::OpenedFiles files(folders);
  rig.loop.advance(60);
  const auto records = recorder.programHistory().records(Date{});
  ASSERT_EQ(records.size(), 2u);
  // The fixture has 4 processes of the large program and 10 workers. A second walk for the memory
  // record would open their stat files again and raise the count above 14.
  EXPECT_EQ(files.opened()["stat"], 14) << "each process's stat read once, by the reading";

  // The reference result: a separate walk that lists all of the user's processes, grouped without
  // the recorder's shortcut.
  ProcessWalk everything(ProcFS::live());
  const auto table = everything.table(ProcessTable::Options{.uid = realUserId(), .cpu = false});
  const ProgramMemoryRecord listed(MachinePulse::group(table.entries, true, access.me, std::nullopt), records[1].t);
  // Guards the comparison below, which two empty records would pass as well.
  ASSERT_EQ(listed.programs.size(), 1u) << "the fixture's large program alone";
  for (const auto& record : records) {
    EXPECT_EQ(record.programs, listed.programs);
    EXPECT_EQ(record.names, listed.names);
  }
}

TEST(PulseRecorder, StartLoadsTheLastSixHoursAndKeepsThemBounded) {
  RecorderRig rig;
  PulseRecorder& recorder = rig.make();
  const double now = rig.now();
  // 21'600 s are 6 hours. The first record is half a second too old, the second lies exactly on
  // the limit and the third well inside it.
  for (const double age : {21'600.5, 21'600.0, 60.0}) {
    recorder.history().append(PulseRecord(dateFromSeconds(now - age), 1, 8, MachinePulse::Memory::normal, 0,
                                          0, MachinePulse::Thermal::nominal, {}),
                              dateFromSeconds(now));
  }
  recorder.start();
  // The clock has not reached the first tick at 5 s, so both recent records come from the stored
  // history.
  rig.loop.run();
  EXPECT_EQ(recorder.recent().size(), 2u) << "a record exactly 6 hours old stays";
  rig.loop.advance(5);
  // The count stays at 2 although the contents change: the record on the limit is now 21'605 s old
  // and drops out, while the first reading comes in.
  EXPECT_EQ(recorder.recent().size(), 2u) << "the oldest one passed 6 hours and left";
}

TEST(PulseRecorder, PostsAlertsOnlyWhileTheSettingIsOnButJudgesThemAlways) {
  RecorderRig rig;
  rig.pulse.next.thermal = MachinePulse::Thermal::serious;
  PulseRecorder& recorder = rig.make();
  // Switched off before start(), so the first tick already judges its alert with posting
  // suppressed.
  Settings::store(rig.defaults, Settings::slowdownAlerts, false);
  recorder.start();
  rig.loop.advance(5);
  EXPECT_TRUE(rig.notifier.posted.empty());
  rig.defaults.set(Settings::slowdownAlerts, std::string("yes please"));
  EXPECT_TRUE(PulseRecorder::alertsOn(rig.defaults)) << "a value that is no Boolean counts as on";
  // The machine is still hot and posting is on again, so only the cooldown begun by the unposted
  // alert at 5 s can keep this tick silent.
  rig.loop.advance(60);
  EXPECT_TRUE(rig.notifier.posted.empty()) << "the suppressed alert still counts for its cooldown";
  // An hour later the cooldown is over and the same condition posts.
  rig.loop.advance(3600);
  ASSERT_FALSE(rig.notifier.posted.empty());
  EXPECT_EQ(rig.notifier.posted[0].identifier, "ostrel.slowdown.thermal");
  // A thermal alert blames no program, but the key is still there with an empty value.
  EXPECT_EQ(rig.notifier.posted[0].userInfo, (Notifier::UserInfo{{"program", ""}}));

  // With the stored value gone the setting falls back to on; only a stored false turns the alerts
  // off.
  rig.defaults.remove(Settings::slowdownAlerts);
  EXPECT_TRUE(PulseRecorder::alertsOn(rig.defaults));
  Settings::store(rig.defaults, Settings::slowdownAlerts, false);
  EXPECT_FALSE(PulseRecorder::alertsOn(rig.defaults));
}

TEST(PulseRecorder, WithoutABundleIdentifierNothingIsPosted) {
  RecorderRig rig;
  // Must come before make(), which copies the bundle identifier into the recorder.
  rig.bundle.reset();
  // A critical state gives the tick a reason to post, so the silence is due to the missing
  // identifier.
  rig.pulse.next.thermal = MachinePulse::Thermal::critical;
  rig.make().start();
  rig.loop.advance(5);
  EXPECT_TRUE(rig.notifier.posted.empty());
  EXPECT_EQ(rig.written(), 1u) << "everything else goes on";
}

TEST(PulseRecorder, AClickHighlightsTheAlertsProgram) {
  RecorderRig rig;
  PulseRecorder& recorder = rig.make();
  int published = 0;
  // Counts the notices to subscribers. Clicks that clear the highlight must publish too, or a view
  // would go on showing the old program.
  recorder.subscribe([&] { ++published; });
  recorder.notificationClicked({{"program", "node"}});
  EXPECT_EQ(recorder.highlighted(), "node");
  recorder.notificationClicked({{"program", ""}});
  EXPECT_FALSE(recorder.highlighted());
  // Sets the highlight again, so that the following click without a program has something to
  // clear.
  recorder.notificationClicked({{"program", "node"}});
  recorder.notificationClicked({});
  EXPECT_FALSE(recorder.highlighted()) << "a notification without a program clears it";
  EXPECT_EQ(published, 4);
}

}  // namespace
}  // namespace ostrel
