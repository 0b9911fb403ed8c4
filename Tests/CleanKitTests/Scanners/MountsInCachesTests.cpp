#include "CleanKit/Removal/Cleaner.h"
#include "CleanKit/Removal/ManualRemoval.h"
#include "CleanKit/Removal/PermanentRemoval.h"
#include "CleanKit/Rules/Rules.h"
#include "CleanKit/Scanners/DiskScanner.h"

#include "../LinuxHome.h"
#include "CleanKit/FileSystem/FS.h"
#include "Support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel {
namespace {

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

}  // namespace
}  // namespace ostrel
