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
using testing::leftoverPaths;

using testing::appNamed;
using testing::onDisk;
using testing::pagePlan;
using testing::sortedPaths;

std::vector<std::string> keptWhy(const UninstallPlan& plan, NamedBecause why) {
  std::vector<std::string> paths;
  for (const AppLeftover& leftover : plan.kept.value_or(std::vector<AppLeftover>{})) {
    if (leftover.evidence == LeftoverEvidence(Evidence::Named{why})) paths.push_back(leftover.path);
  }
  return paths;
}

// An entry whose program is no one app's own (a launcher other entries start too, a runtime, a
// program outside any app's own folder) is an application of its own: it takes its entry and its
// own icon, never the program.
TEST(LinuxProof, AnEntryOfAProgramNoAppOwnsIsItsOwnAppAndLeavesTheProgram) {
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
  std::vector<UninstallPlan> plans;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InstalledApp& app = appNamed(apps, row.name);
    const std::string entry = applications + row.id + ".desktop";
    EXPECT_EQ(app.path, entry) << "the entry is the application";
    EXPECT_EQ(app.sharedProgram, std::filesystem::canonical(row.program).string());
    const UninstallPlan& plan = plans.emplace_back(pagePlan(app, apps, home));
    std::vector<std::string> taken = {entry};
    if (!row.icon.empty()) taken.push_back(home + "/.local/share/icons/hicolor/48x48/apps/" + row.icon + ".png");
    EXPECT_EQ(plan.paths, taken);
    EXPECT_FALSE(plan.kept) << "nothing named like the program is offered";
    EXPECT_FALSE(plan.blocked);
  }
  for (const UninstallPlan& plan : plans) {
    // A game is its entry whatever other entries are left: Steam's last one goes as the others.
    EXPECT_EQ(AppUninstaller::uninstall(plan, home, [] { return ProcessTable{}; }).removed, plan.paths)
        << plan.app.name;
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
    const InstalledApp& app = appNamed(apps, row.name);
    std::vector<std::string> taken = {world.home + "/.local/share/applications/" +
                                      AppUninstaller::normalized(row.name) + ".desktop"};
    EXPECT_EQ(app.path, taken.front()) << "a program in ~/bin is no app's own";
    taken.insert(taken.end(), row.icons.begin(), row.icons.end());
    EXPECT_EQ(AppUninstaller::plan(app, apps, world.home, ProcessTable{}, true).paths, taken);
  }
}

// A permission says where a Flatpak may write, not what it owns. What its metadata or its override
// grants for writing is only named, and only where it is nobody else's: not the desktop's at any
// depth, not another program's, not another installed application's.
TEST(LinuxProof, AFlatpaksGrantIsOnlyNamedAndNeverTheDesktopsOrAnotherProgramsFolder) {
  LinuxAppWorld world;
  world.flatpakStandIn();
  const std::vector<std::string> users = {
      world.file(".local/share/Steam/steamapps/common/Game/save.dat", 700),  // a native Steam's library
      world.file(".local/share/lutris/pga.db", 700),
      world.file(".local/share/umu/steamrt3/run", 700),  // the runtime several launchers share
      world.file(".config/MangoHud/MangoHud.conf", 700),
      world.file(".config/vkBasalt/vkBasalt.conf", 700),
      world.file(".local/share/flatpak/overrides/org.other.App", 100),  // another Flatpak's override
      world.file(".local/share/flatpak/repo/config", 100),
      world.file(".config/git/config", 300),
      world.file(".config/gtk-3.0/bookmarks", 100),
      world.file(".local/share/gnome-shell/extensions/ext@example.org/metadata.json", 100),
      world.file(".local/share/icons/hicolor/48x48/apps/other.png", 100),
      world.file(".local/share/fonts/truetype/font.ttf", 100),
      world.file(".config/systemd/user/backup.service", 100),
      world.file(".local/share/applications/wine/Programs/notepad.desktop", 100),
      world.file(".local/share/Trash/files/deleted.txt", 100),
      world.file(".config/shared-sync/state", 300),
      world.file(".config/obsidian/obsidian.json", 300),
      world.file(".local/share/mydocs/letter.txt", 300),
      world.file(".config/negated/settings", 300),
      // Other programs' data: a sync tool's remotes, winetricks' prefixes, Vulkan's layers, the
      // file manager's scripts, Syncthing's state with its keys.
      world.file(".config/rclone/rclone.conf", 300),
      world.file(".local/share/wineprefixes/default/system.reg", 300),
      world.file(".local/share/vulkan/implicit_layer.d/layer.json", 300),
      world.file(".local/share/nautilus/scripts/convert.sh", 300),
      world.file(".local/state/syncthing/key.pem", 300),
      world.file(".config/syncthing/cert.pem", 300),
  };
  world.file(".config/tricks-eight/settings.ini", 300);
  world.file(".local/share/overridden/cache.db", 300);
  // An AppImage of the program whose settings one Flatpak is granted.
  world.appImage("Applications/Obsidian-1.5.3-x86_64.AppImage");

  struct Row {
    std::string name;
    std::string id;
    std::string filesystems;
    std::string override;            // the user's override of it, when it has one
    std::vector<std::string> named;  // below the home
  };
  const std::vector<Row> rows = {
      {"Tricks Eight", "com.example.TricksEight",
       "xdg-data/Steam;~/.local/share/Steam:rw;xdg-config/tricks-eight:create;", "", {".config/tricks-eight"}},
      {"Game Launcher", "com.example.GameLauncher", "~/.local/share/lutris:rw;xdg-data/umu:create;", "", {}},
      {"Overlay Tool", "com.example.OverlayTool", "xdg-config/MangoHud:rw;xdg-config/vkBasalt:rw;", "", {}},
      {"Permissions Editor", "com.example.PermissionsEditor", "xdg-data/flatpak/overrides:create;", "", {}},
      {"Git Client", "com.example.GitClient", "xdg-config/git;", "", {}},
      {"Desktop Tweaker", "com.example.DesktopTweaker",
       "xdg-config/gtk-3.0/bookmarks;xdg-data/gnome-shell/extensions;xdg-data/icons/hicolor:create;"
       "xdg-data/fonts/truetype;xdg-config/systemd/user:create;xdg-data/applications/wine;",
       "", {}},
      {"Store Fuzzer", "com.example.StoreFuzzer",
       "xdg-data/flatpak/repo;~/.local/share/flatpak/runtime;xdg-data/Trash/files;", "", {}},
      {"Sync One", "com.example.SyncOne", "xdg-config/shared-sync;", "", {}},  // granted to two apps
      {"Sync Two", "com.example.SyncTwo", "xdg-config/shared-sync:rw;", "", {}},
      {"Vault Viewer", "md.example.VaultViewer", "xdg-config/obsidian;", "", {}},  // the AppImage uses it
      {"Reader", "com.example.Reader", "xdg-data/mydocs:ro;", "xdg-data/overridden:create;",
       {".local/share/overridden"}},
      {"Negated", "com.example.Negated", "xdg-config/negated;", "!xdg-config/negated;", {}},
      {"File Tool", "com.example.FileTool",
       "xdg-config/rclone;xdg-data/wineprefixes:create;xdg-data/vulkan/implicit_layer.d;"
       "xdg-data/nautilus/scripts:create;xdg-state/syncthing;xdg-config/syncthing:rw;",
       "", {}},
  };
  std::map<std::string, std::vector<std::string>> proven;
  for (const Row& row : rows) {
    const std::string deployment = world.flatpak("user", row.id, row.name);
    world.flatpakFilesystems("user", row.id, row.filesystems);
    world.flatpakEntryLines("user", row.id, "Categories=Utility;\n");  // its sandbox folder is its own
    world.file(".var/app/" + row.id + "/config/state", 300);
    proven[row.name] = {deployment, world.home + "/.var/app/" + row.id};
    if (!row.override.empty()) proven[row.name].push_back(world.flatpakOverride(row.id, row.override));
  }

  const auto apps = AppUninstaller::measure(AppUninstaller::installed(world.home), world.home);
  std::vector<UninstallPlan> plans;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InstalledApp& app = appNamed(apps, row.name);
    const UninstallPlan& plan = plans.emplace_back(pagePlan(app, apps, world.home));
    EXPECT_EQ(sortedPaths(plan.paths), sortedPaths(proven[row.name])) << "what its records prove, not its permissions";
    std::vector<std::string> named;
    for (const std::string& relative : row.named) named.push_back(world.home + "/" + relative);
    EXPECT_EQ(keptWhy(plan, NamedBecause::mayWrite), named);
    EXPECT_EQ(leftoverPaths(plan.kept.value_or(std::vector<AppLeftover>{})), named) << "nothing else is listed";
    for (const AppLeftover& leftover : plan.kept.value_or(std::vector<AppLeftover>{})) {
      EXPECT_GT(leftover.bytes, 0) << leftover.path;
      EXPECT_TRUE(leftover.lastUsed) << leftover.path;
    }
    if (named.empty()) continue;
    const UninstallPlan ticked = pagePlan(app, apps, world.home, {named.begin(), named.end()});
    std::vector<std::string> all = proven[row.name];
    all.insert(all.end(), named.begin(), named.end());
    EXPECT_EQ(sortedPaths(ticked.paths), sortedPaths(all)) << "ticked, it goes too";
    EXPECT_FALSE(ticked.kept);
  }
  for (const UninstallPlan& plan : plans) {
    EXPECT_EQ(sortedPaths(AppUninstaller::uninstall(plan, world.home, [] { return ProcessTable{}; }).removed),
              sortedPaths(plan.paths))
        << plan.app.name;
  }
  for (const std::string& path : users) EXPECT_TRUE(onDisk(path)) << path;
}

// A Flatpak's grants are listed however many there are, but only the first 64 are measured.
TEST(LinuxProof, AFlatpakGrantedHundredsOfFoldersHasOnlyTheFirstMeasured) {
  LinuxAppWorld world;
  std::string filesystems;
  for (int at = 0; at < 70; ++at) {
    const std::string name = "granted-" + std::to_string(100 + at);
    world.file(".config/" + name + "/data", 500);
    filesystems += "xdg-config/" + name + ";";
  }
  world.flatpak("user", "com.example.Granted", "Granted");
  world.flatpakFilesystems("user", "com.example.Granted", filesystems);
  const auto apps = AppUninstaller::measure(AppUninstaller::installed(world.home), world.home);
  const UninstallPlan plan = pagePlan(appNamed(apps, "Granted"), apps, world.home);
  ASSERT_TRUE(plan.kept);
  ASSERT_EQ(plan.kept->size(), 70u);
  for (size_t at = 0; at < plan.kept->size(); ++at) {
    const AppLeftover& leftover = (*plan.kept)[at];
    SCOPED_TRACE(leftover.path);
    EXPECT_EQ(leftover.path, world.home + "/.config/granted-" + std::to_string(100 + at));
    EXPECT_EQ(leftover.namedBecause(), NamedBecause::mayWrite);
    EXPECT_EQ(leftover.bytes > 0, at < 64);
    EXPECT_EQ(leftover.lastUsed.has_value(), at < 64);
  }
}

// An entry whose name is no UTF-8 is listed with the broken bytes replaced, and can be measured and
// uninstalled like any other.
TEST(LinuxProof, AnEntryWhoseNameIsNoUtf8IsListedMeasuredAndUninstallable) {
  LinuxAppWorld world;
  const std::string program = world.program(".local/opt/Cafe/bin/cafe");
  world.file(".local/opt/Cafe/lib/core.so", 5000);
  const std::string entry = world.entry("cafe", "Type=Application\nName=Caf\xe9 Player\nExec=" + program + "\n");
  const auto apps = AppUninstaller::installed(world.home);
  const InstalledApp& app = appNamed(apps, "Caf\uFFFD Player");
  EXPECT_EQ(app.path, world.home + "/.local/opt/Cafe");
  const InstalledApp measured = AppUninstaller::measure({app}, world.home).front();
  EXPECT_GT(measured.bytes, 5000);
  const UninstallPlan plan = AppUninstaller::plan(measured, apps, world.home, ProcessTable{}, false);
  EXPECT_FALSE(plan.blocked);
  EXPECT_EQ(AppUninstaller::uninstall(plan, world.home, [] { return ProcessTable{}; }).removed,
            std::vector<std::string>{entry});
  EXPECT_TRUE(onDisk(app.path)) << "its folder, which no record proves, goes only once ticked";
}

}  // namespace
}  // namespace ostrel
