/*
 * Checks how build output, aider caches and agent worktrees in projects become items to clean.
 * Projects::walk gathers candidates below a root, make turns one into an item or drops it, and
 * worktreeItem judges a worktree folder with the help of git; scan runs the walk over the
 * configured roots. An item's safety and block depend on its age, on agents at work nearby and on
 * what git keeps, so most tests set file ages last, after git or the fixture has written.
 * protectedArtifacts is tested apart, with real git and with scripts in its place.
 */
#include "CleanKit/Scanners/Projects.h"

#include "CleanKit/FileSystem/FS.h"
#include "Git.h"
#include "ScanHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

using testing::ScanHome;

// Writes each artifact as "project/name:kind", for example "web/build:Node", in the candidates'
// order. Worktree and aider candidates are left out, so a list that matches does not prove there
// were no others.
std::vector<std::string> artifactNames(const std::vector<Projects::Candidate>& candidates) {
  std::vector<std::string> names;
  for (const auto& candidate : candidates) {
    // get_if gives null when the variant holds another kind of candidate.
    if (const auto* artifact = std::get_if<Projects::ArtifactCandidate>(&candidate)) {
      names.push_back(artifact->project.substr(artifact->project.rfind('/') + 1) + "/" + artifact->name +
                      ":" + artifact->kind);
    }
  }
  return names;
}

TEST(Projects, WalkFindsEachArtifactOnceUnderTheFirstKindThatListsIt) {
  ScanHome fixture;
  fixture.file("code/web/package.json");
  // Makes "web" a Python project as well; its "build" must still be listed once, under Node.
  fixture.file("code/web/requirements.txt");
  fixture.folder("code/web/build");
  fixture.folder("code/web/node_modules/inner/node_modules");
  fixture.file("code/web/node_modules/inner/package.json");  // never walked into
  // Starts like "dist" but is another name, so it must not be taken for output.
  fixture.folder("code/web/distribution");
  fixture.file("code/rust/Cargo.toml");
  fixture.folder("code/rust/target");
  fixture.file("code/linked/package.json");
  // A link to another project's packages is not output of this project; "linked" has no line in
  // the expected names.
  fixture.tree.link("home/code/linked/node_modules", fixture.home + "/code/web/node_modules");
  // An application bundle is not walked into, although it holds both a package.json and a
  // node_modules.
  fixture.file("code/Tool.app/package.json");
  fixture.folder("code/Tool.app/node_modules");
  fixture.file("code/cs/App.csproj");
  fixture.folder("code/cs/obj");
  // The mark of a Unity project lies one folder down, not beside "Library".
  fixture.file("code/game/ProjectSettings/ProjectVersion.txt");
  fixture.folder("code/game/Library");

  const ScanContext ctx = fixture.context();
  std::set<std::string> visited;
  std::vector<Projects::Candidate> candidates;
  std::vector<std::string> announced;
  // The callback runs once for each candidate, which the count at the end compares with the list.
  Projects::walk(fixture.home + "/code", 0, ctx, visited, candidates,
                 [&](const Projects::Candidate&) { announced.push_back("x"); });
  // `visited` is shared by both calls, so roots that lie inside one another do not give the same
  // artifact twice.
  Projects::walk(fixture.home + "/code/web", 0, ctx, visited, candidates);  // a second root: seen already

  std::vector<std::string> names = artifactNames(candidates);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cs/obj:.NET", "game/Library:Unity", "rust/target:Rust",
                                             "web/build:Node", "web/node_modules:Node"}));
  EXPECT_EQ(announced.size(), candidates.size());
}

TEST(Projects, WalkStopsBelowSixLevelsAndOutsideItsCategories) {
  ScanHome fixture;
  // "r" is level 0, so the folder "6" is the last level searched and "7" lies beyond it.
  fixture.file("r/1/2/3/4/5/6/package.json");
  fixture.folder("r/1/2/3/4/5/6/node_modules");
  fixture.file("r/1/2/3/4/5/6/7/package.json");
  fixture.folder("r/1/2/3/4/5/6/7/node_modules");
  // The first walk may report this worktree and the aider cache too; artifactNames does not show
  // them.
  fixture.folder("r/a/.claude/worktrees/w1");
  fixture.file("r/a/.aider.tags.cache.v3/cache.db");
  ScanContext ctx = fixture.context();
  std::set<std::string> visited;
  std::vector<Projects::Candidate> candidates;
  Projects::walk(fixture.home + "/r", 0, ctx, visited, candidates);
  EXPECT_EQ(artifactNames(candidates), std::vector<std::string>{"6/node_modules:Node"});

  ctx.options.categories = {CleanCategory::agentWorktrees};
  // Without this the second walk would take every folder for one already seen and find nothing.
  visited.clear();
  candidates.clear();
  Projects::walk(fixture.home + "/r", 0, ctx, visited, candidates);
  // The same tree now gives the worktree alone: the node_modules and the aider cache belong to
  // categories that were not asked for.
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(std::get<Projects::WorktreeCandidate>(candidates[0]).path,
            fixture.home + "/r/a/.claude/worktrees/w1");
}

TEST(Projects, ArtifactsBelowAMegabyteAndAiderCachesBelowAHundredKilobytesAreDropped) {
  ScanHome fixture;
  // 500,000 bytes are below a megabyte and 1,100,000 above it, whether a megabyte is counted as
  // 1,000,000 or 1,048,576 bytes. Other tests use 1'100'000 to clear this limit.
  fixture.file("p/node_modules/small", 500'000);
  fixture.file("q/node_modules/large", 1'100'000);
  fixture.file("p/.aider.tags.cache.v3/small", 50'000);
  fixture.file("q/.aider.tags.cache.v4/large", 200'000);
  const ScanContext ctx = fixture.context();
  // Gives no date and no source, so size alone decides whether an item is made.
  const auto artifact = [&](const std::string& project) {
    return Projects::make(Projects::ArtifactCandidate{fixture.home + "/" + project, "Node", "node_modules",
                                                      std::nullopt, std::nullopt},
                          ctx);
  };
  EXPECT_FALSE(artifact("p"));
  EXPECT_TRUE(artifact("q"));
  EXPECT_FALSE(Projects::make(
      Projects::AiderCandidate{fixture.home + "/p", {fixture.home + "/p/.aider.tags.cache.v3"}}, ctx));
  // An aider candidate carries a list of cache folders, and the suffix "v3" or "v4" does not
  // matter. The one item made is named for the project, not for the folder.
  const auto aider = Projects::make(
      Projects::AiderCandidate{fixture.home + "/q", {fixture.home + "/q/.aider.tags.cache.v4"}}, ctx);
  ASSERT_TRUE(aider);
  EXPECT_EQ(aider->id, "aider/q");
  EXPECT_EQ(aider->title, "Aider repo map cache · q");
  EXPECT_EQ(aider->category, CleanCategory::aiCaches);
}

// Age and name decide together: used a day ago, node_modules is for review, and at 60 days it is
// safe. "dist" stays under review at 60 days because such a name may also hold something other
// than output.
TEST(Projects, RecentUseKeepsOutputUnderReviewAndStaleGenericOutputStaysUnderReview) {
  ScanHome fixture;
  fixture.file("shop/node_modules/x", 1'100'000);
  fixture.file("shop/dist/x", 1'100'000);
  const ScanContext ctx = fixture.context();
  const std::string shop = fixture.home + "/shop";
  // Builds a candidate dated daysAgo before the scan's own `now`, so the ages in the notes come
  // out exact. The source names the program that used the project; with nullopt the note says
  // "last changed" instead of "last used".
  const auto item = [&](const std::string& name, double daysAgo, std::optional<std::string> source) {
    return Projects::make(
        Projects::ArtifactCandidate{shop, "Node", name,
                                    ctx.now - std::chrono::duration<double>(daysAgo * ScanHome::day), source},
        ctx);
  };
  const auto recent = item("node_modules", 1, "Claude Code");
  ASSERT_TRUE(recent);
  EXPECT_EQ(recent->safety, Safety::review);
  EXPECT_EQ(recent->note, "last used 1d ago (Claude Code); in use; it will have to rebuild");
  EXPECT_EQ(recent->title, "shop · node_modules");
  EXPECT_EQ(recent->detail, "~/shop · Node");
  EXPECT_EQ(recent->group, shop);
  EXPECT_EQ(recent->id, "project/shop-node_modules");

  // 60 days are written as "2mo", and with no recent use the note carries no warning about a
  // rebuild.
  const auto stale = item("node_modules", 60, std::nullopt);
  EXPECT_EQ(stale->safety, Safety::safe);
  EXPECT_EQ(stale->note, "last changed 2mo ago");
  EXPECT_EQ(item("dist", 60, std::nullopt)->safety, Safety::review);

  // Without a date nothing speaks for recent use: the item is safe and there is no age to put in a
  // note.
  const auto undated = Projects::make(
      Projects::ArtifactCandidate{shop, "Node", "node_modules", std::nullopt, std::nullopt}, ctx);
  EXPECT_EQ(undated->safety, Safety::safe);
  EXPECT_FALSE(undated->note);
}

// A project's environment is its packages and whatever else was kept in it: however old, it is
// offered for review (to the Trash), the user's own files in it named; one holding a clone (pip's
// "src" of an editable install from a repository) is not offered.
TEST(Projects, AnEnvironmentIsForReviewAndNamesWhatTheUserKeptInIt) {
  ScanHome fixture;
  const ScanContext ctx = fixture.context();
  // Every candidate is 60 days old, an age at which plain output is safe, so a verdict of review
  // comes from the folder being an environment.
  const auto item = [&](const std::string& project, const std::string& name) {
    return Projects::make(Projects::ArtifactCandidate{fixture.home + "/" + project, "Python", name,
                                                      ctx.now - std::chrono::hours(24 * 60), std::nullopt},
                          ctx);
  };
  fixture.file("survey/.venv/pyvenv.cfg");
  // Brings the folder over the megabyte below which no item is made.
  fixture.file("survey/.venv/lib/python3.12/site-packages/numpy/core.so", 1'100'000);
  // Documents inside an installed package belong to the package: this one must not be named in the
  // note.
  fixture.file("survey/.venv/lib/python3.12/site-packages/numpy/doc/manual.pdf");
  // "bin" is part of any environment, yet a script of the user's in it is still named.
  fixture.file("survey/.venv/bin/train.py");
  fixture.file("survey/.venv/analysis.ipynb");
  const auto venv = item("survey", ".venv");
  ASSERT_TRUE(venv);
  EXPECT_EQ(venv->safety, Safety::review);
  EXPECT_EQ(venv->title, "survey · .venv");
  EXPECT_EQ(venv->note,
            "last changed 2mo ago; it also holds files of your own: analysis.ipynb, bin/train.py");

  // Marks a conda environment, which has no pyvenv.cfg; it must be recognised by this alone.
  fixture.file("lab/venv/conda-meta/history");
  fixture.file("lab/venv/lib/libpython.so", 1'100'000);
  const auto conda = item("lab", "venv");
  ASSERT_TRUE(conda);
  EXPECT_EQ(conda->safety, Safety::review);
  EXPECT_EQ(conda->note, "last changed 2mo ago");

  fixture.file("tool/.venv/pyvenv.cfg");
  fixture.file("tool/.venv/lib/python3.12/site-packages/big.so", 1'100'000);
  // A repository below "src" is a checkout that may hold work of its own, so the whole environment
  // yields no item.
  fixture.file("tool/.venv/src/mylib/.git/HEAD");
  EXPECT_FALSE(item("tool", ".venv"));

  fixture.file("plain/.venv/lib/big.so", 1'100'000);  // no environment's mark: build output
  // Same name and age as the first environment but without its mark, so the name ".venv" alone
  // does not call for review.
  EXPECT_EQ(item("plain", ".venv")->safety, Safety::safe);
}

TEST(Projects, AnAgentInTheProjectOrAtItsRepositoryRootBlocksItsOutput) {
  ScanHome fixture;
  fixture.folder("repo/.git");
  fixture.file("repo/web/node_modules/x", 1'100'000);
  fixture.folder("repo/lib/.git");
  fixture.file("repo/lib/node_modules/x", 1'100'000);
  ScanContext ctx = fixture.context();
  // Reads the block straight from the item, which relies on both node_modules being large enough
  // for make to return one.
  const auto blocked = [&](const std::string& project) {
    return Projects::make(Projects::ArtifactCandidate{fixture.home + "/" + project, "Node", "node_modules",
                                                      std::nullopt, std::nullopt},
                          ctx)
        ->blocked;
  };
  // An agent in a subfolder of the project blocks it.
  ctx.agentDirs = {fixture.home + "/repo/web/src"};
  EXPECT_EQ(blocked("repo/web"), "an agent is running in it");
  // Here the agent is above the project, at the repository root, from where it may work on any
  // part of the repository.
  ctx.agentDirs = {fixture.home + "/repo"};
  EXPECT_EQ(blocked("repo/web"), "an agent is running in it");
  // "repo/lib" has its own ".git", so the agent at "repo" counts as working in another project.
  EXPECT_FALSE(blocked("repo/lib")) << "a repository of its own lies between";
  ctx.agentDirs = {fixture.home + "/elsewhere"};
  EXPECT_FALSE(blocked("repo/web"));
}

TEST(Projects, GitTrackedOutputIsProtectedAndGitFailuresProtectEverything) {
  ScanHome fixture;
  const std::string repo = fixture.folder("repo");
  fixture.file("repo/dist/index.js");
  fixture.file("repo/distribution/index.js");
  fixture.file("repo/build/out.o");
  testing::git(repo, {"init", "-q"});
  // Only dist/index.js is added: "distribution" and "build" stay untracked, so their names alone
  // must not protect them.
  testing::git(repo, {"add", "dist/index.js"});
  testing::git(repo, {"commit", "-q", "-m", "x"});
  fixture.file("repo/sub/build/out.o");

  // "distribution" shows that tracked paths are matched by whole folder name, not by how they
  // begin.
  EXPECT_EQ(Projects::protectedArtifacts(repo, {"dist", "distribution", "build"}),
            std::set<std::string>{"dist"});
  // Asked from a subfolder, the answer concerns that folder's own "build", which holds nothing
  // tracked.
  EXPECT_EQ(Projects::protectedArtifacts(repo + "/sub", {"build"}), std::set<std::string>{});
  // This git cannot be started, so nothing is known about what is tracked, and every name asked
  // about comes back protected.
  EXPECT_EQ(Projects::protectedArtifacts(repo, {"dist", "build"}, "/no/such/git"),
            (std::set<std::string>{"dist", "build"}));
  // Outside any repository git is not even asked: a missing git changes nothing.
  fixture.folder("loose/build");
  EXPECT_EQ(Projects::protectedArtifacts(fixture.home + "/loose", {"build"}, "/no/such/git"),
            std::set<std::string>{});
}

// What git answers decides what is offered, so a git that is merely slow (a busy machine, a large
// index) is waited for rather than taken as "everything tracked": the same repository gives the
// same answer however long git takes. The stand-in answers after 6 s, past the budget the scan
// once gave git; the wait is bounded only against a hang.
TEST(Projects, ASlowGitIsWaitedForSoTheAnswerDoesNotDependOnTheMachinesSpeed) {
  ScanHome fixture;
  const std::string repo = fixture.folder("repo");
  fixture.file("repo/dist/index.js");
  fixture.file("repo/build/out.o");
  testing::git(repo, {"init", "-q"});
  testing::git(repo, {"add", "dist/index.js"});
  testing::git(repo, {"commit", "-q", "-m", "x"});
  // Waits, then hands over to the real git with the same arguments, so only the time differs from
  // a normal call.
  const std::string slowGit = fixture.tree.file("slow-git", "#!/bin/sh\nsleep 6\nexec /usr/bin/git \"$@\"\n");
  // Without the right to execute it, the script would fail to start and both folders would come
  // back protected.
  std::filesystem::permissions(slowGit, std::filesystem::perms::owner_all);

  // Giving up on the wait would return "build" as well, as any failure of git does.
  EXPECT_EQ(Projects::protectedArtifacts(repo, {"dist", "build"}, slowGit), std::set<std::string>{"dist"});
}

// git opens a repository's HEAD before anything else: it would wait on a FIFO there (or at
// ".git") until its bound of 300 s, and finds no repository behind a HEAD of 10 GB. Such a
// repository is not handed to git; its build folders are all kept, and the scan says why. A
// stand-in git marks that it ran.
TEST(Projects, ARepositoryWhoseHeadGitCannotReadIsNotHandedToGitAndIsSaid) {
  ScanHome fixture;
  const std::string ran = fixture.tree.path("git ran");
  // The script leaves a marker file and answers nothing. The marker's path contains a space, hence
  // the quotes.
  const std::string git = fixture.tree.file("git", "#!/bin/sh\ntouch '" + ran + "'\n");
  std::filesystem::permissions(git, std::filesystem::perms::owner_all);
  struct Row {
    const char* name;
    // Turns a fresh "repo/.git" into the case to test. It returns void because ASSERT_EQ may only
    // be used in functions that do.
    std::function<void(const std::string& repo)> make;
    std::string why;  // "" when git is asked
  };
  const std::vector<Row> rows = {
      {"a FIFO for its HEAD",
       [&](const std::string& repo) { ASSERT_EQ(::mkfifo((repo + "/.git/HEAD").c_str(), 0600), 0); },
       "~/repo/.git/HEAD is not a regular file"},
      {"10 GB for its HEAD",
       [&](const std::string& repo) {
         fixture.file("repo/.git/HEAD", 0);
         // Sets the length without writing the bytes; on file systems with sparse files this takes
         // almost no space.
         std::filesystem::resize_file(repo + "/.git/HEAD", 10'000'000'000);
       },
       "~/repo/.git/HEAD is larger than 64 KiB"},
      {"a FIFO for .git",
       [&](const std::string& repo) {
         // The loop has already made ".git" a folder, which must go before a FIFO can take its
         // name.
         std::filesystem::remove_all(repo + "/.git");
         ASSERT_EQ(::mkfifo((repo + "/.git").c_str(), 0600), 0);
       },
       "~/repo/.git is not a regular file"},
      {"a HEAD git reads", [&](const std::string&) { fixture.file("repo/.git/HEAD", 30); }, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows share one path, so the repository and the marker of the previous row are removed first;
    // a marker left behind would read as git having run.
    std::filesystem::remove_all(fixture.home + "/repo");
    std::filesystem::remove(ran);
    fixture.folder("repo/.git");
    const std::string repo = fixture.home + "/repo";
    row.make(repo);
    ScanContext ctx = fixture.context();
    std::vector<std::string> said;
    ctx.unreadFile = [&](const std::string& sentence) { said.push_back(sentence); };
    const std::set<std::string> kept = Projects::protectedArtifacts(repo, {"build"}, git, &ctx);
    // The marker must exist exactly in the row without a reason, the one whose HEAD git can read.
    EXPECT_EQ(std::filesystem::exists(ran), row.why.empty());
    if (row.why.empty()) {
      EXPECT_TRUE(said.empty());
      continue;
    }
    EXPECT_EQ(kept, std::set<std::string>{"build"});
    // The sentence names the cause first and then what follows from it, so the user learns why no
    // build folder of this project is offered.
    EXPECT_EQ(said, std::vector<std::string>{
                        row.why + "; git was not asked about the build folders of ~/repo, and none "
                                  "of them is offered."});
  }
}

// A repository with one commit and a real linked worktree on branch "feature". Each test changes
// the worktree or its age and then asks for its item.
class Worktrees : public ::testing::Test {
 protected:
  Worktrees() {
    // The apostrophe is deliberate: it has to survive shell quoting in the removal line and cannot
    // be kept in an item's id.
    repo = fixture.folder("code/it's");
    fixture.file("code/it's/README", 10);
    testing::git(repo, {"init", "-q"});
    testing::git(repo, {"add", "README"});
    testing::git(repo, {"commit", "-q", "-m", "x"});
    testing::git(repo, {"worktree", "add", "-q", "-b", "feature", ".worktrees/feature"});
    path = repo + "/.worktrees/feature";
  }

  // Asks afresh on each call, so a test can change the files or the context between two calls.
  std::optional<CleanItem> item(const ScanContext& ctx) {
    return Projects::worktreeItem(path, repo, "it's", ctx);
  }

  ScanHome fixture;
  std::string repo;
  std::string path;
};

TEST_F(Worktrees, ACleanWorktreeOnABranchIsForReviewAndRemovesItsOwnEntryAfterwards) {
  // Just created, the worktree would be blocked as modified in the last 2 hours.
  fixture.age(path, 3 * ScanHome::day);
  const auto clean = item(fixture.context());
  ASSERT_TRUE(clean);
  EXPECT_EQ(clean->safety, Safety::review);
  EXPECT_EQ(clean->note, "clean; branch feature stays in the repository");
  EXPECT_FALSE(clean->blocked);
  EXPECT_EQ(clean->detail, "~/code/it's/.worktrees/feature · branch feature");
  EXPECT_EQ(clean->title, "Agent worktree · it's/feature");
  EXPECT_EQ(clean->category, CleanCategory::agentWorktrees);
  ASSERT_TRUE(clean->afterClean);
  // Inside single quotes an apostrophe is written by closing the quote, escaping it and opening
  // the quote again: it's becomes 'it'\''s'. The backslash is doubled here only for C++.
  EXPECT_EQ(*clean->afterClean,
            std::vector<std::string>{"git -C '" + fixture.home + "/code/it'\\''s' worktree remove '" + fixture.home +
                                     "/code/it'\\''s/.worktrees/feature'"});
  // Parsing the line must give back the unquoted repository and path, since the line is the only
  // place where the item states them together.
  EXPECT_EQ(Projects::worktreeRemovalOf(clean->afterClean->front()), std::pair(repo, path));
  // "it's" loses its apostrophe in the slug, so the key gets "~" and a suffix that tells it from
  // another folder with the same slug.
  EXPECT_TRUE(clean->id.starts_with("worktree/code-it-s~")) << clean->id;
  EXPECT_TRUE(clean->id.ends_with("/feature")) << clean->id;
}

TEST_F(Worktrees, ChangesMakeItRiskyAndRecentWorkOrAnAgentBlocksIt) {
  // A new file that git does not track counts as an uncommitted change, and its fresh time also
  // brings on the block for recent work.
  fixture.file("code/it's/.worktrees/feature/new.txt", 10);
  const auto changed = item(fixture.context());
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->safety, Safety::risky);
  EXPECT_EQ(changed->note, "has uncommitted changes");
  EXPECT_EQ(changed->blocked, "modified in the last 2 hours");

  ScanContext ctx = fixture.context();
  ctx.agentDirs = {path + "/src"};
  // Both blocks apply now, and the agent's is the one reported.
  EXPECT_EQ(item(ctx)->blocked, "an agent is running in it");
}

TEST_F(Worktrees, ALeftBehindFolderIsSafeOnlyWhenGitKeepsItAndAnEmptyOneIsNothing) {
  // Without the pointer this is an ordinary folder. Its only file is the README as committed, so
  // deleting it loses nothing that git does not have.
  std::filesystem::remove(path + "/.git");
  // Removing the pointer has just renewed the folder's own time, so the ages are set again.
  fixture.age(path, 3 * ScanHome::day);
  const auto left = item(fixture.context());
  ASSERT_TRUE(left);
  EXPECT_EQ(left->safety, Safety::safe);
  EXPECT_EQ(left->note, "not a git worktree any more; every file in it is kept in the repository");
  EXPECT_EQ(left->detail, "~/code/it's/.worktrees/feature");

  // A ".git" that git cannot read: blocked, and an agent's block replaces git's.
  fixture.file("code/it's/.worktrees/feature/.git", 10);
  // Rules out the block for recent work, so that the reason seen is git's.
  fixture.age(path, 3 * ScanHome::day);
  EXPECT_EQ(item(fixture.context())->blocked, "git could not read this worktree");
  ScanContext ctx = fixture.context();
  ctx.agentDirs = {path};
  EXPECT_EQ(item(ctx)->blocked, "an agent is running in it");

  // Made and removed again, so that the path surely does not exist; it gives no item.
  const std::string empty = fixture.folder("code/empty");
  ::rmdir(empty.c_str());
  EXPECT_FALSE(Projects::worktreeItem(empty, repo, "it's", fixture.context()));

  // A folder holding only empty folders occupies their blocks but holds no file: nothing either.
  const std::string hollow = fixture.folder("code/hollow");
  // No file lies at any depth, whatever space the folders themselves take.
  fixture.folder("code/hollow/src/deep");
  fixture.age(hollow, 3 * ScanHome::day);
  EXPECT_FALSE(Projects::worktreeItem(hollow, repo, "it's", fixture.context()));
}

// Folders in an agent's worktree places that hold no ".git": what a user or an agent keeps there
// (another version control's workspace, an agent's spike, a fix in progress) goes to review,
// named; a worktree the repository pruned, every file of which a branch keeps, is safe.
TEST(LeftBehindWorktrees, AreSafeOnlyWhereGitKeepsEveryFileInThem) {
  ScanHome fixture;
  const std::string repo = fixture.folder("code/app");
  fixture.file("code/app/README", 10);
  testing::git(repo, {"init", "-q"});
  testing::git(repo, {"add", "README"});
  testing::git(repo, {"commit", "-q", "-m", "first"});
  // A real worktree on a branch with a commit of its own, its ".git" pointer then lost: pruned by
  // the repository, and one the repository still lists.
  for (const char* name : {"pruned", "listed", "edited"}) {
    // Each worktree gets its own branch, whose commit stays in the repository when the folder
    // loses its pointer.
    const std::string branch = std::string("agent-") + name;
    testing::git(repo, {"worktree", "add", "-q", "-b", branch, std::string(".worktrees/") + name});
    const std::string tree = repo + "/.worktrees/" + name;
    fixture.file(std::string("code/app/.worktrees/") + name + "/src/lib.rs", 300);
    testing::git(tree, {"add", "src/lib.rs"});
    testing::git(tree, {"commit", "-q", "-m", "work"});
    std::filesystem::remove(tree + "/.git");
  }
  // Drops the entries of worktrees whose ".git" is gone but leaves their branches, and these are
  // what keeps src/lib.rs in git.
  testing::git(repo, {"worktree", "prune"});
  // The branch still has the earlier content, so a comparison by name alone would wrongly find
  // this file kept.
  fixture.tree.file("home/code/app/.worktrees/edited/src/lib.rs", "changed after the last commit");
  // Why 1's three folders, and files named for what they are.
  fixture.file("code/app/.worktrees/jj/.jj/repo/store/extra/0a1b", 200);
  fixture.file("code/app/.worktrees/jj/src/feature.rs", 200);
  fixture.file("code/app/.worktrees/jj/NOTES.md", 200);
  fixture.file("code/app/.claude/worktrees/spike/report.docx", 200);
  fixture.file("code/app/.claude/worktrees/spike/analysis.py", 200);
  fixture.file("code/app/.codex/worktrees/fix/fix.patch", 200);
  fixture.file("code/app/.codex/worktrees/fix/.env", 200);
  // The README as the repository keeps it, beside a file it does not.
  fixture.file("code/app/.worktrees/copy/README", 10);
  fixture.file("code/app/.worktrees/copy/draft.txt", 10);
  // Ages the whole tree after the last write, or the folders would be blocked as recently
  // modified.
  fixture.age(fixture.home + "/code", 3 * ScanHome::day);

  struct Row {
    const char* folder;
    Safety safety;
    std::string note;
  };
  const std::string kept = "not a git worktree any more; every file in it is kept in the repository";
  const std::string unkept = "not a git worktree any more; it holds what git does not keep: ";
  const std::vector<Row> rows = {
      {".worktrees/pruned", Safety::safe, kept},
      {".worktrees/listed", Safety::safe, kept},
      {".worktrees/edited", Safety::review, unkept + "src/lib.rs"},
      {".worktrees/jj", Safety::review, unkept + "NOTES.md, .jj/repo/store/extra/0a1b, src/feature.rs"},
      {".claude/worktrees/spike", Safety::review, unkept + "analysis.py, report.docx"},
      {".codex/worktrees/fix", Safety::review, unkept + ".env, fix.patch"},
      {".worktrees/copy", Safety::review, unkept + "draft.txt"},
  };
  // Puts the names listed after `head` in order, so that the test does not depend on the order in
  // which files were found. A note with another beginning comes back unchanged and is compared as
  // it is.
  const auto sorted = [](std::string note, const std::string& head) {
    if (!note.starts_with(head)) return note;
    std::vector<std::string> names;
    std::string rest = note.substr(head.size());
    // Splits at ", ". For "b, a" the starts are 0 and 3; after the last name `start` is 6, past
    // the length of 4, and the loop ends.
    for (size_t start = 0; start <= rest.size();) {
      size_t end = rest.find(", ", start);
      if (end == std::string::npos) end = rest.size();
      names.push_back(rest.substr(start, end - start));
      start = end + 2;
    }
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    return head + joined;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    const auto item = Projects::worktreeItem(repo + "/" + row.folder, repo, "app", fixture.context());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->safety, row.safety);
    ASSERT_TRUE(item->note);
    EXPECT_EQ(sorted(*item->note, unkept), sorted(row.note, unkept));
    EXPECT_FALSE(item->blocked);
  }
}

// A clone kept in a worktree place has branches of its own: one whose commits the repository
// has on none of its branches is said to be only there, and the clone is never safe.
TEST(LeftBehindWorktrees, AClonesBranchIsKeptInTheRepositoryOnlyWhenTheRepositoryHasItsCommits) {
  ScanHome fixture;
  const std::string repo = fixture.folder("code/app");
  fixture.file("code/app/README", 10);
  testing::git(repo, {"init", "-q"});
  testing::git(repo, {"add", "README"});
  testing::git(repo, {"commit", "-q", "-m", "first"});
  testing::git(repo, {"clone", "-q", repo, repo + "/.worktrees/clone"});
  // Gets no branch or commit of its own, so it differs from the first clone only in having nothing
  // the repository lacks.
  testing::git(repo, {"clone", "-q", repo, repo + "/.worktrees/mirror"});
  const std::string clone = repo + "/.worktrees/clone";
  // The commit made on this branch exists in the clone alone, as nothing is pushed back to the
  // repository.
  testing::git(clone, {"checkout", "-q", "-b", "only-here"});
  fixture.file("code/app/.worktrees/clone/work.rs", 100);
  testing::git(clone, {"add", "work.rs"});
  testing::git(clone, {"commit", "-q", "-m", "work"});
  fixture.age(fixture.home + "/code", 3 * ScanHome::day);

  const auto only = Projects::worktreeItem(clone, repo, "app", fixture.context());
  ASSERT_TRUE(only);
  EXPECT_EQ(only->safety, Safety::review);
  EXPECT_EQ(only->note, "clean; only in this clone, and gone with it: branch only-here");
  EXPECT_FALSE(only->afterClean) << "a clone is no entry of the repository's";
  EXPECT_EQ(only->detail, "~/code/app/.worktrees/clone · branch only-here");

  const auto mirror = Projects::worktreeItem(repo + "/.worktrees/mirror", repo, "app", fixture.context());
  ASSERT_TRUE(mirror);
  // Even with its branch kept in the repository, a clone is for review and never rises to safe.
  EXPECT_EQ(mirror->safety, Safety::review);
  EXPECT_EQ(mirror->note, "clean; branch main stays in the repository");

  L10n::setOverride(Language::simplifiedChinese);
  const auto chinese = Projects::worktreeItem(clone, repo, "app", fixture.context());
  // The override applies to the whole program, so it is set back before the assertions: a failed
  // ASSERT_TRUE leaves the test at once and would keep later tests in Chinese.
  L10n::setOverride(Language::english);
  ASSERT_TRUE(chinese && chinese->note);
  EXPECT_EQ(*chinese->note, "无改动；只在这个克隆中、会随之删除的：分支 only-here");
}

TEST(Projects, ProjectsAreDatedByTheirOwnFilesAndGitButNotByOutput) {
  ScanHome fixture;
  fixture.file("p/package.json");
  fixture.file("p/src/a.js");
  fixture.folder("p/node_modules");
  fixture.file("p/.DS_Store");
  // The whole project goes back 10 days first and one file is then brought to 2; the other way
  // round that file would be 10 days old as well.
  fixture.age(fixture.home + "/p", 10 * ScanHome::day);
  fixture.age(fixture.home + "/p/src/a.js", 2 * ScanHome::day);
  // The second argument lists the project's top entries and the third those that are output.
  // node_modules and .DS_Store have no say, and of the rest the newest file counts, found inside
  // "src".
  const auto dated = Projects::projectActivity(
      fixture.home + "/p", {"package.json", "src", "node_modules", ".DS_Store"}, {"node_modules"});
  ASSERT_TRUE(dated);
  EXPECT_NEAR(secondsSince1970(*dated), secondsSince1970(fixture.now) - 2 * ScanHome::day, 1.5);
  // With only output and .DS_Store to go by, there is no date at all.
  EXPECT_FALSE(
      Projects::projectActivity(fixture.home + "/p", {"node_modules", ".DS_Store"}, {"node_modules"}));
}

TEST(Projects, ItemKeysStayPlainOnlyWhenSluggingLosesNothing) {
  const std::string home = "/home/u";
  // The part below the home is kept, with "/" turned into "-".
  EXPECT_EQ(Projects::itemKey("/home/u/code/shop/node_modules", home), "code-shop-node_modules");
  // Outside the home the full path is used, and its leading slash shows as a leading "-".
  EXPECT_EQ(Projects::itemKey("/opt/src/app", home), "-opt-src-app");
  const std::string dashed = Projects::itemKey("/home/u/code/my-app/node_modules", home);
  const std::string spaced = Projects::itemKey("/home/u/code/my app/node_modules", home);
  const std::string nested = Projects::itemKey("/home/u/code/my/app/node_modules", home);
  // "my/app" and "my-app" would both become "my-app". The path without a dash keeps the plain key,
  // and the others get "~" and a suffix.
  EXPECT_EQ(nested, "code-my-app-node_modules");
  EXPECT_TRUE(dashed.starts_with("code-my-app-node_modules~")) << dashed;
  EXPECT_TRUE(spaced.starts_with("code-my-app-node_modules~")) << spaced;
  EXPECT_NE(dashed, spaced);
  // The same path must give the same key on every call, since item ids are built from it.
  EXPECT_EQ(Projects::itemKey("/home/u/code/my-app/node_modules", home), dashed) << "stable";
}

// The parser must accept what worktreeRemoval writes and refuse everything else, so that no other
// command passes for a worktree removal.
TEST(Projects, OnlyAQuotedWorktreeOfItsRepositoryMakesAWorktreeRemovalLine) {
  // Holds a quote, a semicolon and spaces, so a path that is quoted wrongly would end early and
  // leave a second command.
  const std::string odd = "/home/u/it's; rm -rf ~";
  // The third line has the separator text inside the worktree's name, so splitting at its first
  // match would fail. Refused are another subcommand, a worktree of another repository, a path
  // that is not exactly one name below the worktree folder, "..", text after the closing quote, a
  // quote left open to a second command, and paths that are unquoted, relative or empty.
  const std::pair<std::string, std::optional<std::pair<std::string, std::string>>> lines[] = {
      {"git -C '/home/u/repo' worktree remove '/home/u/repo/.worktrees/fix'",
       std::pair{"/home/u/repo", "/home/u/repo/.worktrees/fix"}},
      {"git -C '/home/u/repo' worktree remove '/home/u/repo/.claude/worktrees/a b'",
       std::pair{"/home/u/repo", "/home/u/repo/.claude/worktrees/a b"}},
      {Projects::worktreeRemoval(odd, odd + "/.codex/worktrees/x' worktree remove '"),
       std::pair{odd, odd + "/.codex/worktrees/x' worktree remove '"}},
      {"git -C '/home/u/repo' worktree prune", std::nullopt},
      {"git -C '/home/u/repo' worktree remove '/home/u/other/.worktrees/fix'", std::nullopt},
      {"git -C '/home/u/repo' worktree remove '/home/u/repo/.worktrees'", std::nullopt},
      {"git -C '/home/u/repo' worktree remove '/home/u/repo/.worktrees/a/b'", std::nullopt},
      {"git -C '/home/u/repo' worktree remove '/home/u/repo/.worktrees/../../x'", std::nullopt},
      {"git -C '/home/u/repo' worktree remove '/home/u/repo/.worktrees/fix'; reboot", std::nullopt},
      {"git -C '/home/u/repo'; rm -rf ~ ' worktree remove '/home/u/repo/.worktrees/fix'", std::nullopt},
      {"git -C /home/u/repo worktree remove /home/u/repo/.worktrees/fix", std::nullopt},
      {"git -C 'repo' worktree remove 'repo/.worktrees/fix'", std::nullopt},
      {"git -C '' worktree remove '/.worktrees/fix'", std::nullopt},
  };
  for (const auto& [line, parts] : lines) {
    EXPECT_EQ(Projects::worktreeRemovalOf(line), parts) << line;
    // The yes-or-no form must agree with the parser on every line.
    EXPECT_EQ(Projects::isWorktreeRemoval(line), parts.has_value()) << line;
  }
}

TEST(Projects, ScanWalksTheRootsButNeverTheHomeFolderItself) {
  ScanHome fixture;
  // "top" has everything an item needs, so its absence from the result shows that the home, though
  // given as a root, was not walked.
  fixture.file("top/package.json");
  fixture.file("top/node_modules/x", 1'100'000);
  fixture.file("code/app/package.json");
  fixture.file("code/app/node_modules/x", 1'100'000);
  ScanContext ctx = fixture.context();
  ctx.options.projectRoots = {fixture.home, fixture.home + "/code"};
  std::vector<std::string> streamed;
  // Items also reach the callback, and the ids streamed must match those returned.
  const auto items = Projects::scan(ctx, [&](const CleanItem& item) { streamed.push_back(item.id); });
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "project/code-app-node_modules");
  EXPECT_EQ(streamed, std::vector<std::string>{"project/code-app-node_modules"});

  auto token = std::make_shared<ScanCancellation>();
  token->cancel();
  const ScanCancellation::Binding binding(token);
  // The same context has just given one item, so the empty result comes from the cancelled token
  // that the binding puts in force.
  EXPECT_TRUE(Projects::scan(ctx).empty());
}

}  // namespace
}  // namespace ostrel
