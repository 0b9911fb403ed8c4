#include "CleanKit/Scanners/UsersWork.h"

#include "../TempTree.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using testing::TempTree;
using Kind = UsersWork::Kind;

// What a folder holds (its files relative to it, a trailing "/" for an empty folder) and what that
// makes it: a user's work of some kind, or a cache with the virtual environments found in it.
struct Layout {
  const char* name;
  std::vector<std::string> entries;
  std::optional<Kind> work;
  std::vector<std::string> virtualenvs = {};
};

const std::vector<Layout>& layouts() {
  static const std::vector<Layout> rows = {
      {"a plain cache", {"data/blob", "index"}, std::nullopt},
      {"a clone", {".git/HEAD", "README.md"}, Kind::workTree},
      {"a git worktree", {".git", "README.md"}, Kind::workTree},
      {"a clone far below", {"a/b/c/d/e/f/.git/HEAD"}, Kind::workTree},
      {"Mercurial", {"x/.hg/store"}, Kind::workTree},
      {"Subversion", {".svn/wc.db"}, Kind::workTree},
      {"Jujutsu", {"x/.jj/repo"}, Kind::workTree},
      {"Fossil", {"x/.fslckout"}, Kind::workTree},
      {"Syncthing", {"photos/.stfolder/", "photos/a.jpg"}, Kind::syncFolder},
      {"Syncthing's ignore list", {".stignore"}, Kind::syncFolder},
      {"Nextcloud's journal", {"notes/.sync_4b2c9e.db", "notes/a.md"}, Kind::syncFolder},
      {"Nextcloud's log", {"x/.nextcloudsync.log"}, Kind::syncFolder},
      {"ownCloud's old journal", {"x/._sync_99.db"}, Kind::syncFolder},
      {"ownCloud's oldest journal", {"x/.csync_journal.db"}, Kind::syncFolder},
      {"Dropbox", {"Dropbox/.dropbox", "Dropbox/a.pdf"}, Kind::syncFolder},
      {"Dropbox's cache", {".dropbox.cache/x"}, Kind::syncFolder},
      {"MEGA", {"x/.debris/"}, Kind::syncFolder},
      {"Resilio Sync", {"x/.sync/IgnoreList"}, Kind::syncFolder},
      {"a .sync folder of something else", {"x/.sync/state"}, std::nullopt},
      {"a journal's name inside a file name", {"x/my.sync_1.db.txt"}, std::nullopt},
      {"exports", {"exports/diagram.svg"}, Kind::exports},
      {"an Export folder", {"Export/a.pdf"}, Kind::exports},
      {"a package's export module", {"archive/ab12/torch/export/__init__.py"}, std::nullopt},
      {"a virtual environment", {"ml/pyvenv.cfg", "ml/bin/train.py"}, std::nullopt, {"ml"}},
      {"environments, not one inside another",
       {"a/pyvenv.cfg", "a/lib/tool/pyvenv.cfg", "b/c/pyvenv.cfg"},
       std::nullopt,
       {"a", "b/c"}},
      {"an environment holding a clone", {"env/pyvenv.cfg", "env/src/pkg/.git/HEAD"}, Kind::workTree},
  };
  return rows;
}

TEST(UsersWork, TellsAUsersWorkFromACacheByWhatItHolds) {
  for (const Layout& row : layouts()) {
    SCOPED_TRACE(row.name);
    TempTree tree;
    for (const std::string& entry : row.entries) {
      if (entry.ends_with('/')) {
        tree.folder("folder/" + entry);
      } else {
        tree.file("folder/" + entry);
      }
    }
    const UsersWork::Finding found = UsersWork::in(tree.path("folder"));
    EXPECT_EQ(found.work, row.work);
    std::vector<std::string> expected;
    for (const std::string& relative : row.virtualenvs) expected.push_back(tree.path("folder/" + relative));
    EXPECT_EQ(found.virtualenvs, expected);
  }
}

// The folder itself: named for exports, a virtual environment, reached through a link, or no
// folder at all. What a link leads to is not looked at.
TEST(UsersWork, JudgesTheFolderItselfAndNeverFollowsALink) {
  TempTree tree;
  tree.file("exports/a.svg");
  EXPECT_EQ(UsersWork::in(tree.path("exports")).work, Kind::exports);
  tree.file("env/pyvenv.cfg");
  EXPECT_EQ(UsersWork::in(tree.path("env")).virtualenvs, std::vector<std::string>{tree.path("env")});
  tree.file("repo/.git/HEAD");
  tree.link("cache/linked", tree.path("repo"));
  tree.file("cache/data");
  EXPECT_EQ(UsersWork::in(tree.path("cache")).work, std::nullopt);
  EXPECT_EQ(UsersWork::in(tree.path("cache/linked")).work, std::nullopt);
  EXPECT_EQ(UsersWork::in(tree.path("cache/data")).work, std::nullopt);
  EXPECT_EQ(UsersWork::in(tree.path("missing")).work, std::nullopt);
}

TEST(UsersWork, PoetryNamesTheProjectInItsEnvironmentsFolderName) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"notes-app-Xa3b_c9D-py3.11", "notes-app"},
      {"ml-AbCd-_12-py3.9", "ml"},
      {"a-b-c-12345678-py3.12", "a-b-c"},
      {"notes-app-Xa3b_c9D-py3", std::nullopt},
      {"notes-app-Xa3b_c9-py3.11", std::nullopt},
      {"notes-app-Xa3b_c9D-py3.11t", std::nullopt},
      {"notesXXXa3b_c9D-py3.11", std::nullopt},
      {"-Xa3b_c9D-py3.11", std::nullopt},
      {"Xa3b_c9D-py3.11", std::nullopt},
      {"notes-app-Xa3b.c9D-py3.11", std::nullopt},
      {".venv", std::nullopt},
  };
  for (const auto& [name, project] : rows) EXPECT_EQ(UsersWork::poetryProject(name), project) << name;
}

}  // namespace
}  // namespace ostrel
