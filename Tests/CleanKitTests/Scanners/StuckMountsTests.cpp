#include "CleanKit/Scanners/DiskScanner.h"

#include "../LinuxHome.h"
#include "../ScanAsking.h"
#include "AgentCore/Files/Guard.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Removal/Cleaner.h"
#include "CleanKit/Space/SpaceLens.h"
#include "CleanKit/Space/SpaceOverview.h"
#include "FakeTool.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/StuckMount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace ostrel {
namespace {

using testing::FakeTools;
using testing::LinuxHome;
using testing::ScanHome;

// A Linux home with a network mount whose server stopped answering (our stuck file system), for
// the scan and the walks that must never wait on it. Each test runs in a private mount namespace
// and is skipped where this machine gives none, or no FUSE.
class StuckMounts : public ::testing::Test {
 protected:
  std::string at(const std::string& relative) const { return fixture.path(relative); }

  // Mounts the stuck file system at `point` (relative to the home), binds it at each of `binds`
  // too, and runs `checks`: what they return is the test's verdict.
  void withStuckMount(const std::string& point, const std::vector<std::string>& binds,
                      const std::function<std::string(testing::StuckMount&)>& checks,
                      const std::string& subtype = "sshfs") {
    const auto outcome = testing::inPrivateMounts([&]() -> std::string {
      auto made = testing::StuckMount::mount(at(point), "server:/export", subtype);
      if (const auto* reason = std::get_if<std::string>(&made)) return "skip: " + *reason;
      testing::StuckMount& stuck = *std::get<0>(made);
      for (const std::string& bind : binds) {
        if (!testing::bindMount(at(point), at(bind))) return "could not bind " + bind;
      }
      return checks(stuck);
    });
    testing::expectOutcome(outcome);
  }

  LinuxHome fixture;
};

// The Trash holds an old file, the stuck mount itself (an sshfs mounted there) and a trashed
// folder with the mount bound inside it, each with its record. Smart Scan,
// the space overview, Space Lens and emptying the Trash read the mount table first: none of them
// asks the mount anything (not even its status), the Trash item offers the old file and its record
// alone, the pages show the mount as a mount that is not measured, and the records of what the
// Trash keeps stay, so the file manager can still restore it.
TEST_F(StuckMounts, NoWalkOfTheTrashAsksAMountInsideIt) {
  const std::string trash = ".local/share/Trash/";
  fixture.file(trash + "files/old.txt", 5000);
  fixture.file(trash + "info/old.txt.trashinfo", 60);
  fixture.folder(trash + "files/server");
  fixture.file(trash + "info/server.trashinfo", 60);
  fixture.folder(trash + "files/photos/backup");
  fixture.file(trash + "files/photos/list.txt", 300);
  fixture.file(trash + "info/photos.trashinfo", 60);
  fixture.age(fixture.home, 40 * ScanHome::day);
  const ScanOptions options = fixture.context().options;
  withStuckMount(trash + "files/server", {trash + "files/photos/backup"}, [&](testing::StuckMount& stuck) {
    std::string failures;
    ScanReport report;
    if (const std::string asked = testing::scanAsking(stuck, options, report); !asked.empty())
      return "Smart Scan asked the stuck mount: " + asked;
    const auto item = std::find_if(report.items.begin(), report.items.end(),
                                   [](const CleanItem& found) { return found.id == "trash"; });
    if (item == report.items.end()) return std::string("no Trash item");
    const std::set<std::string> offered(item->paths.begin(), item->paths.end());
    if (offered != std::set<std::string>{at(trash + "files/old.txt"), at(trash + "info/old.txt.trashinfo")}) {
      failures += "the Trash item offers:";
      for (const std::string& path : offered) failures += " " + path;
      failures += "; ";
    }

    SpaceOverview::Spot spot;
    spot.id = "trash";
    spot.title = "Trash";
    spot.paths = {at(".local/share/Trash")};
    spot.expand = true;
    SpaceOverview overview;
    if (const std::string asked = testing::askedWhile(
            stuck,
            [&] {
              overview = SpaceOverview::measure(
                  fixture.home, {spot}, false, false, nullptr, nullptr, std::make_shared<ScanCancellation>(),
                  false, [](const std::string& path, const std::shared_ptr<ScanCancellation>& token) {
                    return FS::footprint(path, token);
                  });
            });
        !asked.empty())
      return "the overview asked the stuck mount: " + asked;
    std::set<std::string> rows;
    for (const SpaceOverview::Entry& entry : overview.entries) {
      for (const SpaceOverview::Entry& child : entry.children) rows.insert(child.title);
    }
    for (const std::string& row : {"~/" + trash + "files/server — network mount, not measured",
                                   "~/" + trash + "files/photos/backup — network mount, not measured"}) {
      if (!rows.contains(row)) failures += "the overview has no row \"" + row + "\"; ";
    }

    SpaceTree walked;
    if (const std::string asked = testing::askedWhile(
            stuck, [&] { walked = SpaceLens::scan(fixture.home, std::make_shared<ScanCancellation>()); });
        !asked.empty())
      return "Space Lens asked the stuck mount: " + asked;
    const SpaceFolder* files = walked.folder(at(trash + "files"));
    if (files == nullptr ||
        std::none_of(files->children.begin(), files->children.end(), [&](const SpaceEntry& entry) {
          return entry.path == at(trash + "files/server") && entry.mount;
        }))
      failures += "Space Lens does not list the mount in the Trash as a mount; ";

    CleanResult emptied;
    const auto empty = [&] {
      emptied = Cleaner::clean(*item, RemovalMode::automatic, Guard(fixture.home), report.started, {});
    };
    if (const std::string asked = testing::askedWhile(stuck, empty); !asked.empty())
      return "emptying the Trash asked the stuck mount: " + asked;
    if (emptied.removed.size() != 2 || !emptied.failed.empty())
      failures += "the Trash item was not emptied; ";
    for (const char* kept : {"info/server.trashinfo", "info/photos.trashinfo", "files/photos/list.txt"}) {
      if (!FS::exists(at(trash + kept))) failures += std::string(kept) + " was removed; ";
    }
    return failures;
  });
}

// A stopped mount at a cache folder itself, a Flatpak app's (a bindfs) or the user's whole cache
// folder (an sshfs): Smart Scan reads the mount table before it looks at any place, so it asks the
// mount nothing and ends, the caches elsewhere offered; stopped, it returns.
TEST_F(StuckMounts, AStuckMountAtACacheFolderItselfHoldsNoScan) {
  fixture.file(".npm/_cacache/content-v2/sha512/ab/cd", 20'000);
  fixture.folder(".var/app/org.example.Notes/cache");
  fixture.file(".var/app/org.example.Notes/config/settings.ini", 100);
  fixture.age(fixture.home, 40 * ScanHome::day);
  const ScanOptions options = fixture.context().options;
  for (const auto& [point, subtype] : std::vector<std::pair<std::string, std::string>>{
           {".var/app/org.example.Notes/cache", "bindfs"}, {".cache", "sshfs"}}) {
    SCOPED_TRACE(point);
    withStuckMount(
        point, {},
        [&](testing::StuckMount& stuck) {
          std::string failures;
          ScanReport report;
          if (const std::string asked = testing::scanAsking(stuck, options, report); !asked.empty())
            return "Smart Scan asked the stuck mount: " + asked;
          if (std::none_of(report.items.begin(), report.items.end(),
                           [](const CleanItem& item) { return item.id == "npm-cache"; }))
            failures += "npm's cache was not offered; ";
          if (report.cancelled) failures += "the scan was not finished; ";
          DiskScanner stopped(options);
          stopped.listProcesses = [] { return ProcessTable{}; };
          stopped.saveReport = false;
          stopped.onProgress = [&](const std::string&) { stopped.cancel(); };
          ScanReport partial;
          if (const std::string asked = testing::askedWhile(stuck, [&] { partial = stopped.scan(); });
              !asked.empty())
            return failures + "the stopped scan asked the stuck mount: " + asked;
          if (!partial.cancelled) failures += "Stop did not stop the scan; ";
          return failures;
        },
        subtype);
  }
}

// pnpm keeps its store on a mount that stopped answering: neither pnpm step runs pnpm (it would
// wait on the store) nor asks the mount anything.
TEST_F(StuckMounts, PnpmIsNotAskedWhenItsStoreIsBehindAStuckMount) {
  const std::string asked = at("asked");
  FakeTools::script(at(".local/bin/pnpm"),
                    "echo x >> '" + asked + "'\necho \"$HOME/.local/share/pnpm/store/v3\"");
  fixture.folder(".local/share/pnpm/store");
  ScanOptions options = fixture.context().options;
  options.categories = {CleanCategory::devCaches};
  withStuckMount(".local/share/pnpm/store", {}, [&](testing::StuckMount& stuck) {
    ScanReport report;
    if (const std::string question = testing::scanAsking(stuck, options, report); !question.empty())
      return "Smart Scan asked the stuck mount: " + question;
    return FS::exists(asked) ? std::string("pnpm was run") : std::string();
  });
}

// Set when the last holder of a shared copy lets go of it.
struct LastHolder {
  std::promise<void> gone;
  ~LastHolder() { gone.set_value(); }
};

// A user keeps projects on a disk outside the home that stopped answering, which the mount table
// lists as a local one (a share is never asked): the projects job waits in the kernel on it. Cancelled, the scan returns without waiting for that
// job, and the job, once the mount gives up, ends alone with everything it uses still there (the
// scanner is long gone by then) and lets go of the scan's state, callbacks included, without
// calling any.
TEST_F(StuckMounts, ACancelledScanReturnsWhileAJobWaitsInTheKernel) {
  // Outside the home (a mount in it the scan never asks anything), as /mnt/server would be.
  fixture.tree.folder("mnt/projects");
  ScanOptions options = fixture.context().options;
  options.categories = {CleanCategory::projects};
  options.projectRoots = {fixture.tree.path("mnt/projects")};
  withStuckMount("../mnt/projects", {}, [&](testing::StuckMount& stuck) {
    constexpr auto bound = std::chrono::seconds(60);  // reached only when the scan does not end
    // Listed as a local disk (one that stopped answering), so that the scan does ask it.
    const auto reading = testing::readingWithLocalDisk(fixture.tree.path("mnt/projects"));
    if (!reading) return std::string("skip: no mount table");
    auto scanner = std::make_unique<DiskScanner>(options);
    scanner->listProcesses = [] { return ProcessTable{}; };
    scanner->saveReport = false;
    auto holder = std::make_shared<LastHolder>();
    std::future<void> stateGone = holder->gone.get_future();
    auto calledAfterward = std::make_shared<std::atomic<bool>>(false);
    auto returned = std::make_shared<std::atomic<bool>>(false);
    scanner->onProgress = [holder, calledAfterward, returned](const std::string&) {
      if (*returned) *calledAfterward = true;
    };
    holder.reset();
    std::promise<ScanReport> reported;
    std::future<ScanReport> report = reported.get_future();
    std::thread scanning([&] {
      const OwnMounts::Sharing sharing(reading);
      reported.set_value(scanner->scan());
    });
    if (!stuck.waitUntilAsked(bound)) {
      stuck.release();
      scanning.join();
      return std::string("the projects job never reached the mount");
    }
    scanner->cancel();
    if (report.wait_for(bound) != std::future_status::ready) {
      stuck.release();
      scanning.join();
      return std::string("scan() still blocked 60 s after cancel()");
    }
    scanning.join();
    *returned = true;
    std::string failures;
    if (!report.get().cancelled) failures += "the report is not marked cancelled; ";
    scanner.reset();
    if (stateGone.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
      failures += "the scan's state went while its job still waited; ";
    stuck.release();  // the job's calls now fail with ENOTCONN, and it ends
    if (stateGone.wait_for(bound) != std::future_status::ready)
      return failures + "the job left alone never let go of the scan's state";
    if (*calledAfterward) failures += "a callback was made after scan() returned; ";
    return failures;
  });
}

}  // namespace
}  // namespace ostrel
