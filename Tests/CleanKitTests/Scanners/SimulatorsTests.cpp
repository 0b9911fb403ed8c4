/*
 * Pins down which simulator runtimes and devices are offered for cleaning, with what wording and
 * commands, and when running such a command is refused. Most tests hand made-up runtimes and
 * devices straight to the static functions of Simulators, with dates counted back from the
 * fixture's own clock. The SimulatorTool tests go one step further out: a fake xcrun prints JSON,
 * and scan or currentRemovalRefusal has to run it and read the result. There answer() must come
 * first, because it installs the tool and empties the call log that called() reads.
 */
#include "CleanKit/Scanners/Simulators.h"

#include "CleanKit/Model/IsoDate.h"
#include "FakeTool.h"
#include "ScanHome.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

using testing::ScanHome;
using Runtime = Simulators::Runtime;
using Device = Simulators::Device;

// The fraction goes in before the last character, so the formatted date has to end in a one-letter
// zone: ".482" turns a text ending in "05Z" into one ending in "05.482Z". The fraction makes the
// date later by less than a second.
std::string simulatorAgo(const ScanHome& fixture, double days, const std::string& fraction = "") {
  std::string text = IsoDate::format(fixture.now - std::chrono::duration<double>(days * ScanHome::day));
  if (!fraction.empty()) text.insert(text.size() - 1, fraction);
  return text;
}

// Every runtime made here shares the iOS 17.5 runtimeIdentifier unless a test changes it. That
// field ties a runtime to its devices, while `id` is what item ids and delete commands carry. No
// `used` date stands for a runtime that was never used.
Runtime runtime(const std::string& id, std::optional<std::string> used,
                std::optional<std::int64_t> size = 7'000'000'000) {
  Runtime value;
  value.identifier = id;
  value.version = "17.5";
  value.runtimeIdentifier = "com.apple.CoreSimulator.SimRuntime.iOS-17-5";
  value.sizeBytes = size;
  value.lastUsedAt = std::move(used);
  return value;
}

// The name is built from the udid, so expected texts can be read off the test: "U1" gives "iPhone
// U1". Tests that need an unknown state, availability or size reset that field afterward.
Device device(const std::string& udid, std::int64_t size, std::optional<std::string> booted,
              std::string state = "Shutdown") {
  Device value;
  value.udid = udid;
  value.name = "iPhone " + udid;
  value.state = std::move(state);
  value.isAvailable = true;
  value.dataPathSize = size;
  value.lastBootedAt = std::move(booted);
  return value;
}

// The pointer leads into `items`, so the vector must outlive it. Null means the item was not
// offered, which several tests expect.
const CleanItem* findSimulatorItem(const std::vector<CleanItem>& items, const std::string& id) {
  for (const CleanItem& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

TEST(Simulators, StaleRuntimesAreOfferedWithTheirDevicesAndADateWithAFractionIsARealDate) {
  ScanHome fixture;
  // Ten and 31 days lie on either side of the 30-day limit, so TEN stays out and OLD is offered.
  Runtime ten = runtime("TEN", simulatorAgo(fixture, 10));
  Runtime old = runtime("OLD", simulatorAgo(fixture, 31));
  // If a date with a fraction could not be read, this runtime would pass for one never used and be
  // offered, although it was used ten days ago.
  Runtime fractionRecent = runtime("FRACTION-RECENT", simulatorAgo(fixture, 10, ".482"));
  // The extra 0.1 day (2.4 hours) keeps the age above 40 whole days even after the half second is
  // added to the date, so the text reads "40 days".
  Runtime fractionOld = runtime("FRACTION-OLD", simulatorAgo(fixture, 40.1, ".5"));
  Runtime never = runtime("NEVER", std::nullopt);
  // No devices are listed under this watchOS identifier, which is why the item has no note about
  // devices further down.
  never.runtimeIdentifier = "com.apple.CoreSimulator.SimRuntime.watchOS-10-5";
  never.version = "10.5";
  Runtime locked = runtime("LOCKED", std::nullopt);
  // LOCKED, EMPTY and UNSIZED have no date either, so like NEVER they would be offered by age.
  // Each is kept out by a single field: not deletable, a size of zero, or no size.
  locked.deletable = false;
  Runtime empty = runtime("EMPTY", std::nullopt, 0);
  Runtime unsized = runtime("UNSIZED", std::nullopt, std::nullopt);
  Simulators::DeviceMap devices;
  // Ten bytes each is far below the size at which a device gets an item of its own, so these two
  // matter only through their runtime. One of them running is enough to block the whole runtime
  // item.
  devices["com.apple.CoreSimulator.SimRuntime.iOS-17-5"] = {device("A", 10, std::nullopt, "Booted"),
                                                            device("B", 10, std::nullopt)};
  const auto items = Simulators::items({ten, old, fractionRecent, fractionOld, never, locked, empty, unsized},
                                       devices, fixture.context());

  EXPECT_FALSE(findSimulatorItem(items, "simulator-runtime/TEN"));
  EXPECT_FALSE(findSimulatorItem(items, "simulator-runtime/FRACTION-RECENT"))
      << "used ten days ago, not never";
  EXPECT_FALSE(findSimulatorItem(items, "simulator-runtime/LOCKED"));
  EXPECT_FALSE(findSimulatorItem(items, "simulator-runtime/EMPTY"));
  EXPECT_FALSE(findSimulatorItem(items, "simulator-runtime/UNSIZED"));
  ASSERT_TRUE(findSimulatorItem(items, "simulator-runtime/FRACTION-OLD"));
  EXPECT_EQ(findSimulatorItem(items, "simulator-runtime/FRACTION-OLD")->detail, "last used 40 days ago");

  const CleanItem* stale = findSimulatorItem(items, "simulator-runtime/OLD");
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->title, "Simulator runtime · iOS 17.5");
  EXPECT_EQ(stale->detail, "last used 31 days ago");
  EXPECT_EQ(stale->note, "its 2 simulator devices are removed with it");
  EXPECT_EQ(stale->blocked, "a simulator using it is running");
  EXPECT_EQ(stale->hint, "xcrun simctl runtime delete OLD");
  // The runtime goes first, then its devices one by one in listed order, each by its exact ID.
  EXPECT_EQ(*stale->commands,
            (std::vector<std::vector<std::string>>{{"xcrun", "simctl", "runtime", "delete", "OLD"},
                                                   {"xcrun", "simctl", "delete", "A"},
                                                   {"xcrun", "simctl", "delete", "B"}}));
  // Nothing is removed by path here; the commands do all the work.
  EXPECT_TRUE(stale->paths.empty());
  EXPECT_EQ(stale->category, CleanCategory::xcode);

  const CleanItem* unused = findSimulatorItem(items, "simulator-runtime/NEVER");
  ASSERT_TRUE(unused);
  EXPECT_EQ(unused->detail, "never used");
  EXPECT_EQ(unused->title, "Simulator runtime · watchOS 10.5");
  EXPECT_FALSE(unused->note);
  EXPECT_FALSE(unused->lastUsed);
}

TEST(Simulators, DevicesWhoseRuntimeIsGoneBecomeOneItemNamingTheFirstThree) {
  ScanHome fixture;
  Simulators::DeviceMap devices;
  // A reference into the map, so changing the sizes through `list` at the end of the test also
  // changes what `devices` hands to the second call.
  auto& list = devices["com.apple.CoreSimulator.SimRuntime.iOS-16-0"];
  for (const char* udid : {"U1", "U2", "U3", "U4", "U5"}) {
    Device gone = device(udid, 1000, std::nullopt);
    gone.isAvailable = false;
    list.push_back(gone);
  }
  auto items = Simulators::items({}, devices, fixture.context());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "simulator-unavailable");
  EXPECT_EQ(items[0].title, "Simulators whose runtime is gone · 5");
  EXPECT_EQ(items[0].detail, "iPhone U1, iPhone U2, iPhone U3");
  // Five devices of 1000 bytes: the sum, the title's count and the commands cover all five, though
  // the detail stops at three names.
  EXPECT_EQ(items[0].bytes, 5000);
  EXPECT_EQ(items[0].commands->size(), 5u);
  EXPECT_EQ(items[0].safety, Safety::safe);

  // With no size known for any of them there is nothing to gain, so the item disappears even
  // though five devices are still gone.
  for (Device& gone : list) gone.dataPathSize.reset();
  EXPECT_TRUE(Simulators::items({}, devices, fixture.context()).empty());
}

TEST(Simulators, LargeStaleDevicesAreOfferedForErasing) {
  ScanHome fixture;
  const std::string data = fixture.folder("Devices/NOBOOT/data");
  // NOBOOT has no boot date, so the age of its data folder takes that place: 50 days, past the
  // limit.
  fixture.age(data, 50 * ScanHome::day);
  Simulators::DeviceMap devices;
  Device noBoot = device("NOBOOT", 600'000'000, std::nullopt);
  noBoot.dataPath = data;
  // Unknown availability does not count as gone; the device is still offered for erasing under its
  // own id.
  noBoot.isAvailable.reset();
  // The size limit is inclusive: 499,999,999 bytes is one too few and 500,000,000 is enough. FRESH
  // is large but was booted two days ago. BOOTED is old and large, so it is listed, but blocked
  // while it runs.
  devices["com.apple.CoreSimulator.SimRuntime.tvOS-17-4"] = {
      device("SMALL", 499'999'999, simulatorAgo(fixture, 90)),
      device("EDGE", 500'000'000, simulatorAgo(fixture, 90)),
      device("FRESH", 900'000'000, simulatorAgo(fixture, 2)),
      device("BOOTED", 900'000'000, simulatorAgo(fixture, 45), "Booted"), noBoot};
  const auto items = Simulators::items({}, devices, fixture.context());
  EXPECT_FALSE(findSimulatorItem(items, "simulator-device/SMALL"));
  EXPECT_FALSE(findSimulatorItem(items, "simulator-device/FRESH"));
  ASSERT_TRUE(findSimulatorItem(items, "simulator-device/EDGE"));
  const CleanItem* edge = findSimulatorItem(items, "simulator-device/EDGE");
  EXPECT_EQ(edge->detail, "tvOS · last booted 90 days ago");
  EXPECT_EQ(edge->title, "Simulator data · iPhone EDGE");
  EXPECT_EQ(*edge->commands, (std::vector<std::vector<std::string>>{{"xcrun", "simctl", "erase", "EDGE"}}));
  EXPECT_EQ(findSimulatorItem(items, "simulator-device/BOOTED")->blocked, "the simulator is running");
  const CleanItem* unbooted = findSimulatorItem(items, "simulator-device/NOBOOT");
  ASSERT_TRUE(unbooted);
  // The wording differs from EDGE's because a folder's age only shows that there was no recent
  // boot, not when the last one was.
  EXPECT_EQ(unbooted->detail, "tvOS · not booted in 30 days");
  ASSERT_TRUE(unbooted->lastUsed);
  // The tolerance leaves room for times rounded to whole seconds.
  EXPECT_NEAR(secondsSince1970(*unbooted->lastUsed), secondsSince1970(fixture.now) - 50 * ScanHome::day, 1.5);
}

TEST(Simulators, RuntimeNamesTakeThePlatformWordAndTheVersion) {
  EXPECT_EQ(Simulators::runtimeName(std::nullopt, "17.0"), "Simulator 17.0");
  // The version comes only from the second argument: the "17-4" in the identifier is not used to
  // fill in a missing one.
  EXPECT_EQ(Simulators::runtimeName("com.apple.CoreSimulator.SimRuntime.tvOS-17-4", std::nullopt), "tvOS");
  EXPECT_EQ(Simulators::runtimeName("com.apple.CoreSimulator.SimRuntime.watchOS-10-5", "10.5"),
            "watchOS 10.5");
}

TEST(Simulators, RemovalIsRefusedWhenTheToolsStateNoLongerAllowsIt) {
  Simulators::DeviceMap devices;
  Device off = device("OFF", 1, std::nullopt);
  Device on = device("ON", 1, std::nullopt, "Booted");
  Device unknown = device("UNKNOWN", 1, std::nullopt);
  // A state the tool did not report is treated like a running simulator, so erasing it is refused.
  unknown.state.reset();
  Device gone = device("GONE", 1, std::nullopt);
  gone.isAvailable = false;
  devices["com.apple.CoreSimulator.SimRuntime.iOS-17-5"] = {off, on, unknown, gone};
  Runtime ios = runtime("IOS", std::nullopt);
  Runtime idle = runtime("IDLE", std::nullopt);
  // No device is listed under iOS 15.0, so IDLE may be deleted, while IOS shares its identifier
  // with the running ON and is refused.
  idle.runtimeIdentifier = "com.apple.CoreSimulator.SimRuntime.iOS-15-0";
  const std::vector<Runtime> runtimes = {ios, idle};
  // `unavailable` tells that the item was offered because the devices' runtime was gone, so a
  // device that is available by now must not be deleted. An empty `refusal` means the command may
  // run.
  struct Case {
    std::vector<std::string> command;
    bool unavailable;
    std::optional<std::string> refusal;
  };
  const std::string fresh = "simulator cleanup needs a fresh scan with exact device IDs";
  const std::string unverified = "could not verify current simulator state";
  const std::string running = "a simulator is running or its state is unknown";
  // The form of a command is judged before any state: "runtime list IOS" asks for a fresh scan
  // although IOS is known. A well-formed command with an ID not in the lists, such as NOBODY,
  // cannot be verified. A command of another tool, such as brew, is none of this check's business
  // and passes.
  const Case cases[] = {
      {{"xcrun", "simctl", "delete", "unavailable"}, true, fresh},
      {{"xcrun", "simctl", "shutdown", "OFF"}, false, fresh},
      {{"xcrun", "simctl", "delete", "NOBODY"}, false, unverified},
      {{"xcrun", "simctl", "erase", "ON"}, false, running},
      {{"xcrun", "simctl", "erase", "UNKNOWN"}, false, running},
      {{"xcrun", "simctl", "erase", "OFF"}, false, std::nullopt},
      {{"xcrun", "simctl", "delete", "OFF"},
       true,
       "this simulator is available again; scan again before removing it"},
      {{"xcrun", "simctl", "delete", "GONE"}, true, std::nullopt},
      {{"xcrun", "simctl", "runtime", "delete", "IOS"}, false, running},
      {{"xcrun", "simctl", "runtime", "delete", "IDLE"}, false, std::nullopt},
      {{"xcrun", "simctl", "runtime", "delete", "MISSING"}, false, unverified},
      {{"xcrun", "simctl", "runtime", "list", "IOS"}, false, fresh},
      {{"xcrun", "simctl"}, false, fresh},
      {{"brew", "cleanup"}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string text;
    for (const auto& word : c.command) text += word + " ";
    SCOPED_TRACE(text);
    EXPECT_EQ(Simulators::removalRefusal({c.command}, runtimes, devices, c.unavailable), c.refusal);
  }
}

// The simulator control tool as recorded outputs behind a fake "xcrun" on the search path.
class SimulatorTool : public ::testing::Test {
 protected:
  // The script matches the whole argument line, so a call with other arguments exits with 64.
  // `devicesStatus` is returned after the device list is printed, which lets a test pair good
  // output with a failed run. Calling this again starts an empty log.
  void answer(const std::string& runtimes, const std::string& devices, int devicesStatus = 0) {
    const std::string runtimeFile = tools.record("runtimes.json", runtimes);
    const std::string deviceFile = tools.record("devices.json", devices);
    const std::string log = tools.record("calls", "");
    tools.add("xcrun", "echo \"$*\" >> '" + log + "'\ncase \"$*\" in\n  'simctl runtime list -j') cat '" +
                           runtimeFile + "' ;;\n  'simctl list devices -j') cat '" + deviceFile + "'; exit " +
                           std::to_string(devicesStatus) + " ;;\n  *) exit 64 ;;\nesac");
    calls = log;
  }
  // One line per run, holding the arguments without "xcrun" itself.
  std::string called() const {
    std::ifstream in(calls);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ScanHome fixture;
  testing::FakeTools tools;
  std::string calls;
};

TEST_F(SimulatorTool, ScanRunsBothListingsOnlyWhenDeveloperToolsAreInstalled) {
  // The runtime listing is an object keyed by identifier. The unknown key "extra" must not spoil
  // the reading of the rest.
  const nlohmann::json runtimes = {{"A1",
                                    {{"identifier", "A1"},
                                     {"version", "17.5"},
                                     {"runtimeIdentifier", "com.apple.CoreSimulator.SimRuntime.iOS-17-5"},
                                     {"sizeBytes", 7'000'000'000LL},
                                     {"lastUsedAt", simulatorAgo(fixture, 100.1, ".25")},
                                     {"deletable", true},
                                     {"extra", "ignored"}}}};
  // D1 has no data size, so it never yields an item of its own; it shows up only in the runtime's
  // note and commands.
  const nlohmann::json devices = {
      {"devices",
       {{"com.apple.CoreSimulator.SimRuntime.iOS-17-5",
         {{{"udid", "D1"}, {"name", "iPhone 15"}, {"state", "Shutdown"}, {"isAvailable", true}}}}}}};
  answer(runtimes.dump(), devices.dump());
  EXPECT_TRUE(Simulators::scan(fixture.context()).empty());
  EXPECT_EQ(called(), "") << "no Xcode, no command-line tools: nothing runs";

  // This folder alone makes the scan count the developer tools as installed; the answers of the
  // fake tool are the same as before.
  std::filesystem::create_directories(fixture.root + "/Library/Developer/CommandLineTools");
  const auto items = Simulators::scan(fixture.context());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "simulator-runtime/A1");
  EXPECT_EQ(items[0].detail, "last used 100 days ago");
  EXPECT_EQ(items[0].note, "its 1 simulator device is removed with it");

  answer("not json", devices.dump());
  EXPECT_TRUE(Simulators::scan(fixture.context()).empty()) << "devices alone give device items only";
  // Unreadable device output still leaves the runtime on offer, but without a note and with only
  // its own delete command. A device listing that exits with an error, as below, drops the runtime
  // too.
  answer(runtimes.dump(), "not json");
  const auto alone = Simulators::scan(fixture.context());
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_FALSE(alone[0].note);
  EXPECT_EQ(alone[0].commands->size(), 1u);
  answer(runtimes.dump(), devices.dump(), 1);
  EXPECT_TRUE(Simulators::scan(fixture.context()).empty()) << "a failed listing gives nothing at all";
}

TEST_F(SimulatorTool, RemovalReadsTheToolsStateAgainAndRefusesWhatItCannotVerify) {
  const nlohmann::json devices = {
      {"devices",
       {{"com.apple.CoreSimulator.SimRuntime.iOS-17-5",
         {{{"udid", "D1"}, {"name", "iPhone 15"}, {"state", "Shutdown"}, {"isAvailable", false}}}}}}};
  answer("{}", devices.dump());
  EXPECT_EQ(Simulators::currentRemovalRefusal({{"xcrun", "simctl", "delete", "D1"}}, true), std::nullopt);
  EXPECT_EQ(called(), "simctl list devices -j\n") << "the runtime list is read only for runtime deletes";
  // The fake runtime list is an empty object, so R is not in it and the delete is refused.
  EXPECT_EQ(Simulators::currentRemovalRefusal({{"xcrun", "simctl", "runtime", "delete", "R"}}, false),
            "could not verify current simulator state");
  // D1 has vanished from the listing since the last answer; a device that is no longer listed
  // counts as unverified, not as already removed.
  answer("{}", "{}");
  EXPECT_EQ(Simulators::currentRemovalRefusal({{"xcrun", "simctl", "delete", "D1"}}, true),
            "could not verify current simulator state");
  // Installed again mainly to empty the log, so that the check below sees only what the go command
  // causes.
  answer("{}", devices.dump());
  EXPECT_EQ(Simulators::currentRemovalRefusal({{"go", "clean", "-modcache"}}, false), std::nullopt);
  EXPECT_EQ(called(), "") << "no simulator command, no tool run";
}

// Only the form is checked, with no look at which simulators exist: a delete, erase or runtime
// delete followed by exactly one ID. "unavailable" is refused because it would let the tool choose
// the devices at run time, and "--all" because it is an option and not an ID. A shell line that
// contains an allowed command is refused as well.
TEST(Simulators, CachedReportsMayOnlyCarryTheCommandsTheScannerBuilds) {
  EXPECT_TRUE(Simulators::isCommand({"xcrun", "simctl", "delete", "5C3F2A1B-0000-4000-8000-00000000ABCD"}));
  EXPECT_TRUE(Simulators::isCommand({"xcrun", "simctl", "erase", "5C3F2A1B"}));
  EXPECT_TRUE(Simulators::isCommand({"xcrun", "simctl", "runtime", "delete", "A1B2"}));
  EXPECT_FALSE(Simulators::isCommand({"xcrun", "simctl", "delete", "unavailable"}));
  EXPECT_FALSE(Simulators::isCommand({"xcrun", "simctl", "delete", "--all"}));
  EXPECT_FALSE(Simulators::isCommand({"xcrun", "simctl", "delete", "a b"}));
  EXPECT_FALSE(Simulators::isCommand({"xcrun", "simctl", "shutdown", "A1"}));
  EXPECT_FALSE(Simulators::isCommand({"xcrun", "simctl", "delete", "A1", "B2"}));
  EXPECT_FALSE(Simulators::isCommand({"sh", "-c", "xcrun simctl delete A1"}));
}

}  // namespace
}  // namespace ostrel
