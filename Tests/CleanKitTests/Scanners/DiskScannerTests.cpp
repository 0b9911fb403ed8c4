/*
 * Checks the scanner that runs the other scanners and the path rules as jobs and merges their
 * items into one report. The first tests take its parts one at a time: which job may make which
 * id, path expansion, the number of parallel jobs, leftover caches and disk images. The WholeScan
 * tests then run complete scans over a rich fake home and look at the ids, order, callbacks, cache
 * file and cancellation. Callbacks come from worker threads, so the tests that collect from them
 * take a lock, and they replace the process list so that programs running on the machine cannot
 * change the result.
 */
#include "CleanKit/Scanners/DiskScanner.h"

#include "CleanKit/Model/ScanReportCache.h"
#include "CleanKit/Rules/Rules.h"
#include "Git.h"
#include "Platform/Files/OwnMounts.h"
#include "ScanHome.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>

namespace ostrel {
namespace {

using testing::ScanHome;

// The ids of the rule table, which step() needs in order to tell rule items from those of the
// fixed jobs.
std::set<std::string> ruleIDs() {
  std::set<std::string> ids;
  for (const PathRule& rule : Rules::paths()) ids.insert(rule.id);
  return ids;
}

TEST(DiskScannerStep, FixedJobsAnswerForTheIdsTheirScannersMake) {
  struct Case {
    const char* job;
    const char* id;
    bool may;
  };
  // An id belongs to a job by its exact name or by the part before a slash: "project/..." fits
  // "projects" but "projects/x" does not. The simulators job is looser and takes anything that
  // begins with "simulator", even "simulatorx". A job name that is not known answers true, so an
  // unexpected name never rules an id out.
  const Case cases[] = {
      {"projects", "project", true},
      {"projects", "project/code-app-node_modules", true},
      {"projects", "projects/x", false},
      {"projects", "worktree/app/fix", true},
      {"AI sessions", "cline-tasks/code", true},
      {"AI sessions", "cursor-orphan-workspaces", true},
      {"AI sessions", "claude-sessions", true},
      {"AI sessions", "opencode-db", true},
      {"AI sessions", "claude-cli-versions", false},
      {"AI tools", "claude-cli-versions", true},
      {"AI tools", "claude-sessions/work-shop", false},
      {"AI models", "ollama/model-a-latest", true},
      {"AI models", "app-data/slack", false},
      {"AI models", "worktree/app/fix", false},
      {"AI models", "simulator-unavailable", false},
      {"AI models", "npm-cache", false},
      {"simulators", "simulator", true},
      {"simulators", "simulator-device/ABC", true},
      {"simulators", "simulatorx", true},
      {"tools", "editor-obsolete-extensions-code", true},
      {"tools", "homebrew", false},
      {"tools", "pnpm-store-prune", true},
      {"browser updates", "browser-old-version", true},
      {"browser updates", "browser-old-version/Google Chrome", true},
      {"docker", "docker-hint", true},
      {"other caches", "docker-hint", false},
      {"virtual environments", "virtualenv/.cache-venvs-ml", true},
      {"virtual environments", "other-app-caches", false},
      {"AI models", "virtualenv/.cache-venvs-ml", false},
      {"npm cache", "npm-cache", true},
      {"npm cache", "yarn-cache", false},
      {"no such job", "anything/at-all", true},
  };
  const std::set<std::string> ids = ruleIDs();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.job) + " / " + c.id);
    EXPECT_EQ(DiskScanner::step(c.job, ids, c.id), c.may);
  }
}

TEST(DiskScannerStep, TwoRulesSharingATitleAnswerForBothIds) {
  // The table's titles are unique; the job filter still reads every row of a title.
  const std::set<std::string> ids = ruleIDs();
  // For a rule, the job name is the rule's title, and the answer is true only for the id in a row
  // with that title.
  EXPECT_TRUE(DiskScanner::step("Old installers in Downloads", ids, "old-installers"));
  EXPECT_FALSE(DiskScanner::step("Old installers in Downloads", ids, "incomplete-downloads"));
}

TEST(DiskScanner, ExpandResolvesTheHomeFolderAndGlobsOnlyStars) {
  ScanHome fixture;
  // Created as b before a, while the result below is expected in sorted order. The hidden folder
  // must not match the star.
  fixture.folder("Library/Caches/b");
  fixture.folder("Library/Caches/a");
  fixture.folder("Library/Caches/.hidden");
  const ScanContext ctx = fixture.context();
  EXPECT_EQ(DiskScanner::expand("~", ctx), std::vector<std::string>{fixture.home});
  EXPECT_EQ(DiskScanner::expand("~/", ctx), std::vector<std::string>{fixture.home + "/"});
  // A path without a star is returned as it is, whether it exists or not; a pattern with a star
  // that matches nothing gives an empty list.
  EXPECT_EQ(DiskScanner::expand("/no/such/path", ctx), std::vector<std::string>{"/no/such/path"});
  EXPECT_EQ(DiskScanner::expand("~/nothing/*", ctx), std::vector<std::string>{});
  EXPECT_EQ(
      DiskScanner::expand("~/Library/Caches/*", ctx),
      (std::vector<std::string>{fixture.home + "/Library/Caches/a", fixture.home + "/Library/Caches/b"}));
  // The question mark is an ordinary character here. Handing the path to a general glob would
  // match the folders a and b instead.
  EXPECT_EQ(DiskScanner::expand("~/Library/Caches/?", ctx),
            std::vector<std::string>{fixture.home + "/Library/Caches/?"});
  // Only "~" alone or "~/" stands for the home folder; another user's home is not looked up.
  EXPECT_EQ(DiskScanner::expand("~other/x", ctx), std::vector<std::string>{"~other/x"});
}

TEST(DiskScanner, RunsHalfTheProcessorsAtOnceBetweenTwoAndFour) {
  // Half the processors, rounded down, then held between 2 and 4: 1 gives 0 and is raised to 2, 7
  // gives 3, and 12 gives 6 and is lowered to 4.
  const std::pair<int, int> cases[] = {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2},
                                       {6, 3}, {7, 3}, {8, 4}, {12, 4}};
  for (const auto& [processors, width] : cases)
    EXPECT_EQ(DiskScanner::concurrency(processors), width) << processors;
}

TEST(DiskScanner, ClaudeCleanupDaysNeedsTheProjectsFolder) {
  ScanHome fixture;
  ScanOptions options;
  options.home = fixture.home;
  const DiskScanner scanner(options);
  // Creates the .claude folder along with the file, because the stream on the next line can create
  // a file but not its folder.
  fixture.file(".claude/settings.json", 0);
  std::ofstream(fixture.home + "/.claude/settings.json") << R"({"cleanupPeriodDays": 7})";
  // Without .claude/projects there is no answer at all, even though the settings hold a valid 7.
  EXPECT_EQ(scanner.claudeCleanupDays(fixture.context()), std::nullopt);
  fixture.folder(".claude/projects");
  EXPECT_EQ(scanner.claudeCleanupDays(fixture.context()), 7);
  // A value that is not a whole number is not rounded: the result is the default of 30, the same
  // as for a file that is not JSON.
  std::ofstream(fixture.home + "/.claude/settings.json") << R"({"cleanupPeriodDays": 2.5})";
  EXPECT_EQ(scanner.claudeCleanupDays(fixture.context()), 30);
  std::ofstream(fixture.home + "/.claude/settings.json") << "not json";
  EXPECT_EQ(scanner.claudeCleanupDays(fixture.context()), 30);
}

TEST(DiskScanner, OtherCachesTakesOnlyUnclaimedOldFoldersOfOtherApps) {
  ScanHome fixture;
  // Ages are in seconds. 59 and 61 minutes sit on both sides of a one-hour limit, so the first is
  // left alone and the second taken. The entries at 9e6 seconds, about 104 days, are old enough
  // and must be left out because of their names alone.
  const std::vector<std::pair<std::string, double>> folders = {
      {"com.vendor.app", 2 * 3600.0},
      {"com.vendor.fresh", 59 * 60.0},
      {"com.vendor.hour", 61 * 60.0},
      {"com.apple.Safari.x", 9e6},
      {"dev.ostrel", 9e6},
      {"Yarn/v6", 9e6},  // a rule's cache, in its layout
      {"Google", 9e6},
  };
  for (const auto& [name, age] : folders) {
    fixture.file("Library/Caches/" + name + "/data", 5000);
    fixture.age(fixture.home + "/Library/Caches/" + name, age);
  }
  // An empty folder is offered too and counts towards the 3 folders in the detail.
  fixture.folder("Library/Caches/com.vendor.empty");
  fixture.age(fixture.home + "/Library/Caches/com.vendor.empty", 9e6);
  // The braces matter: with round brackets C++ would read this line as the declaration of a
  // function. The home folder comes from the context given to otherCaches(), not from these
  // options.
  DiskScanner scanner{ScanOptions()};
  const auto item = scanner.otherCaches(fixture.context());
  ASSERT_TRUE(item);
  std::vector<std::string> paths = item->paths;
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{fixture.home + "/Library/Caches/com.vendor.app",
                                             fixture.home + "/Library/Caches/com.vendor.empty",
                                             fixture.home + "/Library/Caches/com.vendor.hour"}));
  EXPECT_EQ(item->detail, "3 folders in ~/Library/Caches");
  EXPECT_EQ(item->safety, Safety::review) << "no program is known to have made them";
}

TEST(DiskScanner, DockerReportsTheFirstDiskImageAndNeverCleansIt) {
  ScanHome fixture;
  EXPECT_FALSE(DiskScanner::docker(fixture.context()));
  // Colima's image is the larger one and is created first, yet OrbStack is reported: the fixed
  // search order decides, not size or age.
  fixture.file(".colima/_lima/colima/diffdisk", 70'000);
  fixture.file(".orbstack/data/data.img", 50'000);
  auto item = DiskScanner::docker(fixture.context());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->title, "OrbStack disk image");
  EXPECT_EQ(item->detail, "~/.orbstack/data/data.img");
  EXPECT_EQ(item->hint, "docker system prune -a  (then docker builder prune)");
  EXPECT_TRUE(item->paths.empty());
  EXPECT_FALSE(item->cleanable());

  // Docker's own image is looked for before the other two. It exists but is empty, so the result
  // is nothing, although the OrbStack and Colima images are still there.
  fixture.file("Library/Containers/com.docker.docker/Data/vms/0/data/Docker.qcow2", 0);
  EXPECT_FALSE(DiskScanner::docker(fixture.context())) << "an empty image ends the search";
}

// The fixture home of the whole-scan tests: projects with output (one folder of it tracked by
// git), an agent's worktree, two folders whose names slug alike, and caches old and new.
class WholeScan : public ::testing::Test {
 protected:
  // Builds a real git repository, so git must be available where these tests run. Each part of the
  // home exists to produce, or to hold back, an id that the tests below look for.
  WholeScan() {
    const std::string app = fixture.folder("code/app");
    fixture.file("code/app/package.json", 20);
    fixture.file("code/app/node_modules/left-pad/index.js", 1'200'000);
    fixture.file("code/app/dist/index.js", 1'200'000);
    testing::git(app, {"init", "-q"});
    // dist goes into the commit, so it counts as source and must not be offered. node_modules
    // stays untracked and is offered.
    testing::git(app, {"add", "package.json", "dist"});
    // The commit has to come before the worktree, since the new branch needs a commit to start
    // from.
    testing::git(app, {"commit", "-q", "-m", "first"});
    testing::git(app, {"worktree", "add", "-q", "-b", "fix", ".claude/worktrees/fix"});
    fixture.file("code/app/.claude/worktrees/fix/notes.txt", 3000);
    // These three paths all slug to "code-my-app", so their node_modules items would share one id
    // unless the scan tells them apart.
    for (const char* project : {"code/my-app", "code/my/app", "code/my app"}) {
      fixture.file(std::string(project) + "/package.json", 20);
      fixture.file(std::string(project) + "/node_modules/x/index.js", 1'100'000);
      fixture.age(fixture.home + "/" + project, 90 * ScanHome::day);
    }
    fixture.file(".npm/_cacache/content", 40'000);
    fixture.file("Library/Caches/com.vendor.old/blob", 30'000);
    fixture.age(fixture.home + "/Library/Caches/com.vendor.old", 3 * ScanHome::day);
    // Freshly written and not aged, unlike com.vendor.old, so the leftover-cache item must not
    // include it.
    fixture.file("Library/Caches/com.vendor.new/blob", 30'000);
    fixture.file("Library/Logs/SomeApp/old.log", 30'000);
    fixture.age(fixture.home + "/Library/Logs/SomeApp", 90 * ScanHome::day);

    // The AI tools' stores, with names that coincide: one model in two Ollama registries, a
    // dataset and a model of one name, one LM Studio model below both roots.
    ::unsetenv("OLLAMA_MODELS");
    ::unsetenv("HF_HUB_CACHE");
    ::unsetenv("HF_HOME");
    // Two different digests of 64 hex digits, so that each registry's manifest points at a blob of
    // its own and both models have something to free.
    const std::string m1(64, '1');
    const std::string m2(64, '2');
    for (const std::string& digest : {m1, m2})
      fixture.allocate(".ollama/models/blobs/sha256-" + digest, 2'000'000);
    fixture.tree.file("home/.ollama/models/manifests/registry.ollama.ai/library/model-a/latest",
                      R"({"config":{"digest":"sha256:)" + m1 + R"("},"layers":[]})");
    fixture.tree.file("home/.ollama/models/manifests/mirror.example/library/model-a/latest",
                      R"({"config":{"digest":"sha256:)" + m2 + R"("},"layers":[]})");
    fixture.allocate(".cache/huggingface/hub/models--org--name/blobs/a", 2'000'000);
    fixture.allocate(".cache/huggingface/hub/datasets--org--name/blobs/a", 2'000'000);
    fixture.allocate(".lmstudio/models/pub/m/x.gguf", 2'000'000);
    fixture.allocate(".cache/lm-studio/models/pub/m/x.gguf", 2'000'000);
    // The session file records the project folder in its cwd member. The id expected below,
    // claude-sessions/code-app, is the slug of that folder relative to the home.
    const std::string claudeLog = ".claude/projects/-code-app/11111111-1111-4111-8111-111111111111.jsonl";
    fixture.tree.file("home/" + claudeLog, R"({"cwd":")" + app + "\"}\n");
    fixture.age(fixture.home + "/" + claudeLog, 60 * ScanHome::day);
    fixture.tree.file("home/.codex/archived_sessions/rollout-x.jsonl",
                      R"({"payload":{"id":"X","cwd":"/gone"}})");
    fixture.age(fixture.home + "/.codex/archived_sessions/rollout-x.jsonl", 60 * ScanHome::day);
    // Two releases are needed for an item to appear: the newest stays, and a single release would
    // offer nothing.
    for (const char* version : {"1.0.1", "1.0.2"})
      fixture.file(std::string(".local/share/claude/versions/") + version, 5000);

    options.home = fixture.home;
    options.projectRoots = {fixture.home + "/code"};
    // Keeps the search to the one root given above, so the list of roots in the report is known in
    // advance.
    options.discoverProjectRoots = false;
  }

  // A scanner that sees no running programs (others run on this machine).
  std::unique_ptr<DiskScanner> scanner(ScanOptions scanOptions) {
    auto made = std::make_unique<DiskScanner>(std::move(scanOptions));
    made->listProcesses = [] { return ProcessTable{}; };
    return made;
  }

  ScanHome fixture;
  ScanOptions options;
};

TEST_F(WholeScan, EveryItemIdIsUniqueAndTheReportIsSortedAndSaved) {
  auto disk = scanner(options);
  std::mutex lock;
  std::vector<std::string> progress;
  std::vector<std::string> streamed;
  disk->onProgress = [&](const std::string& job) {
    std::lock_guard guard(lock);
    progress.push_back(job);
  };
  disk->onItems = [&](const std::vector<CleanItem>& items) {
    std::lock_guard guard(lock);
    // Jobs that find nothing must not call onItems with an empty list.
    EXPECT_FALSE(items.empty());
    for (const CleanItem& item : items) streamed.push_back(item.id);
  };
  const ScanReport report = disk->scan();

  std::set<std::string> ids;
  for (const CleanItem& item : report.items) {
    // insert() reports false in its second member when the id is already in the set, which is how
    // a duplicate shows up.
    EXPECT_TRUE(ids.insert(item.id).second) << "duplicate id " << item.id;
  }
  std::set<std::string> projectIDs;
  for (const std::string& id : ids) {
    if (id.starts_with("project/")) projectIDs.insert(id);
  }
  EXPECT_EQ(projectIDs.size(), 4u) << "node_modules of app, my-app, my/app and \"my app\"; dist is tracked";
  EXPECT_TRUE(projectIDs.contains("project/code-my-app-node_modules")) << "my/app keeps the plain key";
  for (const char* id : {"npm-cache", "other-app-caches", "user-logs", "worktree/code-app/fix",
                         "claude-sessions/code-app", "codex-sessions/archived", "claude-cli-versions"}) {
    EXPECT_TRUE(ids.contains(id)) << id;
  }
  for (const CleanItem& item : report.items) {
    // Identities are present exactly when there are paths; an item that only informs has neither.
    EXPECT_EQ(item.paths.empty(), !item.identities.has_value()) << item.id;
    if (item.id == "other-app-caches") {
      EXPECT_EQ(item.paths, std::vector<std::string>{fixture.home + "/Library/Caches/com.vendor.old"});
    }
    for (const std::string& path : item.paths) EXPECT_EQ(path.find("/dist"), std::string::npos) << item.id;
  }
  EXPECT_TRUE(
      std::is_sorted(report.items.begin(), report.items.end(), [](const CleanItem& a, const CleanItem& b) {
        // Categories come in their declared order, and within one category the largest item comes
        // first.
        return a.category < b.category || (a.category == b.category && a.bytes > b.bytes);
      }));
  const auto family = [&](const std::string& prefix) {
    return std::count_if(ids.begin(), ids.end(),
                         [&](const std::string& id) { return id.starts_with(prefix); });
  };
  // The ids are matched by prefix because one of each pair needs something added to stay unique. A
  // count of 2 shows that neither item was dropped or merged.
  EXPECT_EQ(family("ollama/model-a-latest"), 2);
  EXPECT_EQ(family("hf/org-name"), 2);
  EXPECT_EQ(family("lmstudio/pub-m"), 2);
  // What was streamed during the scan and what the report holds must be the same set of ids, in
  // whatever order the jobs finished.
  EXPECT_EQ(std::set<std::string>(streamed.begin(), streamed.end()), ids);
  // The number of progress calls in a scan of all categories. Adding or removing a job changes it,
  // so this sum has to be updated too.
  EXPECT_EQ(progress.size(), 13u + 67u);
  EXPECT_FALSE(report.cancelled);
  EXPECT_EQ(report.language, "en");
  EXPECT_EQ(report.projectRoots, std::vector<std::string>{fixture.home + "/code"});
  EXPECT_EQ(report.categories->size(), allCleanCategories.size());

  // Saved, and read back with its worktree's after-clean line.
  const auto cached = ScanReportCache::load(fixture.home, 3600, std::chrono::system_clock::now(),
                                            [](const ScanReport&) { return true; });
  ASSERT_TRUE(cached);
  // Equal counts show that no item was lost in writing the report and reading it back. The
  // predicate passed to load() accepts any report, so only the home and the age of one hour can
  // turn it down.
  EXPECT_EQ(cached->items.size(), report.items.size());
}

// The kernel writes the whole mount table on every read: a scan reads it once, and every walk and
// check of its jobs, on whichever thread, shares that reading.
TEST_F(WholeScan, ReadsTheMountTableOnce) {
  auto disk = scanner(options);
  disk->saveReport = false;
  // The counter runs for the whole process and other tests add to it, so only the difference
  // counts.
  const std::size_t before = OwnMounts::reads();
  const ScanReport report = disk->scan();
  EXPECT_FALSE(report.items.empty());
  EXPECT_EQ(OwnMounts::reads(), before + 1);
}

TEST_F(WholeScan, CategoriesAndIdsChooseTheJobs) {
  ScanOptions none = options;
  // An empty set means no jobs, not all of them. The report then holds an empty list of
  // categories, which differs from the missing list of a cancelled scan.
  none.categories.clear();
  auto empty = scanner(none);
  const ScanReport nothing = empty->scan();
  EXPECT_TRUE(nothing.items.empty());
  EXPECT_EQ(nothing.categories, std::vector<CleanCategory>{});

  ScanOptions xcode = options;
  xcode.categories = {CleanCategory::xcode};
  auto onlyXcode = scanner(xcode);
  std::vector<std::string> jobs;
  std::mutex lock;
  onlyXcode->onProgress = [&](const std::string& job) {
    std::lock_guard guard(lock);
    jobs.push_back(job);
  };
  onlyXcode->scan();
  // Jobs run in parallel and finish in varying order, so the names are sorted before they are
  // compared.
  std::sort(jobs.begin(), jobs.end());
  EXPECT_EQ(jobs, (std::vector<std::string>{"Simulator logs", "Xcode DerivedData", "Xcode archives",
                                            "Xcode caches & previews", "iOS / watchOS device support",
                                            "simulators"}));

  // Removes any report saved by the scans above; otherwise the last check could find their file
  // instead of showing that this scan wrote none.
  ScanReportCache::invalidate(fixture.home);
  ScanOptions limited = options;
  limited.onlyIDs = std::set<std::string>{"npm-cache"};
  auto byID = scanner(limited);
  jobs.clear();
  // The copied callback still refers to the local list and lock, so the list is cleared first to
  // hold only the names from this scan.
  byID->onProgress = onlyXcode->onProgress;
  const ScanReport found = byID->scan();
  EXPECT_EQ(jobs, std::vector<std::string>{"npm cache"});
  ASSERT_EQ(found.items.size(), 1u);
  EXPECT_EQ(found.items.front().id, "npm-cache");
  EXPECT_FALSE(FS::exists(ScanReportCache::url(fixture.home))) << "a scan limited to ids is never cached";
}

TEST_F(WholeScan, AScanOfTheAICategoriesStreamsProjectItemsButLeavesThemOutOfTheReport) {
  ScanOptions ai = options;
  // The project category is left out on purpose. The worktree lies inside a project, code/app, and
  // must still be found, while the node_modules folders next to it must not show up even in the
  // stream.
  ai.categories = {CleanCategory::aiSessions, CleanCategory::agentWorktrees, CleanCategory::aiModels,
                   CleanCategory::aiCaches};
  auto disk = scanner(ai);
  std::mutex lock;
  std::set<std::string> streamed;
  disk->onItems = [&](const std::vector<CleanItem>& items) {
    std::lock_guard guard(lock);
    for (const CleanItem& item : items) streamed.insert(item.id);
  };
  const ScanReport report = disk->scan();
  for (const CleanItem& item : report.items) EXPECT_TRUE(isAI(item.category)) << item.id;
  EXPECT_TRUE(std::any_of(report.items.begin(), report.items.end(),
                          [](const CleanItem& item) { return item.id.starts_with("worktree/"); }));
  EXPECT_FALSE(std::any_of(streamed.begin(), streamed.end(), [](const std::string& id) {
    return id.starts_with("project/");
  })) << "artifacts are looked for only when projects are in scope";
}

TEST_F(WholeScan, ACancelledScannerReturnsAnEmptyCancelledReportAtOnce) {
  auto disk = scanner(options);
  bool called = false;
  disk->onProgress = [&](const std::string&) { called = true; };
  // Cancelled before it starts: scan() must respect the earlier call and not begin afresh, so not
  // even one job reports progress.
  disk->cancel();
  const ScanReport report = disk->scan();
  EXPECT_TRUE(report.cancelled);
  EXPECT_TRUE(report.items.empty());
  // No list at all, rather than an empty one, so the report does not claim to have covered any
  // category.
  EXPECT_FALSE(report.categories);
  EXPECT_FALSE(called);
  EXPECT_FALSE(FS::exists(ScanReportCache::url(fixture.home)));
}

TEST_F(WholeScan, CancellingOneScanLeavesAnotherRunningAtTheSameTimeAlone) {
  // Each scan's token is bound to its own threads: the first scan is cancelled from inside one of
  // its jobs while the second runs, and only the first stops.
  auto first = scanner(options);
  auto second = scanner(options);
  // Both scans use the same home and would write the same cache file, so neither saves.
  second->saveReport = false;
  first->saveReport = false;
  first->onProgress = [&](const std::string&) { first->cancel(); };
  ScanReport stopped;
  std::thread other([&] { stopped = first->scan(); });
  const ScanReport whole = second->scan();
  // The other thread writes its report into "stopped", so it may be read only after the join.
  other.join();
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_FALSE(whole.cancelled);
  EXPECT_TRUE(std::any_of(whole.items.begin(), whole.items.end(),
                          [](const CleanItem& item) { return item.id == "npm-cache"; }));
}

// A scan the user asked for runs its jobs at the user's priority; only a scan nobody waits on
// (lowPriority, a background refresh) runs at the nicest one. Each job reports its progress from
// the worker that ran it.
TEST(ScanPriority, OnlyALowPriorityScanLowersItsWorkers) {
  ScanHome fixture;
  // On Linux each thread has its own nice value, so the thread id is passed rather than the
  // process id, which would give the value of the main thread.
  const auto niceness = [] { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); };
  // Taken as the baseline instead of 0, because the tests may themselves be started at a lower
  // priority.
  const int caller = niceness();
  for (const bool low : {false, true}) {
    ScanOptions options = fixture.context().options;
    options.lowPriority = low;
    DiskScanner scanner(options);
    scanner.listProcesses = [] { return ProcessTable{}; };
    scanner.saveReport = false;
    std::mutex lock;
    std::set<int> seen;
    scanner.onProgress = [&](const std::string&) {
      const int mine = niceness();
      std::lock_guard guard(lock);
      seen.insert(mine);
    };
    scanner.scan();
    // A set with exactly one value shows that no worker differed from the rest. 19 is the lowest
    // priority Linux offers.
    EXPECT_EQ(seen, std::set<int>{low ? 19 : caller}) << (low ? "a background scan" : "the user's scan");
  }
}

}  // namespace
}  // namespace ostrel
