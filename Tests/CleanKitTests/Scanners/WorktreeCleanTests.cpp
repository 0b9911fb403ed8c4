// Agents' worktrees of one repository, each in a state that holds work somewhere git may not
// keep it, scanned and cleaned with the real git: what the note says (in both languages), whether
// the item is safe or blocked, and what the clean does to the folder and to the repository's list
// of worktrees. A worktree the repository lists on a disk that is not plugged in stays listed
// through every clean.
#include "AgentCore/Files/Guard.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Removal/Cleaner.h"
#include "CleanKit/Removal/RemovalHooks.h"
#include "CleanKit/Scanners/GitAnswers.h"
#include "CleanKit/Scanners/Projects.h"
#include "CleanKit/Scanners/ScannerHooks.h"
#include "CleanKit/Shell/Shell.h"
#include "Git.h"
#include "ScanHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using testing::ScanHome;

// Lets git clone a submodule from a folder, as the tests' own repositories are.
const std::vector<std::string> fileTransport = {"-c", "protocol.file.allow=always"};

std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class AgentWorktreeCleans : public ::testing::Test {
 protected:
  AgentWorktreeCleans() {
    ScannerHooks::install();
    const std::string lib = fixture.folder("code/lib");
    fixture.file("code/lib/lib.c", 20);
    git(lib, {"init", "-q"});
    git(lib, {"add", "lib.c"});
    git(lib, {"commit", "-q", "-m", "lib"});

    repo = fixture.folder("code/app");
    fixture.file("code/app/README", 10);
    fixture.tree.file("home/code/app/.gitignore", ".env\ndata/\n*.local.md\n");
    git(repo, {"init", "-q"});
    git(repo, {"add", "README", ".gitignore"});
    git(repo, {"commit", "-q", "-m", "first"});
    git(repo, with(fileTransport, {"submodule", "add", "-q", lib, "lib"}));
    git(repo, {"commit", "-q", "-m", "lib"});

    // Left behind: worktrees on a branch with a commit of their own whose ".git" was lost, pruned
    // from the repository's list before any other worktree was made.
    for (const char* name : {"spike", "kept"}) {
      commitIn(add({"-b", name}, name), "src/lib.rs");
      std::filesystem::remove(tree(name) + "/.git");
    }
    git(repo, {"worktree", "prune"});
    // Left behind and still listed.
    commitIn(add({"-b", "agent-listed"}, "listed"), "src/work.rs");
    std::filesystem::remove(tree("listed") + "/.git");

    // Files git ignores: a key, a scraped database, local notes.
    const std::string ignored = add({"-b", "feat-ignored"}, "ignored");
    fixture.tree.file("home/code/app/.worktrees/ignored/.env", "OPENAI_API_KEY=sk-test-0123456789\n");
    fixture.tree.file("home/code/app/.worktrees/ignored/data/scrape.sqlite", "SQLite format 3");
    fixture.tree.file("home/code/app/.worktrees/ignored/plan.local.md", "# plan\n");

    // A submodule with a commit only in this worktree's copy of it, recorded on the branch.
    const std::string subwork = add({"-b", "sub-work"}, "subwork");
    git(subwork, with(fileTransport, {"submodule", "update", "--init", "-q"}));
    commitIn(subwork + "/lib", "fix.c");
    git(subwork, {"add", "lib"});
    git(subwork, {"commit", "-q", "-m", "lib fix"});
    // A submodule at the commit the repository's own copy of it has.
    git(add({"-b", "sub-kept"}, "subkept"), with(fileTransport, {"submodule", "update", "--init", "-q"}));

    // Detached commits: one no ref holds, one a tag holds.
    detachedCommit = commitIn(add({"--detach"}, "detached"), "spike.py");
    const std::string tagged = add({"--detach"}, "tagged");
    commitIn(tagged, "tagged.py");
    git(tagged, {"tag", "v-spike"});

    // Clones holding only a stash, and only a tag on a commit no branch holds.
    const std::string stash = tree("stash");
    git(repo, {"clone", "-q", repo, stash});
    fixture.tree.file("home/code/app/.worktrees/stash/README", "changed, then stashed");
    git(stash, {"stash", "-q"});
    const std::string tagclone = tree("tagclone");
    git(repo, {"clone", "-q", repo, tagclone});
    git(tagclone, {"checkout", "-q", "--detach"});
    commitIn(tagclone, "experiment.py");
    git(tagclone, {"tag", "v-only"});
    git(tagclone, {"checkout", "-q", "main"});

    // Another worktree with a detached commit of its own, on a disk that is then unplugged.
    usb = fixture.tree.folder("media/usb") + "/app-usb";
    git(repo, {"worktree", "add", "-q", "--detach", usb});
    commitIn(usb, "field-notes.txt");
    std::filesystem::rename(fixture.tree.path("media/usb"), fixture.tree.path("media/usb-away"));

    fixture.age(fixture.home + "/code", 3 * ScanHome::day);
  }
  ~AgentWorktreeCleans() override { RemovalHooks::reset(); }

  static std::string git(const std::string& folder, const std::vector<std::string>& arguments) {
    return testing::git(folder, arguments);
  }
  std::string tree(const std::string& name) const { return repo + "/.worktrees/" + name; }
  // A worktree of the repository made with `options`, at ".worktrees/<name>".
  std::string add(std::vector<std::string> options, const std::string& name) const {
    git(repo, with(with({"worktree", "add", "-q"}, options), {".worktrees/" + name}));
    return tree(name);
  }
  // Commits a new file, its contents found nowhere else, in the repository at `folder`; the
  // commit's object name.
  std::string commitIn(const std::string& folder, const std::string& file) const {
    fixture.tree.file(folder.substr(fixture.tree.root().size() + 1) + "/" + file, "work of " + file + " in " + folder);
    git(folder, {"add", file});
    git(folder, {"commit", "-q", "-m", file});
    return Shell::trimmed(git(folder, {"rev-parse", "HEAD"}));
  }
  // The folders the repository lists as its worktrees.
  std::set<std::string> listed() const {
    std::set<std::string> folders;
    for (const std::string& line : GitAnswers::lines(git(repo, {"worktree", "list", "--porcelain"}))) {
      if (line.starts_with("worktree ")) folders.insert(line.substr(9));
    }
    return folders;
  }

  ScanHome fixture;
  std::string repo;
  std::string usb;
  std::string detachedCommit;
};

TEST_F(AgentWorktreeCleans, TheNoteNamesWhatIsOnlyThereAndTheCleanTouchesOnlyThatWorktree) {
  enum class Clean { deleted, trashed, refused };
  struct Row {
    std::string folder;
    std::string note;
    std::string chinese;
    Safety safety;
    std::optional<std::string> blocked;
    Clean clean;
    std::optional<std::string> why = std::nullopt;  // the refusal, when it is not the block
  };
  const std::string shortDetached = detachedCommit.substr(0, 7);
  const std::string keptEn = "not a git worktree any more; every file in it is kept in the repository";
  const std::string keptZh = "已不再是 git 工作树；其中每个文件都保存在仓库中";
  const std::vector<Row> rows = {
      {"ignored",
       "clean; branch feat-ignored stays in the repository; only here, ignored by git: .env, data/, plan.local.md",
       "无改动；分支 feat-ignored 保留在仓库中；只在这里、被 git 忽略的：.env、data/、plan.local.md", Safety::review,
       std::nullopt, Clean::trashed},
      {"subwork", "clean; branch sub-work stays in the repository", "无改动；分支 sub-work 保留在仓库中",
       Safety::review,
       "submodule lib holds commits kept only with this worktree; removing its entry would delete them",
       Clean::refused},
      {"subkept", "clean; branch sub-kept stays in the repository", "无改动；分支 sub-kept 保留在仓库中",
       Safety::review, std::nullopt, Clean::trashed},
      {"detached", "clean, but detached commit " + shortDetached + " is only here: no branch or tag holds it",
       "无改动，但分离的提交 " + shortDetached + " 只在这里：没有任何分支或标签包含它", Safety::review,
       "detached commit " + shortDetached + " is on no branch or tag; removing the worktree's entry would lose it",
       Clean::refused},
      {"tagged", "clean, detached at a commit no branch holds; tag v-spike keeps it in the repository",
       "无改动，处于分离检出状态，所在提交不在任何分支上；标签 v-spike 把它保留在仓库中", Safety::review,
       std::nullopt, Clean::trashed},
      {"stash", "clean; only in this clone, and gone with it: the stash",
       "无改动；只在这个克隆中、会随之删除的：贮藏区", Safety::review, std::nullopt, Clean::trashed},
      {"tagclone", "clean; only in this clone, and gone with it: tag v-only",
       "无改动；只在这个克隆中、会随之删除的：标签 v-only", Safety::review, std::nullopt, Clean::trashed},
      {"listed", keptEn, keptZh, Safety::safe, std::nullopt, Clean::deleted},
      {"kept", keptEn, keptZh, Safety::safe, std::nullopt, Clean::deleted},
      // The branch that kept its files is deleted after the scan.
      {"spike", keptEn, keptZh, Safety::safe, std::nullopt, Clean::refused,
       "git's answer about it changed since the scan: not a git worktree any more; it holds what git does "
       "not keep: src/lib.rs"},
  };
  // Registered now, besides the main worktree and the one on the unplugged disk.
  const std::set<std::string> registered = {"listed", "ignored", "subwork", "subkept", "detached", "tagged"};
  ASSERT_EQ(listed().size(), registered.size() + 2);

  std::vector<CleanItem> items;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    const auto item = Projects::worktreeItem(tree(row.folder), repo, "app", fixture.context());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->note, row.note);
    EXPECT_EQ(item->safety, row.safety);
    EXPECT_EQ(item->blocked, row.blocked);
    // The confirmation shows git's step, for a worktree the repository lists and for it alone.
    if (registered.contains(row.folder)) {
      EXPECT_EQ(item->afterClean, std::vector<std::string>{Projects::worktreeRemoval(repo, tree(row.folder))});
    } else {
      EXPECT_FALSE(item->afterClean);
    }
    L10n::setOverride(Language::simplifiedChinese);
    const auto chinese = Projects::worktreeItem(tree(row.folder), repo, "app", fixture.context());
    L10n::setOverride(Language::english);
    ASSERT_TRUE(chinese);
    EXPECT_EQ(chinese->note, row.chinese);
    items.push_back(*item);
  }

  git(repo, {"branch", "-D", "-q", "spike"});
  const Guard guard(fixture.home);
  const ProcessTable nothingRuns{};
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.folder);
    const std::string path = tree(row.folder);
    const std::set<std::string> before = listed();
    const CleanResult result = Cleaner::clean(items[i], RemovalMode::automatic, guard, fixture.now, nothingRuns);
    std::set<std::string> expected = before;
    if (row.clean == Clean::refused) {
      EXPECT_TRUE(result.removed.empty());
      EXPECT_TRUE(FS::exists(path));
      const std::string why = row.why ? *row.why : *row.blocked;
      ASSERT_EQ(result.failed.size(), 1u);
      EXPECT_EQ(result.failed.begin()->second, why);
    } else {
      EXPECT_EQ(result.removed, std::vector<std::string>{path});
      EXPECT_TRUE(result.failed.empty()) << result.failed.begin()->first << ": " << result.failed.begin()->second;
      EXPECT_FALSE(FS::exists(path));
      EXPECT_EQ(result.trashed, row.clean == Clean::trashed);
      EXPECT_TRUE(result.deleted.empty());
      expected.erase(path);
    }
    // Only that worktree's entry left the list; the one on the unplugged disk is still there.
    EXPECT_EQ(listed(), expected);
    EXPECT_TRUE(expected.contains(usb));
  }
  EXPECT_EQ(listed(), (std::set<std::string>{repo, usb, tree("subwork"), tree("detached")}));
  // The submodule's commit and the detached commits are still in the repository.
  EXPECT_TRUE(FS::isDirectory(repo + "/.git/worktrees/subwork/modules/lib"));
  git(repo, {"cat-file", "-e", detachedCommit});
}

// The scan's answer is taken again at the clean: the worktree changed after the scan is refused
// with what git says now, not removed on the scan's word.
TEST_F(AgentWorktreeCleans, AnAnswerThatChangedAfterTheScanRefusesTheRemoval) {
  const Guard guard(fixture.home);
  const ProcessTable nothingRuns{};
  const auto scanned = Projects::worktreeItem(tree("ignored"), repo, "app", fixture.context());
  ASSERT_TRUE(scanned);
  ASSERT_FALSE(scanned->blocked);
  git(repo, {"worktree", "lock", tree("ignored")});
  CleanResult result = Cleaner::clean(*scanned, RemovalMode::automatic, guard, fixture.now, nothingRuns);
  EXPECT_EQ(result.failed.at(tree("ignored")), "its repository keeps this worktree locked (git worktree lock)");
  git(repo, {"worktree", "unlock", tree("ignored")});

  // A scan's item for a folder outside any worktree place is never cleaned as one.
  CleanItem moved = *scanned;
  moved.paths = {fixture.home + "/code/app/ignored"};
  fixture.age(fixture.folder("code/app/ignored"), 3 * ScanHome::day);
  result = Cleaner::clean(moved, RemovalMode::automatic, guard, fixture.now, nothingRuns);
  EXPECT_EQ(result.failed.at(moved.paths[0]), "not in an agent's worktree folder");

  const std::set<std::string> before = listed();
  result = Cleaner::clean(*scanned, RemovalMode::automatic, guard, fixture.now, nothingRuns);
  EXPECT_EQ(result.removed, std::vector<std::string>{tree("ignored")});
  EXPECT_EQ(before.size() - 1, listed().size());
}

}  // namespace
}  // namespace ostrel
