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
#include "PlantedHome.h"
#include "Support/FakeTrash.h"
#include "Support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using testing::FakeTools;
using testing::atOrInside;
using testing::LinuxHome;
using testing::ScanHome;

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

// A whole scan of the fixture's home, every category (or those given), the projects below the
// roots given, with no program running.
ScanReport scanAll(const ScanHome& fixture, std::vector<std::string> projectRoots = {},
                   std::optional<std::set<CleanCategory>> categories = std::nullopt) {
  ScanOptions options;
  options.home = fixture.home;
  options.projectRoots = std::move(projectRoots);
  options.discoverProjectRoots = false;
  if (categories) options.categories = *categories;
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
  bool ruleSweeps = true;  // also laid out among a rule's entries (one of each kind is enough there)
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
      {"notes.git", {"HEAD", "config", "objects/pack/pack-1.pack", "refs/heads/draft"}},
      {"mega", {".megaignore", "photo.jpg"}},
      {"insync", {".insync-trash/", "plan.txt"}, false},
      {"seafile", {"seafile-ignore.txt", "plan.txt"}, false},
      {"unison", {".unison/ar5d41402abc4b2a76b9719d911017c592", ".unison/default.prf"}, false},
      {"Exported", {"diagram.svg"}, false},
      {"export-2024-10", {"orders.csv"}, false},
      {"renders", {"frame0001.png"}},
      {"output", {"report.pdf"}, false},
      {"recordings", {"call.mkv"}, false},
      {"screenshots", {"bug.png"}, false},
      {"vault", {".obsidian/app.json", "idea.md"}, false},
      {"graph", {".logseq/bak/pages/a.md", "pages/a.md"}, false},
      {"notebooks", {"analysis.ipynb"}},
      {"thesis", {"main.tex", "refs.bib"}, false},
      {"Bitwarden", {"data.json"}, false},
      {"papers", {"taxes.pdf.gpg"}},
      {"letters", {"letter.docx", "budget.ods"}, false},
      {"keys", {"id_ed25519", "id_ed25519.pub"}, false},
      {"signed", {"statement.asc"}, false},
      {"sealed", {"backup.tar.age"}, false},
      {"passwords", {"Passwords.kdbx"}, false},
      {"venv", {"pyvenv.cfg", "bin/python", "lib/python3.11/site-packages/pkg/__init__.py"}, false},
      {"conda", {"conda-meta/history", "bin/python", "lib/python3.11/site-packages/pkg/__init__.py"}, false},
  };
  return rows;
}

// The sandboxed app whose cache folder is swept like ~/.cache.
constexpr const char* flatpakCache = ".var/app/org.example.Notes/cache/";

// A Linux home that keeps every kind of a user's work in its cache folders, old enough for every
// sweep to take it by age: directly in ~/.cache and in a Flatpak app's cache folder, one level
// deeper in the first and two levels deeper in the second ("Other app caches"), and among the
// entries of two rules' folders, directly and one level deeper. Beside them, genuine caches of each sweep,
// some holding files of the kinds a user makes: a package's "export" module, notebooks, documents and
// signatures in unpacked packages, a program's TeX files named by their digest, a notebook reached through a
// link, thumbnails.
class UsersWorkInCaches : public ::testing::Test {
 protected:
  UsersWorkInCaches() {
    for (const Work& work : works()) {
      const std::string name = work.name;
      for (const std::string& cache : {std::string(".cache/"), std::string(flatpakCache)})
        place(cache + name, work, cache + name);
      place(LinuxHome::cache("app-" + name + "/" + name), work, LinuxHome::cache("app-" + name));
      place(std::string(flatpakCache) + "deep-" + name + "/sub/" + name, work,
            std::string(flatpakCache) + "deep-" + name);
      if (!work.ruleSweeps) continue;
      place(LinuxHome::cache("pip/" + name), work, LinuxHome::cache("pip/" + name));
      place(LinuxHome::cache("yarn/v6-" + name + "/" + name), work, LinuxHome::cache("yarn/v6-" + name));
    }
    for (const auto& [file, folder] : genuine()) fixture.file(file, 6000);
    fixture.file(LinuxHome::cache("linked/blobs/0a1b2c3d"), 6000);
    fixture.tree.link("home/.cache/linked/snapshots/main/demo.ipynb", "../../blobs/0a1b2c3d");
    fixture.age(fixture.home, 40 * ScanHome::day);
  }

  // Genuine caches: a file each, and the folder a sweep offers it in (relative to the home).
  static std::vector<std::pair<std::string, std::string>> genuine() {
    const std::string flatpak = flatpakCache;
    return {
        {LinuxHome::cache("plain/data"), LinuxHome::cache("plain")},
        {flatpak + "plain/data", flatpak + "plain"},
        {LinuxHome::cache("pip/http/ab/cd"), LinuxHome::cache("pip/http")},
        {LinuxHome::cache("yarn/v6/npm-left-pad-1.3.0/index.js"), LinuxHome::cache("yarn/v6")},
        {LinuxHome::cache("yarn/v6/npm-pdfkit-0.13.0/node_modules/pdfkit/docs/guide.pdf"),
         LinuxHome::cache("yarn/v6")},
        {LinuxHome::cache("uv/archive-v0/ab12/torch/export/__init__.py"), LinuxHome::cache("uv/archive-v0")},
        {LinuxHome::cache("uv/archive-v0/cd34/nbformat/tests/test4.ipynb"),
         LinuxHome::cache("uv/archive-v0")},
        {LinuxHome::cache("uv/archive-v0/cd34/nbformat-5.10.4.dist-info/RECORD"),
         LinuxHome::cache("uv/archive-v0")},
        {LinuxHome::cache("uv/archive-v0/ef56/gnupg/keys/signing.asc"), LinuxHome::cache("uv/archive-v0")},
        {LinuxHome::cache("uv/archive-v0/ef56/python_gnupg-0.5.2.dist-info/METADATA"),
         LinuxHome::cache("uv/archive-v0")},
        {LinuxHome::cache("deno/npm/registry.npmjs.org/pdf-lib/1.17.1/package.json"),
         LinuxHome::cache("deno/npm")},
        {LinuxHome::cache("deno/npm/registry.npmjs.org/pdf-lib/1.17.1/assets/sample.pdf"),
         LinuxHome::cache("deno/npm")},
        {LinuxHome::cache("matplotlib/tex.cache/3f/2a/3f2a9b1c0d4e5f60718293a4b5c6d7e8.tex"),
         LinuxHome::cache("matplotlib/tex.cache")},
        {LinuxHome::cache("thumbnails/normal/5d41402abc4b2a76b9719d911017c592.png"),
         LinuxHome::cache("thumbnails/normal")},
    };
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
    const bool environment = work.name == std::string("venv") || work.name == std::string("conda");
    std::vector<std::string> marks;
    for (const std::string& mark : work.marks) marks.push_back(fixture.path(relative + "/" + mark));
    if (marks.empty()) marks.push_back(fixture.path(relative));
    placed.push_back({fixture.path(relative), fixture.path(entry), environment, marks});
  }

  struct Placed {
    std::string folder;
    std::string entry;  // what the sweep meets: the folder, or the folder holding it
    bool environment;
    std::vector<std::string> marks;  // the files and folders that make it a user's
  };
  LinuxHome fixture;
  std::vector<Placed> placed;
};

// No sweep of a cache folder offers a repository, a synced folder, what a user made or their
// documents, notes, passwords and keys kept there, nor the folder that holds one, nor anything in
// it, log files included; an environment is offered only by itself, for review. The genuine caches
// beside them are offered.
TEST_F(UsersWorkInCaches, NoScanOffersAUsersWorkKeptInACacheFolder) {
  const ScanReport report = scanAll(fixture);
  const auto offered = offeredPaths(report);
  for (const Placed& layout : placed) {
    for (const auto& [path, id] : offered) {
      const bool touches = atOrInside(path, layout.entry) || atOrInside(layout.entry, path);
      if (!touches) continue;
      if (layout.environment && id.starts_with("virtualenv/") && path == layout.folder) continue;
      // Offered for review around the work, holding none of it.
      const std::string& offeredPath = path;
      const bool around = id == "other-app-caches" &&
                          std::none_of(layout.marks.begin(), layout.marks.end(),
                                       [&](const std::string& mark) { return atOrInside(mark, offeredPath); });
      if (around) continue;
      ADD_FAILURE() << id << " offers " << path << ", which touches " << layout.entry;
    }
    if (layout.environment) {
      const bool alone = std::any_of(offered.begin(), offered.end(), [&](const auto& entry) {
        return entry.first == layout.folder && entry.second.starts_with("virtualenv/");
      });
      EXPECT_TRUE(alone) << layout.folder << " is not offered as a virtual environment";
    }
  }
  std::set<std::string> paths;
  for (const auto& [path, id] : offered) paths.insert(path);
  for (const auto& [file, folder] : genuine())
    EXPECT_TRUE(paths.contains(fixture.path(folder))) << folder << " is a cache (" << file << ")";
  EXPECT_TRUE(paths.contains(fixture.path(LinuxHome::cache("linked")))) << "a link to a blob is no notebook";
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

// A conda environment is an environment like a venv: offered by itself for review, never with
// "Other app caches", and each is named after the project its files name, with the user's own
// files in it said.
TEST(Virtualenvs, CondaEnvironmentsTooAndEachNamesItsProjectAndWhatTheUserKeptInIt) {
  LinuxHome fixture;
  const std::string ml = fixture.path(LinuxHome::cache("conda/envs/ml"));
  fixture.file(LinuxHome::cache("conda/envs/ml/conda-meta/python-3.12.json"), 4000);
  fixture.tree.file(
      "home/" + LinuxHome::cache("conda/envs/ml/conda-meta/history"),
      "# cmd: /opt/conda/bin/conda env create -f " + fixture.path("src/ml-project/environment.yml") + "\n");
  fixture.file(LinuxHome::cache("conda/envs/ml/lib/python3.12/site-packages/x/y.py"), 4000);
  fixture.file(LinuxHome::cache("conda/envs/base-copy/conda-meta/history"), 100);
  fixture.file(LinuxHome::cache("conda/envs/base-copy/notes/plan.ipynb"), 4000);
  const std::string survey = fixture.path(LinuxHome::cache("venvs/survey"));
  fixture.tree.file("home/" + LinuxHome::cache("venvs/survey/pyvenv.cfg"),
                    "home = /usr/bin\nprompt = survey-app\n");
  fixture.file(LinuxHome::cache("venvs/survey/bin/train.py"), 4000);
  fixture.file(LinuxHome::cache("conda/pkgs/urls.txt"), 100);
  fixture.age(fixture.home, 40 * ScanHome::day);

  DiskScanner scanner{ScanOptions()};
  const ScanContext ctx = fixture.context();
  const auto others = scanner.otherCaches(ctx);
  ASSERT_TRUE(others) << "the conda folder is offered around its environments";
  EXPECT_EQ(others->paths, std::vector<std::string>{fixture.path(LinuxHome::cache("conda/pkgs"))});
  std::map<std::string, CleanItem> found;
  for (CleanItem& item : scanner.virtualenvs(ctx)) found.emplace(item.paths.front(), std::move(item));
  const struct {
    std::string path;
    std::string title;
    std::string note;
  } expected[] = {
      {ml, "Conda environment of ml-project",
       "packages installed for a project, and whatever else was kept in it"},
      {fixture.path(LinuxHome::cache("conda/envs/base-copy")), "Conda environment · base-copy",
       "packages installed for a project, and whatever else was kept in it; it also holds files of your own: "
       "notes/plan.ipynb"},
      {survey, "Python virtual environment of survey-app",
       "packages installed for a project, and whatever else was kept in it; it also holds files of your own: "
       "bin/train.py"},
  };
  EXPECT_EQ(found.size(), std::size(expected));
  for (const auto& row : expected) {
    SCOPED_TRACE(row.path);
    ASSERT_TRUE(found.contains(row.path));
    const CleanItem& item = found.at(row.path);
    EXPECT_EQ(item.title, row.title);
    EXPECT_EQ(item.note, row.note);
    EXPECT_EQ(item.safety, Safety::review);
    EXPECT_EQ(item.category, CleanCategory::devCaches);
  }
  ScannerHooks::install();
  const CleanResult result =
      Cleaner::clean(found.at(ml), RemovalMode::automatic, Guard(fixture.home), std::nullopt, ProcessTable{});
  EXPECT_TRUE(result.trashed);
  EXPECT_EQ(result.removed, std::vector<std::string>{ml});
}

// The pnpm store is offered once: by pnpm's own prune where pnpm names it, else by the rule.
TEST(PnpmStore, IsOfferedOnce) {
  LinuxHome fixture;
  const std::string store = fixture.path(".local/share/pnpm/store");
  fixture.file(".local/share/pnpm/store/v3/files/00/abc", 20'000);
  fixture.age(fixture.home, 40 * ScanHome::day);
  const auto offering = [&] {
    std::vector<std::string> ids;
    for (const CleanItem& item : scanAll(fixture, {}, std::set{CleanCategory::devCaches}).items) {
      const auto touches = [&](const std::string& path) {
        return atOrInside(path, store) || atOrInside(store, path);
      };
      if (std::any_of(item.paths.begin(), item.paths.end(), touches) ||
          (item.measure && std::any_of(item.measure->begin(), item.measure->end(), touches))) {
        ids.push_back(item.id);
      }
    }
    return ids;
  };
  EXPECT_EQ(offering(), std::vector<std::string>{"pnpm-store"});
  FakeTools::script(fixture.path(".local/share/pnpm/pnpm"), "echo \"$HOME/.local/share/pnpm/store/v3\"");
  EXPECT_EQ(offering(), std::vector<std::string>{"pnpm-store-prune"});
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

// A home keeps, in its cache folders, what a tester found lost after a clean with the defaults: a
// bare mirror whose branch "draft" exists nowhere else; MEGA, Insync, Seafile and Unison folders;
// exports under other names, renders, recordings and screenshots; a notes vault, notebooks, a
// LaTeX project, Bitwarden's vault and encrypted files; and beside them a conda environment, a
// virtual environment holding the user's script, and a project's ".venv". A whole scan, and a
// clean of everything it offers: every file of the user's is where it was, the environments in
// the Trash with what they held, and a genuine cache is gone.
TEST(UsersWorkInAHome, WhatATesterLostIsKeptWhenEverythingOfferedIsCleaned) {
  LinuxHome fixture;
  const std::string flatpak = ".var/app/org.example.Tools/cache/";
  const std::string origin = fixture.folder("src/notes");
  fixture.file("src/notes/README.md", 100);
  testing::git(origin, {"init", "-q"});
  testing::git(origin, {"add", "README.md"});
  testing::git(origin, {"commit", "-q", "-m", "first"});
  const std::string mirror = fixture.path(LinuxHome::cache("mirrors/notes.git"));
  testing::git(fixture.home, {"clone", "-q", "--bare", origin, mirror});
  const std::string draft = fixture.path("tmp/draft");
  testing::git(fixture.home, {"clone", "-q", mirror, draft});
  testing::git(draft, {"checkout", "-q", "-b", "draft"});
  std::ofstream(draft + "/chapter.md") << "only here\n";
  testing::git(draft, {"add", "chapter.md"});
  testing::git(draft, {"commit", "-q", "-m", "draft chapter"});
  testing::git(draft, {"push", "-q", "origin", "draft"});
  std::filesystem::remove_all(draft);

  const std::vector<std::string> mine = {
      LinuxHome::cache("megasync/Photos/.megaignore"),
      LinuxHome::cache("megasync/Photos/beach.jpg"),
      flatpak + "insync/drive/.insync-trash/old.txt",
      flatpak + "insync/drive/plan.txt",
      LinuxHome::cache("seafile/Notes/seafile-ignore.txt"),
      LinuxHome::cache("seafile/Notes/notes.md"),
      LinuxHome::cache("unison/.unison/ar5d41402abc4b2a76b9719d911017c592"),
      LinuxHome::cache("unison/.unison/default.prf"),
      LinuxHome::cache("diagrams/Exported/flow.svg"),
      LinuxHome::cache("sheets/export-2024-10/orders.csv"),
      LinuxHome::cache("blender/renders/frame0001.png"),
      LinuxHome::cache("typst/output/report.pdf"),
      flatpak + "recorder/recordings/call.mkv",
      LinuxHome::cache("snaps/screenshots/bug.png"),
      LinuxHome::cache("notes/vault/.obsidian/app.json"),
      LinuxHome::cache("notes/vault/idea.md"),
      LinuxHome::cache("lab/notebooks/analysis.ipynb"),
      LinuxHome::cache("thesis/src/main.tex"),
      LinuxHome::cache("thesis/src/refs.bib"),
      flatpak + "Bitwarden/data.json",
      LinuxHome::cache("papers/taxes.pdf.gpg"),
  };
  for (const std::string& file : mine) fixture.file(file, 5000);
  fixture.file(LinuxHome::cache("conda/envs/ml/conda-meta/history"), 100);
  fixture.file(LinuxHome::cache("conda/envs/ml/lib/python3.12/site-packages/x.py"), 5000);
  fixture.file(LinuxHome::cache("venvs/ml/pyvenv.cfg"), 100);
  fixture.file(LinuxHome::cache("venvs/ml/bin/train.py"), 5000);
  fixture.file("code/survey/pyproject.toml", 100);
  fixture.file("code/survey/.venv/pyvenv.cfg", 100);
  fixture.file("code/survey/.venv/lib/python3.12/site-packages/big.so", 1'100'000);
  fixture.file("code/survey/.venv/bin/train.py", 5000);
  fixture.file(LinuxHome::cache("plain/data"), 5000);
  fixture.age(fixture.home, 40 * ScanHome::day);
  const std::string trashed = fixture.tree.folder("trash");
  const std::map<std::string, std::string> environments = {
      {fixture.path(LinuxHome::cache("conda/envs/ml")), "lib/python3.12/site-packages/x.py"},
      {fixture.path(LinuxHome::cache("venvs/ml")), "bin/train.py"},
      {fixture.path("code/survey/.venv"), "bin/train.py"},
  };

  FakeTrash trash(trashed);
  const Trash::Scope trashScope(trash);
  const ScanReport report = scanAll(fixture, {fixture.path("code")});
  const Guard guard(fixture.home);
  std::vector<std::string> removed;
  for (const CleanItem& item : report.items) {
    if (!item.cleanable()) continue;
    if (environments.contains(item.paths.front())) {
      EXPECT_EQ(item.safety, Safety::review) << item.id;
    }
    const CleanResult result =
        Cleaner::clean(item, RemovalMode::automatic, guard, std::nullopt, ProcessTable{});
    removed.insert(removed.end(), result.removed.begin(), result.removed.end());
  }
  EXPECT_NE(std::find(removed.begin(), removed.end(), fixture.path(LinuxHome::cache("plain"))), removed.end())
      << "the genuine cache was not cleaned";
  for (const std::string& file : mine) EXPECT_TRUE(FS::exists(fixture.path(file))) << file << " is gone";
  EXPECT_EQ(testing::git(mirror, {"log", "-1", "--format=%s", "draft"}), "draft chapter\n");
  for (const auto& [environment, file] : environments) {
    const auto at = std::find(trash.moved().begin(), trash.moved().end(), environment);
    ASSERT_NE(at, trash.moved().end()) << environment << " is not in the Trash";
    const std::string inTrash = trashed + "/" + std::to_string(at - trash.moved().begin() + 1);
    EXPECT_TRUE(FS::exists(inTrash + "/" + file)) << environment << " lost " << file;
  }
}

}  // namespace
}  // namespace ostrel
