#include "CleanKit/Removal/Cleaner.h"
#include "CleanKit/Removal/ManualRemoval.h"
#include "CleanKit/Removal/PermanentRemoval.h"
#include "CleanKit/Rules/Rules.h"
#include "CleanKit/Scanners/DiskScanner.h"
#include "CleanKit/Scanners/ScannerHooks.h"
#include "CleanKit/Scanners/ToolCleanup.h"

#include "../LinuxHome.h"
#include "CleanKit/FileSystem/FS.h"
#include "FakeTool.h"
#include "Support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using testing::FakeTools;
using testing::LinuxHome;
using testing::ScanHome;

// A Linux home whose cache folder shows other folders of the same disk through bind mounts: the
// user's projects at "~/.cache/proj", inside "~/.cache/holder/inner" and in a cache folder used
// in the last hour ("~/.cache/busy/logs"), the key folder at "~/.cache/sshbind", the projects
// inside pip's cache. Everything is old, so the sweeps would take
// it by age; "~/.cache/plain" and pip's own "http" are genuine caches.
class MountsInCaches : public ::testing::Test {
 protected:
  MountsInCaches() {
    fixture.file("Projects/thesis/chapter1.odt", 300'000);
    fixture.file("Projects/build.log", 4000);
    fixture.file(".ssh/id_rsa", 400);
    fixture.file(LinuxHome::cache("plain/data"), 6000);
    fixture.file(LinuxHome::cache("holder/own"), 6000);
    fixture.file(LinuxHome::cache("pip/http/wheel"), 6000);
    for (const char* point : {"proj", "holder/inner", "sshbind", "pip/proj", "busy/logs"})
      fixture.folder(LinuxHome::cache(point));
    fixture.age(fixture.home, 40 * ScanHome::day);
    fixture.file(LinuxHome::cache("busy/now"), 10);  // used in the last hour: the logs rule looks inside
  }

  // Binds the folders; false when one could not be.
  bool bind() const {
    return testing::bindMount(projects(), path("proj")) && testing::bindMount(projects(), path("holder/inner")) &&
           testing::bindMount(fixture.path(".ssh"), path("sshbind")) &&
           testing::bindMount(projects(), path("pip/proj")) && testing::bindMount(projects(), path("busy/logs"));
  }

  std::string path(const std::string& inCache) const { return fixture.path(LinuxHome::cache(inCache)); }
  std::string projects() const { return fixture.path("Projects"); }
  bool projectsIntact() const {
    return FS::exists(projects() + "/thesis/chapter1.odt") && FS::exists(projects() + "/build.log") &&
           FS::exists(fixture.path(".ssh/id_rsa"));
  }

  LinuxHome fixture;
};

// "Other app caches", the logs rule's search of the cache folder and a rule that offers the
// entries of its folder take nothing that is a mount point, lies below one or holds one; the
// measurement of what they take stops at a mount.
TEST_F(MountsInCaches, NoSweepOrRuleOffersAMountOrWhatLiesBelowOne) {
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    if (!bind()) return "could not bind";
    DiskScanner scanner{ScanOptions()};
    const ScanContext ctx = fixture.context();
    std::string failures;
    const auto offered = [&](const std::optional<CleanItem>& item) {
      return item ? item->paths : std::vector<std::string>{};
    };
    const auto others = offered(scanner.otherCaches(ctx));
    if (others != std::vector<std::string>{path("plain")}) {
      failures += "other app caches offered:";
      for (const std::string& p : others) failures += " " + p;
      failures += "; ";
    }
    const auto logs = offered(scanner.evaluate(*Rules::rule("user-logs"), ctx, [](const std::string&) {}));
    for (const std::string& p : logs) failures += "the logs rule offered " + p + "; ";
    const auto pip = offered(scanner.evaluate(*Rules::rule("pip-cache"), ctx, [](const std::string&) {}));
    if (pip != std::vector<std::string>{path("pip/http")}) failures += "pip's rule offered more than its cache; ";
    const TreeSize holder = FS::size(path("holder"), false, nullptr);
    if (holder.bytes >= 300'000) failures += "the measurement entered the mount; ";
    return failures;
  });
  if (outcome.notAllowed) GTEST_SKIP() << *outcome.notAllowed;
  EXPECT_EQ(outcome.text, "");
}

// A cache folder holding a mount point is never offered, yet walked once, around the mount, like
// every other: the logs rule takes its old logs from the sweep's walk (a log written after it is
// the next scan's), and nothing that lies behind the mount.
TEST_F(MountsInCaches, AFolderHoldingAMountIsWalkedOnceAroundIt) {
  fixture.file(LinuxHome::cache("holder/logs/old.log"), 4000);
  fixture.age(path("holder/logs"), 40 * ScanHome::day);
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    if (!bind()) return "could not bind";
    DiskScanner scanner{ScanOptions()};
    const ScanContext ctx = fixture.context();
    std::string failures;
    const auto others = scanner.otherCaches(ctx);
    if (!others || others->paths != std::vector<std::string>{path("plain")})
      failures += "other app caches changed; ";
    fixture.file(LinuxHome::cache("holder/logs/later.log"), 4000);
    fixture.age(path("holder/logs/later.log"), 40 * ScanHome::day);
    const auto logs = scanner.evaluate(*Rules::rule("user-logs"), ctx, [](const std::string&) {});
    const std::vector<std::string> offered = logs ? logs->paths : std::vector<std::string>{};
    if (offered != std::vector<std::string>{path("holder/logs/old.log")}) {
      failures += "the logs rule offered:";
      for (const std::string& p : offered) failures += " " + p;
      failures += "; ";
    }
    return failures;
  });
  if (outcome.notAllowed) GTEST_SKIP() << *outcome.notAllowed;
  EXPECT_EQ(outcome.text, "");
}

// Removal never empties a mount point nor descends into one, whatever the device; a path that is
// or holds a mount point is refused whole by the cleaner and by a hand-pick; ~/.ssh reached
// through its bind mount stays sealed.
TEST_F(MountsInCaches, RemovalNeverEntersAMount) {
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    if (!bind()) return "could not bind";
    std::string failures;
    if (!PermanentRemoval::remove(path("proj"))) failures += "a mount point was deleted; ";
    if (!PermanentRemoval::remove(path("holder"))) failures += "a folder holding a mount point was deleted; ";
    if (FS::exists(path("holder/own"))) failures += "the folder's own files were kept; ";
    if (!projectsIntact()) return failures + "the mounted folder was emptied by PermanentRemoval";

    fixture.file(LinuxHome::cache("holder/own"), 6000);
    const Guard guard(fixture.home);
    CleanItem item;
    item.id = "other-app-caches";
    item.category = CleanCategory::system;
    item.title = "Other app caches";
    item.safety = Safety::safe;
    item.paths = {path("proj"), path("holder"), path("sshbind"), path("plain")};
    const CleanResult result = Cleaner::clean(item, RemovalMode::permanent, guard, std::nullopt, ProcessTable{});
    if (result.removed != std::vector<std::string>{path("plain")}) failures += "the cleaner removed more; ";
    if (result.failed.size() != 3) failures += "the cleaner did not refuse each mount; ";
    if (const auto reason = result.failed.find(path("holder"));
        reason == result.failed.end() || reason->second != "a file system is mounted there or inside it") {
      failures += "the holder's refusal does not say why; ";
    }
    const CleanResult picked =
        ManualRemoval::trash({path("sshbind/id_rsa"), path("holder/inner/build.log")}, {}, fixture.home);
    if (!picked.removed.empty()) failures += "a hand-pick went through a mount; ";
    if (!projectsIntact()) failures += "the mounted folders were emptied by the cleaner; ";
    return failures;
  });
  if (outcome.notAllowed) GTEST_SKIP() << *outcome.notAllowed;
  EXPECT_EQ(outcome.text, "");
}

// Package managers whose own clean-up deletes whatever lies in their folders, as "go clean
// -modcache" does, with a user's folder bind-mounted inside each: the Go module cache, pnpm's
// store and Homebrew's Cellar. Their items are shown blocked, with the reason, and cleaning
// refuses them; an item from a scan made before the mount is refused when it is cleaned. The
// user's files behind the mounts are all still there.
TEST(MountsInToolFolders, NoToolsCleanUpRunsOverAFolderWithAMountInside) {
  LinuxHome fixture;
  const std::string linuxbrew = fixture.root + "/home/linuxbrew/.linuxbrew";
  fixture.file("go/pkg/mod/cache/download/example.com/m/@v/v1.0.0.zip", 20'000);
  fixture.file(".local/share/pnpm/store/v3/files/00/abc", 20'000);
  fixture.tree.file("root/home/linuxbrew/.linuxbrew/Cellar/node/1.0/bin/node", std::string(20'000, 'n'));
  FakeTools::goEmptyingItsModuleCache(fixture.path("go/bin/go"));
  FakeTools::script(fixture.path(".local/share/pnpm/pnpm"),
                    "store=\"$HOME/.local/share/pnpm/store/v3\"\n"
                    "case \"$1 $2\" in\n"
                    "  'store path') echo \"$store\" ;;\n"
                    "  'store prune') rm -rf \"$store\"/* ;;\n"
                    "  *) exit 2 ;;\n"
                    "esac");
  FakeTools::script(linuxbrew + "/bin/brew",
                    "cellar='" + linuxbrew +
                        "/Cellar'\n"
                        "case \"$1 $2\" in\n"
                        "  'cleanup --dry-run') echo \"Would remove: $cellar/node/1.0 (2 files, 20KB)\" ;;\n"
                        "  cleanup*) rm -rf \"$cellar/node/1.0\" ;;\n"
                        "  *) exit 2 ;;\n"
                        "esac");
  struct Mount {
    std::string user;   // the user's folder and a file of theirs in it
    std::string point;  // where it is mounted, inside a tool's folder
  };
  const std::vector<Mount> mounts = {
      {fixture.path(LinuxHome::videos), fixture.path("go/pkg/mod/cache/vids")},
      {fixture.path(LinuxHome::pictures), fixture.path(".local/share/pnpm/store/v3/files/pics")},
      {fixture.path(LinuxHome::documents), linuxbrew + "/Cellar/node/1.0/docs"},
  };
  for (const Mount& mount : mounts) {
    fixture.tree.file(mount.user.substr(fixture.tree.root().size() + 1) + "/mine", std::string(9000, 'm'));
    fixture.tree.folder(mount.point.substr(fixture.tree.root().size() + 1));
  }
  const std::map<std::string, std::string> reasons = {
      {"go-mod-cache", "a file system is mounted inside ~/go/pkg/mod"},
      {"pnpm-store-prune", "a file system is mounted inside ~/.local/share/pnpm/store/v3"},
      {"homebrew-old-versions", "a file system is mounted inside " + linuxbrew + "/Cellar"},
  };

  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    ScannerHooks::install();
    const ScanContext ctx = fixture.context();
    const Guard guard(fixture.home);
    std::string failures;
    const auto items = [&] {
      std::vector<CleanItem> found;
      for (auto&& item :
           {ToolCleanup::goModules(ctx), ToolCleanup::pnpmPrune(ctx), ToolCleanup::homebrew(ctx)}) {
        if (item) found.push_back(*item);
      }
      return found;
    };
    const auto intact = [&] {
      return std::all_of(mounts.begin(), mounts.end(),
                         [](const Mount& mount) { return FS::exists(mount.user + "/mine"); });
    };
    const std::vector<CleanItem> before = items();
    if (before.size() != 3) return "the tools' items were not found before the mounts";
    for (const CleanItem& item : before) {
      if (item.blocked) failures += item.id + " was blocked before the mounts: " + *item.blocked + "; ";
    }
    for (const Mount& mount : mounts) {
      if (!testing::bindMount(mount.user, mount.point)) return "could not bind " + mount.point;
    }
    // Found before the mount, cleaned after it.
    for (const CleanItem& item : before) {
      const CleanResult result =
          Cleaner::clean(item, RemovalMode::automatic, guard, std::nullopt, ProcessTable{});
      bool refused = false;
      for (const auto& [key, reason] : result.failed) refused = refused || reason == reasons.at(item.id);
      if (!refused || !result.removed.empty()) failures += item.id + " was not refused when cleaned; ";
    }
    if (!intact()) return failures + "a clean-up found before the mount went through it";
    // Found with the mount in place.
    const std::vector<CleanItem> after = items();
    if (after.size() != 3) return failures + "the tools' items are not shown with a mount inside";
    for (const CleanItem& item : after) {
      if (item.blocked != reasons.at(item.id))
        failures += item.id + " does not say a file system is mounted; ";
      const CleanResult result =
          Cleaner::clean(item, RemovalMode::automatic, guard, std::nullopt, ProcessTable{});
      if (result.failed.size() != 1 || result.failed.begin()->second != reasons.at(item.id) ||
          !result.removed.empty()) {
        failures += item.id + " was cleaned; ";
      }
    }
    if (!intact()) failures += "a clean-up went through a mount; ";
    return failures;
  });
  if (outcome.notAllowed) GTEST_SKIP() << *outcome.notAllowed;
  EXPECT_EQ(outcome.text, "");
}

}  // namespace
}  // namespace ostrel
