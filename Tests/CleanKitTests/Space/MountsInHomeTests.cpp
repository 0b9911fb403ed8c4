#include "CleanKit/Duplicates/Duplicates.h"
#include "CleanKit/Removal/ManualRemoval.h"
#include "CleanKit/Scanners/DiskScanner.h"
#include "CleanKit/Space/SpaceLens.h"
#include "CleanKit/Space/SpaceOverview.h"

#include "../LinuxHome.h"
#include "../ScanAsking.h"
#include "CleanKit/FileSystem/FS.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/StuckMount.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using testing::LinuxHome;
using testing::ScanHome;

// A Linux home with mounts in it, as a user's home has them:
//   ~/mnt/server   a network mount whose server stopped answering (our stuck file system)
//   ~/.cache/x     the same mount bound into the cache folder
//   ~/zz-bind-self the home bound into itself (the same device)
// Nothing of the page's work may ask the stuck mount anything, and nothing may count the home
// twice.
class MountsInHome : public ::testing::Test {
 protected:
  MountsInHome() {
    fixture.file("Documents/thesis.odt", 300'000);
    fixture.file(LinuxHome::cache("app/blob"), 200'000);
    fixture.file("Videos/clip.mp4", 2'100'000);
    fixture.file("Videos/copy.mp4", 2'100'000);
    for (const char* point : {"mnt/server", ".cache/x", "zz-bind-self"}) fixture.folder(point);
    fixture.age(fixture.home, 40 * ScanHome::day);
  }

  std::string at(const std::string& relative) const { return fixture.path(relative); }

  // Runs `checks` with the mounts in place, in a private mount namespace; what they return is the
  // test's verdict. Skipped where this machine gives no namespace or no FUSE.
  void withMounts(const std::function<std::string(testing::StuckMount&)>& checks) {
    const auto outcome = testing::inPrivateMounts([&]() -> std::string {
      auto made = testing::StuckMount::mount(at("mnt/server"));
      if (const auto* reason = std::get_if<std::string>(&made)) return "skip: " + *reason;
      testing::StuckMount& stuck = *std::get<0>(made);
      if (!testing::bindMount(at("mnt/server"), at(".cache/x")) ||
          !testing::bindMount(fixture.home, at("zz-bind-self")))
        return "could not bind";
      if (!stuck.asked().empty()) return "mounting asked the mount something";
      return checks(stuck);
    });
    testing::expectOutcome(outcome);
  }

  LinuxHome fixture;
};

// Every mount point a Space Lens tree lists, each with how often it is listed.
std::map<std::string, int> mountsListed(const SpaceTree& tree) {
  std::map<std::string, int> listed;
  for (const auto& [path, folder] : tree.folders) {
    for (const SpaceEntry& child : folder.children) {
      if (child.mount) listed[child.path] += 1;
    }
  }
  return listed;
}

// Space Lens and the duplicate finder walk the home without asking any mount point anything:
// each mount point is listed once, as what the mount table says it is, the home is counted once,
// and a walk of a mount of its own (when the user opens one) gives its measure beside the home's.
TEST_F(MountsInHome, SpaceLensListsEachMountOnceAndEntersNone) {
  const SpaceTree before = SpaceLens::scan(fixture.home, std::make_shared<ScanCancellation>());
  ASSERT_NE(before.folder(fixture.home), nullptr);
  const std::int64_t homeBytes = before.folder(fixture.home)->entry.bytes;
  withMounts([&](testing::StuckMount& stuck) -> std::string {
    std::string failures;
    SpaceTree walked;
    if (const std::string asked = testing::askedWhile(
            stuck, [&] { walked = SpaceLens::scan(fixture.home, std::make_shared<ScanCancellation>()); });
        !asked.empty())
      return "Space Lens asked the stuck mount: " + asked;
    const SpaceFolder* root = walked.folder(fixture.home);
    if (root == nullptr || !walked.complete) return "no tree";
    if (root->entry.bytes != homeBytes) failures += "the home is not counted once; ";
    const std::map<std::string, int> expected = {
        {at(".cache/x"), 1}, {at("mnt/server"), 1}, {at("zz-bind-self"), 1}};
    if (mountsListed(walked) != expected) failures += "each mount point is listed once; ";
    const SpaceFolder* mnt = walked.folder(at("mnt"));
    if (mnt == nullptr || mnt->children.size() != 1 || !mnt->children[0].mount ||
        mnt->children[0].mount->type != "fuse.sshfs" || mnt->children[0].mount->source != "server:/export" ||
        mnt->children[0].bytes != 0) {
      failures += "the small folder holding a mount keeps a record with the mount as the table names it; ";
    }
    // The user opens the home's bind mount: its own walk, grafted beside the home's sizes.
    const SpaceTree self = SpaceLens::scan(at("zz-bind-self"), std::make_shared<ScanCancellation>());
    const SpaceTree grafted = walked.withMount(self);
    const SpaceFolder* graftedRoot = grafted.folder(fixture.home);
    const SpaceFolder* mountRecord = grafted.folder(at("zz-bind-self"));
    if (graftedRoot == nullptr || graftedRoot->entry.bytes != homeBytes)
      failures += "a mount's measure joins the home; ";
    if (mountRecord == nullptr || mountRecord->entry.bytes != homeBytes || !mountRecord->entry.mount ||
        !mountRecord->entry.mount->measured)
      failures += "the opened mount has its own measure; ";
    if (const std::string asked = testing::askedWhile(
            stuck,
            [&] { Duplicates::find({fixture.home}, 1'000'000, std::make_shared<ScanCancellation>()); });
        !asked.empty())
      failures += "the duplicate finder asked the stuck mount: " + asked + "; ";
    return failures;
  });
}

// The space overview measures the home's folders around its mounts: each mount point is a row
// of its own ("~/mnt/server — network mount, not measured"), none is measured, and the home's
// bytes are counted once.
TEST_F(MountsInHome, TheOverviewShowsMountsAsSuchAndMeasuresNone) {
  SpaceOverview::Spot spot;
  spot.id = "home-other";
  spot.title = "Other folders in your home";
  spot.paths = {fixture.home};
  spot.children = 40;
  spot.expand = true;
  const auto measure = [&] {
    return SpaceOverview::measure(
        fixture.home, {spot}, false, false, nullptr, nullptr, std::make_shared<ScanCancellation>(), false,
        [](const std::string& path, const std::shared_ptr<ScanCancellation>& token) {
          return FS::footprint(path, token);
        });
  };
  const auto homeRow = [](const SpaceOverview& overview) {
    const auto row = std::find_if(overview.entries.begin(), overview.entries.end(),
                                  [](const SpaceOverview::Entry& entry) { return entry.id == "home-other"; });
    return row == overview.entries.end() ? nullptr : &*row;
  };
  const SpaceOverview before = measure();
  ASSERT_NE(homeRow(before), nullptr);
  // The folders that become mount points no longer count their own blocks.
  std::int64_t homeBytes = homeRow(before)->bytes;
  for (const char* point : {"mnt/server", ".cache/x", "zz-bind-self"}) {
    struct stat status {};
    ASSERT_EQ(::lstat(at(point).c_str(), &status), 0);
    homeBytes -= static_cast<std::int64_t>(status.st_blocks) * 512;
  }
  withMounts([&](testing::StuckMount& stuck) -> std::string {
    SpaceOverview overview;
    if (const std::string asked = testing::askedWhile(stuck, [&] { overview = measure(); }); !asked.empty())
      return "the overview asked the stuck mount: " + asked;
    const SpaceOverview::Entry* row = homeRow(overview);
    if (row == nullptr) return "no row";
    std::string failures;
    if (row->bytes != homeBytes) failures += "the home is not counted once; ";
    std::map<std::string, std::string> mounts;
    for (const SpaceOverview::Entry& child : row->children) {
      if (child.title.find("not measured") != std::string::npos) mounts[child.id] = child.title;
    }
    const std::map<std::string, std::string> expected = {
        {at(".cache/x"), "~/.cache/x — network mount, not measured"},
        {at("mnt/server"), "~/mnt/server — network mount, not measured"},
        {at("zz-bind-self"), "~/zz-bind-self — separate mount, not measured"}};
    if (mounts != expected) {
      failures += "the mount rows:";
      for (const auto& [id, title] : mounts) failures += " " + title;
      failures += "; ";
    }
    return failures;
  });
}

// The hand-pick check answers from the mount table: a mount point, a folder holding one and what
// lies on a network or FUSE mount are refused without asking the mount anything, and so is a
// move to the Trash of them.
TEST_F(MountsInHome, TheHandPickCheckRefusesMountsWithoutAskingThem) {
  withMounts([&](testing::StuckMount& stuck) -> std::string {
    const std::string mounted = "a file system is mounted there or inside it";
    const std::string remote = "on a network or FUSE mount";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {at("mnt/server"), mounted},           {at(".cache/x"), mounted},
        {at("zz-bind-self"), mounted},         {at("mnt"), mounted},
        {at("mnt/server/notes.txt"), remote},  {at(".cache/x/deep/file"), remote},
        {at(".cache/app/blob"), std::nullopt},
    };
    std::string failures;
    for (const auto& testCase : cases) {
      // Named, not bound: the lambda below captures the path, which clang 14 refuses for a binding.
      const std::string& path = testCase.first;
      const std::optional<std::string>& expected = testCase.second;
      std::optional<std::string> refused;
      if (const std::string asked =
              testing::askedWhile(stuck, [&] { refused = ManualRemoval::refusal(path, fixture.home); });
          !asked.empty())
        return "the check of " + path + " asked the stuck mount: " + asked;
      if (refused != expected) failures += path + ": " + refused.value_or("allowed") + "; ";
    }
    CleanResult moved;
    if (const std::string asked = testing::askedWhile(
            stuck,
            [&] {
              moved = ManualRemoval::trash({at("mnt/server"), at(".cache/x/deep/file")}, {}, fixture.home);
            });
        !asked.empty())
      return "the move to the Trash asked the stuck mount: " + asked;
    if (!moved.removed.empty() || moved.failed.size() != 2) failures += "a mount went to the Trash; ";
    return failures;
  });
}

// A whole Smart Scan of the home asks nothing of the mounts and offers nothing on them.
TEST_F(MountsInHome, SmartScanAsksNothingOfTheMountsAndOffersNothingOnThem) {
  withMounts([&](testing::StuckMount& stuck) -> std::string {
    ScanReport report;
    if (const std::string asked = testing::scanAsking(stuck, fixture.context().options, report);
        !asked.empty())
      return "Smart Scan asked the stuck mount: " + asked;
    std::string failures;
    const auto onMount = [&](const std::string& path) {
      for (const char* point : {"mnt/server", ".cache/x", "zz-bind-self"}) {
        if (path == at(point) || path.starts_with(at(point) + "/")) return true;
      }
      return false;
    };
    for (const CleanItem& item : report.items) {
      for (const std::string& path : item.paths) {
        if (onMount(path)) failures += item.id + " offered " + path + "; ";
      }
    }
    return failures;
  });
}

}  // namespace
}  // namespace ostrel
