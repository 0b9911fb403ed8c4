/*
 * Runs SpaceOverview::measure over places in temporary trees and checks the rows, their sums and
 * what is streamed along the way. Some tests pass a FakeFootprint, whose table gives exact sizes
 * and which records the paths it was asked for; others use FS::footprint and compare rows with du.
 * Streamed collects titles and rows during a run, and both helpers lock because units are measured
 * side by side. Most tests share the Measurement fixture, which fixes the language to English and
 * points /proc at a folder that reports no swap.
 */
#include "CleanKit/Space/SpaceOverview.h"

#include "../Scanners/FakeTool.h"
#include "../TempTree.h"
#include "../WideTree.h"
#include "CleanKit/FileSystem/FS.h"
#include "LinuxHome.h"
#include "LinuxSystem.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"

#include <gtest/gtest.h>

#include "Support/Eventually.h"

#include <sys/stat.h>
#include <sys/statfs.h>

#include <map>
#include <mutex>
#include <set>
#include <tuple>

namespace ostrel {
namespace {

using testing::TempTree;
using Entry = SpaceOverview::Entry;
using Spot = SpaceOverview::Spot;

// A footprint that answers from a table (1 byte for anything else) and notes what it was asked.
struct FakeFootprint {
  std::map<std::string, DiskFootprint> sizes;
  std::function<void(const std::string&)> before;
  std::mutex lock;
  std::vector<std::string> asked;

  // The returned function keeps a pointer to this object, so the object must outlive the
  // measurement, and `sizes` and `before` must be filled before it starts.
  SpaceOverview::Footprint function() {
    return [this](const std::string& path, const std::shared_ptr<ScanCancellation>&) {
      // The hook runs before the lock is taken, so a hook that waits for another unit to finish
      // does not hold that unit up.
      if (before) before(path);
      std::lock_guard guard(lock);
      asked.push_back(path);
      const auto found = sizes.find(path);
      return found != sizes.end() ? found->second : DiskFootprint{1, 1, std::nullopt, false};
    };
  }
};

// The callbacks capture this object's address. The mutex rules out copying it, which would
// otherwise leave a copy's callbacks writing into the first object.
struct Streamed {
  std::mutex lock;
  std::vector<Entry> rows;
  std::vector<std::string> titles;
  SpaceOverview::EntryCallback onEntry = [this](const Entry& row) {
    std::lock_guard guard(lock);
    rows.push_back(row);
  };
  SpaceOverview::ProgressCallback onProgress = [this](const std::string& title) {
    std::lock_guard guard(lock);
    titles.push_back(title);
  };
};

Spot spot(const std::string& id, std::vector<std::string> paths, int children = 4, bool expand = true) {
  // The values go to Spot by position, so a change in the order of its fields must be followed
  // here.
  return {id, id + " title", std::move(paths), children, std::nullopt, expand, std::nullopt, true};
}

// The pointer leads into `rows`, so it holds only while that vector lives and is not changed;
// nullptr means that no row has the id.
const Entry* findEntry(const std::vector<Entry>& rows, const std::string& id) {
  for (const Entry& row : rows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// The spots measured as the overview measures them, each row checked against what `du -s -B1`
// gives for its places (but the rows of `unchecked`); `checked` receives the checked rows' sum.
SpaceOverview measuredAsDuMeasures(const std::string& home, const std::vector<Spot>& spots,
                                   const std::set<std::string>& unchecked, std::int64_t& checked) {
  Streamed streamed;
  SpaceOverview overview = SpaceOverview::measure(
      home, spots, false, false, streamed.onProgress, streamed.onEntry, std::make_shared<ScanCancellation>(),
      true, [](const std::string& path, const std::shared_ptr<ScanCancellation>& token) {
        return FS::footprint(path, token);
      });
  checked = 0;
  for (const Spot& place : spots) {
    if (unchecked.contains(place.id)) continue;
    std::int64_t expected = 0;
    // du runs once per path, so a file with two names counts once inside a path but again in
    // another path of the same spot.
    for (const std::string& path : place.paths) {
      // Spots may name places this tree lacks, and those add nothing to the expected sum.
      // symlink_status does not follow links, so a dangling link still counts as present.
      if (std::filesystem::exists(std::filesystem::symlink_status(path)))
        expected += testing::du(path).value();
    }
    const Entry* row = findEntry(overview.entries, place.id);
    if (row == nullptr) {
      // A fatal gtest assertion needs a function returning void, so a missing row is recorded as a
      // failure and the loop goes on with the next spot.
      ADD_FAILURE() << "no row " << place.id;
      continue;
    }
    EXPECT_EQ(row->bytes, expected) << place.id;
    checked += row->bytes;
  }
  return overview;
}

// The blocks of the folders themselves, which no row counts when their entries are split among
// rows.
std::int64_t ownBlocks(const std::vector<std::string>& folders) {
  std::int64_t blocks = 0;
  for (const std::string& folder : folders) {
    struct stat status {};
    EXPECT_EQ(::lstat(folder.c_str(), &status), 0) << folder;
    blocks += static_cast<std::int64_t>(status.st_blocks) * 512;
  }
  return blocks;
}

// Members are built in the order they are declared: `proc` has to come before `scope`, which takes
// its root, and `world` before `home`. The constructor body writes meminfo afterwards, still ahead
// of any measurement.
class Measurement : public ::testing::Test {
 protected:
  Measurement() {
    L10n::setOverride(Language::english);
    proc.file("meminfo", "SwapTotal: 0 kB\nSwapFree: 0 kB\n");
  }
  // The language override is global, so it is lifted here; otherwise the tests that follow would
  // inherit it.
  ~Measurement() override { L10n::setOverride(std::nullopt); }

  SpaceOverview run(const std::vector<Spot>& spots, FakeFootprint& footprint, Streamed& streamed,
                    const std::shared_ptr<ScanCancellation>& token = std::make_shared<ScanCancellation>(),
                    const std::string& homeFolder = "") {
    // A caller that passes no home folder gets the fixture's, which a default argument could not
    // name because it is a non-static member.
    return SpaceOverview::measure(homeFolder.empty() ? home : homeFolder, spots, false, false,
                                  streamed.onProgress, streamed.onEntry, token, true, footprint.function());
  }

  TempTree world;
  TempTree proc;
  SystemPaths::Scope scope{{.proc = proc.root()}};
  std::string home = world.folder("home");
};

TEST_F(Measurement, MeasuresEverySpotUnitByUnitAndExplainsTheRest) {
  world.file("a/x", "x");
  world.file("a/y", "y");
  world.folder("a/Tool.APP");
  world.folder("a/empty");
  world.file("b", "b");
  FakeFootprint footprint;
  footprint.sizes[world.path("a/x")] = {500, 2, std::nullopt, false};
  // The last value marks a path as not fully readable. Its 700 bytes still count, and the path
  // turns up in overview.unreadable.
  footprint.sizes[world.path("a/y")] = {700, 3, std::nullopt, true};
  footprint.sizes[world.path("a/Tool.APP")] = {0, 0, std::nullopt, true};
  Streamed streamed;
  const SpaceOverview overview =
      run({spot("nothing", {world.path("missing")}), spot("folders", {world.path("a"), world.path("b")}, 2),
           spot("proc", {"/proc"})},
          footprint, streamed);

  // Workers finish in no fixed order, so the paths asked for are compared as a set.
  EXPECT_EQ(std::set<std::string>(footprint.asked.begin(), footprint.asked.end()),
            (std::set<std::string>{world.path("a/Tool.APP"), world.path("a/empty"), world.path("a/x"),
                                   world.path("a/y"), world.path("b")}))
      << "folders expanded (a package and an empty folder whole), missing paths and the kernel's views "
         "skipped";
  ASSERT_FALSE(streamed.rows.empty());
  EXPECT_EQ(streamed.rows.front().id, "nothing") << "a spot with nothing to measure comes before any worker";
  EXPECT_EQ(streamed.rows.front().complete, true);
  EXPECT_EQ(streamed.rows.front().totalLocations, 0);

  const Entry* folders = findEntry(overview.entries, "folders");
  ASSERT_NE(folders, nullptr);
  struct stat folderA {};
  ASSERT_EQ(::lstat(world.path("a").c_str(), &folderA), 0);
  // The two table sizes for x and y make 1200 bytes, the package adds 0, and the empty folder and
  // the file b, which are not in the table, add 1 each. That is 1202 bytes plus the blocks of
  // folder a.
  EXPECT_EQ(folders->bytes, 500 + 700 + 0 + 1 + 1 + folderA.st_blocks * 512)
      << "the expanded folder's own blocks count with its entries";
  EXPECT_EQ(folders->complete, true);
  // The five units are x, y, Tool.APP, empty and b.
  EXPECT_EQ(folders->measuredLocations, 5);
  EXPECT_FALSE(folders->path) << "two roots";
  ASSERT_EQ(folders->children.size(), 2u) << "the two largest units";
  EXPECT_EQ(folders->children[0].path, world.path("a/y"));
  EXPECT_EQ(folders->children[1].path, world.path("a/x"));
  EXPECT_EQ(overview.unreadable, (std::vector<std::string>{world.path("a/Tool.APP"), world.path("a/y")}));
  const Entry* proc = findEntry(overview.entries, "proc");
  // The place exists but is a kernel view, so nothing under it is asked for; the spot still gets
  // its row, with 0 bytes.
  ASSERT_NE(proc, nullptr) << "planned with no units: an empty row";
  EXPECT_EQ(proc->bytes, 0);

  EXPECT_EQ(overview.cancelled, false);
  EXPECT_EQ(overview.language, "en");
  ASSERT_TRUE(overview.measuredAt);
  EXPECT_FALSE(findEntry(overview.entries, "swap")) << "no swap space here";
  std::int64_t total = 0;
  for (const Entry& row : overview.entries) {
    if (row.id != "other") total += row.bytes;
  }
  const Entry* other = findEntry(overview.entries, "other");
  ASSERT_NE(other, nullptr);
  // The "other" row is what remains of the used space after the rest, so all rows together add up
  // to `used`. The measured places here are tiny, which is why the remainder is expected to come
  // first.
  EXPECT_EQ(other->bytes, overview.used - total);
  EXPECT_EQ(other->note,
            "file system metadata and folders only the system can read; not measured one by one");
  EXPECT_EQ(overview.entries.front().id, "other") << "largest first";
  EXPECT_TRUE(std::find(streamed.titles.begin(), streamed.titles.end(), "folders title") !=
              streamed.titles.end());

  // Starting from 0, the count must grow from one streamed row to the next. Steps may be skipped
  // on the way, but the last row has to show all 5.
  std::int64_t seen = 0;
  for (const Entry& row : streamed.rows) {
    if (row.id != "folders") continue;
    EXPECT_GT(*row.measuredLocations, seen) << "each streamed row has new figures";
    seen = *row.measuredLocations;
  }
  EXPECT_EQ(seen, 5) << "the last unit always streams";
}

TEST_F(Measurement, ACancelledRunKeepsWhatItMeasuredAndIsNeverCached) {
  // Twenty units are far more than run at the same time, so some are still waiting when the run is
  // cancelled.
  for (int i = 0; i < 20; ++i) world.file("many/" + std::to_string(i), "x");
  FakeFootprint footprint;
  const auto token = std::make_shared<ScanCancellation>();
  std::atomic<int> units{0};
  Streamed streamed;
  // Units run side by side: from the third on, each waits until a measured unit has been counted
  // (its row streamed), then the run is cancelled, so some but not all units are kept.
  footprint.before = [&](const std::string&) {
    // The first two units pass without waiting, so a row can be streamed. If all of them waited
    // for one, none would ever come. The counter is atomic because several workers call this hook.
    if (++units < 3) return;
    EXPECT_TRUE(testing::eventually([&] {
      std::lock_guard guard(streamed.lock);
      return !streamed.rows.empty();
    }));
    token->cancel();
  };
  const SpaceOverview overview = run({spot("many", {world.path("many")})}, footprint, streamed, token);
  EXPECT_EQ(overview.cancelled, true);
  ASSERT_EQ(overview.entries.size(), 1u) << "no unattributed, volume or swap rows";
  EXPECT_EQ(overview.entries[0].complete, false);
  EXPECT_LT(*overview.entries[0].measuredLocations, 20);
  EXPECT_FALSE(overview.overcounted);
  const std::string cache = world.path("cache/space-overview.json");
  // Saving a cancelled run must write no file at all.
  overview.save(cache);
  EXPECT_FALSE(std::filesystem::exists(cache));
}

TEST_F(Measurement, OvercountingIsNotedBeyondAGigabyte) {
  // Without volume figures (a home statfs cannot read) nothing is in use: every byte is excess.
  const std::string nowhere = world.path("no-such-home");
  world.file("one", "x");
  // The two sizes lie on either side of the limit: exactly 1,000,000,000 excess bytes give no
  // note, and one byte more does. The note then holds the whole excess, 1,000,000,001, and not
  // just the part above the limit.
  for (const std::int64_t bytes : {std::int64_t{1'000'000'000}, std::int64_t{1'000'000'001}}) {
    FakeFootprint footprint;
    footprint.sizes[world.path("one")] = {bytes, 1, std::nullopt, false};
    Streamed streamed;
    const SpaceOverview overview = run({spot("one", {world.path("one")})}, footprint, streamed,
                                       std::make_shared<ScanCancellation>(), nowhere);
    EXPECT_EQ(overview.capacity, 0);
    EXPECT_FALSE(findEntry(overview.entries, "other"));
    if (bytes == 1'000'000'000) {
      EXPECT_FALSE(overview.overcounted);
    } else {
      EXPECT_EQ(overview.overcounted, 1'000'000'001);
    }
  }
}

TEST_F(Measurement, SimulatorRuntimesFromTheSimulatorTool) {
  testing::FakeTools tools;
  // The script fails unless it gets exactly these arguments, so a different call would show up as
  // missing rows.
  tools.add("xcrun",
            "[ \"$*\" = 'simctl runtime list -j' ] || exit 3\ncat <<'EOF'\n"
            "{\"A\": {\"identifier\": \"A\", \"version\": \"17.5\", \"runtimeIdentifier\": "
            "\"com.apple.CoreSimulator.SimRuntime.iOS-17-5\", \"sizeBytes\": 700, \"deletable\": false},"
            " \"B\": {\"identifier\": \"B\", \"sizeBytes\": 900},"
            " \"C\": {\"identifier\": \"C\", \"runtimeIdentifier\": \"x.watchOS-10-5\"}}\nEOF");
  FakeFootprint footprint;
  Streamed streamed;
  const SpaceOverview overview =
      SpaceOverview::measure(home, {}, true, false, streamed.onProgress, streamed.onEntry,
                             std::make_shared<ScanCancellation>(), false, footprint.function());
  const Entry* runtimes = findEntry(overview.entries, "simulator-runtimes");
  ASSERT_NE(runtimes, nullptr);
  // A gives 700 bytes and B 900, while C has no size and counts 0. The rows are ordered largest
  // first: B, A, C.
  EXPECT_EQ(runtimes->bytes, 1600);
  ASSERT_EQ(runtimes->children.size(), 3u);
  EXPECT_EQ(runtimes->children[0].title, "Simulator") << "no identifier";
  // B does not say whether it can be deleted and still gets a delete command; A says false and
  // gets none.
  EXPECT_EQ(runtimes->children[0].action, "xcrun simctl runtime delete B");
  EXPECT_EQ(runtimes->children[1].title, "iOS 17.5");
  EXPECT_FALSE(runtimes->children[1].action) << "not deletable";
  // C has no version field, so the title is the bare platform name, although its runtime
  // identifier ends in 10-5.
  EXPECT_EQ(runtimes->children[2].title, "watchOS");
  EXPECT_EQ(runtimes->children[2].bytes, 0);
  EXPECT_EQ(streamed.titles, std::vector<std::string>{"Simulator runtimes"});
  ASSERT_EQ(streamed.rows.size(), 1u);

  tools.add("xcrun", "echo '{\"A\": {\"version\": \"1\"}}'");
  Streamed again;
  const SpaceOverview none =
      SpaceOverview::measure(home, {}, true, false, again.onProgress, again.onEntry,
                             std::make_shared<ScanCancellation>(), false, footprint.function());
  EXPECT_FALSE(findEntry(none.entries, "simulator-runtimes"))
      << "a runtime without its identifier spoils the list";
  EXPECT_EQ(again.titles, std::vector<std::string>{"Simulator runtimes"}) << "the step still reports";
}

// Simulators exist only below the other desktop's layout: on a Linux system the simulator tool is
// not asked, whatever answers to its name on the search path, and its rows are not there.
TEST_F(Measurement, OnlyTheOtherDesktopsLayoutAsksTheSimulatorTool) {
  testing::FakeTools tools;
  const std::string asked = world.path("simulator-tool-asked");
  // The script leaves a marker file when it runs, which shows whether the tool was asked even if
  // no row came of it.
  tools.add("xcrun", "touch '" + asked + "'\necho '{\"A\": {\"identifier\": \"A\", \"sizeBytes\": 700}}'");
  for (const bool otherDesktop : {false, true}) {
    SCOPED_TRACE(otherDesktop ? "the other desktop's layout" : "Linux");
    TempTree machine;
    // This folder is the one difference between the two machines, so it alone decides which layout
    // is seen.
    if (otherDesktop) machine.folder("System/Library");
    const std::string me = machine.folder("home/me");
    const SystemPaths::Scope scope{{.root = machine.root(), .home = me}};
    // Clears the marker so that one round cannot pass for the other; remove does not mind a file
    // that is not there.
    std::filesystem::remove(asked);
    const SpaceOverview overview =
        SpaceOverview::measure(me, nullptr, nullptr, std::make_shared<ScanCancellation>(), true);
    EXPECT_EQ(std::filesystem::exists(asked), otherDesktop);
    for (const char* id : {"simulator-runtimes", "developer", "apple-assets"})
      EXPECT_EQ(findEntry(overview.entries, id) != nullptr, otherDesktop) << id;
  }
}

// The rows of a Linux user's home measure as `du -s -B1` measures their places, and together they
// hold the whole home once: du's total less the folders split among rows, whose own blocks no row
// counts.
TEST_F(Measurement, ALinuxHomesRowsMeasureAsDuDoes) {
  TempTree linux;
  const SystemPaths::Scope system{{.root = linux.root()}};
  const std::string me = testing::layLinuxHome(linux, "home/me");
  std::int64_t homeRows = 0;
  // The three rows named last are kept out of the sum, because it is compared below with du of the
  // home alone.
  const SpaceOverview overview =
      measuredAsDuMeasures(me, SpaceOverview::spots(me, linux.root(), linux.path("tmp-user"), {}),
                           {"system-data", "temp", "homebrew"}, homeRows);
  // Library, for example, is split: its Caches folder joins the caches row, so the blocks of
  // Library itself belong to no row and have to be taken off du's total.
  EXPECT_EQ(homeRows,
            testing::du(me).value() - ownBlocks({me, me + "/Library", me + "/.local", me + "/.local/share"}));
  const Entry* caches = findEntry(overview.entries, "caches");
  ASSERT_NE(caches, nullptr);
  EXPECT_EQ(caches->bytes, testing::du(me + "/.cache").value() + testing::du(me + "/Library/Caches").value());
}

// Every row of a Linux system measures as `du -s -B1` measures its places (the Flatpak and Snap
// stores, whose files share blocks through hard links, each measured whole), and together the rows
// hold the whole system once: du's total less the folders split among rows, whose own blocks no row
// counts. The record then reads in either language as a measurement in that language would.
TEST_F(Measurement, ALinuxSystemsRowsMeasureAsDuDoesInEitherLanguage) {
  TempTree linux;
  const SystemPaths::Scope system{{.root = linux.root()}};
  const std::string me = testing::layLinuxSystem(linux);
  std::int64_t rows = 0;
  const SpaceOverview overview =
      measuredAsDuMeasures(me, SpaceOverview::spots(me, linux.root(), linux.path("tmp-user"), {}), {}, rows);
  // du over the whole root counts a file with several names once. The sums can therefore agree
  // only if the names of each hard-linked file lie within one measured place, as they do in the
  // Flatpak and Snap stores.
  EXPECT_EQ(rows, testing::du(linux.root()).value() -
                      ownBlocks({linux.root(), linux.path("var"), linux.path("var/lib"), linux.path("opt"),
                                 linux.path("home"), me, me + "/Library", me + "/.local",
                                 me + "/.local/share", me + "/.var"}));

  // Texts by row as a fresh measurement in the language in force words them.
  using Texts =
      std::map<std::string, std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>>;
  const auto textsOf = [](const std::vector<Entry>& entries) {
    Texts texts;
    for (const Entry& row : entries) texts[row.id] = {row.title, row.note, row.action};
    return texts;
  };
  const Texts english = textsOf(overview.entries);
  L10n::setOverride(Language::simplifiedChinese);
  // Rewords the finished English record without measuring again.
  const auto chinese = overview.localizedForCurrentLanguage();
  ASSERT_TRUE(chinese);
  // Only texts are compared with this second measurement, so one byte for any path will do. The
  // spots are asked for again after the language switch because they carry titles of their own.
  FakeFootprint anySize;
  const SpaceOverview measuredInChinese = SpaceOverview::measure(
      me, SpaceOverview::spots(me, linux.root(), linux.path("tmp-user"), {}), false, false, nullptr, nullptr,
      std::make_shared<ScanCancellation>(), true, anySize.function());
  EXPECT_EQ(textsOf(chinese->entries), textsOf(measuredInChinese.entries));
  // Without this check, a record left in English by both ways of making it would pass the
  // comparison above.
  EXPECT_NE(textsOf(chinese->entries), english);
  for (const SpaceOverview* record : {&overview, &*chinese}) {
    for (const Entry& row : record->entries) {
      for (const auto& text : {std::optional<std::string>(row.title), row.note, row.action}) {
        if (text) {
          EXPECT_FALSE(testing::speaksOfTheOtherDesktop(*text)) << row.id << ": " << *text;
        }
      }
    }
  }
  L10n::setOverride(Language::english);
  // Goes back from the Chinese record, not from the first one, so a text lost in the first
  // rewording would show here.
  const auto back = chinese->localizedForCurrentLanguage();
  ASSERT_TRUE(back);
  EXPECT_EQ(textsOf(back->entries), english);
}

TEST(SpaceOverviewMeasure, WorkersArePartOfTheCores) {
  // The pairs fit half the cores, rounded down and kept between 1 and 4: 6 cores give 3, 3 give 1,
  // 16 would give 8 but stop at 4, and a single core still gets one worker.
  const std::vector<std::pair<int, int>> widths = {{16, 4}, {8, 4}, {6, 3}, {3, 1}, {2, 1}, {1, 1}};
  for (const auto& [cores, width] : widths) EXPECT_EQ(SpaceOverview::measurementWidth(cores), width) << cores;
}

}  // namespace
}  // namespace ostrel
