#include "AgentCore/Files/Guard.h"
#include "CleanKit/Removal/Cleaner.h"
#include "CleanKit/Rules/Rules.h"
#include "CleanKit/Scanners/DiskScanner.h"
#include "CleanKit/Scanners/ScannerHooks.h"
#include "CleanKit/Scanners/ToolCleanup.h"

#include "../LinuxHome.h"
#include "CleanKit/FileSystem/FS.h"
#include "FakeTool.h"
#include "Git.h"
#include "Support/FakeTrash.h"
#include "Support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using testing::FakeTools;
using testing::LinuxHome;
using testing::ScanHome;

bool atOrInside(const std::string& path, const std::string& folder) {
  return path == folder || path.starts_with(folder + "/");
}

// Every path the report offers, with the id of the item that offers it.
std::vector<std::pair<std::string, std::string>> offeredPaths(const ScanReport& report) {
  std::vector<std::pair<std::string, std::string>> paths;
  for (const CleanItem& item : report.items) {
    for (const std::string& path : item.paths) paths.emplace_back(path, item.id);
    if (item.parts) {
      for (const CleanPart& part : *item.parts) {
        for (const std::string& path : part.paths) paths.emplace_back(path, item.id);
      }
    }
  }
  return paths;
}

// A whole scan of the fixture's home, every category, with no program running.
ScanReport scanAll(const ScanHome& fixture) {
  ScanOptions options;
  options.home = fixture.home;
  options.projectRoots = {};
  options.discoverProjectRoots = false;
  DiskScanner scanner(options);
  scanner.listProcesses = [] { return ProcessTable{}; };
  scanner.saveReport = false;
  return scanner.scan();
}

// What a user keeps as their own work, laid out in a folder: the mark that tells it, their file
// and an old log beside it (which the logs rule would otherwise take).
struct Work {
  const char* name;  // also the folder's name where the layout has none of its own
  std::vector<std::string> marks;
  bool ruleSweeps = true;  // also laid out among a rule's entries
};

const std::vector<Work>& works() {
  static const std::vector<Work> rows = {
      {"clone", {".git/HEAD", ".git/objects/pack/p.pack"}},
      {"worktree", {".git"}},
      {"hg", {".hg/store/data"}},
      {"svn", {".svn/wc.db"}},
      {"bzr", {".bzr/branch-format"}},
      {"darcs", {"_darcs/format"}},
      {"pijul", {".pijul/config"}},
      {"jj", {".jj/repo/store"}},
      {"fossil", {".fslckout"}},
      {"fossil-old", {"_FOSSIL_"}},
      {"clone-far-below", {"src/lib/deep/.git/HEAD"}},
      {"syncthing", {".stfolder/", ".stignore"}},
      {"nextcloud", {".sync_4b2c9e10.db", ".nextcloudsync.log"}},
      {"owncloud", {"._sync_77.db", ".owncloudsync.log"}},
      {"dropbox", {".dropbox", ".dropbox.cache/x"}},
      {"exports", {}},
      {"export", {}},
      {"venv", {"pyvenv.cfg", "bin/python", "lib/python3.11/site-packages/pkg/__init__.py"}, false},
  };
  return rows;
}

// A Linux home that keeps every kind of a user's work in its cache folder, old enough for every
// sweep to take it by age: directly in ~/.cache and one level deeper ("Other app caches"), and
// among the entries of two rules' folders, directly and one level deeper. Beside them, genuine
// caches of each sweep, a package's "export" module in uv's unpacked wheels among them.
class UsersWorkInCaches : public ::testing::Test {
 protected:
  UsersWorkInCaches() {
    for (const Work& work : works()) {
      const std::string name = work.name;
      place(LinuxHome::cache(name), work, LinuxHome::cache(name));
      place(LinuxHome::cache("app-" + name + "/" + name), work, LinuxHome::cache("app-" + name));
      if (!work.ruleSweeps) continue;
      place(LinuxHome::cache("pip/" + name), work, LinuxHome::cache("pip/" + name));
      place(LinuxHome::cache("yarn/v6-" + name + "/" + name), work, LinuxHome::cache("yarn/v6-" + name));
    }
    for (const char* cache : {"plain/data", "pip/http/ab/cd", "yarn/v6/npm-left-pad-1.3.0/index.js",
                              "uv/archive-v0/ab12/torch/export/__init__.py"}) {
      fixture.file(LinuxHome::cache(cache), 6000);
    }
    fixture.age(fixture.home, 40 * ScanHome::day);
  }

  // Lays out `work` at `relative`, whose sweep meets it as the entry `entry`.
  void place(const std::string& relative, const Work& work, const std::string& entry) {
    for (const std::string& mark : work.marks) {
      if (mark.ends_with('/')) {
        fixture.folder(relative + "/" + mark);
      } else {
        fixture.file(relative + "/" + mark, 100);
      }
    }
    fixture.file(relative + "/mine.txt", 5000);
    fixture.file(relative + "/notes.log", 5000);
    placed.push_back({fixture.path(relative), fixture.path(entry), work.name == std::string("venv")});
  }

  struct Placed {
    std::string folder;
    std::string entry;  // what the sweep meets: the folder, or the folder holding it
    bool virtualenv;
  };
  LinuxHome fixture;
  std::vector<Placed> placed;
};

// No sweep of a cache folder offers a work tree, a synced folder or exports kept there, nor the
// folder that holds one, nor anything in it, log files included; a virtual environment is offered
// only by itself, for review. The genuine caches beside them are offered.
TEST_F(UsersWorkInCaches, NoScanOffersAWorkTreeASyncedFolderOrExportsKeptInACacheFolder) {
  const ScanReport report = scanAll(fixture);
  const auto offered = offeredPaths(report);
  for (const Placed& layout : placed) {
    for (const auto& [path, id] : offered) {
      const bool touches = atOrInside(path, layout.entry) || atOrInside(layout.entry, path);
      if (!touches) continue;
      if (layout.virtualenv && id.starts_with("virtualenv/") && path == layout.folder) continue;
      ADD_FAILURE() << id << " offers " << path << ", which touches " << layout.entry;
    }
    if (layout.virtualenv) {
      const bool alone = std::any_of(offered.begin(), offered.end(), [&](const auto& entry) {
        return entry.first == layout.folder && entry.second.starts_with("virtualenv/");
      });
      EXPECT_TRUE(alone) << layout.folder << " is not offered as a virtual environment";
    }
  }
  std::set<std::string> paths;
  for (const auto& [path, id] : offered) paths.insert(path);
  for (const char* cache : {"plain", "pip/http", "yarn/v6", "uv/archive-v0"})
    EXPECT_TRUE(paths.contains(fixture.path(LinuxHome::cache(cache)))) << cache << " is a cache";
}

// Two virtual environments in the cache folder: one the user made, holding their own script, and
// one of Poetry's. Their folders.
std::vector<std::string> makeVirtualenvs(const LinuxHome& fixture) {
  fixture.file(LinuxHome::cache("venvs/ml/pyvenv.cfg"), 200);
  fixture.file(LinuxHome::cache("venvs/ml/bin/train.py"), 5000);
  fixture.file(LinuxHome::cache("pypoetry/virtualenvs/notes-app-Xa3b_c9D-py3.11/pyvenv.cfg"), 200);
  fixture.file(LinuxHome::cache("pypoetry/virtualenvs/notes-app-Xa3b_c9D-py3.11/lib/x.py"), 5000);
  return {fixture.path(LinuxHome::cache("venvs/ml")),
          fixture.path(LinuxHome::cache("pypoetry/virtualenvs/notes-app-Xa3b_c9D-py3.11"))};
}

// A virtual environment is offered for review by itself, and goes to the Trash: Poetry's named
// after its project, another after its folder. None is part of "Other app caches" or of the Poetry
// cache, and none used in the last hour is offered.
TEST(Virtualenvs, AreOfferedOneByOneForReviewAndGoToTheTrash) {
  LinuxHome fixture;
  fixture.file(LinuxHome::cache("plain/data"), 4000);
  const std::vector<std::string> environments = makeVirtualenvs(fixture);
  const std::string& ml = environments.front();
  const std::string poetry = fixture.path(LinuxHome::cache("pypoetry/virtualenvs"));
  fixture.file(LinuxHome::cache("pypoetry/virtualenvs/scratch/lib/y.py"), 4000);
  fixture.file(LinuxHome::cache("pypoetry/virtualenvs/envs.toml"), 100);
  fixture.file(LinuxHome::cache("pypoetry/cache/repositories/pypi/x"), 4000);
  fixture.age(fixture.home, 40 * ScanHome::day);
  fixture.file(LinuxHome::cache("busy/env/pyvenv.cfg"), 200);  // in use

  DiskScanner scanner{ScanOptions()};
  const ScanContext ctx = fixture.context();
  const auto others = scanner.otherCaches(ctx);
  ASSERT_TRUE(others);
  EXPECT_EQ(others->paths, std::vector<std::string>{fixture.path(LinuxHome::cache("plain"))});
  const auto poetryCache = scanner.evaluate(*Rules::rule("poetry-cache"), ctx, [](const std::string&) {});
  ASSERT_TRUE(poetryCache);
  EXPECT_EQ(poetryCache->paths, std::vector<std::string>{fixture.path(LinuxHome::cache("pypoetry/cache"))});

  std::map<std::string, CleanItem> found;
  for (CleanItem& item : scanner.virtualenvs(ctx)) found.emplace(item.paths.front(), std::move(item));
  ASSERT_EQ(found.size(), 3u);
  const std::map<std::string, std::string> titles = {
      {ml, "Python virtual environment · ml"},
      {poetry + "/notes-app-Xa3b_c9D-py3.11", "Poetry environment of notes-app"},
      {poetry + "/scratch", "Python virtual environment · scratch"},
  };
  for (const auto& [path, title] : titles) {
    ASSERT_TRUE(found.contains(path)) << path;
    const CleanItem& item = found.at(path);
    EXPECT_EQ(item.title, title);
    EXPECT_EQ(item.safety, Safety::review);
    EXPECT_EQ(item.paths, std::vector<std::string>{path});
    EXPECT_EQ(item.detail, FS::tilde(path, fixture.home));
    EXPECT_TRUE(item.id.starts_with("virtualenv/")) << item.id;
  }

  ScannerHooks::install();
  const CleanResult result =
      Cleaner::clean(found.at(ml), RemovalMode::automatic, Guard(fixture.home), std::nullopt, ProcessTable{});
  EXPECT_EQ(result.removed, std::vector<std::string>{ml});
  EXPECT_TRUE(result.trashed);
  EXPECT_TRUE(FS::exists(fixture.path(".local/share/Trash/files/ml/bin/train.py")));
}

// A developer's home keeps, in its cache folder, a git worktree with changed and new files, a
// clone with a commit never pushed, a Syncthing and a Nextcloud folder, a program's exports, two
// virtual environments (one Poetry's) and KeePassXC's settings, and has the user's videos bound
// inside the Go module cache, whose tool deletes recursively as "go clean -modcache" does. A whole
// scan, and a clean of everything it offers: all of the user's work is where it was, the virtual
// environments are in the Trash, and a genuine cache is gone.
TEST(UsersWorkInAHome, EverythingAScanOffersIsCleanedAndNothingOfTheUsersIsLost) {
  LinuxHome fixture;
  const auto cache = [&](const std::string& relative) { return fixture.path(LinuxHome::cache(relative)); };
  const std::string notes = fixture.folder("src/notes");
  fixture.file("src/notes/README.md", 100);
  testing::git(notes, {"init", "-q"});
  testing::git(notes, {"add", "README.md"});
  testing::git(notes, {"commit", "-q", "-m", "first"});
  const std::string worktree = cache("worktrees/notes-feature");
  testing::git(notes, {"worktree", "add", "-q", "-b", "feature", worktree});
  std::ofstream(worktree + "/README.md") << "changed in the worktree\n";
  std::ofstream(worktree + "/chapter2.md") << "not yet added\n";
  const std::string origin = fixture.folder("src/mylib-origin");
  fixture.file("src/mylib-origin/lib.c", 100);
  testing::git(origin, {"init", "-q"});
  testing::git(origin, {"add", "lib.c"});
  testing::git(origin, {"commit", "-q", "-m", "first"});
  const std::string clone = cache("src/mylib");
  testing::git(fixture.home, {"clone", "-q", origin, clone});
  std::ofstream(clone + "/unpushed.c") << "int x;\n";
  testing::git(clone, {"add", "unpushed.c"});
  testing::git(clone, {"commit", "-q", "-m", "never pushed"});

  const std::vector<std::string> mine = {LinuxHome::cache("Sync/photos/.stfolder/.keep"),
                                         LinuxHome::cache("Sync/photos/beach.jpg"),
                                         LinuxHome::cache("nextcloud/Notes/.sync_9f8e7d6c5b4a.db"),
                                         LinuxHome::cache("nextcloud/Notes/plan.md"),
                                         LinuxHome::cache("diagramtool/exports/flow.svg"),
                                         LinuxHome::cache("diagramtool/exports/flow.pdf"),
                                         LinuxHome::cache("keepassxc/keepassxc.ini"),
                                         std::string(LinuxHome::videos) + "/holiday.mkv"};
  for (const std::string& file : mine) fixture.file(file, 5000);
  fixture.file(LinuxHome::cache("diagramtool/thumbnails/flow.png"), 5000);
  const std::vector<std::string> environments = makeVirtualenvs(fixture);
  fixture.file(LinuxHome::cache("plain/data"), 5000);
  fixture.file("go/pkg/mod/cache/download/example.com/m/@v/v1.0.0.zip", 20'000);
  fixture.folder("go/pkg/mod/cache/vids");
  FakeTools::goEmptyingItsModuleCache(fixture.path("go/bin/go"));
  fixture.age(fixture.home, 40 * ScanHome::day);
  const std::string trashed = fixture.tree.folder("trash");

  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    if (!testing::bindMount(fixture.path(LinuxHome::videos), fixture.path("go/pkg/mod/cache/vids")))
      return "could not bind";
    FakeTrash trash(trashed);
    const Trash::Scope trashScope(trash);
    const ScanReport report = scanAll(fixture);
    const Guard guard(fixture.home);
    std::string failures;
    std::vector<std::string> removed;
    for (const CleanItem& item : report.items) {
      if (!item.cleanable()) continue;
      const CleanResult result =
          Cleaner::clean(item, RemovalMode::automatic, guard, std::nullopt, ProcessTable{});
      removed.insert(removed.end(), result.removed.begin(), result.removed.end());
    }
    if (std::find(removed.begin(), removed.end(), cache("plain")) == removed.end())
      failures += "the genuine cache was not cleaned; ";
    for (const std::string& file : mine) {
      if (!FS::exists(fixture.path(file))) failures += file + " is gone; ";
    }
    const std::string status = testing::git(worktree, {"status", "--porcelain"});
    if (status != " M README.md\n?? chapter2.md\n") failures += "the worktree now reads: " + status + "; ";
    if (testing::git(clone, {"log", "-1", "--format=%s"}) != "never pushed\n")
      failures += "the commit is lost; ";
    for (const std::string& environment : environments) {
      if (std::find(trash.moved().begin(), trash.moved().end(), environment) == trash.moved().end())
        failures += environment + " is not in the Trash; ";
    }
    return failures;
  });
  if (outcome.notAllowed) GTEST_SKIP() << *outcome.notAllowed;
  EXPECT_EQ(outcome.text, "");
}

}  // namespace
}  // namespace ostrel
