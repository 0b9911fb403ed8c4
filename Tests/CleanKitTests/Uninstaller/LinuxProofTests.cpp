// What an application's records prove it owns, and what only names it: a Flatpak's permissions,
// what was written into an install folder after the install, the program a launcher starts.
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include "LinuxAppWorld.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using testing::LinuxAppWorld;

const InstalledApp& listedAs(const std::vector<InstalledApp>& apps, const std::string& name) {
  const auto found = std::find_if(apps.begin(), apps.end(), [&](const InstalledApp& app) { return app.name == name; });
  if (found == apps.end()) throw std::runtime_error(name + " is not listed");
  return *found;
}

bool onDisk(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// The plan as the apps page asks for it, of an app measured with all the others: personal data
// kept, nothing ticked but `ticked`.
UninstallPlan pagePlan(const InstalledApp& measured, const std::vector<InstalledApp>& apps, const std::string& home,
                       const std::set<std::string>& ticked = {}) {
  return AppUninstaller::plan(measured, apps, home, ProcessTable{}, false, ticked);
}

// An entry that gives its program a target (a game's id, a script, an AppImage) is an application of
// its own: it takes its entry and its own icon, never the program, which any other entry may start.
TEST(LinuxProof, AnEntryThatGivesItsProgramATargetIsItsOwnAppAndLeavesTheProgram) {
  LinuxAppWorld world;
  const std::string home = world.home;
  const std::string applications = home + "/.local/share/applications/";
  // Steam installed without root into the data folder, linked from ~/.local/bin, with two games.
  const std::string steam = world.program(".local/share/Steam/steam.sh");
  world.file(".local/share/Steam/steamapps/common/Game/save.dat", 700);
  world.tree.link("home/.local/bin/steam", steam);
  // Valve's launcher script elsewhere: one home, one ~/.local/bin/steam; the second layout uses
  // the same games through a plain script in ~/bin.
  const std::string launcher = world.program("bin/steam-launcher");
  struct Row {
    std::string id;
    std::string name;
    std::string exec;
    std::string program;  // what stays
    std::string icon;     // the entry's own icon in the theme, when it has one
  };
  std::vector<Row> rows = {
      {"Some Game", "Some Game", "steam steam://rungameid/123", steam, "steam_icon_123"},
      {"Other Game", "Other Game", "steam steam://rungameid/456", steam, "steam_icon_456"},
      {"launched-789", "Third Game", launcher + " steam://rungameid/789", launcher, "steam_icon_789"},
      {"launched-790", "Fourth Game", launcher + " -silent steam://rungameid/790", launcher, ""},
      {"appimagekit-x", "X Viewer", world.program(".local/bin/appimage-run") + " " + home + "/Apps/x.AppImage",
       home + "/.local/bin/appimage-run", ""},
      {"appimagekit-y", "Y Viewer", home + "/.local/bin/appimage-run " + home + "/Apps/y.AppImage",
       home + "/.local/bin/appimage-run", ""},
      {"lua-game", "Lua Game", world.program(".local/bin/lua5.4") + " " + home + "/games/x.lua",
       home + "/.local/bin/lua5.4", ""},
      {"deno-tool", "Deno Tool", world.program(".deno/bin/deno") + " run --allow-read " + home + "/tools/x.ts",
       home + "/.deno/bin/deno", ""},
      {"bun-tool", "Bun Tool", world.program(".bun/bin/bun") + " " + home + "/tools/y.js", home + "/.bun/bin/bun", ""},
      {"wine-app", "Notepad Plus", world.program(".local/bin/wine") + " " + home + "/.wine/drive_c/np/np.exe",
       home + "/.local/bin/wine", ""},
      {"electron-app", "Electron App", world.program(".local/opt/electron/electron") + " " + home + "/apps/site",
       home + "/.local/opt/electron/electron", ""},
      {"dotnet-app", "Dotnet App", world.program(".dotnet/dotnet") + " " + home + "/apps/app.dll",
       home + "/.dotnet/dotnet", ""},
  };
  std::vector<std::string> stays = {home + "/.local/share/Steam/steamapps/common/Game/save.dat",
                                    home + "/.local/bin/steam", home + "/.local/share/Steam",
                                    home + "/.deno", home + "/.dotnet", home + "/.bun"};
  world.appImage("Apps/x.AppImage");
  world.appImage("Apps/y.AppImage");
  for (const Row& row : rows) {
    std::string lines = "Type=Application\nName=" + row.name + "\nExec=" + row.exec + "\n";
    if (!row.icon.empty()) {
      lines += "Icon=" + row.icon + "\n";
      world.file(".local/share/icons/hicolor/48x48/apps/" + row.icon + ".png");
    }
    world.entry(row.id, lines);
    stays.push_back(row.program);
  }

  const auto apps = AppUninstaller::installed(home);
  for (const InstalledApp& app : apps) {
    EXPECT_NE(app.path, home + "/.local/share/Steam") << app.name;
    EXPECT_NE(app.path, steam) << app.name;
    EXPECT_NE(app.path, launcher) << app.name;
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InstalledApp& app = listedAs(apps, row.name);
    const std::string entry = applications + row.id + ".desktop";
    EXPECT_EQ(app.path, entry) << "the entry is the application";
    EXPECT_EQ(app.sharedProgram, std::filesystem::canonical(row.program).string());
    const UninstallPlan plan = pagePlan(app, apps, home);
    std::vector<std::string> taken = {entry};
    if (!row.icon.empty()) taken.push_back(home + "/.local/share/icons/hicolor/48x48/apps/" + row.icon + ".png");
    EXPECT_EQ(plan.paths, taken);
    EXPECT_FALSE(plan.kept) << "nothing named like the program is offered";
    EXPECT_FALSE(plan.blocked);
    EXPECT_EQ(AppUninstaller::uninstall(plan, home, [] { return ProcessTable{}; }).removed, taken);
  }
  for (const std::string& path : stays) EXPECT_TRUE(onDisk(path)) << path;
}

// An icon is the file it resolves to: whatever path an entry names it by, a file another entry shows
// stays.
TEST(LinuxProof, AnIconAnotherEntryShowsStaysWhateverPathNamesIt) {
  LinuxAppWorld world;
  const std::string apps48 = world.home + "/.local/share/icons/hicolor/48x48/apps";
  const std::string shared = world.file(".local/share/icons/hicolor/48x48/apps/shared.png");
  const std::string alias = world.home + "/.local/share/icons/hicolor/64x64/apps/alias.png";
  std::filesystem::create_directories(std::filesystem::path(alias).parent_path());
  std::filesystem::create_hard_link(shared, alias);
  const std::string mine = world.file(".local/share/icons/hicolor/48x48/apps/mine.png");
  struct Row {
    std::string name;
    std::string icon;
    std::vector<std::string> icons;  // taken with it
  };
  const std::vector<Row> rows = {
      {"Viewer", "shared", {}},  // shown by the others too
      {"Editor", apps48 + "/../apps/shared.png", {}},
      {"Painter", "alias", {}},  // the same file by another name
      {"Solo", apps48 + "/../apps/./mine.png", {mine}},
  };
  for (const Row& row : rows) {
    const std::string program = world.program("bin/" + AppUninstaller::normalized(row.name));
    world.entry(AppUninstaller::normalized(row.name),
                "Type=Application\nName=" + row.name + "\nIcon=" + row.icon + "\nExec=" + program + "\n");
  }
  const auto apps = AppUninstaller::installed(world.home);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InstalledApp& app = listedAs(apps, row.name);
    std::vector<std::string> taken = {app.path, world.home + "/.local/share/applications/" +
                                                    AppUninstaller::normalized(row.name) + ".desktop"};
    taken.insert(taken.end(), row.icons.begin(), row.icons.end());
    EXPECT_EQ(AppUninstaller::plan(app, apps, world.home, ProcessTable{}, true).paths, taken);
  }
}

}  // namespace
}  // namespace ostrel
