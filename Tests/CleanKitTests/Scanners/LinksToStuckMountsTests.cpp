#include "CleanKit/Scanners/DiskScanner.h"

#include "../LinuxHome.h"
#include "../ScanAsking.h"
#include "AgentCore/Files/Guard.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Model/ScanReportCache.h"
#include "CleanKit/Removal/Cleaner.h"
#include "Platform/Files/UserFiles.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/StuckMount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ostrel {
namespace {

using testing::LinuxHome;
using testing::ScanHome;

// A home whose caches, agents' folders, Trash and project folder are links into a network mount
// whose server stopped answering (our stuck file system), mounted outside the home (a NAS under
// /mnt) or inside it (~/nas). Where a link leads is told from its text and the mount table: the
// scan asks the mount nothing and ends. Each test runs in a private mount namespace and is skipped
// where this machine gives none, or no FUSE.
class LinksToStuckMounts : public ::testing::Test {
 protected:
  // Mounts the stuck file system at `point` (relative to the temporary tree) and runs `checks`:
  // what they return is the test's verdict.
  void withStuckMount(const std::string& point, const std::function<std::string(testing::StuckMount&)>& checks) {
    const auto outcome = testing::inPrivateMounts([&]() -> std::string {
      auto made = testing::StuckMount::mount(fixture.tree.path(point));
      if (const auto* reason = std::get_if<std::string>(&made)) return "skip: " + *reason;
      return checks(*std::get<0>(made));
    });
    testing::expectOutcome(outcome);
  }

  // An old npm cache in the home, and ~/.cache a link into the stuck mount at each place in turn,
  // `checks` run while it is mounted (with the scan's options for the home).
  void withTheCacheFolderInAStuckMount(
      const std::function<std::string(testing::StuckMount&, const ScanOptions&)>& checks) {
    fixture.file(".npm/_cacache/content-v2/sha512/ab/cd", 20'000);
    fixture.age(fixture.home, 40 * ScanHome::day);
    fixture.tree.folder("mnt/nas");
    fixture.folder("nas");
    const ScanOptions options = fixture.context().options;
    for (const Place& place : places()) {
      SCOPED_TRACE(place.point);
      link(".cache", place.text(".cache", "cache"));
      withStuckMount(place.point, [&](testing::StuckMount& stuck) { return checks(stuck, options); });
    }
  }

  // A link at `at` (below the home) to `text`.
  void link(const std::string& at, const std::string& text) const {
    const std::string path = fixture.path(at);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::remove_all(path);
    std::filesystem::create_symlink(text, path);
  }

  // The mount places, each with the text a link from the home's `relative` gives to reach `name`
  // in it: the mount outside the home by an absolute text, the one inside by a relative one.
  struct Place {
    std::string point;  // relative to the temporary tree
    std::function<std::string(const std::string& relative, const std::string& name)> text;
  };
  std::vector<Place> places() const {
    const std::string outside = fixture.tree.path("mnt/nas");
    return {
        {"mnt/nas", [outside](const std::string&, const std::string& name) { return outside + "/" + name; }},
        {"home/nas",
         [](const std::string& relative, const std::string& name) {
           std::string up;
           for (std::size_t slash = relative.find('/'); slash != std::string::npos;
                slash = relative.find('/', slash + 1)) {
             up += "../";
           }
           return up + "nas/" + name;
         }},
    };
  }

  // "" when the report names the mount of `place` as left out, and nothing else.
  std::string namesTheShareOnce(const ScanReport& report, const Place& place) const {
    if (report.leftOut == std::vector<std::string>{fixture.tree.path(place.point)}) return "";
    std::string named = "the shares left out are not the mount once:";
    for (const std::string& point : report.leftOut) named += " " + point;
    return named;
  }

  LinuxHome fixture;
};

// The places a user moves to a NAS through a link: the caches of the known programs and the
// agents', the Trash, an entry of the cache folder (its CACHEDIR.TAG would be read through the
// link), of a Flatpak's cache folder and of ~/.config, and the project folder. The scan with every
// category asks the mount nothing, ends, and says of the cache folder's entry that it is elsewhere.
TEST_F(LinksToStuckMounts, AScanAsksNothingThroughALinkIntoAStuckMount) {
  const std::vector<std::string> linked = {
      ".cache/huggingface", ".cache/torch", ".cache/JetBrains", ".npm", ".cargo", ".local/share/Trash",
      ".ollama", ".cache/someapp", ".var/app/org.example.Notes/cache/fontconfig", ".config/Code", "work"};
  fixture.file(".cache/pip/http/a/b", 20'000);
  fixture.file(".cache/oldapp/data.bin", 30'000);
  fixture.file(".var/app/org.example.Notes/config/settings.ini", 100);
  fixture.file("work/app/package.json", 10);
  fixture.age(fixture.home, 40 * ScanHome::day);
  fixture.tree.folder("mnt/nas");
  fixture.folder("nas");
  ScanOptions options = fixture.context().options;
  options.projectRoots = ScanOptions::defaultProjectRoots(fixture.home);
  for (const Place& place : places()) {
    SCOPED_TRACE(place.point);
    for (const std::string& relative : linked) link(relative, place.text(relative, "data"));
    withStuckMount(place.point, [&](testing::StuckMount& stuck) {
      std::string failures;
      ScanReport report;
      if (const std::string asked = testing::scanAsking(stuck, options, report); !asked.empty())
        return "Smart Scan asked the stuck mount: " + asked;
      if (report.cancelled) failures += "the scan was not finished; ";
      if (std::none_of(report.items.begin(), report.items.end(),
                       [](const CleanItem& item) { return item.id == "pip-cache"; }))
        failures += "pip's cache was not offered; ";
      const auto other = std::find_if(report.items.begin(), report.items.end(),
                                      [](const CleanItem& item) { return item.id == "other-app-caches"; });
      if (other == report.items.end() || !other->note ||
          other->note->find("~/.cache/someapp — elsewhere, not measured") == std::string::npos) {
        failures += "the cache folder's entry is not said to be elsewhere: " +
                    (other == report.items.end() ? std::string("no item") : other->note.value_or("no note")) + "; ";
      }
      return failures + namesTheShareOnce(report, place);
    });
  }
}

// A browser profile is a link into the stuck mount: a rule's pattern whose "*" meets it (a cache
// folder in each profile) lists the profiles through the run's gate and asks nothing through the
// link, while the local profile's cache is found.
TEST_F(LinksToStuckMounts, APatternsStarAsksNothingThroughALinkItMeets) {
  fixture.folder(".config/chromium/Default/Code Cache");
  fixture.folder(".config/chromium/Work");
  fixture.tree.folder("mnt/nas");
  fixture.folder("nas");
  const ScanContext ctx = fixture.context();
  for (const Place& place : places()) {
    SCOPED_TRACE(place.point);
    link(".config/chromium/Profile 1", place.text(".config/chromium/Profile 1", "profile"));
    withStuckMount(place.point, [&](testing::StuckMount& stuck) {
      const UserFiles files(fixture.home);
      std::vector<std::string> found;
      const auto expand = [&] {
        const FS::KeepOff keepOff(&files);
        found = DiskScanner::expand("~/.config/chromium/*/Code Cache", ctx);
      };
      if (const std::string asked = testing::askedWhile(stuck, expand); !asked.empty())
        return "the pattern asked the stuck mount: " + asked;
      if (found != std::vector<std::string>{fixture.path(".config/chromium/Default/Code Cache")})
        return std::string("the pattern found ") + (found.empty() ? "nothing" : found.front());
      return std::string();
    });
  }
}

// The usual project folder ~/work is a link into the stuck mount: the default project folders
// (made where a disk page opens) are found without asking it, ~/work left out and ~/code kept.
TEST_F(LinksToStuckMounts, TheDefaultProjectFoldersAskNothingThroughALink) {
  fixture.folder("code");
  fixture.tree.folder("mnt/nas");
  fixture.folder("nas");
  for (const Place& place : places()) {
    SCOPED_TRACE(place.point);
    link("work", place.text("work", "work"));
    withStuckMount(place.point, [&](testing::StuckMount& stuck) {
      std::vector<std::string> roots;
      const auto find = [&] { roots = ScanOptions::defaultProjectRoots(fixture.home); };
      if (const std::string asked = testing::askedWhile(stuck, find); !asked.empty())
        return "the default project folders asked the stuck mount: " + asked;
      if (roots != std::vector<std::string>{fixture.path("code")}) {
        std::string listed = "the default project folders are:";
        for (const std::string& root : roots) listed += " " + root;
        return listed;
      }
      return std::string();
    });
  }
}

// The tool lookup's folders in the home (a GOPATH on a share, pnpm's home, ~/.local/bin) are links
// into the stuck mount: the scan looks for go, pnpm and brew without asking it, and ends.
TEST_F(LinksToStuckMounts, TheToolLookupAsksNothingThroughALink) {
  fixture.file(".cache/pip/http/a/b", 20'000);
  fixture.age(fixture.home, 40 * ScanHome::day);
  fixture.tree.folder("mnt/nas");
  fixture.folder("nas");
  const ScanOptions options = fixture.context().options;
  for (const Place& place : places()) {
    SCOPED_TRACE(place.point);
    for (const std::string relative : {"go", ".local/share/pnpm", ".local/bin"})
      link(relative, place.text(relative, "tools"));
    withStuckMount(place.point, [&](testing::StuckMount& stuck) {
      ScanReport report;
      if (const std::string asked = testing::scanAsking(stuck, options, report); !asked.empty())
        return "Smart Scan asked the stuck mount: " + asked;
      if (report.cancelled) return std::string("the scan was not finished");
      return namesTheShareOnce(report, place);
    });
  }
}

// The whole cache folder is a link into the stuck mount: nothing below it is asked.
TEST_F(LinksToStuckMounts, ACacheFolderThatIsALinkIntoAStuckMountHoldsNoScan) {
  withTheCacheFolderInAStuckMount([&](testing::StuckMount& stuck, const ScanOptions& options) {
    ScanReport report;
    if (const std::string asked = testing::scanAsking(stuck, options, report); !asked.empty())
      return "Smart Scan asked the stuck mount: " + asked;
    if (std::none_of(report.items.begin(), report.items.end(),
                     [](const CleanItem& item) { return item.id == "npm-cache"; }))
      return std::string("npm's cache was not offered");
    return std::string();
  });
}

// The cache folder is a link into the stuck mount: a scan that keeps its report (as the disk pages'
// scans do) ends, and the saved reports are neither stored, found nor removed there.
TEST_F(LinksToStuckMounts, SavedReportsAreNotKeptThroughALinkIntoAStuckMount) {
  withTheCacheFolderInAStuckMount([&](testing::StuckMount& stuck, const ScanOptions& options) {
    ScanReport report;
    std::optional<ScanReport> found;
    const auto scanAndKeep = [&] {
      DiskScanner scanner(options);
      scanner.listProcesses = [] { return ProcessTable{}; };
      report = scanner.scan();
      found = ScanReportCache::load(fixture.home, 3600, report.started, [](const ScanReport&) { return true; });
      ScanReportCache::invalidate(fixture.home);
    };
    if (const std::string asked = testing::askedWhile(stuck, scanAndKeep); !asked.empty())
      return "the scan or its saved reports asked the stuck mount: " + asked;
    std::string failures;
    if (report.cancelled || report.items.empty()) failures += "the scan found nothing; ";
    if (found) failures += "a report was found in the stuck mount; ";
    return failures;
  });
}

// An offered entry of Go's build cache is a link into the stuck mount: the clean removes the link
// as a link, never resolving it, and the mount is asked nothing.
TEST_F(LinksToStuckMounts, ACleanRemovesAnOfferedLinkIntoAStuckMountAsALink) {
  fixture.tree.folder("mnt/nas");
  fixture.folder("nas");
  for (const Place& place : places()) {
    SCOPED_TRACE(place.point);
    const std::string entry = ".cache/go-build/ab";
    link(entry, place.text(entry, "go"));
    CleanItem item;
    item.id = "go-cache";
    item.category = CleanCategory::devCaches;
    item.title = "Go build cache";
    item.safety = Safety::safe;
    item.paths = {fixture.path(entry)};
    withStuckMount(place.point, [&](testing::StuckMount& stuck) {
      CleanResult result;
      const auto clean = [&] {
        result = Cleaner::clean(item, RemovalMode::automatic, Guard(fixture.home), std::nullopt, ProcessTable{});
      };
      if (const std::string asked = testing::askedWhile(stuck, clean); !asked.empty())
        return "the clean asked the stuck mount: " + asked;
      std::string failures;
      if (result.removed != std::vector<std::string>{fixture.path(entry)}) failures += "the link was not removed; ";
      for (const auto& [path, reason] : result.failed) failures += path + ": " + reason + "; ";
      struct stat status {};
      if (::lstat(fixture.path(entry).c_str(), &status) == 0) failures += "the link is still there; ";
      return failures;
    });
  }
}

}  // namespace
}  // namespace ostrel
