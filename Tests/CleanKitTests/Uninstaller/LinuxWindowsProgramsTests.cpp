// Windows programs installed through Wine: the entries Wine writes for them below
// applications/wine/ and the user's own "env WINEPREFIX=… wine …" entries are apps whose program,
// Wine, stays; an app is its entries and icons, and its folder in the prefix is only named.
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include "LinuxAppWorld.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using testing::appNamed;
using testing::leftoverPaths;
using testing::LinuxAppWorld;
using testing::onDisk;
using testing::pagePlan;
using testing::sortedPaths;

// Lays out Wine prefixes, desktop entries and icons in a LinuxAppWorld, runs the uninstaller over
// them, and checks both what it plans and what is left on disk. Each test writes its files first,
// because the one list made by installed and then measure serves all later checks. Plans made from
// that list are compared in two parts: paths is what goes, kept is what is only offered. At the
// end one offered folder is ticked and uninstall really runs. An unset kept reads as an empty
// list, so an app with nothing to offer compares equal to an empty row.
std::vector<std::string> namedPaths(const UninstallPlan& plan) {
  return leftoverPaths(plan.kept.value_or(std::vector<AppLeftover>{}));
}

TEST(LinuxWindowsPrograms, AWindowsProgramIsItsEntriesAndIconsAndItsFolderInThePrefixIsOnlyNamed) {
  LinuxAppWorld world;
  const std::string home = world.home;
  // The entries below start a bare "wine", so the sharedProgram expected later rests on that name
  // leading to this file, which lies outside the home and gets its executable mode from the chmod.
  const std::string wine = LinuxAppWorld::write(world.root + "/usr/bin/wine", "#!/bin/sh\n");
  ::chmod(wine.c_str(), 0755);
  // The default prefix, as wineboot makes it, with a program installed in it.
  const std::string prefix = home + "/.wine";
  world.folder(".wine/drive_c/windows/system32");
  // The shortcuts' Path goes through dosdevices/c: while the folder expected in the plan is
  // spelled through drive_c. Without this link the two would not be the same place.
  world.tree.link("home/.wine/dosdevices/c:", "../drive_c");
  const std::string notepad = prefix + "/drive_c/Program Files/Notepad++";
  world.program(".wine/drive_c/Program Files/Notepad++/notepad++.exe", 40'000);
  world.file(".wine/drive_c/Program Files/Notepad++/plugins/Config/nppPluginList.dll", 90'000);
  world.file(".wine/drive_c/Program Files/Common Files/shared.dll", 900);
  // This folder has the application's exact name but lies under the prefix's users folder. The
  // plan must offer the program folder alone, so a match by name that reached here would fail the
  // test.
  const std::string settings = world.file(".wine/drive_c/users/me/AppData/Roaming/Notepad++/config.xml", 700);
  const std::string registry = world.file(".wine/user.reg", 700);
  // Wine's entries for the program's two Start Menu shortcuts, with their icons.
  const std::string wineEntries = home + "/.local/share/applications/wine/Programs/Notepad++/";
  const std::string icons = home + "/.local/share/icons/hicolor/";
  // Both entries share this text, which stops in the middle of Exec so that each can add its own
  // .lnk name. The raw string keeps each backslash as written: C:\\\\ProgramData in the file
  // becomes C:\\ProgramData once the desktop file's escapes are read, and C:\ProgramData once the
  // command's own quoting is.
  const std::string lines = "[Desktop Entry]\nType=Application\nStartupNotify=true\nPath=" + prefix +
                            "/dosdevices/c:/Program Files/Notepad++\nExec=env WINEPREFIX=\"" + prefix +
                            R"(" wine C:\\\\ProgramData\\\\Microsoft\\\\Windows\\\\Start\\ Menu\\\\Programs\\\\Notepad++\\\\)";
  const std::string main = LinuxAppWorld::write(
      wineEntries + "Notepad++.desktop",
      lines + "Notepad++.lnk\nName=Notepad++\nIcon=A1B2_notepad++.0\nStartupWMClass=notepad++.exe\n");
  const std::string uninstaller = LinuxAppWorld::write(
      wineEntries + "Uninstall Notepad++.desktop", lines + "Uninstall Notepad++.lnk\nName=Uninstall Notepad++\nIcon=C3D4_uninstall.0\n");
  // The icon names end in .0, which is part of the name and no extension, so each file is the
  // whole name plus .png. The first icon exists in two sizes, and both files must go with the
  // application.
  const std::vector<std::string> iconFiles = {
      world.file(".local/share/icons/hicolor/48x48/apps/A1B2_notepad++.0.png", 600),
      world.file(".local/share/icons/hicolor/32x32/apps/A1B2_notepad++.0.png", 400),
      world.file(".local/share/icons/hicolor/48x48/apps/C3D4_uninstall.0.png", 500)};
  // The user's own entry of a program of another prefix, named by its Windows path.
  const std::string gamePrefix = home + "/Games/wine-game";
  const std::string gameFolder = gamePrefix + "/drive_c/Program Files (x86)/Game Co";
  world.file("Games/wine-game/drive_c/Program Files (x86)/Game Co/Game.exe", 30'000);
  const std::string gameSave = world.file("Games/wine-game/drive_c/users/me/Saved Games/Game/slot1.sav", 800);
  // There is no Path line here, so the folder can come only from the quoted program: C:\Program
  // Files (x86)\Game Co\Game.exe in this prefix is drive_c/Program Files (x86)/Game Co. The quotes
  // hold the path together across its spaces.
  const std::string gameEntry = world.entry(
      "windows-game", "Type=Application\nName=Windows Game\nExec=env WINEPREFIX=" + gamePrefix +
                          R"( wine "C:\\\\Program Files (x86)\\\\Game Co\\\\Game.exe")" + "\n");
  // A shortcut Wine knows no folder of, and a program in the folder every Windows program shares.
  const std::string tool = LinuxAppWorld::write(
      home + "/.local/share/applications/wine/Programs/Tool.desktop",
      "[Desktop Entry]\nType=Application\nName=Tool\nExec=env WINEPREFIX=\"" + prefix +
          R"(" wine C:\\\\users\\\\me\\\\tool.exe)" + "\n");
  // The command names helper.exe without a folder, so Path is the only hint, and it leads to
  // Common Files. Offering that folder would put shared.dll, which belongs to no single program,
  // up for removal.
  const std::string shared = LinuxAppWorld::write(
      home + "/.local/share/applications/wine/Programs/Shared Helper.desktop",
      "[Desktop Entry]\nType=Application\nName=Shared Helper\nPath=" + prefix +
          "/drive_c/Program Files/Common Files\nExec=env WINEPREFIX=\"" + prefix + "\" wine helper.exe\n");

  const auto apps = AppUninstaller::measure(AppUninstaller::installed(home), home);
  const InstalledApp& app = appNamed(apps, "Notepad++");
  EXPECT_EQ(app.path, main);
  EXPECT_EQ(app.source, AppSource::home);
  EXPECT_EQ(app.sharedProgram, std::filesystem::canonical(wine).string());
  EXPECT_THROW(appNamed(apps, "Uninstall Notepad++"), std::runtime_error) << "one app with both entries";
  const UninstallPlan plan = pagePlan(app, apps, home);
  // Five paths are expected, two entries and three icon files. Both sides are sorted because only
  // the set matters here, not the order of the plan.
  std::vector<std::string> taken = {main, uninstaller};
  taken.insert(taken.end(), iconFiles.begin(), iconFiles.end());
  EXPECT_EQ(sortedPaths(plan.paths), sortedPaths(taken));
  EXPECT_EQ(namedPaths(plan), std::vector<std::string>{notepad});
  const auto folder = std::find_if(app.leftovers.begin(), app.leftovers.end(),
                                   [&](const AppLeftover& leftover) { return leftover.path == notepad; });
  // This must be an ASSERT: the next lines read through the iterator, which a failed search leaves
  // at the end. The check for empty parts guards front() in the same way.
  ASSERT_NE(folder, app.leftovers.end());
  EXPECT_EQ(folder->evidence, LeftoverEvidence(Evidence::Named{NamedBecause::appFolder}));
  ASSERT_FALSE(folder->parts.empty());
  // The first part must be plugins, which holds the 90'000 byte library, against 40'000 for the
  // executable beside it.
  EXPECT_EQ(folder->parts.front().path, notepad + "/plugins");

  const InstalledApp& game = appNamed(apps, "Windows Game");
  EXPECT_EQ(game.path, gameEntry);
  const UninstallPlan gamePlan = pagePlan(game, apps, home);
  EXPECT_EQ(gamePlan.paths, std::vector<std::string>{gameEntry});
  EXPECT_EQ(namedPaths(gamePlan), std::vector<std::string>{gameFolder});
  for (const std::string& alone : {tool, shared}) {
    // These two are looked up by the path of their entry, which also proves that neither was
    // merged into another application.
    const auto found = std::find_if(apps.begin(), apps.end(), [&](const InstalledApp& one) { return one.path == alone; });
    ASSERT_NE(found, apps.end()) << alone;
    const UninstallPlan own = pagePlan(*found, apps, home);
    EXPECT_EQ(own.paths, std::vector<std::string>{alone});
    EXPECT_FALSE(own.kept) << "no folder of its own is known";
  }

  // Everything ticked, the prefixes, their drives and their users' folders stay.
  for (const InstalledApp& one : apps) {
    for (const AppLeftover& leftover : one.leftovers) {
      // The holders are compared for equality, since a folder below drive_c, such as Notepad++, is
      // a proper leftover and a prefix match would reject it. Under users nothing may be offered
      // at any depth, hence starts_with there.
      for (const std::string& never : {prefix, prefix + "/drive_c", gamePrefix, gamePrefix + "/drive_c"})
        EXPECT_NE(leftover.path, never) << one.name;
      EXPECT_FALSE(leftover.path.starts_with(prefix + "/drive_c/users")) << one.name;
      EXPECT_FALSE(leftover.path.starts_with(gamePrefix + "/drive_c/users")) << one.name;
    }
  }
  const UninstallPlan ticked = pagePlan(app, apps, home, {notepad});
  // The process table is empty, so no program counts as running. The lists are compared unsorted:
  // a path that could not be removed, or one removed out of the plan's order, fails here.
  EXPECT_EQ(AppUninstaller::uninstall(ticked, home, [] { return ProcessTable{}; }).removed, ticked.paths);
  EXPECT_FALSE(onDisk(notepad));
  for (const std::string& stays : {settings, registry, wine, gameSave, prefix + "/drive_c/Program Files/Common Files/shared.dll"})
    EXPECT_TRUE(onDisk(stays)) << stays;
}


// A vendor's folder (Adobe's two programs) and a launcher's (Windows Steam, with a game in its
// library) hold other programs: each program is its own app, with its own entries and its own
// folder, and no plan takes another program's entry or the folder that holds it.
TEST(LinuxWindowsPrograms, ProgramsSharingAVendorsOrALaunchersFolderAreOneAppEach) {
  LinuxAppWorld world;
  const std::string home = world.home;
  const std::string wine = LinuxAppWorld::write(world.root + "/usr/bin/wine", "#!/bin/sh\n");
  ::chmod(wine.c_str(), 0755);
  const std::string prefix = home + "/.wine";
  world.folder(".wine/drive_c/windows/system32");
  world.tree.link("home/.wine/dosdevices/c:", "../drive_c");
  const std::string adobe = prefix + "/drive_c/Program Files/Adobe";
  const std::string steam = prefix + "/drive_c/Program Files (x86)/Steam";
  world.program(".wine/drive_c/Program Files/Adobe/Photoshop CS6/Photoshop.exe", 40'000);
  world.program(".wine/drive_c/Program Files/Adobe/Acrobat Reader DC/Reader/AcroRd32.exe", 30'000);
  world.program(".wine/drive_c/Program Files (x86)/Steam/steam.exe", 20'000);
  world.program(".wine/drive_c/Program Files (x86)/Steam/steamapps/common/Terraria/Terraria.exe", 50'000);
  const std::string save = world.file(".wine/drive_c/Program Files (x86)/Steam/userdata/1/105600/remote/player.plr", 900);
  const std::string entries = home + "/.local/share/applications/wine/Programs/";
  // The file may carry a subfolder, as in Steam/Terraria.desktop, and exe must arrive already
  // quoted and escaped, as it is written unchanged. No Icon line is added, which is why each
  // plan's paths are later just the one entry.
  const auto entry = [&](const std::string& file, const std::string& name, const std::string& path,
                         const std::string& exe) {
    return LinuxAppWorld::write(entries + file, "[Desktop Entry]\nType=Application\nName=" + name + "\nPath=" + path +
                                                    "\nExec=env WINEPREFIX=\"" + prefix + "\" wine " + exe + "\n");
  };
  const std::string photoshop = entry("Adobe Photoshop CS6.desktop", "Adobe Photoshop CS6", adobe + "/Photoshop CS6",
                                      R"("C:\\\\Program Files\\\\Adobe\\\\Photoshop CS6\\\\Photoshop.exe")");
  // The program sits one level below its product folder, and Path names that inner Reader folder.
  // The inner folder is what is expected to be offered, not Acrobat Reader DC around it.
  const std::string acrobat =
      entry("Adobe Acrobat Reader DC.desktop", "Adobe Acrobat Reader DC", adobe + "/Acrobat Reader DC/Reader",
            R"("C:\\\\Program Files\\\\Adobe\\\\Acrobat Reader DC\\\\Reader\\\\AcroRd32.exe")");
  const std::string steamEntry = entry("Steam/Steam.desktop", "Steam", steam,
                                       R"("C:\\\\Program Files (x86)\\\\Steam\\\\steam.exe")");
  // Terraria shares the menu subfolder Steam/ with Steam's own entry, and its files lie inside
  // Steam's folder. Neither may join the two: unlike Notepad++ and its uninstaller, these are
  // separate programs.
  const std::string terraria =
      entry("Steam/Terraria.desktop", "Terraria", steam + "/steamapps/common/Terraria",
            R"("C:\\\\Program Files (x86)\\\\Steam\\\\steamapps\\\\common\\\\Terraria\\\\Terraria.exe")");

  const auto apps = AppUninstaller::measure(AppUninstaller::installed(home), home);
  struct Row {
    std::string name;
    std::string entry;
    std::vector<std::string> named;
  };
  // Steam's row offers nothing because its folder also holds Terraria, so ticking it would delete
  // another application's program. Terraria's folder holds only itself and can be offered.
  const std::vector<Row> rows = {
      {"Adobe Photoshop CS6", photoshop, {adobe + "/Photoshop CS6"}},
      {"Adobe Acrobat Reader DC", acrobat, {adobe + "/Acrobat Reader DC/Reader"}},
      {"Steam", steamEntry, {}},
      {"Terraria", terraria, {steam + "/steamapps/common/Terraria"}},
  };
  for (const Row& row : rows) {
    const InstalledApp& app = appNamed(apps, row.name);
    EXPECT_EQ(app.path, row.entry) << row.name;
    const UninstallPlan plan = pagePlan(app, apps, home);
    EXPECT_EQ(plan.paths, std::vector<std::string>{row.entry}) << row.name;
    EXPECT_EQ(namedPaths(plan), row.named) << row.name;
    for (const AppLeftover& leftover : app.leftovers) {
      // Equality is needed again, because Terraria's own leftover lies below both steam and
      // steamapps.
      for (const std::string& holder : {adobe, steam, steam + "/steamapps", steam + "/userdata"})
        EXPECT_NE(leftover.path, holder) << row.name;
    }
  }
  // Ticks the innermost folder, so the removal happens inside Steam's tree while steam.exe, the
  // saved game in userdata and the other three entries have to survive it.
  const UninstallPlan ticked = pagePlan(appNamed(apps, "Terraria"), apps, home, {steam + "/steamapps/common/Terraria"});
  EXPECT_EQ(AppUninstaller::uninstall(ticked, home, [] { return ProcessTable{}; }).removed, ticked.paths);
  for (const std::string& stays : {photoshop, acrobat, steamEntry, save, steam + "/steam.exe"})
    EXPECT_TRUE(onDisk(stays)) << stays;
}

}  // namespace
}  // namespace ostrel
