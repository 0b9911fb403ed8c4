/*
 * Checks which paths the guard refuses to remove, and the exact reason it gives, against a
 * throwaway home folder. Each test lays out folders, links, settings or mounts first, then builds
 * a guard and compares its verdicts with a table. An empty reason means removal is allowed. Two
 * questions are asked: the ordinary refusal, and the refusal for a move to the Trash picked by
 * hand, which opens the inside of personal folders and nothing else that is sealed. The last two
 * tests mount file systems, so they run inside private mounts and are skipped where those are not
 * permitted.
 */
#include "AgentCore/Files/Guard.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include "AgentCore/Files/PathForm.h"
#include "Platform/SystemPaths.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/StuckMount.h"
#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

using testing::TemporaryFolder;
namespace fs = std::filesystem;

// A home folder with the links the second pass must see through, a system root for the scratch
// folders and a per-user temporary folder reached through a link (as /var is on some systems).
class GuardWorld {
 public:
  // The system root is redirected into the temporary folder, so the scratch rules are tried under
  // that root and not in the machine's real /tmp.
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
    // This spelling runs through the var link and ends in a slash. The expected clone folder is
    // the X beside T, and the guard has to list it both as spelled here and under private/var.
    temporaryFolder = folder_ / "var/folders/ab/cd/T/";
    root = folder_ / "root";
    base = folder_.path().native();
  }

  // Each call builds a fresh guard, so a test that writes user-dirs.dirs or mounts something calls
  // this afterwards. The user number 501 is what makes claude-501 the scratch folder in the
  // tables.
  Guard make() const { return Guard(home, Guard::Host{501, temporaryFolder}); }

  std::string home, temporaryFolder, root, base;

 private:
  // Must stay declared before scope_: members are initialised in declaration order, and scope_
  // takes its root from this folder. Destruction runs the other way, so the redirected root is
  // dropped before the folder goes.
  TemporaryFolder folder_;
  SystemPaths::Scope scope_;
};

struct RefusalCase {
  const char* name;
  std::string path;
  // The full text of the refusal, or nullopt when the path may go.
  std::optional<std::string> reason;
};

// The wording tells which rule decided. A sealed place gives "inside protected location" for
// itself and for what it holds, while a merely protected one gives "protected location" and leaves
// its contents open. So ~/Library is refused, ~/Library/Caches/com.example is allowed, and
// ~/Library/Mail is reported as sealed although it lies under a protected folder.
TEST(Guard, RefusesByRuleOrder) {
  GuardWorld world;
  const Guard guard = world.make();
  const std::string h = world.home;
  // Depth counts below this folder: a direct child such as session is refused, while session/file
  // is allowed. The same layout under claude-502 belongs to another user number and falls back to
  // the rule for places outside the home.
  const std::string scratch = world.root + "/tmp/claude-501";
  const std::string clones = world.base + "/var/folders/ab/cd/X";
  const std::optional<std::string> allowed;
  // Several rows pin matching by whole path components, not by string prefix: the home path with
  // an x added is outside the home, .sshx is not .ssh, and .gitignore is not .git. Most of these
  // paths are never created, so the verdict must not need the file to exist.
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
  // For a personal folder itself the refusal stays but its wording shifts: ~/Documents is "inside
  // protected location" for a cleanup and plain "protected location" here, because the seal is
  // lifted and the protection is left. The other seals, Claude memory, git metadata and scratch
  // rules answer as they do for a cleanup, even for a .git folder inside Documents.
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
  // Asks the ordinary question about the path the first row allows, so the exception is shown to
  // belong to the hand-picked move alone.
  EXPECT_EQ(guard.refusal(h + "/Documents/old.zip"), "inside protected location ~/Documents")
      << "every other removal keeps the personal folders sealed";
}

// Linux's user folders are guarded where user-dirs.dirs puts them: the document and media folders
// as Documents is (Videos among them, which every cleanup could once empty and a hand-pick could
// move to the Trash whole), the downloads, public and templates folders as Downloads is.
TEST(Guard, LinuxUserFoldersAreGuardedWhereUserDirsPutsThem) {
  GuardWorld world;
  const std::string h = world.home;
  const std::optional<std::string> allowed;
  {
    // This guard is built while the home has no user-dirs.dirs, so it shows the default names. The
    // block ends its life before the file is written and a second guard takes its name.
    const Guard guard = world.make();
    const RefusalCase defaults[] = {
        {"Videos", h + "/Videos", "inside protected location ~/Videos"},
        {"inside Videos", h + "/Videos/clip.mp4", "inside protected location ~/Videos"},
        {"Templates", h + "/Templates", "protected location ~/Templates"},
        {"inside Templates", h + "/Templates/letter.odt", allowed},
    };
    for (const auto& row : defaults) EXPECT_EQ(guard.refusal(row.path), row.reason) << row.name;
    EXPECT_EQ(guard.handPickedTrashRefusal(h + "/Videos"), "protected location ~/Videos");
    EXPECT_EQ(guard.handPickedTrashRefusal(h + "/Videos/clip.mp4"), allowed);
  }

  std::filesystem::create_directories(h + "/.config");
  // Covers three shapes of entry: a name outside ASCII, a folder nested below another, and a
  // downloads folder, which is protected itself but open inside. It is written before the next
  // guard is built, since the guard's lists hold the user folders.
  std::ofstream(h + "/.config/user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/视频\"\n"
                                                  "XDG_MUSIC_DIR=\"$HOME/Media/Music\"\n"
                                                  "XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n";
  std::filesystem::create_directories(h + "/视频");
  fs::create_directory_symlink(h + "/视频", h + "/clips");
  const Guard guard = world.make();
  // ~/Media is refused because it holds the music folder, and the reason names ~/Media/Music, the
  // place that would be lost with it. Its other child, ~/Media/Podcasts, stays removable. The path
  // through clips is reported under the real folder's name, because the link is a parent there and
  // gets resolved.
  const RefusalCase cases[] = {
      {"videos folder", h + "/视频", "inside protected location ~/视频"},
      {"inside the videos folder", h + "/视频/clip.mp4", "inside protected location ~/视频"},
      {"through a link to it", h + "/clips/clip.mp4", "inside protected location ~/视频"},
      {"folder holding the music folder", h + "/Media", "protected location ~/Media/Music"},
      {"inside the music folder", h + "/Media/Music/a.flac", "inside protected location ~/Media/Music"},
      {"beside the music folder", h + "/Media/Podcasts/b.mp3", allowed},
      {"downloads folder", h + "/下载", "protected location ~/下载"},
      {"inside the downloads folder", h + "/下载/tool.deb", allowed},
      {"the conventional Videos beside the one user-dirs.dirs names", h + "/Videos/x",
       "inside protected location ~/Videos"},
      {"the other desktop's Movies", h + "/Movies/m.mov", "inside protected location ~/Movies"},
  };
  for (const auto& row : cases)
    EXPECT_EQ(guard.refusal(row.path), row.reason) << row.name << ": " << row.path;
  // The hand-picked exception follows the configured folders too: their contents open up, while
  // the folders themselves and a parent holding one stay refused.
  const RefusalCase picks[] = {
      {"inside the videos folder", h + "/视频/clip.mp4", allowed},
      {"through a link to it", h + "/clips/clip.mp4", allowed},
      {"inside the music folder", h + "/Media/Music/a.flac", allowed},
      {"videos folder", h + "/视频", "protected location ~/视频"},
      {"folder holding the music folder", h + "/Media", "protected location ~/Media/Music"},
  };
  for (const auto& row : picks)
    EXPECT_EQ(guard.handPickedTrashRefusal(row.path), row.reason) << row.name << ": " << row.path;
}

// What user-dirs.dirs names can add protection, never take it away: a folder sealed for what it
// holds stays sealed when the file names it (or a link to it) as a document or media folder, even
// for a hand-picked move to the Trash, and the conventional folders stay guarded when the file
// names others.
TEST(Guard, UserDirsNeverLiftsProtection) {
  GuardWorld world;
  const std::string h = world.home;
  fs::create_directories(h + "/.gnupg/private-keys-v1.d");
  fs::create_directories(h + "/.config/gh");
  fs::create_directory_symlink(h + "/.gnupg", h + "/keys");
  std::filesystem::create_directories(h + "/.config");
  // Documents and desktop point straight at sealed folders, pictures reaches ~/.gnupg through the
  // keys link, and downloads is set to ~/Documents. That last entry is the subtle one: a downloads
  // folder is normally open inside, which must not loosen the seal Documents already has.
  std::ofstream(h + "/.config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/.ssh\"\n"
                                                  "XDG_PICTURES_DIR=\"$HOME/keys\"\n"
                                                  "XDG_DESKTOP_DIR=\"$HOME/.config/gh\"\n"
                                                  "XDG_MUSIC_DIR=\"$HOME/Musique\"\n"
                                                  "XDG_DOWNLOAD_DIR=\"$HOME/Documents\"\n";
  const Guard guard = world.make();
  const std::optional<std::string> allowed;
  // The first three rows would be allowed if being named as a personal folder were enough to open
  // a place to a hand-pick. Only ~/Musique, which is not sealed for any other reason, and the
  // conventional Documents open up.
  const RefusalCase picks[] = {
      {"a key in the folder named as documents", h + "/.ssh/id_rsa", "inside protected location ~/.ssh"},
      {"a key through a link named as pictures", h + "/keys/private-keys-v1.d/k.key",
       "inside protected location ~/keys"},
      {"a token in the folder named as the desktop", h + "/.config/gh/hosts.yml",
       "inside protected location ~/.config/gh"},
      {"inside a user folder the file names", h + "/Musique/a.flac", allowed},
      {"inside the conventional Documents", h + "/Documents/old.zip", allowed},
      {"the conventional Documents", h + "/Documents", "protected location ~/Documents"},
  };
  for (const auto& row : picks)
    EXPECT_EQ(guard.handPickedTrashRefusal(row.path), row.reason) << row.name << ": " << row.path;
  // The same guard asked about ordinary cleanups: ~/Musique is sealed in addition to ~/Music, not
  // in its place.
  const RefusalCase cleanups[] = {
      {"Documents named as downloads stays sealed", h + "/Documents/old.iso", "inside protected location ~/Documents"},
      {"the conventional Videos", h + "/Videos/clip.mp4", "inside protected location ~/Videos"},
      {"the conventional Music beside Musique", h + "/Music/a.flac", "inside protected location ~/Music"},
      {"the conventional Templates", h + "/Templates", "protected location ~/Templates"},
      {"the user folder the file names", h + "/Musique/a.flac", "inside protected location ~/Musique"},
  };
  for (const auto& row : cleanups)
    EXPECT_EQ(guard.refusal(row.path), row.reason) << row.name << ": " << row.path;
}

TEST(Guard, SeesThroughLinksInParentFoldersButDeletesLinksThemselves) {
  GuardWorld world;
  const Guard guard = world.make();
  const std::string h = world.home;
  const std::optional<std::string> allowed;
  // Only the parent folders of the path are resolved. For docs-link the parent is the home, so the
  // path remains a plain link that may go; for docs-link/letter.txt the parent becomes ~/Documents
  // and the seal applies. In the same way lib/Caches turns into ~/Library/Caches, refused itself,
  // while lib/Caches/app is an ordinary cache entry.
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
  // Expected values start from the canonical home, because the temporary folder's own path may run
  // through a link that the guard would resolve.
  const std::string realHome = PathForm::canonical(world.home);
  EXPECT_EQ(Guard::deletionLocation("/"), "/");
  EXPECT_EQ(Guard::deletionLocation(world.home + "/docs-link"), realHome + "/docs-link");
  EXPECT_EQ(Guard::deletionLocation(world.home + "/docs-link/a.txt"), realHome + "/Documents/a.txt");
  // Where the parent does not exist, the path is still tidied: b and the .. after it cancel out
  // and the trailing slash goes, leaving /nonexistent/c.
  EXPECT_EQ(Guard::deletionLocation("/nonexistent/b/../c/"), "/nonexistent/c");
  EXPECT_EQ(Guard::deletionLocation("/etc"), "/etc");
}

TEST(Guard, BuildsItsListsForOneHome) {
  GuardWorld world;
  const Guard guard = world.make();
  // The tables, then the user folders they do not name (here the English defaults: Videos and
  // Templates).
  ASSERT_EQ(guard.protectedLocations.size(), 60u);
  EXPECT_EQ(guard.protectedLocations.front(), world.home);
  // Indexes 0 to 57 come from the fixed tables and the two user folders follow, which makes 60.
  // Adding a table entry shifts these indexes and the sizes together.
  EXPECT_EQ(guard.protectedLocations[57], world.home + "/.m2");
  EXPECT_EQ(guard.protectedLocations[58], world.home + "/Videos");
  EXPECT_EQ(guard.protectedLocations[59], world.home + "/Templates");
  ASSERT_EQ(guard.sealed.size(), 24u);
  EXPECT_EQ(guard.sealed.front(), world.home + "/.ssh");
  EXPECT_EQ(guard.sealed[22], world.home + "/.codex/auth.json");
  // Videos is the one user folder added here, after 23 table entries. Templates is protected but
  // not sealed, so it is missing from this list and its contents stay removable.
  EXPECT_EQ(guard.sealed[23], world.home + "/Videos");
  EXPECT_EQ(guard.scratchRoots, (std::vector<std::string>{world.root + "/private/tmp/claude-501",
                                                          world.root + "/tmp/claude-501"}));
  // The spelling the host gave comes first and its canonical form second, so a clone is recognised
  // by either path.
  EXPECT_EQ(guard.cloneRoots, (std::vector<std::string>{world.base + "/var/folders/ab/cd/X",
                                                        world.base + "/private/var/folders/ab/cd/X"}));
  // The canonical lists keep one entry for each entry of the plain lists, even for folders that do
  // not exist in this home.
  EXPECT_EQ(guard.canonicalProtected.size(), 60u);
  EXPECT_EQ(guard.canonicalSealed.size(), 24u);
}

TEST(Guard, SharedTemporaryFolderHasNoCloneFolder) {
  // With /tmp as the temporary folder, the X beside it would be /X at the top of the file system.
  // No clone folder may be derived from that, so even a path shaped like a clone bundle there is
  // outside the home.
  const Guard guard("/home/someone", Guard::Host{1000, "/tmp"});
  EXPECT_TRUE(guard.cloneRoots.empty());
  EXPECT_EQ(guard.refusal("/X/a.code_sign_clone/B.app"), "outside your home folder");
}

// The kept places are known by device and inode too: another name of the same file is kept
// however it is spelled. Here a hard link to a sealed file in a cache folder (no mount needed);
// the same check keeps a bind mount of a folder (below).
TEST(Guard, APlaceWithTheIdentityOfAKeptOneIsKept) {
  GuardWorld world;
  const std::string h = world.home;
  std::ofstream(h + "/.netrc") << "machine example.org password secret";
  fs::create_directories(h + "/.cache/mirror");
  fs::create_hard_link(h + "/.netrc", h + "/.cache/mirror/netrc");
  std::ofstream(h + "/.cache/mirror/plain") << "cache";
  // Built once both names exist. The refusals below name ~/.netrc although the path asked about is
  // in the cache, which shows that the match came from the file and not from its spelling.
  const Guard guard = world.make();
  EXPECT_EQ(guard.refusal(h + "/.cache/mirror/netrc"), "inside protected location ~/.netrc");
  EXPECT_EQ(guard.handPickedTrashRefusal(h + "/.cache/mirror/netrc"), "inside protected location ~/.netrc");
  // A neighbour with its own inode is untouched by the match, and so is the folder holding the
  // second name: removing that folder drops one link, and the file remains at ~/.netrc.
  EXPECT_EQ(guard.refusal(h + "/.cache/mirror/plain"), std::nullopt);
  EXPECT_EQ(guard.refusal(h + "/.cache/mirror"), std::nullopt);
}

// ~/.ssh and ~/Documents bound inside the cache folder are the folders themselves: neither they
// nor anything in them may go, a hand-pick into the key folder included; the personal folder's
// contents stay open to a hand-pick as they are at their own place.
TEST(Guard, KeepsABindMountOfASealedOrPersonalFolder) {
  GuardWorld world;
  const std::string h = world.home;
  std::ofstream(h + "/.ssh/id_rsa") << "key";
  std::ofstream(h + "/Documents/thesis.odt") << "thesis";
  for (const char* folder : {"/.cache/sshbind", "/.cache/docs", "/.cache/app/deep/docs"})
    fs::create_directories(h + folder);
  // The body reports through its returned string instead of test assertions: each mismatch is
  // added to the text, and an empty text means that every row held.
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    if (!testing::bindMount(h + "/.ssh", h + "/.cache/sshbind") ||
        !testing::bindMount(h + "/Documents", h + "/.cache/docs") ||
        !testing::bindMount(h + "/Documents", h + "/.cache/app/deep/docs")) {
      return "could not bind";
    }
    // Built inside the private mounts and after the binds, as the mounts have to be there for the
    // guard to find them.
    const Guard guard = world.make();
    const std::optional<std::string> allowed;
    const std::string ssh = "inside protected location ~/.ssh";
    const std::string documents = "inside protected location ~/Documents";
    const std::string mounted = "a file system is mounted there or inside it";
    // The two verdicts differ only for files inside a bind of Documents. A mount point, or
    // ~/.cache/app which holds one further down, gets the mount reason from both questions, and it
    // takes precedence over the reason for the sealed folder bound there.
    const struct {
      std::string path;
      std::optional<std::string> refusal, handPicked;
    } cases[] = {
        {h + "/.cache/sshbind", mounted, mounted},
        {h + "/.cache/sshbind/id_rsa", ssh, ssh},
        {h + "/.cache/docs", mounted, mounted},
        {h + "/.cache/docs/thesis.odt", documents, allowed},
        {h + "/.cache/app/deep/docs/thesis.odt", documents, allowed},
        {h + "/.cache/app", mounted, mounted},
    };
    std::string failures;
    for (const auto& row : cases) {
      if (guard.refusal(row.path) != row.refusal) failures += "refusal " + row.path + "; ";
      if (guard.handPickedTrashRefusal(row.path) != row.handPicked) failures += "hand-pick " + row.path + "; ";
    }
    return failures;
  });
  // Being unable to make private mounts says nothing about the guard, so the test is skipped, not
  // failed.
  if (outcome.notAllowed) GTEST_SKIP() << *outcome.notAllowed;
  EXPECT_EQ(outcome.text, "");
}

// Mounts in the home are judged from the mount table before anything is asked of them: a mount
// point and a folder holding one are refused with the removal's own reason, what lies on a network
// or FUSE mount is refused unasked (the mount may not answer), and what lies on a local mount is
// judged as anything else.
TEST(Guard, RefusesAMountPointWithTheRemovalsReasonAndAsksNoMountAnything) {
  GuardWorld world;
  const std::string h = world.home;
  for (const char* folder : {"/mnt/server", "/.cache/disk", "/.cache/app"})
    fs::create_directories(h + folder);
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    // The result holds either the mount or a text saying why it could not be made. The reference
    // taken below points at what this variable holds, so it has to stay in scope until the checks
    // are done.
    auto made = testing::StuckMount::mount(h + "/mnt/server");
    if (const auto* reason = std::get_if<std::string>(&made)) return "skip: " + *reason;
    testing::StuckMount& stuck = *std::get<0>(made);
    // A tmpfs stands for the local kind of mount: the mount point is refused, but old.bin inside
    // it is judged by the usual rules and allowed.
    if (::mount("tmpfs", (h + "/.cache/disk").c_str(), "tmpfs", 0, nullptr) != 0) return "could not mount";
    std::ofstream(h + "/.cache/disk/old.bin") << "old";
    const std::optional<std::string> allowed;
    const std::string mounted = "a file system is mounted there or inside it";
    const std::string remote = "on a network or FUSE mount";
    // One expected reason serves both questions, since none of these paths lies in a personal
    // folder. The ~/.cache row shows the order of the rules: it holds a mounted disk, yet the
    // reason given is that it is a protected location.
    const struct {
      std::string path;
      std::optional<std::string> refusal;
    } cases[] = {
        {h + "/mnt/server", mounted},
        {h + "/mnt", mounted},
        {h + "/mnt/server/notes", remote},
        {h + "/mnt/server/a/b/c", remote},
        {h + "/.cache/disk", mounted},
        {h + "/.cache/disk/old.bin", allowed},
        {h + "/.cache", "protected location ~/.cache"},
        {h + "/.cache/app", allowed},
    };
    std::string failures;
    // The guard is built inside the watched call as well, so a request sent to the stuck mount
    // while its lists are being made counts just like one sent during a verdict.
    const std::string asked = testing::askedWhile(stuck, [&] {
      const Guard guard = world.make();
      for (const auto& row : cases) {
        if (guard.refusal(row.path) != row.refusal) failures += "refusal " + row.path + "; ";
        if (guard.handPickedTrashRefusal(row.path) != row.refusal) failures += "hand-pick " + row.path + "; ";
      }
    });
    // Right verdicts are not enough: a single request reaching the stuck mount fails the test,
    // because a real mount of that kind could leave the caller waiting.
    if (!asked.empty()) failures += "the guard asked the stuck mount: " + asked;
    return failures;
  });
  testing::expectOutcome(outcome);
}

}  // namespace
}  // namespace ostrel
