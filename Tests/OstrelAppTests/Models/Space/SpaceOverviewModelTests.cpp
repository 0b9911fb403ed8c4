/*
 * Runs a SpaceOverviewModel through whole measurements on a fake loop, so each step happens when
 * the test lets it. make() builds the model and drains the loop; the test then scripts the next
 * run in `runs`, asks the model to measure and calls loop.run() to carry it out. Rows travel from
 * the scripted run through the entry callback and the loop into the model, and the returned
 * overview follows them. A nested loop.run() in the middle of a run delivers the rows sent so far,
 * which is how a test sees a measurement in progress. The language in force is shared state
 * outside the model, and several tests change it during a run.
 */
#include "OstrelApp/Models/Space/SpaceOverviewModel.h"

#include "CleanKit/FileSystem/FS.h"
#include "OstrelL10n/L10n.h"
#include "Support/PulseFakes.h"
#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <tuple>
#include <utility>

namespace ostrel {
namespace {

using Entry = SpaceOverview::Entry;

// The title is just the id, so a test can tell a re-worded row from an untouched one. `complete`
// and `measured` stay absent unless given, which is a different case from false or 0.
Entry row(const std::string& id, std::int64_t bytes, std::optional<bool> complete = std::nullopt,
          std::optional<std::int64_t> measured = std::nullopt) {
  Entry entry;
  entry.id = id;
  entry.title = id;
  entry.bytes = bytes;
  entry.complete = complete;
  entry.measuredLocations = measured;
  return entry;
}

// Keeps the order of the entries, so a single comparison checks which rows are there, their sizes
// and their sorting: row("caches", 300) becomes "caches=300".
std::vector<std::string> ids(const std::vector<Entry>& entries) {
  std::vector<std::string> result;
  for (const Entry& entry : entries) result.push_back(entry.id + "=" + std::to_string(entry.bytes));
  return result;
}

// Measurements the test scripts: each run streams `rows`, runs `midway` (the main thread's moment
// before the run ends) and returns `result` in the language in force at its start, cancelled when
// its token was.
struct Runs {
  std::vector<Entry> rows;
  SpaceOverview result;
  std::function<void()> midway;
  int started = 0;
  std::vector<std::string> languages;
  // Shared with the model, so a test can still ask after the run whether it was cancelled.
  std::shared_ptr<ScanCancellation> lastToken;
  // Copied out of the run so that a test can send rows once the run is over.
  SpaceOverview::EntryCallback lastCallback;

  // The returned function points back to this object, which therefore has to outlive the model
  // that holds it.
  SpaceOverviewModel::Measure measure() {
    return [this](const std::string&, const SpaceOverview::EntryCallback& onEntry,
                  const std::shared_ptr<ScanCancellation>& token) {
      ++started;
      lastToken = token;
      lastCallback = onEntry;
      // Read before `midway`, which may switch the language: the overview must carry the language
      // the run began in.
      const std::string language(rawValue(L10n::current()));
      languages.push_back(language);
      for (const Entry& each : rows) onEntry(each);
      if (midway) midway();
      // A copy, so that the language and the cancelled flag set below do not leak into the script
      // for the next run.
      SpaceOverview out = result;
      out.language = language;
      // Asked after `midway`, so a stop or a leave made there marks this very run as cancelled.
      if (token->isCancelled()) out.cancelled = true;
      return out;
    };
  }
};

class SpaceOverviewModelTest : public ::testing::Test {
 protected:
  SpaceOverviewModelTest() {
    L10n::setOverride(Language::english);
    cache = home.path() / "space-overview.json";
    runs.result.capacity = 1000;
    runs.result.free = 400;
    runs.result.entries = {row("caches", 300), row("projects", 200)};
    // Dated by the fake loop's clock, so a run that has just finished counts as fresh when
    // measureIfStale() is called next.
    runs.result.measuredAt = Date(loop.now());
  }
  // The override would otherwise outlast the fixture and set the language of whatever test runs
  // next.
  ~SpaceOverviewModelTest() override { L10n::setOverride(std::nullopt); }

  // Replaces the fixture's model, so a reference from an earlier call must not be used after a new
  // one. `cached` is handed over directly as the stored result; the cache file itself matters to
  // these tests for whether it gets written and for the marker beside it.
  SpaceOverviewModel& make(std::optional<std::pair<SpaceOverview, Date>> cached = std::nullopt) {
    SpaceOverviewModel::Parts parts{loop, testing::FakeQueue::factory(loop)};
    parts.home = "/home/me";
    parts.cacheURL = cache;
    parts.measure = runs.measure();
    // Looks up `reading` when called, so a test has to set it before make() for the first reading
    // to see it.
    parts.measureSpace = [this] { return reading; };
    // Captured by value, because the parameter is gone by the time the loop runs this.
    parts.cached = [cached] { return cached; };
    model = std::make_unique<SpaceOverviewModel>(std::move(parts));
    loop.run();  // the cache and the first reading come from the files' queue
    return *model;
  }
  // An overview measured `age` seconds before the loop's present, in the fixture's language so
  // that nothing needs re-wording. The date is given twice, inside the overview and beside it, and
  // the two must agree.
  std::pair<SpaceOverview, Date> earlier(double age) {
    SpaceOverview overview;
    overview.capacity = 1000;
    overview.free = 500;
    overview.entries = {row("caches", 100), row("apps", 90), row("trash", 10)};
    overview.language = "en";
    const Date when = dateFromSeconds(secondsSince1970(Date(loop.now())) - age);
    overview.measuredAt = when;
    return {overview, when};
  }

  testing::TempHome home;
  testing::FakeLoop loop;
  Runs runs;
  std::filesystem::path cache;
  std::optional<DiskSpaceSnapshot> reading;
  // Declared last and so destroyed first: the functions it holds point to the members above.
  std::unique_ptr<SpaceOverviewModel> model;
};

TEST_F(SpaceOverviewModelTest, ARunStreamsRowsThenAdoptsItsOverviewAndSavesIt) {
  SpaceOverviewModel& space = make();
  runs.rows = {row("caches", 100, false, 1), row("projects", 50, true, 2)};
  runs.midway = [&] {
    // Delivers the two streamed rows; until the loop runs they are still on their way to the
    // model.
    loop.run();
    EXPECT_TRUE(space.measuring());
    EXPECT_EQ(ids(space.entries()), (std::vector<std::string>{"caches=100", "projects=50"}));
    space.measure();  // running: nothing happens
  };
  space.measure();
  loop.run();
  EXPECT_EQ(runs.started, 1);
  EXPECT_FALSE(space.measuring());
  EXPECT_FALSE(space.stopped());
  // The sizes are those of the returned overview, 300 and 200, in place of the streamed 100 and
  // 50.
  EXPECT_EQ(ids(space.entries()), (std::vector<std::string>{"caches=300", "projects=200"}));
  EXPECT_EQ(space.measuredAt(), runs.result.measuredAt);
  EXPECT_EQ(space.partial().size(), 2u) << "a finished run's rows stay in partial, unseen";
  EXPECT_TRUE(std::filesystem::exists(cache));
}

// Feeds rows straight to acceptEntry() with no run going, so each step tests the replacement rule
// against the row held at that moment.
TEST_F(SpaceOverviewModelTest, StreamedRowsNeverGoBack) {
  SpaceOverviewModel& space = make();
  space.acceptEntry(row("a", 10, true, 3));
  // Refused although it covers more locations, 4 against 3: completeness is weighed before the
  // count.
  space.acceptEntry(row("a", 20, false, 4));
  EXPECT_EQ(space.partial()[0].bytes, 10) << "an incomplete row does not replace a complete one";
  // Accepted with an equal count of 3, so only a smaller count blocks. The row now held has no
  // complete flag, which leaves the count as the reason for the next refusal.
  space.acceptEntry(row("a", 30, std::nullopt, 3));
  EXPECT_EQ(space.partial()[0].bytes, 30) << "an absent flag never blocks";
  space.acceptEntry(row("a", 40, true, 2));
  EXPECT_EQ(space.partial()[0].bytes, 30) << "fewer measured locations, even complete";
  space.acceptEntry(row("b", 5));
  EXPECT_EQ(space.partial().size(), 2u);
}

// Worked through: a=5 gives way to the update a=2 though it is smaller, the doubled c comes out
// once as 9, and d is new. Sorting by size gives c, then b and d tied at 5, then a.
TEST_F(SpaceOverviewModelTest, MergingLaysUpdatesOverByIdLargestFirst) {
  const auto merged = SpaceOverviewModel::merging({row("b", 5), row("a", 5), row("c", 1), row("c", 9)},
                                                  {row("a", 2), row("d", 5)});
  EXPECT_EQ(ids(merged), (std::vector<std::string>{"c=9", "b=5", "d=5", "a=2"}));
}

TEST_F(SpaceOverviewModelTest, AStopShowsTheEarlierRowsWithTheStoppedRunsLaidOver) {
  SpaceOverviewModel& space = make(earlier(60));
  runs.rows = {row("caches", 500, false, 1)};
  runs.midway = [&] {
    // The streamed row has to land before the stop, since rows that arrive after it are dropped.
    loop.run();
    space.stop();
    EXPECT_TRUE(space.stopping());
    space.measure();  // stopping: nothing happens
  };
  // The cancelled run returns what it had finished, the same single row that it streamed.
  runs.result.entries = {row("caches", 500, false, 1)};
  space.measure();
  loop.run();
  EXPECT_EQ(runs.started, 1);
  EXPECT_TRUE(space.stopped());
  EXPECT_FALSE(space.measuring() || space.stopping());
  // Rows the stopped run did not reach, apps and trash, come from the earlier overview; caches
  // shows the run's 500 in place of 100.
  EXPECT_EQ(ids(space.entries()), (std::vector<std::string>{"caches=500", "apps=90", "trash=10"}));
  EXPECT_EQ(space.overview()->entries[0].bytes, 100) << "the earlier overview is kept";
  EXPECT_FALSE(std::filesystem::exists(cache)) << "a cancelled run is not cached";

  space.measureIfStale();
  loop.run();
  EXPECT_EQ(runs.started, 1) << "a stopped measurement resumes only on demand";
  // Without this the next run would stop itself again.
  runs.midway = nullptr;
  space.measure();
  loop.run();
  EXPECT_FALSE(space.stopped());
}

// Leaving the page cuts its measurement short, but nobody stopped it: nothing is shown as stopped,
// the earlier results stay as they were, and the page measures again when it comes back, whether
// the cut run has ended by then or not.
TEST_F(SpaceOverviewModelTest, AMeasurementCutShortByLeavingThePageIsMeasuredAgainOnReturn) {
  SpaceOverviewModel& space = make(earlier(60));
  runs.rows = {row("caches", 500, false, 1)};
  // Kept aside so that the run after the return can finish with the complete result.
  const SpaceOverview full = runs.result;
  runs.result.entries = {row("caches", 500, false, 1)};
  runs.midway = [&] {
    loop.run();
    space.leave();
  };
  space.measure();
  loop.run();
  EXPECT_EQ(runs.started, 1);
  EXPECT_FALSE(space.stopped() || space.measuring() || space.stopping());
  // Unlike after a stop, the cut run's 500 is not laid over the earlier rows: caches still reads
  // 100.
  EXPECT_EQ(ids(space.entries()), (std::vector<std::string>{"caches=100", "apps=90", "trash=10"}));

  runs.rows.clear();
  runs.result = full;
  runs.midway = nullptr;
  // The earlier overview is 60 seconds old, far from stale, so this run starts because the last
  // one was cut short.
  space.measureIfStale();  // the page is back
  loop.run();
  EXPECT_EQ(runs.started, 2);
  EXPECT_FALSE(space.stopped());
  EXPECT_EQ(ids(space.entries()), (std::vector<std::string>{"caches=300", "projects=200"}));
  space.measureIfStale();
  loop.run();
  EXPECT_EQ(runs.started, 2) << "measured once on return";

  // Lets just the first of the next two runs leave the page. Without the flag the run that follows
  // would cut itself short too, and so on without end.
  bool away = true;
  runs.midway = [&] {
    if (!std::exchange(away, false)) return;
    space.leave();
    space.measureIfStale();  // back before the cut run has ended
  };
  // Starts run 3 although the results are fresh, as a direct request does not look at their age.
  // Run 4 is owed to the return in the middle of run 3 and can start once that has ended.
  space.measure();
  loop.run();
  EXPECT_EQ(runs.started, 4) << "the cut run, then one after it";
  EXPECT_FALSE(space.stopped() || space.measuring());
  EXPECT_EQ(ids(space.entries()), (std::vector<std::string>{"caches=300", "projects=200"}));

  // The user's Stop after leaving and coming back is still a stop.
  runs.midway = [&] {
    // Run 5: the row is delivered first, then the stop, which must not be taken for one more
    // leave.
    loop.run();
    space.stop();
  };
  runs.result.entries = {row("caches", 500, false, 1)};
  space.measure();
  loop.run();
  EXPECT_TRUE(space.stopped());
  space.measureIfStale();
  loop.run();
  EXPECT_EQ(runs.started, 5) << "a stopped measurement resumes only on demand";
}

// With no earlier overview, no streamed rows and an empty result there is nothing to fall back on,
// yet the stop itself must still be reported.
TEST_F(SpaceOverviewModelTest, AStopBeforeAnythingFinishedLeavesNothingToShow) {
  SpaceOverviewModel& space = make();
  runs.midway = [&] { space.stop(); };
  runs.result.entries.clear();
  space.measure();
  loop.run();
  EXPECT_TRUE(space.stopped());
  EXPECT_TRUE(space.entries().empty());
  space.stop();
  EXPECT_TRUE(space.stopped()) << "a stop while idle changes nothing";
}

TEST_F(SpaceOverviewModelTest, LateRowsOfAStoppedEndedOrOrphanedRunAreDropped) {
  SpaceOverviewModel& space = make();
  // This run streams no rows, so `partial` starts out empty and whatever turned up in it later
  // would have come from the late callback.
  space.measure();
  loop.run();
  // Copied, because the next run overwrites lastCallback.
  const auto late = runs.lastCallback;
  late(row("late", 1));
  loop.run();
  EXPECT_TRUE(space.partial().empty()) << "the run has ended";

  runs.midway = [&] { space.stop(); };
  space.measure();
  loop.run();
  runs.lastCallback(row("after-stop", 1));
  loop.run();
  // Looks for this one id instead of an empty list, so the check does not depend on what else a
  // stopped run leaves in `partial`.
  for (const Entry& entry : space.partial()) EXPECT_NE(entry.id, "after-stop");

  // The model holds the first run's overview at this point. Invalidating has to drop it, cancel
  // the run, and then ignore both the row sent here and the overview the run still returns.
  runs.midway = [&] {
    space.invalidateAfterCleanup();
    runs.lastCallback(row("orphan", 1));
  };
  space.measure();
  loop.run();
  EXPECT_TRUE(space.partial().empty());
  EXPECT_FALSE(space.overview());
  EXPECT_FALSE(space.measuring() || space.stopped());
  EXPECT_TRUE(runs.lastToken->isCancelled());
}

TEST_F(SpaceOverviewModelTest, ALanguageChangeSeenByThePageRestartsTheRunInTheNewLanguage) {
  SpaceOverviewModel& space = make();
  runs.rows = {row("caches", 100, false, 1)};
  // `first` lives in the stored function and survives from run to run: the first run switches the
  // language, the second passes straight through.
  runs.midway = [&, first = true]() mutable {
    if (!std::exchange(first, false)) return;
    loop.run();
    L10n::setOverride(Language::simplifiedChinese);
    // The model compares the language in force with that of the run going on, cancels the run and
    // remembers to start another. The token checked below is still the first run's, as the second
    // begins after it has ended.
    space.measureIfStale();
    loop.run();
    EXPECT_TRUE(runs.lastToken->isCancelled());
  };
  space.measure();
  loop.run();
  EXPECT_EQ(runs.languages, (std::vector<std::string>{"en", "zh-Hans"}));
  EXPECT_FALSE(space.stopped());
  EXPECT_FALSE(space.measuring());
  EXPECT_EQ(space.overview()->language, "zh-Hans");
}

TEST_F(SpaceOverviewModelTest, ARunThatFinishesAfterTheLanguageChangedIsKeptReworded) {
  // Nothing told the model of the change: the finished measurement is still a measurement.
  SpaceOverviewModel& space = make();
  // The run has already noted "en", so its overview comes back in a language that is no longer in
  // force.
  runs.midway = [&] { L10n::setOverride(Language::simplifiedChinese); };
  space.measure();
  loop.run();
  EXPECT_FALSE(space.stopped()) << "nobody stopped it";
  ASSERT_TRUE(space.overview());
  EXPECT_EQ(space.overview()->language, "zh-Hans");
  // The wording is found by the row's id: the title was the plain "caches" before.
  EXPECT_EQ(space.overview()->entries[0].title, tr("Caches"));
  EXPECT_EQ(runs.started, 1);

  // A finished overview that cannot be re-worded is measured again in the language in force.
  runs.result.entries = {row("some-unknown-row", 5)};
  // Run 2 begins in Chinese and switches to English midway. Its unknown row cannot be re-worded,
  // so run 3 follows in English; it no longer switches, and its overview is adopted as it comes.
  // With the run above that makes 3.
  runs.midway = [&, first = true]() mutable {
    if (std::exchange(first, false)) L10n::setOverride(Language::english);
  };
  space.measure();
  loop.run();
  EXPECT_EQ(runs.started, 3);
  EXPECT_FALSE(space.stopped());
  EXPECT_EQ(space.overview()->language, "en");
}

// Every text a measurement words follows a language switch, the note of what belongs to no folder
// and that of a swap measured from the kernel's counters among them: the overview on show reads as
// a measurement made in the new language.
TEST_F(SpaceOverviewModelTest, EveryTextOfAMeasuredOverviewFollowsALanguageSwitch) {
  // A small machine built on disk, so that the real measurement finds a home, logs, package caches
  // and the package tools without touching the system the test runs on.
  const std::filesystem::path machine = home.path() / "machine";
  for (const char* folder :
       {"home/me/.cache/yarn", "home/me/.codex", "home/me/Documents", "home/me/.local/share/Trash/files",
        "home/me/Library/Mail", "proc", "usr/lib", "var/log/journal", "var/cache/apt", "var/lib/flatpak",
        "var/lib/snapd", "usr/bin"})
    std::filesystem::create_directories(machine / folder);
  for (const char* tool : {"apt-get", "journalctl", "flatpak", "snap"}) {
    std::ofstream(machine / "usr/bin" / tool) << "#!/bin/sh\n";
    std::filesystem::permissions(machine / "usr/bin" / tool, std::filesystem::perms::owner_all);
  }
  // 1048576 kB of swap with 524288 kB free leaves 524288 kB in use, so the swap row has something
  // to show.
  std::ofstream(machine / "proc/meminfo") << "SwapTotal: 1048576 kB\nSwapFree: 524288 kB\n";
  // Held until the end of the test, because the measurement is repeated for each comparison and
  // must meet the same paths.
  SystemPaths::Scope proc{{.root = machine, .proc = machine / "proc"}};
  const SpaceOverviewModel::Measure measure = [&](const std::string& me,
                                                  const SpaceOverview::EntryCallback& onEntry,
                                                  const std::shared_ptr<ScanCancellation>& token) {
    return SpaceOverview::measure(
        me, SpaceOverview::spots(me, machine.native(), (machine / "tmp").native(), {}), false, false, nullptr,
        onEntry, token, true, [](const std::string& path, const std::shared_ptr<ScanCancellation>& t) {
          return FS::footprint(path, t);
        });
  };
  SpaceOverviewModel::Parts parts{loop, testing::FakeQueue::factory(loop)};
  parts.home = (machine / "home/me").native();
  parts.cacheURL = cache;
  parts.measure = measure;
  parts.measureSpace = [] { return std::optional<DiskSpaceSnapshot>(); };
  parts.cached = [] { return std::optional<std::pair<SpaceOverview, Date>>(); };
  SpaceOverviewModel space(std::move(parts));
  space.measure();
  loop.run();
  ASSERT_TRUE(space.overview());

  using Texts =
      std::map<std::string, std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>>;
  // Leaves the sizes out: the comparison is about words, and measuring twice need not give equal
  // bytes.
  const auto texts = [](const std::vector<Entry>& entries) {
    Texts byId;
    for (const Entry& entry : entries) byId[entry.id] = {entry.title, entry.note, entry.action};
    return byId;
  };
  // The yardstick: a new measurement of the same machine in the language in force, made without
  // the model.
  const auto measuredNow = [&] {
    return texts(
        measure((machine / "home/me").native(), nullptr, std::make_shared<ScanCancellation>()).entries);
  };
  const Texts english = texts(space.entries());
  // These rows must exist, or the comparisons below could agree without covering the notes this
  // test is about.
  ASSERT_TRUE(english.contains("other"));
  ASSERT_TRUE(english.contains("swap"));
  for (const char* linux : {"system", "logs", "system-caches", "flatpak", "snap"})
    ASSERT_TRUE(english.contains(linux)) << linux;
  EXPECT_EQ(english, measuredNow());

  L10n::setOverride(Language::simplifiedChinese);
  space.measureIfStale();
  loop.run();
  EXPECT_FALSE(space.measuring()) << "re-worded, not measured again";
  const Texts chinese = texts(space.entries());
  EXPECT_EQ(chinese, measuredNow());
  EXPECT_EQ(std::get<1>(chinese.at("other")), tr("APFS metadata and folders only macOS can read (Spotlight "
                                                 "index, file versions); not measured one by one"));
  // Guards against both sides having stayed in English, which would make them equal as well.
  EXPECT_NE(chinese, english);

  // Back again: re-wording from Chinese has to restore the very same English texts, so nothing is
  // lost on the way.
  L10n::setOverride(Language::english);
  space.measureIfStale();
  loop.run();
  EXPECT_EQ(texts(space.entries()), english);
}

TEST_F(SpaceOverviewModelTest, AUserStopInAnotherLanguageDropsItsRows) {
  SpaceOverviewModel& space = make();
  runs.rows = {row("caches", 5, false, 1)};
  runs.midway = [&] {
    loop.run();
    // The stop comes before the switch: the rows are in English, and what is left of a stopped run
    // is dropped, not shown in the wrong language.
    space.stop();
    L10n::setOverride(Language::simplifiedChinese);
  };
  space.measure();
  loop.run();
  EXPECT_TRUE(space.stopped());
  EXPECT_TRUE(space.partial().empty());
}

// `runs` is shared by the three models, so the count adds up: 0 after 3600 seconds, 1 after 3601,
// 2 after the model without results.
TEST_F(SpaceOverviewModelTest, ResultsOlderThanAnHourAreMeasuredAgain) {
  make(earlier(3600)).measureIfStale();
  loop.run();
  EXPECT_EQ(runs.started, 0) << "exactly an hour";
  make(earlier(3601)).measureIfStale();
  loop.run();
  EXPECT_EQ(runs.started, 1);
  make().measureIfStale();
  loop.run();
  EXPECT_EQ(runs.started, 2) << "no results at all";
}

TEST_F(SpaceOverviewModelTest, ARemovalAfterTheMeasurementDropsTheResults) {
  reading = DiskSpaceSnapshot{"1:1", 2000, 900, Date(loop.now()), std::nullopt, 1100};
  SpaceOverviewModel& space = make(earlier(60));
  std::filesystem::create_directories(cache.parent_path());
  // The marker sits beside the cache file and holds the time of the removal. That is 60 seconds
  // after the measurement, so the results no longer describe the disk. It is written after make(),
  // so measureIfStale() has to find it.
  std::ofstream(cache.native() + ".invalidated") << secondsSince1970(Date(loop.now()));
  runs.midway = [&] { EXPECT_FALSE(space.overview()) << "the results were dropped before the run"; };
  space.measureIfStale();
  loop.run();
  EXPECT_EQ(runs.started, 1) << "invalidated, then measured as having no results";
  // The live reading is apart from the results and survives their being dropped.
  EXPECT_EQ(space.diskSpace()->availableBytes, 900);
}

TEST_F(SpaceOverviewModelTest, AnOverviewOfAnotherLanguageIsRewordedOrDropped) {
  auto [overview, when] = earlier(60);
  overview.language = "zh-Hans";
  SpaceOverviewModel& space = make(std::make_pair(overview, when));
  space.discardIncompatibleResults();
  ASSERT_TRUE(space.overview());
  EXPECT_EQ(space.overview()->language, "en");
  // Re-wording is not measuring, so the date stays and the results age as before.
  EXPECT_EQ(space.measuredAt(), when);

  // The local overview is still marked zh-Hans, since make() got a copy. One row without known
  // wording costs the whole overview, not just that row.
  overview.entries.push_back(row("nameless", 1));
  SpaceOverviewModel& unknown = make(std::make_pair(overview, when));
  unknown.discardIncompatibleResults();
  EXPECT_FALSE(unknown.overview());
  EXPECT_FALSE(unknown.measuredAt());
}

}  // namespace
}  // namespace ostrel
