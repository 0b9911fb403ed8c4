#include "AgentCore/Files/Guard.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "AgentCore/Files/PathForm.h"
#include "Platform/SystemPaths.h"
#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

using testing::TemporaryFolder;
namespace fs = std::filesystem;

// A home folder with the links the second pass must see through, a system root for the scratch
// folders and a per-user temporary folder reached through a link (as /var is on some systems).
class GuardWorld {
 public:
  GuardWorld() : scope_({.root = folder_ / "root"}) {
    home = folder_.mkdir("home");
    folder_.mkdir("home/Documents");
    folder_.mkdir("home/Library/Caches");
    folder_.mkdir("home/.ssh");
    fs::create_directory_symlink(home + "/Documents", home + "/docs-link");
    fs::create_directory_symlink(home + "/.ssh", home + "/project");
    fs::create_directory_symlink(home + "/Library", home + "/lib");
    fs::create_directory_symlink("/etc", home + "/outside");
    folder_.mkdir("private/var/folders/ab/cd/T");
    fs::create_directory_symlink(folder_ / "private/var", folder_ / "var");
    temporaryFolder = folder_ / "var/folders/ab/cd/T/";
    root = folder_ / "root";
    base = folder_.path().native();
  }

  Guard make() const { return Guard(home, Guard::Host{501, temporaryFolder}); }

  std::string home, temporaryFolder, root, base;

 private:
  TemporaryFolder folder_;
  SystemPaths::Scope scope_;
};

struct RefusalCase {
  const char* name;
  std::string path;
  std::optional<std::string> reason;
};

TEST(Guard, RefusesByRuleOrder) {
  GuardWorld world;
  const Guard guard = world.make();
  const std::string h = world.home;
  const std::string scratch = world.root + "/tmp/claude-501";
  const std::string clones = world.base + "/var/folders/ab/cd/X";
  const std::optional<std::string> allowed;
  const RefusalCase cases[] = {
      {"home itself", h, "outside your home folder"},
      {"root", "/", "outside your home folder"},
      {"other users", "/Users", "outside your home folder"},
      {"sibling of home", h + "x/file", "outside your home folder"},
      {"structural folder", h + "/Library", "protected location ~/Library"},
      {"trailing slash is standardised", h + "/Library//", "protected location ~/Library"},
      {"inside a structural folder", h + "/Library/Caches/com.example", allowed},
      {"credential file", h + "/.ssh/known_hosts", "inside protected location ~/.ssh"},
      {"personal folder itself", h + "/Documents", "inside protected location ~/Documents"},
      {"sealed before protected", h + "/Library/Mail", "inside protected location ~/Library/Mail"},
      {"sealed agent memory", h + "/.claude/agent-memory",
       "inside protected location ~/.claude/agent-memory"},
      {"sealed folder below a protected one", h + "/.config/gh/hosts.yml",
       "inside protected location ~/.config/gh"},
      {"protected file", h + "/.claude/settings.json", "protected location ~/.claude/settings.json"},
      {"name merely starting like a sealed one", h + "/.sshx", allowed},
      {"Claude memory", h + "/.claude/projects/-proj/memory/notes.md", "Claude memory"},
      {"Claude session", h + "/.claude/projects/-proj/session.jsonl", allowed},
      {"memory outside projects", h + "/notes/memory/x", allowed},
      {"git folder", h + "/code/app/.git", "git metadata"},
      {"inside git folder", h + "/code/app/.git/config", "git metadata"},
      {"gitignore", h + "/code/app/.gitignore", allowed},
      {"scratch root child", scratch + "/session", "agent scratch root"},
      {"scratch grandchild", scratch + "/session/file", allowed},
      {"private scratch child", world.root + "/private/tmp/claude-501/x", "agent scratch root"},
      {"other user's scratch", world.root + "/tmp/claude-502/session/file", "outside your home folder"},
      {"elsewhere in tmp", "/tmp/other/file", "outside your home folder"},
      {"clone bundle", clones + "/abc.code_sign_clone/Some.app", allowed},
      {"clone folder itself", clones + "/abc.code_sign_clone", "outside your home folder"},
      {"not a clone", clones + "/other/Some.app", "outside your home folder"},
      {"clone through the canonical spelling",
       world.base + "/private/var/folders/ab/cd/X/a.code_sign_clone/B.app", allowed},
      {"relative", "Library/Caches", "relative path"},
      {"dot-dot component", h + "/Library/Caches/../../Documents", "relative path"},
      {"dot component", h + "/./tmp", "relative path"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(guard.refusal(row.path), row.reason) << row.name << ": " << row.path;
  }
}

TEST(Guard, AHandPickedMoveToTheTrashReachesInsideOnlyThePersonalFolders) {
  GuardWorld world;
  const Guard guard = world.make();
  const std::string h = world.home;
  const std::optional<std::string> allowed;
  const RefusalCase cases[] = {
      {"inside Documents", h + "/Documents/old.zip", allowed},
      {"deep inside Pictures", h + "/Pictures/2019/a/copy.jpg", allowed},
      {"inside Desktop, Movies, Music", h + "/Desktop/x", allowed},
      {"through a link to Documents", h + "/docs-link/letter.txt", allowed},
      {"Documents itself", h + "/Documents", "protected location ~/Documents"},
      {"Music itself", h + "/Music", "protected location ~/Music"},
      {"home itself", h, "outside your home folder"},
      {"credential file", h + "/.ssh/known_hosts", "inside protected location ~/.ssh"},
      {"preferences", h + "/Library/Preferences/a.plist", "inside protected location ~/Library/Preferences"},
      {"agent memory", h + "/.codex/memories/m.md", "inside protected location ~/.codex/memories"},
      {"Claude memory", h + "/.claude/projects/-proj/memory/notes.md", "Claude memory"},
      {"git metadata in Documents", h + "/Documents/app/.git/config", "git metadata"},
      {"scratch root child", world.root + "/tmp/claude-501/session", "agent scratch root"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(guard.handPickedTrashRefusal(row.path), row.reason) << row.name << ": " << row.path;
  }
  EXPECT_EQ(guard.refusal(h + "/Documents/old.zip"), "inside protected location ~/Documents")
      << "every other removal keeps the personal folders sealed";
}

TEST(Guard, SeesThroughLinksInParentFoldersButDeletesLinksThemselves) {
  GuardWorld world;
  const Guard guard = world.make();
  const std::string h = world.home;
  const std::optional<std::string> allowed;
  const RefusalCase cases[] = {
      {"link to Documents", h + "/docs-link", allowed},
      {"file through the link", h + "/docs-link/letter.txt", "inside protected location ~/Documents"},
      {"key through a link named like a project", h + "/project/id_ed25519",
       "inside protected location ~/.ssh"},
      {"structural folder through a link", h + "/lib/Caches", "protected location ~/Library/Caches"},
      {"cache through a link", h + "/lib/Caches/app", allowed},
      {"system file through a link", h + "/outside/passwd", "outside your home folder"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(guard.refusal(row.path), row.reason) << row.name << ": " << row.path;
  }
}

TEST(Guard, DeletionLocationResolvesOnlyTheParent) {
  GuardWorld world;
  const std::string realHome = PathForm::canonical(world.home);
  EXPECT_EQ(Guard::deletionLocation("/"), "/");
  EXPECT_EQ(Guard::deletionLocation(world.home + "/docs-link"), realHome + "/docs-link");
  EXPECT_EQ(Guard::deletionLocation(world.home + "/docs-link/a.txt"), realHome + "/Documents/a.txt");
  EXPECT_EQ(Guard::deletionLocation("/nonexistent/b/../c/"), "/nonexistent/c");
  EXPECT_EQ(Guard::deletionLocation("/etc"), "/etc");
}

TEST(Guard, BuildsItsListsForOneHome) {
  GuardWorld world;
  const Guard guard = world.make();
  ASSERT_EQ(guard.protectedLocations.size(), 58u);
  EXPECT_EQ(guard.protectedLocations.front(), world.home);
  EXPECT_EQ(guard.protectedLocations.back(), world.home + "/.m2");
  ASSERT_EQ(guard.sealed.size(), 23u);
  EXPECT_EQ(guard.sealed.front(), world.home + "/.ssh");
  EXPECT_EQ(guard.sealed.back(), world.home + "/.codex/auth.json");
  EXPECT_EQ(guard.scratchRoots, (std::vector<std::string>{world.root + "/private/tmp/claude-501",
                                                          world.root + "/tmp/claude-501"}));
  EXPECT_EQ(guard.cloneRoots, (std::vector<std::string>{world.base + "/var/folders/ab/cd/X",
                                                        world.base + "/private/var/folders/ab/cd/X"}));
  EXPECT_EQ(guard.canonicalProtected.size(), 58u);
  EXPECT_EQ(guard.canonicalSealed.size(), 23u);
}

TEST(Guard, SharedTemporaryFolderHasNoCloneFolder) {
  const Guard guard("/home/someone", Guard::Host{1000, "/tmp"});
  EXPECT_TRUE(guard.cloneRoots.empty());
  EXPECT_EQ(guard.refusal("/X/a.code_sign_clone/B.app"), "outside your home folder");
}

}  // namespace
}  // namespace ostrel
