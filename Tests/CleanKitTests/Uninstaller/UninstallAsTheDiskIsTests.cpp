// An uninstall is carried out over the disk as it is then, not as it was when the plan was made:
// what changed since stops it, and an app whose own files cannot go keeps everything else too.
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include "LinuxAppWorld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using testing::appNamed;
using testing::LinuxAppWorld;
using testing::onDisk;
using testing::pagePlan;

ProcessTable noProcesses() { return {}; }

// A plan made before the disk changed is refused on the path that changed, and nothing of it
// moves: a newer app installed since that links the older one's settings (they are the newer
// one's too now), or a file of the app's that appeared after the plan was reviewed.
TEST(UninstallAsTheDiskIs, WhatChangedSinceThePlanStopsItAndSaysSo) {
  struct Row {
    std::string name;
    std::string changed;  // below the home
    std::function<void(LinuxAppWorld&, const std::string& older)> change;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {"a newer app links the older one's settings", "Applications/Krita-5.2.2-x86_64.AppImage.config",
       [](LinuxAppWorld& world, const std::string& older) {
         const std::string newer = world.appImage("Applications/krita-5.2.6-x86_64.appimage");
         world.entry("krita-new", "Type=Application\nName=Krita New\nCategories=Graphics;\nExec=" + newer + " %F\n");
         world.tree.link("home/Applications/krita-5.2.6-x86_64.appimage.config", older + ".config");
       },
       "another app uses it now; review the uninstall again"},
      {"the app's portable home appeared", "Applications/Krita-5.2.2-x86_64.AppImage.home",
       [](LinuxAppWorld& world, const std::string&) {
         world.file("Applications/Krita-5.2.2-x86_64.AppImage.home/brushes.bundle", 300);
       },
       "it appeared since the uninstall was reviewed; review it again"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LinuxAppWorld world;
    const std::string older = world.appImage("Applications/Krita-5.2.2-x86_64.AppImage");
    const std::string entry =
        world.entry("krita-old", "Type=Application\nName=Krita Old\nCategories=Graphics;\nExec=" + older + " %F\n");
    const std::string settings = LinuxAppWorld::write(older + ".config/kritarc", "[General]\n");
    const auto apps = AppUninstaller::installed(world.home);
    const UninstallPlan plan = pagePlan(appNamed(apps, "Krita Old"), apps, world.home);
    ASSERT_EQ(plan.paths, (std::vector<std::string>{older, older + ".config", entry}));

    row.change(world, older);
    const CleanResult result = AppUninstaller::uninstall(plan, world.home, noProcesses);
    EXPECT_TRUE(result.removed.empty());
    EXPECT_EQ(result.failed, (std::map<std::string, std::string>{{world.home + "/" + row.changed, row.reason}}));
    for (const std::string& path : {older, settings, entry}) EXPECT_TRUE(onDisk(path)) << path;
    EXPECT_TRUE(world.trash.moved().empty());
  }
}

// When the app's own file or folder cannot be moved (an immutable file, a folder root owns, a file
// system without a Trash), its entries, icons and data stay with it: the app is still listed, as
// it was, and nothing it had is gone.
TEST(UninstallAsTheDiskIs, AnAppWhoseOwnFilesStayKeepsEverythingElse) {
  struct Row {
    std::string name;
    std::function<std::string(LinuxAppWorld&)> install;  // gives the program the entry starts
    std::string app;                                     // the app's path below the home
  };
  const std::vector<Row> rows = {
      {"an AppImage",
       [](LinuxAppWorld& world) { return world.appImage("Applications/Tool-1.0-x86_64.AppImage"); },
       "Applications/Tool-1.0-x86_64.AppImage"},
      {"an install folder, ticked",
       [](LinuxAppWorld& world) { return world.program(".local/opt/Tool/bin/tool"); }, ".local/opt/Tool"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LinuxAppWorld world;
    const std::string program = row.install(world);
    const std::string entry = world.entry("tool", "Type=Application\nName=Tool\nIcon=tool\nExec=" + program + "\n");
    const std::string icon = world.file(".local/share/icons/hicolor/48x48/apps/tool.png");
    const std::string app = world.home + "/" + row.app;
    const auto apps = AppUninstaller::installed(world.home);
    ASSERT_EQ(appNamed(apps, "Tool").path, app);
    const UninstallPlan plan = pagePlan(appNamed(apps, "Tool"), apps, world.home, {app});
    ASSERT_EQ(plan.paths, (std::vector<std::string>{app, entry, icon}));

    world.trash.refusing[app] = "Trashing on system internal mounts is not supported";
    const CleanResult result = AppUninstaller::uninstall(plan, world.home, noProcesses);
    EXPECT_TRUE(result.removed.empty());
    const std::string kept = "kept with the app, whose own files could not be moved";
    EXPECT_EQ(result.failed, (std::map<std::string, std::string>{
                                 {app, "Trashing on system internal mounts is not supported"},
                                 {entry, kept},
                                 {icon, kept}}));
    for (const std::string& path : {program, entry, icon}) EXPECT_TRUE(onDisk(path)) << path;
    const auto after = AppUninstaller::installed(world.home);
    EXPECT_EQ(appNamed(after, "Tool").path, app) << "still listed";
  }
}

// An entry whose program lay on a drive that is not mounted now is no app that is gone: what
// cannot be seen proves nothing. One whose program's folder is there without it is.
TEST(UninstallAsTheDiskIs, AnEntryOfADriveNotMountedNowIsNotLeftBehind) {
  LinuxAppWorld world;
  const std::string drive = world.tree.path("media/me/USB/Apps/Tool.AppImage");
  world.entry("appimagekit_1-Tool", "Type=Application\nName=Tool\nExec=" + drive + "\n");
  const std::string folder = world.tree.folder("opt/Old");
  const std::string gone =
      world.entry("appimagekit_2-Old", "Type=Application\nName=Old\nExec=" + folder + "/Old.AppImage\n");
  world.age(world.home + "/.local/share/applications", 40 * LinuxAppWorld::day);
  const auto found = AppUninstaller::orphans(
      world.home, {}, world.now, [](const std::string&) { return SpotlightAnswer::answered(false); }, 0);
  ASSERT_EQ(found.groups.size(), 1u);
  EXPECT_EQ(found.groups[0].bundleID, "appimagekit_2-Old");
  EXPECT_EQ(testing::leftoverPaths(found.groups[0].items), std::vector<std::string>{gone});
}

}  // namespace
}  // namespace ostrel
