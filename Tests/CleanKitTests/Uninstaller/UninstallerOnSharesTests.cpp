// The apps' listing, their leftovers, plans, uninstalls and the search for data of apps that are
// gone, with an app's folders linked into a network share that does not answer, or a share mounted
// in the home: each ends, asks the share nothing, and takes or calls gone nothing on it.
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include "LinuxAppWorld.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Volumes/MountTable.h"
#include "Support/HangingShare.h"
#include "Support/PrivateMountsVerdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using testing::appNamed;
using testing::LinuxAppWorld;
using testing::pagePlan;

TEST(UninstallerOnShares, AnAppsFoldersOnAShareEndAndNothingOnItIsTakenOrCalledGone) {
  // Below the home, or ("root:") below the system root: a bundle's Homebrew cask records there.
  const std::vector<std::string> places = {".config/tool", ".cache/tool", ".local/share/tool",
                                           "root:opt/homebrew/Caskroom/cask/.metadata"};
  for (const std::string& place : places) {
    for (const std::size_t where : {0U, 1U}) {
      // A home of its own each time: the app is uninstalled in it.
      LinuxAppWorld world;
      const std::string home = world.home;
      const std::string image = world.appImage("Applications/Tool-1.0-x86_64.AppImage");
      world.entry("tool", "Type=Application\nName=Tool\nCategories=Utility;\nExec=" + image + "\n");
      const testing::SharePlace share = testing::sharePlaces(world.tree.path("mnt/nas"), home).at(where);
      SCOPED_TRACE(place + ", " + share.name);
      testing::expectOutcome(testing::inHangingShare(share.point, testing::ShareKind::Silent,
                                                     [&](testing::HangingShare& hanging) -> std::string {
        const bool inRoot = place.starts_with("root:");
        const std::string link = inRoot ? world.root + "/" + place.substr(5) : home + "/" + place;
        if (inRoot) std::filesystem::create_directories(home + "/Applications/Cask.app");
        std::filesystem::create_directories(std::filesystem::path(link).parent_path());
        std::filesystem::remove(link);
        std::filesystem::create_symlink(hanging.path("tool"), link);
        std::string failures;
        const std::string ended = hanging.endsWithin(std::chrono::seconds(10), [&] {
          const auto apps = AppUninstaller::measure(AppUninstaller::installed(home), home);
          const UninstallPlan plan = pagePlan(appNamed(apps, "Tool"), apps, home);
          for (const std::string& path : plan.paths) {
            if (path.starts_with(share.point + "/")) failures += "the plan takes " + path + "; ";
          }
          const CleanResult result = AppUninstaller::uninstall(plan, home, [] { return ProcessTable{}; });
          for (const std::string& path : result.removed) {
            if (path.starts_with(share.point + "/")) failures += "removed " + path + "; ";
          }
          if (result.removed.empty()) failures += "nothing was uninstalled; ";
          const OrphanSearch search = AppUninstaller::orphans(home, {}, std::chrono::system_clock::now(),
                                                              [](const std::string&) {
                                                                return SpotlightAnswer::answered(false);
                                                              },
                                                              0);
          for (const OrphanData& group : search.groups)
            for (const AppLeftover& item : group.items)
              if (item.path.starts_with(share.point + "/")) failures += "called gone: " + item.path + "; ";
        });
        if (!ended.empty()) return ended;
        return failures;
      }));
    }
  }
}

// An app whose program lies on a share that does not answer is listed with that program said to be
// unasked, so that the page can say why it stays.
TEST(UninstallerOnShares, AnAppWhoseProgramIsOnAShareSaysSo) {
  for (const std::size_t where : {0U, 1U}) {
    LinuxAppWorld world;
    const std::string home = world.home;
    const testing::SharePlace share = testing::sharePlaces(world.tree.path("mnt/nas"), home).at(where);
    SCOPED_TRACE(share.name);
    testing::expectOutcome(testing::inHangingShare(share.point, testing::ShareKind::Silent,
                                                   [&](testing::HangingShare& hanging) -> std::string {
      std::filesystem::create_symlink(hanging.path("tool"), home + "/nastool");
      world.entry("tool", "Type=Application\nName=Tool\nExec=" + home + "/nastool/run\n");
      std::vector<InstalledApp> apps;
      const std::string ended = hanging.endsWithin(std::chrono::seconds(10), [&] {
        apps = AppUninstaller::installed(home);
      });
      if (!ended.empty()) return ended;
      const auto app = std::find_if(apps.begin(), apps.end(), [](const InstalledApp& one) { return one.name == "Tool"; });
      if (app == apps.end()) return "the app is not listed";
      if (app->unanswered.size() != 1 || !app->unanswered.front().starts_with(share.point + "/"))
        return "its program is not said to be on the share";
      return "";
    }));
  }
}

// The leftovers search asks through the gate of the run it is part of: a share it leaves out is
// the run's to name, and the run's memory of shares holds for every reader of the search. The
// share is only named by the run's mount table, so nothing is ever mounted or asked.
TEST(UninstallerOnShares, TheLeftoversSearchAsksThroughTheRunsGate) {
  LinuxAppWorld world;
  const std::string home = world.home;
  const std::string image = world.appImage("Applications/Tool-1.0-x86_64.AppImage");
  world.entry("tool", "Type=Application\nName=Tool\nExec=" + image + "\n");
  const std::string share = std::filesystem::canonical(world.tree.root()).string() + "/nas";
  std::filesystem::create_directories(share + "/tool");
  std::filesystem::create_directories(home + "/.config");
  std::filesystem::create_symlink(share + "/tool", home + "/.config/tool");
  const auto apps = AppUninstaller::installed(home);

  const UserFiles run(MountTable::parse("20 1 0:40 / / rw - ext4 /dev/sda1 rw\n"
                                        "21 20 0:41 / " + share + " rw - fuse.sshfs server:/export rw\n"),
                      home);
  const UserFiles::Binding bound(&run);
  const std::vector<AppLeftover> found = AppUninstaller::leftovers(appNamed(apps, "Tool"), apps, home);
  for (const AppLeftover& leftover : found) EXPECT_NE(leftover.path, home + "/.config/tool");
  EXPECT_EQ(run.leftOut(), std::vector<std::string>{share});
}

}  // namespace
}  // namespace ostrel
