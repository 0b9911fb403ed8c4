// Who owns what a desktop entry starts, and what proves an install folder the program's: a launcher
// is known by the folder its program lies in, never by its arguments; a folder goes whole only on a
// record of what was installed; an app says itself whether it keeps personal data.
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include "LinuxAppWorld.h"
#include "Support/SqliteFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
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

// The home's desktop entry an app of that name was given by these tests.
std::string entryOf(const LinuxAppWorld& world, const std::string& name) {
  return world.home + "/.local/share/applications/" + AppUninstaller::normalized(name) + ".desktop";
}

std::vector<std::string> keptPaths(const UninstallPlan& plan) {
  return leftoverPaths(plan.kept.value_or(std::vector<AppLeftover>{}));
}

// A program of the system below the test's root (/usr/bin/<name>).
std::string systemProgram(const LinuxAppWorld& world, const std::string& name) {
  const std::string path = LinuxAppWorld::write(world.root + "/usr/bin/" + name, "#!/bin/sh\nexec \"$@\"\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// A program in its own install folder started by its one entry is that folder's app, whatever the
// entry gives it: a messenger's working folder, a browser's profile, a window class in either
// spelling. Without a record of the install, its folder is only named: the entry goes by default,
// the folder once ticked.
TEST(LinuxLaunchers, AProgramInAnAppsOwnFolderIsThatAppWhateverItsArguments) {
  LinuxAppWorld world;
  const std::string home = world.home;
  struct Row {
    std::string name;
    std::string folder;   // below the home
    std::string program;  // in the folder
    std::string arguments;
  };
  const std::vector<Row> rows = {
      {"Telegram Desktop", "opt/Telegram", "Telegram", "-workdir " + home + "/.local/share/TelegramDesktop/ -- %u"},
      {"Firefox", "opt/firefox", "firefox", "-P default %u"},
      {"Thunderbird", ".local/opt/thunderbird", "thunderbird", "--profile " + home + "/.thunderbird/work"},
      {"Editor A", "opt/EditorA", "editora", "--class EditorA %F"},
      {"Editor B", "opt/EditorB", "editorb", "--class=EditorB %F"},
      {"Runtime App", ".local/opt/electron", "electron", home + "/apps/site"},
  };
  world.file(".local/share/TelegramDesktop/tdata/key_datas", 500);
  world.file(".thunderbird/work/prefs.js", 500);
  world.file("apps/site/main.js", 500);
  for (const Row& row : rows) {
    world.program(row.folder + "/" + row.program);
    world.file(row.folder + "/lib/core.so", 4000);
    world.entry(AppUninstaller::normalized(row.name),
                "Type=Application\nName=" + row.name + "\nExec=" + home + "/" + row.folder + "/" + row.program + " " +
                    row.arguments + "\n");
  }
  const auto apps = AppUninstaller::measure(AppUninstaller::installed(home), home);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InstalledApp& app = appNamed(apps, row.name);
    const std::string folder = home + "/" + row.folder;
    const std::string entry = entryOf(world, row.name);
    EXPECT_EQ(app.path, folder) << "the folder its program lies in";
    EXPECT_FALSE(app.sharedProgram);
    const UninstallPlan plan = pagePlan(app, apps, home);
    EXPECT_EQ(plan.paths, std::vector<std::string>{entry}) << "no record: the folder is only named";
    EXPECT_EQ(keptPaths(plan), std::vector<std::string>{folder});
    EXPECT_EQ(pagePlan(app, apps, home, {folder}).paths, (std::vector<std::string>{folder, entry}))
        << "ticked, it goes whole";
  }
}

// The program an entry starts is found through what only starts it: env and its assignments, a
// shell's -c line (a tarball's own entry that finds its folder from the entry's location, %k),
// the system's programs that start another (nice, gamemoderun, prime-run), and a path whose bytes
// are no UTF-8.
TEST(LinuxLaunchers, AProgramIsFoundThroughWrappersShellLinesAndBytesThatAreNoUtf8) {
  LinuxAppWorld world;
  const std::string home = world.home;
  for (const char* wrapper : {"nice", "gamemoderun", "prime-run"}) systemProgram(world, wrapper);
  struct Row {
    std::string name;
    std::string folder;  // below the home: the app
    std::string exec;    // "@" stands for the folder's full path
  };
  const std::string latin1Folder = "opt/cafe-\xe9t\xe9";
  const std::vector<Row> rows = {
      {"Game One", "opt/GameOne", "nice -n 10 @/gameone"},
      {"Game Two", "opt/GameTwo", "gamemoderun @/gametwo --fullscreen"},
      {"Game Three", "opt/GameThree", "env __NV_PRIME_RENDER_OFFLOAD=1 prime-run @/gamethree"},
      {"Game Four", "opt/GameFour", "/usr/bin/nice -n 5 gamemoderun prime-run @/gamefour %U"},
      {"Game Five", "opt/GameFive", "sh -c \"@/gamefive --safe\""},
      {"Game Six", "opt/GameSix", "bash -lc 'A=1 exec @/gamesix'"},
      {"Cafe", latin1Folder, "@/cafe %F"},
  };
  for (const Row& row : rows) {
    std::string program = row.exec.substr(row.exec.find('@') + 2);
    program = program.substr(0, program.find_first_of(" \"'"));
    world.program(row.folder + "/" + program);
    std::string exec = row.exec;
    exec.replace(exec.find('@'), 1, home + "/" + row.folder);
    world.entry(AppUninstaller::normalized(row.name), "Type=Application\nName=" + row.name + "\nExec=" + exec + "\n");
  }
  // A reference manager's own entry, linked into the menus from its tarball: bash finds the
  // program beside the entry's real file.
  const std::string zotero = home + "/opt/Zotero_linux-x86_64";
  world.program("opt/Zotero_linux-x86_64/zotero");
  const std::string zoteroEntry = LinuxAppWorld::write(
      zotero + "/zotero.desktop",
      "[Desktop Entry]\nName=Zotero\nExec=bash -c \"$(dirname $(realpath $(echo %k | sed -e "
      "'s/^file:\\/\\///')))/zotero -url %U\"\nIcon=zotero\nType=Application\nTerminal=false\n"
      "Categories=Office;\nMimeType=text/plain;x-scheme-handler/zotero;\n");
  world.tree.link("home/.local/share/applications/zotero.desktop", zoteroEntry);

  // Lines read as the shell and the launcher read them: "~" and $HOME in a shell's line, the
  // entry's Path as the folder a relative program starts from.
  world.program("opt/xrun/xrun");
  world.entry("xrun", "Type=Application\nName=X Run\nExec=sh -c \"cd ~/opt/xrun && ./xrun\"\n");
  world.program("opt/yrun/bin/yrun");
  world.entry("yrun", "Type=Application\nName=Y Run\nExec=bash -c '\"${HOME}/opt/yrun/bin/yrun\" --safe'\n");
  world.program("opt/zrun/zrun");
  world.entry("zrun", "Type=Application\nName=Z Run\nPath=" + home + "/opt/zrun\nExec=env GDK_SCALE=2 ./zrun\n");
  const std::vector<Row> shellRows = {{"X Run", "opt/xrun", ""}, {"Y Run", "opt/yrun", ""}, {"Z Run", "opt/zrun", ""}};

  const auto apps = AppUninstaller::installed(home);
  for (const std::vector<Row>* table : {&rows, &shellRows}) {
    for (const Row& row : *table) {
      SCOPED_TRACE(row.name);
      const InstalledApp& app = appNamed(apps, row.name);
      EXPECT_EQ(app.path, home + "/" + row.folder);
      EXPECT_EQ(app.source, AppSource::home);
    }
  }
  EXPECT_EQ(appNamed(apps, "Zotero").path, zotero);
  const UninstallPlan plan = pagePlan(appNamed(apps, "Zotero"), apps, home, {zotero});
  EXPECT_EQ(plan.paths, (std::vector<std::string>{zotero, home + "/.local/share/applications/zotero.desktop"}));
}

// A program that is no one app's own stays, and each entry that starts it is an app of its own:
// one started by other entries too (a launcher's games), or one outside any app's own folder (the
// user's script, a program of ~/.local/bin or ~/bin, a download kept in a folder of the home).
TEST(LinuxLaunchers, AProgramOtherEntriesStartOrThatLiesOutsideAnAppsFolderIsShared) {
  LinuxAppWorld world;
  const std::string home = world.home;
  const std::string steam = world.program(".local/share/Steam/steam.sh");
  world.file(".local/share/Steam/userdata/123/config/localconfig.vdf", 500);
  world.tree.link("home/.local/bin/steam", steam);
  struct Row {
    std::string name;
    std::string exec;
    std::string program;  // what stays
  };
  const std::vector<Row> rows = {
      {"Some Game", "steam steam://rungameid/123", steam},
      {"Other Game", "steam steam://rungameid/456", steam},
      {"Nightly Backup", world.program("scripts/backup.sh"), home + "/scripts/backup.sh"},
      {"Helper", "helper", world.program(".local/bin/helper")},
      {"Tool", world.program("bin/tool") + " --verbose", home + "/bin/tool"},
      {"Godot Engine", world.program("godot/Godot_v4.2.1-stable_linux.x86_64"),
       home + "/godot/Godot_v4.2.1-stable_linux.x86_64"},
  };
  world.file("godot/game/project.godot");
  for (const Row& row : rows)
    world.entry(AppUninstaller::normalized(row.name), "Type=Application\nName=" + row.name + "\nExec=" + row.exec + "\n");
  const auto apps = AppUninstaller::measure(AppUninstaller::installed(home), home);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InstalledApp& app = appNamed(apps, row.name);
    const std::string entry = entryOf(world, row.name);
    EXPECT_EQ(app.path, entry) << "the entry is the application";
    EXPECT_EQ(app.sharedProgram, std::filesystem::canonical(row.program).string());
    const UninstallPlan plan = pagePlan(app, apps, home);
    EXPECT_EQ(plan.paths, std::vector<std::string>{entry});
    EXPECT_EQ(keptPaths(plan), std::vector<std::string>{}) << "nothing around its program is named";
    if (row.name == "Other Game") continue;
    EXPECT_EQ(AppUninstaller::uninstall(plan, home, [] { return ProcessTable{}; }).removed, plan.paths);
    EXPECT_TRUE(onDisk(row.program));
  }
  EXPECT_TRUE(onDisk(home + "/.local/share/Steam/userdata/123/config/localconfig.vdf"));
  EXPECT_TRUE(onDisk(home + "/godot/game/project.godot"));
  // Its last entry left, a game started through its launcher is still its entry: the launcher's
  // library is no game's folder.
  const auto left = AppUninstaller::installed(home);
  const InstalledApp& last = appNamed(left, "Other Game");
  EXPECT_EQ(last.path, entryOf(world, "Other Game"));
  EXPECT_EQ(last.sharedProgram, std::filesystem::canonical(steam).string());
  const UninstallPlan plan = pagePlan(last, left, home);
  EXPECT_EQ(plan.paths, std::vector<std::string>{entryOf(world, "Other Game")});
  EXPECT_FALSE(plan.kept);
}

// "%%" in Exec is a literal "%": a program whose folder's name holds one is found, and its folder
// is its app's as any other's is.
TEST(LinuxLaunchers, APercentWrittenTwiceInExecIsOneOfTheProgramsPath) {
  LinuxAppWorld world;
  const std::string home = world.home;
  world.program("Games/100% Orange Juice/run.sh");
  world.file("Games/100% Orange Juice/data/core.pak", 4000);
  const std::string entry = world.entry(
      "juice", "Type=Application\nName=Orange Juice\nExec=\"" + home + "/Games/100%% Orange Juice/run.sh\" %U\n");
  const auto apps = AppUninstaller::measure(AppUninstaller::installed(home), home);
  const InstalledApp& app = appNamed(apps, "Orange Juice");
  EXPECT_EQ(app.path, home + "/Games/100% Orange Juice");
  EXPECT_FALSE(app.sharedProgram);
  EXPECT_EQ(pagePlan(app, apps, home).paths, std::vector<std::string>{entry});
}

// An AppImage started through a wrapper script of ~/.local/bin is one app with its entry, however
// the script names it; a script that names two AppImages starts neither for sure, and one that
// names only other files whose paths hold an AppImage's starts none: each stays its entry's own.
TEST(LinuxLaunchers, AnAppImageStartedThroughAWrapperIsOneApp) {
  LinuxAppWorld world;
  const std::string home = world.home;
  const auto script = [&](const std::string& name, const std::string& text) {
    const std::string path = LinuxAppWorld::write(home + "/.local/bin/" + name, text);
    ::chmod(path.c_str(), 0755);
    return path;
  };
  struct Row {
    std::string name;
    std::string wrapper;  // the script's line that starts the AppImage; "" for none
  };
  const std::vector<Row> rows = {
      {"Zeta", "exec \"$HOME/Applications/Zeta-1.0-x86_64.AppImage\" \"$@\""},
      {"Eta", "exec ~/Applications/Eta-2.1-x86_64.AppImage --no-sandbox \"$@\""},
      {"Theta", "cd /tmp && exec " + home + "/Applications/Theta-3.AppImage \"$@\""},
  };
  std::vector<std::string> files;
  for (const Row& row : rows) {
    const std::string lower = AppUninstaller::normalized(row.name);
    const std::string appImage = world.appImage("Applications/" + row.wrapper.substr(row.wrapper.find(row.name),
                                                                                      row.wrapper.find(".AppImage") + 9 - row.wrapper.find(row.name)));
    script(lower, "#!/bin/sh\n" + row.wrapper + "\n");
    const std::string entry = world.entry(lower, "Type=Application\nName=" + row.name + "\nExec=" + lower + " %U\n");
    files.push_back(appImage);
    files.push_back(entry);
  }
  // Both AppImages named: neither is taken for the one it starts.
  const std::string both = script("pair", "#!/bin/sh\n$HOME/Applications/Zeta-1.0-x86_64.AppImage & " + home +
                                              "/Applications/Eta-2.1-x86_64.AppImage\n");
  const std::string pairEntry = world.entry("pair", "Type=Application\nName=Pair\nExec=" + both + "\n");
  // Another file whose path holds an AppImage's (a copy beside it, one in a backup): neither
  // AppImage is taken for it.
  const std::string kept = script("keep", "#!/bin/sh\ncp \"$HOME/Applications/Zeta-1.0-x86_64.AppImage.old\" /tmp\n");
  const std::string keptEntry = world.entry("keep", "Type=Application\nName=Keep\nExec=" + kept + "\n");
  const std::string backup = script("backup", "#!/bin/sh\nexec /srv/backup" + home + "/Applications/Eta-2.1-x86_64.AppImage\n");
  const std::string backupEntry = world.entry("backup", "Type=Application\nName=Backup\nExec=" + backup + "\n");

  const auto apps = AppUninstaller::measure(AppUninstaller::installed(home), home);
  for (size_t at = 0; at < rows.size(); ++at) {
    SCOPED_TRACE(rows[at].name);
    const auto named = std::count_if(apps.begin(), apps.end(), [&](const InstalledApp& app) { return app.name == rows[at].name; });
    EXPECT_EQ(named, 1);
    const InstalledApp& app = appNamed(apps, rows[at].name);
    EXPECT_EQ(app.path, files[2 * at]);
    EXPECT_EQ(app.source, AppSource::appImage);
    EXPECT_EQ(sortedPaths(pagePlan(app, apps, home).paths), sortedPaths({files[2 * at], files[2 * at + 1]}));
  }
  EXPECT_EQ(appNamed(apps, "Pair").path, pairEntry);
  EXPECT_EQ(appNamed(apps, "Keep").path, keptEntry);
  EXPECT_EQ(appNamed(apps, "Backup").path, backupEntry);
  for (const char* name : {"Zeta", "Eta"}) {
    const UninstallPlan plan = pagePlan(appNamed(apps, name), apps, home);
    EXPECT_EQ(std::count(plan.paths.begin(), plan.paths.end(), pairEntry), 0) << name;
    EXPECT_EQ(std::count(plan.paths.begin(), plan.paths.end(), keptEntry), 0) << name;
    EXPECT_EQ(std::count(plan.paths.begin(), plan.paths.end(), backupEntry), 0) << name;
  }
}

// A game started through its launcher ("steam.sh steam://rungameid/440", heroic://, itch://) is
// its entry, whether other entries start the launcher or not; of the launcher's library it names
// at most the game's own folder, which Steam's manifest of the game gives
// (steamapps/common/<installdir>), unticked. The library and the launcher stay.
TEST(LinuxLaunchers, AGameStartedThroughItsLauncherIsItsEntryAndAtMostItsFolderInTheLibrary) {
  LinuxAppWorld world;
  const std::string home = world.home;
  const std::string library = home + "/.local/share/Steam";
  const std::string steam = world.program(".local/share/Steam/steam.sh");
  world.tree.link("home/.local/bin/steam", steam);
  const std::string steamEntry = world.entry("steam", "Type=Application\nName=Steam\nExec=" + steam + " %U\n");
  const std::string saves = world.file(".local/share/Steam/userdata/123/440/remote/cfg.txt", 500);
  const auto manifest = [&](const std::string& id, const std::string& installdir) {
    LinuxAppWorld::write(library + "/steamapps/appmanifest_" + id + ".acf",
                         "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id + "\"\n\t\"name\"\t\t\"Game " + id +
                             "\"\n\t\"installdir\"\t\t\"" + installdir + "\"\n}\n");
  };
  manifest("440", "Team Fortress 2");
  const std::string tf2 = library + "/steamapps/common/Team Fortress 2";
  world.file(".local/share/Steam/steamapps/common/Team Fortress 2/tf/tf2_misc_dir.vpk", 80'000);
  world.program(".local/share/Steam/steamapps/common/Team Fortress 2/hl2.sh", 2'000);
  manifest("9", "..");  // no folder of the library's
  const std::string other = world.file(".local/share/Steam/steamapps/common/Other/game.pak", 900);
  // Heroic as an AppImage, and the itch app in its own folder, each with a game's entry.
  const std::string heroic = world.appImage("Applications/Heroic-2.15.2.AppImage");
  const std::string heroicEntry = world.entry("heroic", "Type=Application\nName=Heroic Games Launcher\nExec=" + heroic + " %u\n");
  const std::string hades = world.file("Games/Heroic/Hades/Hades.exe", 900);
  const std::string itch = world.program(".itch/itch");
  struct Row {
    std::string name;
    std::string exec;
    std::string launcher;
    std::string folder;  // what is named; none when empty
  };
  const std::vector<Row> rows = {
      {"Team Fortress 2", steam + " steam://rungameid/440", steam, tf2},
      {"Portal", "steam -silent steam://rungameid/400", steam, ""},  // no manifest
      {"Forged", steam + " steam://run/9/", steam, ""},
      {"Hades", heroic + " heroic://launch/legendary/Hades", heroic, ""},
      {"Celeste Classic", itch + " itch://caves/12", itch, ""},
  };
  for (const Row& row : rows)
    world.entry(AppUninstaller::normalized(row.name), "Type=Application\nName=" + row.name + "\nExec=" + row.exec + "\n");

  const auto apps = AppUninstaller::measure(AppUninstaller::installed(home), home);
  // The launchers are apps of their own, whose games' entries, which start nothing without them,
  // go with them.
  EXPECT_EQ(appNamed(apps, "Steam").path, library);
  const UninstallPlan steamPlan = pagePlan(appNamed(apps, "Steam"), apps, home);
  EXPECT_EQ(sortedPaths(steamPlan.paths),
            sortedPaths({steamEntry, entryOf(world, "Team Fortress 2"), entryOf(world, "Portal"),
                         entryOf(world, "Forged"), home + "/.local/bin/steam"}));
  EXPECT_EQ(keptPaths(steamPlan), std::vector<std::string>{library});
  EXPECT_EQ(sortedPaths(pagePlan(appNamed(apps, "Heroic Games Launcher"), apps, home).paths),
            sortedPaths({heroic, heroicEntry, entryOf(world, "Hades")}));
  for (const InstalledApp& app : apps) {
    if (app.name != "Steam") {
      EXPECT_NE(app.path, library) << app.name;
    }
  }

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InstalledApp& app = appNamed(apps, row.name);
    const std::string entry = entryOf(world, row.name);
    EXPECT_EQ(app.path, entry);
    EXPECT_EQ(app.sharedProgram, std::filesystem::canonical(row.launcher).string());
    const UninstallPlan plan = pagePlan(app, apps, home);
    EXPECT_EQ(plan.paths, std::vector<std::string>{entry});
    if (row.folder.empty()) {
      EXPECT_FALSE(plan.kept);
      continue;
    }
    EXPECT_EQ(keptPaths(plan), std::vector<std::string>{row.folder});
    ASSERT_EQ(app.leftovers.size(), 1U);
    EXPECT_EQ(app.leftovers.front().evidence, LeftoverEvidence(Evidence::Named{NamedBecause::appFolder}));
    ASSERT_FALSE(app.leftovers.front().parts.empty());
    EXPECT_EQ(app.leftovers.front().parts.front().path, row.folder + "/tf");
    const UninstallPlan ticked = pagePlan(app, apps, home, {row.folder});
    EXPECT_EQ(ticked.paths, (std::vector<std::string>{entry, row.folder}));
    EXPECT_EQ(AppUninstaller::uninstall(ticked, home, [] { return ProcessTable{}; }).removed, ticked.paths);
  }
  for (const std::string& path : {steam, saves, other, hades, itch, library + "/steamapps/appmanifest_440.acf"})
    EXPECT_TRUE(onDisk(path)) << path;
  EXPECT_FALSE(onDisk(tf2));
}

// The launcher installed by the system or as a Flatpak starts its games too: each game is its
// entry, and of the library (the home's or the Flatpak's) the game's own folder is named, as
// Steam's manifests, Heroic's, Lutris' and the itch app's records give it, when it is the game's
// alone.
TEST(LinuxLaunchers, GamesOfALauncherInstalledOutsideTheHomeAreListed) {
  LinuxAppWorld world;
  const std::string home = world.home;
  for (const std::string program : {"steam", "lutris", "flatpak", "xdg-open", "bottles-cli", "itch"}) {
    const std::string path = LinuxAppWorld::write(world.root + "/usr/bin/" + program, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0755);
  }
  const auto manifest = [&](const std::string& library, const std::string& id, const std::string& installdir) {
    LinuxAppWorld::write(library + "/steamapps/appmanifest_" + id + ".acf",
                         "\"AppState\"\n{\n\t\"appid\"\t\t\"" + id + "\"\n\t\"installdir\"\t\t\"" + installdir + "\"\n}\n");
    return world.file(library.substr(home.size() + 1) + "/steamapps/common/" + installdir + "/game.pak", 900);
  };
  const std::string library = home + "/.local/share/Steam";
  const std::string flatpakLibrary = home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam";
  const std::string portal = manifest(library, "620", "Portal 2");
  const std::string cs = manifest(flatpakLibrary, "730", "Counter-Strike Global Offensive");
  struct Row {
    std::string name;
    std::string exec;
    std::string folder;  // what is named; none when empty
  };
  const std::vector<Row> rows = {
      {"Portal 2", "steam steam://rungameid/620", library + "/steamapps/common/Portal 2"},
      {"Counter-Strike", "/usr/bin/flatpak run --branch=stable --command=/app/bin/steam-wrapper com.valvesoftware.Steam steam://rungameid/730",
       flatpakLibrary + "/steamapps/common/Counter-Strike Global Offensive"},
      {"Quake", "env LUTRIS_SKIP_INIT=1 lutris lutris:rungameid/12", home + "/Games/quake"},
      {"Doom", "flatpak run --command=lutris net.lutris.Lutris lutris:rungameid/13", home + "/Games/doom"},
      {"Fish", "xdg-open heroic://launch/legendary/Fish", home + "/Games/Heroic/Fish"},
      {"Quest", "xdg-open 'heroic://launch?appName=1207658924&runner=gog'", home + "/Games/Heroic/Quest"},
      {"A Short Hike", "itch itch://caves/c1/launch", home + "/.config/itch/apps/a-short-hike"},
      {"Notepad", "bottles-cli run -p Notepad -b Office -- %u", ""},
      // Records that name what is no game's alone: the launcher's library, the home, a folder that
      // holds another program an entry starts, one outside the home.
      {"Library", "lutris lutris:rungameid/30", ""},
      {"Home", "lutris lutris:rungameid/31", ""},
      {"Shared", "lutris lutris:rungameid/32", ""},
      {"Outside", "lutris lutris:rungameid/33", ""},
      {"Whole", "xdg-open heroic://launch/legendary/Whole", ""},
  };
  // The launchers' records, and what they name.
  for (const std::string game : {"Games/quake", "Games/doom", "Games/Heroic/Fish", "Games/Heroic/Quest",
                                 ".config/itch/apps/a-short-hike", "Games/tools/data", "Games/tools/tool"})
    world.file(game + "/game.pak", 900);
  const std::string tool = world.program("Games/tools/tool/run.sh");
  world.entry("tool", "Type=Application\nName=Tool\nExec=" + tool + "\n");
  LinuxAppWorld::write(world.root + "/opt-game/game.pak", "pak");
  testing::writeDatabase(home + "/.local/share/lutris/pga.db",
                         "CREATE TABLE games (id INTEGER PRIMARY KEY, slug TEXT, directory TEXT);"
                         "INSERT INTO games VALUES (12, 'quake', '" + home + "/Games/quake');"
                         "INSERT INTO games VALUES (30, 'library', '" + home + "/Games');"
                         "INSERT INTO games VALUES (31, 'home', '" + home + "');"
                         "INSERT INTO games VALUES (32, 'shared', '" + home + "/Games/tools');"
                         "INSERT INTO games VALUES (33, 'outside', '" + world.root + "/opt-game');");
  testing::writeDatabase(home + "/.var/app/net.lutris.Lutris/data/lutris/pga.db",
                         "CREATE TABLE games (id INTEGER PRIMARY KEY, slug TEXT, directory TEXT);"
                         "INSERT INTO games VALUES (13, 'doom', '" + home + "/Games/doom');");
  LinuxAppWorld::write(home + "/.config/heroic/legendaryConfig/legendary/installed.json",
                       R"({"Fish": {"app_name": "Fish", "install_path": ")" + home + R"(/Games/Heroic/Fish"},
                           "Whole": {"app_name": "Whole", "install_path": ")" + home + R"(/Games/Heroic"}})");
  LinuxAppWorld::write(home + "/.var/app/com.heroicgameslauncher.hgl/config/heroic/gog_store/installed.json",
                       R"({"installed": [{"appName": "1207658924", "install_path": ")" + home + R"(/Games/Heroic/Quest"}]})");
  testing::writeDatabase(home + "/.config/itch/db/butler.db",
                         "CREATE TABLE install_locations (id TEXT PRIMARY KEY, path TEXT);"
                         "CREATE TABLE caves (id TEXT PRIMARY KEY, install_location_id TEXT, install_folder_name TEXT);"
                         "INSERT INTO install_locations VALUES ('loc', '" + home + "/.config/itch/apps');"
                         "INSERT INTO caves VALUES ('c1', 'loc', 'a-short-hike');");
  for (const Row& row : rows)
    world.entry(AppUninstaller::normalized(row.name), "Type=Application\nName=" + row.name + "\nExec=" + row.exec + "\n");

  const auto apps = AppUninstaller::measure(AppUninstaller::installed(home), home);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InstalledApp& app = appNamed(apps, row.name);
    const std::string entry = entryOf(world, row.name);
    EXPECT_EQ(app.path, entry);
    EXPECT_EQ(app.source, AppSource::home);
    const UninstallPlan plan = pagePlan(app, apps, home);
    EXPECT_EQ(plan.paths, std::vector<std::string>{entry});
    if (row.folder.empty()) {
      EXPECT_FALSE(plan.kept);
    } else {
      EXPECT_EQ(keptPaths(plan), std::vector<std::string>{row.folder});
    }
  }
  for (const std::string& path : {portal, cs}) EXPECT_TRUE(onDisk(path)) << path;
}

// An install folder holds what its user made there as soon as the program ran (a server's world
// and operators, a game's first evening's save, a portable editor's snippets, a launcher's account
// tokens, Steam's userdata, a notebook's library), and a copy, a move or an archive's times (a year
// ahead) tell nothing of what came with the program. Without a record of the install, its app's plan takes its entries and links; the folder
// is named with its largest parts, and goes whole once ticked.
TEST(LinuxInstallFolders, WithoutARecordTheFolderIsOnlyNamedAndGoesWholeWhenTicked) {
  LinuxAppWorld world;
  const std::string home = world.home;
  const double sixtyDays = 60.0 * 86400;
  struct Row {
    std::string name;
    std::string folder;  // below the home
    std::string program;
    std::vector<std::string> users;  // the user's files, below the folder
  };
  const std::vector<Row> rows = {
      {"MC Server", "opt/mc-server", "start.sh",
       {"server.properties", "ops.json", "whitelist.json", "world/level.dat", "world/region/r.0.0.mca",
        "world_nether/DIM-1/region/r.0.0.mca"}},
      {"Terraria Server", "opt/terraria-server", "TerrariaServer.bin.x86_64", {"Worlds/MyWorld.wld"}},
      {"Game", ".local/opt/game", "bin/game", {"saves/slot1.sav"}},
      {"Editor", "Applications/Editor", "editor", {"snippets/mine.json"}},
      {"Prism Launcher", ".local/opt/PrismLauncher", "prismlauncher",
       {"accounts.json", "instances/main/.minecraft/saves/world/level.dat"}},
      {"Steam", ".local/share/Steam", "steam.sh", {"userdata/123/config/localconfig.vdf"}},
      {"Notebook", ".local/opt/notebook", "notebook", {"library/notes.db"}},
  };
  std::vector<std::string> users;
  for (const Row& row : rows) {
    const std::string program = world.program(row.folder + "/" + row.program, 30'000);
    world.file(row.folder + "/lib/core.so", 40'000);
    for (const std::string& file : row.users) users.push_back(world.file(row.folder + "/" + file, 900));
    world.entry(AppUninstaller::normalized(row.name), "Type=Application\nName=" + row.name + "\nExec=" + program + "\n");
  }
  // Copied with its times (cp -a): the world was last played 60 days before anything else changed.
  world.age(home + "/opt/terraria-server", sixtyDays);
  // Saves moved in from an older computer: the oldest file of the folder is the user's.
  world.age(home + "/.local/opt/game/saves", sixtyDays);
  // Unpacked from an archive whose times lie a year ahead; the user's library written today.
  world.age(home + "/.local/opt/notebook", -365 * 86400.0);
  world.age(home + "/.local/opt/notebook/library", 0);
  const std::string launcherLink = world.tree.link("home/.local/bin/prismlauncher", home + "/.local/opt/PrismLauncher/prismlauncher");

  const auto apps = AppUninstaller::measure(AppUninstaller::installed(home), home);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InstalledApp& app = appNamed(apps, row.name);
    const std::string folder = home + "/" + row.folder;
    const std::string entry = entryOf(world, row.name);
    EXPECT_EQ(app.path, folder);
    const UninstallPlan plan = pagePlan(app, apps, home);
    std::vector<std::string> taken = {entry};
    if (row.name == "Prism Launcher") taken.push_back(launcherLink);
    EXPECT_EQ(plan.paths, taken) << "its entries and links, not its folder";
    EXPECT_LT(plan.bytes, 10'000);
    EXPECT_EQ(keptPaths(plan), std::vector<std::string>{folder});
    const UninstallPlan ticked = pagePlan(app, apps, home, {folder});
    std::vector<std::string> whole = {folder};
    whole.insert(whole.end(), taken.begin(), taken.end());
    EXPECT_EQ(ticked.paths, whole);
    EXPECT_GT(ticked.bytes, 70'000);
    EXPECT_EQ(AppUninstaller::uninstall(plan, home, [] { return ProcessTable{}; }).removed, plan.paths);
  }
  for (const std::string& path : users) EXPECT_TRUE(onDisk(path)) << path;
}

// Games lie in folders of their own as programs do in ~/opt: ~/Games/<name> (Lutris's, the
// user's), Heroic's ~/Games/Heroic/<title> and the itch app's ~/.itch/apps/<name>, whatever their
// layout inside; a tarball unpacked anywhere in the home is known by its own entry, which starts
// its program through %k. Each folder is named with its largest parts and goes only when ticked;
// the launchers' own folders (~/Games, Heroic's tree and the prefixes of all its games) are none.
TEST(LinuxInstallFolders, GameFoldersAndAnUnpackedTarballAreNamedWithTheirLargestParts) {
  LinuxAppWorld world;
  const std::string home = world.home;
  struct Row {
    std::string name;
    std::string folder;   // below the home
    std::string program;  // below the folder
  };
  std::vector<Row> rows = {
      {"Celeste", "Games/celeste", "Celeste.bin.x86_64"},
      {"Hollow Knight", "Games/hollow-knight", "game/Hollow Knight/hollow_knight.x86_64"},
      {"Stardew Valley", "Games/Heroic/Stardew Valley", "game/StardewValley"},
      {"A Short Hike", ".itch/apps/a-short-hike", "AShortHike.x86_64"},
  };
  for (const Row& row : rows) {
    const std::string program = world.program(row.folder + "/" + row.program, 30'000);
    world.file(row.folder + "/data/assets.pak", 80'000);
    world.file(row.folder + "/saves/slot1.sav", 900);
    world.entry(AppUninstaller::normalized(row.name), "Type=Application\nName=" + row.name + "\nExec=\"" + program + "\"\n");
  }
  const std::string prefixSave = world.file("Games/Heroic/Prefixes/default/Stardew Valley/drive_c/users/me/save.dat", 500);
  // A browser's tarball in the home, its entry registered from the tarball's own.
  const std::string tor = home + "/tor-browser";
  world.program("tor-browser/Browser/start-tor-browser", 30'000);
  world.file("tor-browser/Browser/TorBrowser/Data/Browser/profile.default/places.sqlite", 90'000);
  const std::string torLines =
      "Type=Application\nName=Tor Browser\nExec=sh -c '\"" + tor + "/Browser/start-tor-browser\" --detach || ([ !  -x \"" +
      tor + "/Browser/start-tor-browser\" ] && \"$(dirname \"$*\")\"/Browser/start-tor-browser --detach)' dummy %k\n";
  LinuxAppWorld::write(tor + "/start-tor-browser.desktop", "[Desktop Entry]\n" + torLines);
  world.entry("torbrowser", torLines);
  rows.push_back({"Tor Browser", "tor-browser", ""});

  const auto apps = AppUninstaller::measure(AppUninstaller::installed(home), home);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InstalledApp& app = appNamed(apps, row.name);
    const std::string folder = home + "/" + row.folder;
    const std::string entry = entryOf(world, row.name);
    EXPECT_EQ(app.path, folder);
    EXPECT_FALSE(app.sharedProgram);
    const auto leftover = std::find_if(app.leftovers.begin(), app.leftovers.end(),
                                       [&](const AppLeftover& one) { return one.path == folder; });
    ASSERT_NE(leftover, app.leftovers.end());
    EXPECT_EQ(leftover->evidence, LeftoverEvidence(Evidence::Named{NamedBecause::appFolder}));
    ASSERT_FALSE(leftover->parts.empty());
    EXPECT_EQ(leftover->parts.front().path, folder + (row.program.empty() ? "/Browser" : "/data"))
        << "its largest part first";
    const UninstallPlan plan = pagePlan(app, apps, home);
    EXPECT_EQ(plan.paths, std::vector<std::string>{entry});
    EXPECT_EQ(keptPaths(plan), std::vector<std::string>{folder});
    EXPECT_EQ(pagePlan(app, apps, home, {folder}).paths, (std::vector<std::string>{folder, entry}));
  }
  for (const InstalledApp& app : apps) {
    for (const std::string launchers : {"/Games", "/Games/Heroic", "/Games/Heroic/Prefixes", "/.itch/apps", ""})
      EXPECT_NE(app.path, home + launchers) << app.name;
  }
  const InstalledApp& stardew = appNamed(apps, "Stardew Valley");
  const UninstallPlan ticked = pagePlan(stardew, apps, home, {stardew.path});
  EXPECT_EQ(AppUninstaller::uninstall(ticked, home, [] { return ProcessTable{}; }).removed, ticked.paths);
  EXPECT_FALSE(onDisk(stardew.path));
  EXPECT_TRUE(onDisk(prefixSave));
}

// A record of what was installed proves what it lists: a browser's update manifest (the files its
// updater may replace or remove), pipx's state in its environment, JetBrains Toolbox's list of
// the IDEs it installed. What the record does not list (a policy the user added, a downloaded
// update) is named and stays unless ticked.
TEST(LinuxInstallFolders, ARecordOfTheInstallProvesWhatItListsAndNamesTheRest) {
  LinuxAppWorld world;
  const std::string home = world.home;
  const std::string firefox = home + "/opt/firefox";
  world.program("opt/firefox/firefox", 30'000);
  world.file("opt/firefox/libxul.so", 90'000);
  world.file("opt/firefox/browser/omni.ja", 9'000);
  world.file("opt/firefox/browser/features/formautofill@mozilla.org.xpi", 900);
  LinuxAppWorld::write(firefox + "/precomplete",
             "remove \"precomplete\"\nremove \"libxul.so\"\nremove \"firefox\"\nremove \"browser/omni.ja\"\n"
             "remove \"browser/features/formautofill@mozilla.org.xpi\"\nrmdir \"browser/features/\"\n"
             "rmdir \"browser/\"\n");
  const std::string policies = world.file("opt/firefox/distribution/policies.json", 700);
  const std::string update = world.file("opt/firefox/updates/0/update.status", 300);
  const std::string firefoxEntry =
      world.entry("firefox", "Type=Application\nName=Firefox\nExec=" + firefox + "/firefox %u\n");
  // pipx's environment, with its state.
  const std::string thonny = home + "/.local/share/pipx/venvs/thonny";
  world.program(".local/share/pipx/venvs/thonny/bin/thonny");
  LinuxAppWorld::write(thonny + "/pipx_metadata.json",
             "{\"main_package\": {\"package\": \"thonny\", \"apps\": [\"thonny\"]}, \"pipx_metadata_version\": "
             "\"0.5\"}\n");
  const std::string thonnyEntry = world.entry("thonny", "Type=Application\nName=Thonny\nExec=" + thonny + "/bin/thonny\n");
  // Toolbox: the IDE it lists goes whole; an IDE in its tree it does not list is only named.
  const std::string toolbox = home + "/.local/share/JetBrains/Toolbox";
  const std::string idea = toolbox + "/apps/intellij-idea";
  world.program(".local/share/JetBrains/Toolbox/apps/intellij-idea/bin/idea.sh");
  LinuxAppWorld::write(toolbox + "/state.json",
             "{\"version\": 1, \"tools\": [{\"toolId\": \"IDEA-U\", \"displayName\": \"IntelliJ IDEA Ultimate\", "
             "\"installLocation\": \"" + idea + "\", \"launchCommand\": \"bin/idea.sh\"}]}\n");
  const std::string ideaEntry = world.entry("jetbrains-idea", "Type=Application\nName=IntelliJ IDEA\nExec=\"" + idea +
                                                                   "/bin/idea.sh\" %u\n");
  const std::string goland = toolbox + "/apps/goland";
  world.program(".local/share/JetBrains/Toolbox/apps/goland/bin/goland.sh");
  const std::string golandEntry =
      world.entry("jetbrains-goland", "Type=Application\nName=GoLand\nExec=" + goland + "/bin/goland.sh\n");

  const auto apps = AppUninstaller::measure(AppUninstaller::installed(home), home);
  const UninstallPlan browser = pagePlan(appNamed(apps, "Firefox"), apps, home);
  EXPECT_EQ(sortedPaths(browser.paths), sortedPaths({firefox + "/browser", firefox + "/firefox", firefox + "/libxul.so",
                                             firefox + "/precomplete", firefoxEntry}));
  EXPECT_EQ(sortedPaths(keptPaths(browser)), sortedPaths({firefox + "/distribution", firefox + "/updates"}));
  const UninstallPlan all = pagePlan(appNamed(apps, "Firefox"), apps, home,
                                          {firefox + "/distribution", firefox + "/updates"});
  EXPECT_EQ(all.paths, (std::vector<std::string>{firefox, firefoxEntry})) << "all of it ticked: the folder whole";

  EXPECT_EQ(pagePlan(appNamed(apps, "Thonny"), apps, home).paths,
            (std::vector<std::string>{thonny, thonnyEntry}));
  EXPECT_EQ(pagePlan(appNamed(apps, "IntelliJ IDEA"), apps, home).paths,
            (std::vector<std::string>{idea, ideaEntry}));
  const UninstallPlan unlisted = pagePlan(appNamed(apps, "GoLand"), apps, home);
  EXPECT_EQ(unlisted.paths, std::vector<std::string>{golandEntry});
  EXPECT_EQ(keptPaths(unlisted), std::vector<std::string>{goland});

  EXPECT_EQ(AppUninstaller::uninstall(browser, home, [] { return ProcessTable{}; }).removed, browser.paths);
  EXPECT_TRUE(onDisk(policies));
  EXPECT_TRUE(onDisk(update));
}

// A game's program in bin/x64 (or Binaries/Linux) and a folder whose second program has an entry
// of its own are one folder app.
TEST(LinuxInstallFolders, AGamesPlatformFoldersAndASecondProgramsEntryMakeOneFolderApp) {
  LinuxAppWorld world;
  const std::string home = world.home;
  const std::string game = world.program(".local/opt/Hollow/bin/x64/hollow");
  const std::string unreal = world.program("opt/Frontier/Binaries/Linux/Frontier-Linux-Shipping");
  world.entry("hollow", "Type=Application\nName=Hollow\nExec=" + game + "\n");
  world.entry("frontier", "Type=Application\nName=Frontier\nExec=" + unreal + "\n");
  const std::string blender = home + "/opt/blender-4.1.1-linux-x64";
  world.program("opt/blender-4.1.1-linux-x64/blender");
  world.program("opt/blender-4.1.1-linux-x64/blender-softwaregl");
  const std::string main = world.entry("blender", "Type=Application\nName=Blender\nExec=" + blender + "/blender %f\n");
  const std::string second = world.entry(
      "blender-softwaregl", "Type=Application\nName=Blender (Software GL)\nExec=" + blender + "/blender-softwaregl %f\n");

  const auto apps = AppUninstaller::installed(home);
  EXPECT_EQ(appNamed(apps, "Hollow").path, home + "/.local/opt/Hollow");
  EXPECT_EQ(appNamed(apps, "Frontier").path, home + "/opt/Frontier");
  const InstalledApp& app = appNamed(apps, "Blender");
  EXPECT_EQ(app.path, blender);
  EXPECT_THROW(appNamed(apps, "Blender (Software GL)"), std::runtime_error) << "one app, not two";
  EXPECT_EQ(pagePlan(app, apps, home).paths, (std::vector<std::string>{second, main}));
}

// An AppImage's portable folders beside it ("<file>.home", "<file>.config", which AppImage gives
// it as its home and settings) are its own; an app that says what it is has them taken.
TEST(LinuxOwnFilesOfAppImages, ThePortableFoldersBesideTheFileAreItsOwn) {
  LinuxAppWorld world;
  const std::string image = world.appImage("Applications/Krita-5.2.2-x86_64.AppImage");
  const std::string entry =
      world.entry("krita", "Type=Application\nName=Krita\nCategories=Qt;Graphics;\nExec=" + image + " %F\n");
  const std::string portableHome = world.folder("Applications/Krita-5.2.2-x86_64.AppImage.home");
  world.file("Applications/Krita-5.2.2-x86_64.AppImage.home/.local/share/krita/brushes.bundle", 900);
  const std::string portableConfig = world.folder("Applications/Krita-5.2.2-x86_64.AppImage.config");
  world.file("Applications/Krita-5.2.2-x86_64.AppImage.config/kritarc", 300);
  world.file("Applications/Krita-5.2.2-x86_64.AppImage.notes/mine.txt", 300);  // no folder AppImage names
  const auto apps = AppUninstaller::installed(world.home);
  const UninstallPlan plan = pagePlan(appNamed(apps, "Krita"), apps, world.home);
  EXPECT_EQ(plan.paths, (std::vector<std::string>{image, portableHome, portableConfig, entry}));
  EXPECT_FALSE(plan.kept);
}

// A portable folder another installed AppImage uses too (a newer version's ".config" linked to an
// older one's, or the other way round) stays while both are installed: neither plan takes it, nor
// the link to it, and the other app's link still leads to it afterwards. What is each one's alone
// still goes with it.
TEST(LinuxOwnFilesOfAppImages, APortableFolderAnotherAppImageUsesStays) {
  for (const bool newerLinks : {true, false}) {
    SCOPED_TRACE(newerLinks ? "the newer one's link leads to the older one's folder"
                            : "the older one's link leads to the newer one's folder");
    LinuxAppWorld world;
    const std::string older = world.appImage("Applications/Krita-5.2.2-x86_64.AppImage");
    const std::string newer = world.appImage("Applications/krita-5.2.6-x86_64.appimage");
    const std::string olderEntry =
        world.entry("krita-old", "Type=Application\nName=Krita Old\nCategories=Graphics;\nExec=" + older + " %F\n");
    const std::string newerEntry =
        world.entry("krita-new", "Type=Application\nName=Krita New\nCategories=Graphics;\nExec=" + newer + " %F\n");
    const std::string& folderOf = newerLinks ? older : newer;
    const std::string& linkOf = newerLinks ? newer : older;
    const std::string folder = world.folder(folderOf.substr(world.home.size() + 1) + ".config");
    const std::string settings = LinuxAppWorld::write(folder + "/kritarc", "[General]\n");
    const std::string link = world.tree.link("home/" + linkOf.substr(world.home.size() + 1) + ".config", folder);
    const std::string olderHome = world.folder("Applications/Krita-5.2.2-x86_64.AppImage.home");
    world.file("Applications/Krita-5.2.2-x86_64.AppImage.home/brushes.bundle", 300);

    const auto apps = AppUninstaller::installed(world.home);
    const UninstallPlan olderPlan = pagePlan(appNamed(apps, "Krita Old"), apps, world.home);
    EXPECT_EQ(olderPlan.paths, (std::vector<std::string>{older, olderHome, olderEntry}));
    EXPECT_EQ(pagePlan(appNamed(apps, "Krita New"), apps, world.home).paths,
              (std::vector<std::string>{newer, newerEntry}));
    EXPECT_EQ(AppUninstaller::uninstall(olderPlan, world.home, [] { return ProcessTable{}; }).removed, olderPlan.paths);
    EXPECT_TRUE(onDisk(link));
    EXPECT_TRUE(std::filesystem::exists(link + "/kritarc")) << "the link still leads to the settings";
    EXPECT_TRUE(onDisk(settings));
  }
}

// A browser, messenger or mail client says what it is, in its desktop entry's Categories or its
// AppStream metadata, as these are published: its data in ~/.var/app/<ID> (profiles, chat
// history, mail, account keys) stays unless ticked. Other applications' sandbox folders go.
TEST(LinuxPersonalApps, AnAppThatSaysItIsABrowserMessengerOrMailClientKeepsItsData) {
  LinuxAppWorld world;
  const std::string home = world.home;
  struct Row {
    std::string id;
    std::string name;
    std::string categories;  // the exported entry's Categories
    bool personal;
  };
  const std::vector<Row> rows = {
      {"one.ablaze.floorp", "Floorp", "Network;WebBrowser;", true},
      {"net.waterfox.waterfox", "Waterfox", "Network;WebBrowser;", true},
      {"net.mullvad.MullvadBrowser", "Mullvad Browser", "Network;WebBrowser;", true},
      {"org.torproject.torbrowser-launcher", "Tor Browser", "Network;WebBrowser;", true},
      {"org.kde.falkon", "Falkon", "Qt;KDE;Network;WebBrowser;", true},
      {"org.qutebrowser.qutebrowser", "qutebrowser", "Network;WebBrowser;", true},
      {"org.kde.konqueror", "Konqueror", "Qt;KDE;Network;WebBrowser;", true},
      {"com.github.Eloston.UngoogledChromium", "Ungoogled Chromium", "Network;WebBrowser;", true},
      {"org.midori_browser.Midori", "Midori", "GTK;Network;WebBrowser;", true},
      {"org.getsession.Session", "Session", "Network;InstantMessaging;Chat;", true},
      {"com.wire.WireDesktop", "Wire", "Network;InstantMessaging;Chat;", true},
      {"org.gnome.Fractal", "Fractal", "GNOME;GTK;Network;Chat;InstantMessaging;", true},
      {"im.dino.Dino", "Dino", "GTK;Network;Chat;InstantMessaging;", true},
      {"com.mattermost.Desktop", "Mattermost", "Network;InstantMessaging;", true},
      {"org.zulip.Zulip", "Zulip", "Network;InstantMessaging;", true},
      {"io.github.NhekoReborn.Nheko", "nheko", "Network;InstantMessaging;Qt;", true},
      {"chat.schildi.desktop", "SchildiChat", "Network;InstantMessaging;Chat;", true},
      {"org.kde.neochat", "NeoChat", "Qt;KDE;Network;Chat;InstantMessaging;", true},
      {"org.gajim.Gajim", "Gajim", "GTK;Network;Chat;InstantMessaging;", true},
      {"im.pidgin.Pidgin", "Pidgin", "Network;InstantMessaging;", true},
      {"dev.vencord.Vesktop", "Vesktop", "Network;InstantMessaging;Chat;", true},
      {"com.rtosta.zapzap", "ZapZap", "Network;Chat;InstantMessaging;", true},
      {"com.github.eneshecan.WhatsAppForLinux", "WhatsApp for Linux", "Network;Chat;InstantMessaging;", true},
      {"org.kde.konversation", "Konversation", "Qt;KDE;Network;IRCClient;", true},
      {"io.github.Hexchat", "HexChat", "GTK;Network;IRCClient;", true},
      {"net.jami.Jami", "Jami", "Network;InstantMessaging;Telephony;VideoConference;Chat;", true},
      {"org.jitsi.jitsi-meet", "Jitsi Meet", "Network;VideoConference;AudioVideo;", true},
      {"org.claws_mail.Claws-Mail", "Claws Mail", "GTK;Network;Email;", true},
      {"com.tutanota.Tutanota", "Tuta Mail", "Network;Email;Office;", true},
      {"me.proton.Mail", "Proton Mail", "Network;Email;Office;", true},
      {"org.kde.kaddressbook", "KAddressBook", "Qt;KDE;Office;ContactManagement;", true},
      {"org.gimp.GIMP", "GNU Image Manipulation Program", "Graphics;2DGraphics;RasterGraphics;GTK;", false},
      {"org.qbittorrent.qBittorrent", "qBittorrent", "Network;FileTransfer;P2P;Qt;", false},
      {"org.remmina.Remmina", "Remmina", "GTK;GNOME;X-GNOME-NetworkSettings;Network;RemoteAccess;", false},
      {"org.libreoffice.LibreOffice", "LibreOffice", "Office;", false},
  };
  for (const Row& row : rows) {
    world.flatpak("user", row.id, row.name);
    world.flatpakEntryLines("user", row.id, "Categories=" + row.categories + "\n");
    world.file(".var/app/" + row.id + "/config/state", 300);
  }
  // One says it in its AppStream metadata alone.
  world.flatpak("user", "org.gnome.Polari", "Polari");
  world.flatpakMetainfo("user", "org.gnome.Polari",
                        "  <categories>\n    <category>Network</category>\n    <category>IRCClient</category>\n"
                        "  </categories>");
  world.file(".var/app/org.gnome.Polari/data/telepathy/logs", 300);
  std::vector<Row> all = rows;
  all.push_back({"org.gnome.Polari", "Polari", "", true});

  const auto apps = AppUninstaller::measure(AppUninstaller::installed(home), home);
  for (const Row& row : all) {
    SCOPED_TRACE(row.id);
    const InstalledApp& app = appNamed(apps, row.name);
    const std::string data = home + "/.var/app/" + row.id;
    const UninstallPlan plan = pagePlan(app, apps, home);
    if (row.personal) {
      EXPECT_EQ(plan.paths, std::vector<std::string>{app.path});
      EXPECT_EQ(keptPaths(plan), std::vector<std::string>{data});
      EXPECT_EQ(pagePlan(app, apps, home, {data}).paths, (std::vector<std::string>{app.path, data}));
    } else {
      EXPECT_EQ(plan.paths, (std::vector<std::string>{app.path, data}));
      EXPECT_FALSE(plan.kept);
    }
  }
}

// An app that gives no categories, in its entries nor in its AppStream metadata, says nothing of
// what its data is: its sandbox folder and its portable folders are only named, unless the name
// list knows it for a browser, messenger or mail client, by its name or a word of it, or by a
// long name that begins one ("firefoxdeveloperedition"). An app that says it is something else
// has its data taken.
TEST(LinuxPersonalApps, DataOfAnAppThatSaysNothingOfItsKindIsOnlyNamed) {
  LinuxAppWorld world;
  const std::string home = world.home;
  struct Row {
    std::string name;       // as listed
    std::string data;       // below the home
    LeftoverEvidence evidence;
  };
  const LeftoverEvidence unsaid = Evidence::Named{NamedBecause::kindUnsaid};
  std::vector<Row> rows;
  const auto flatpak = [&](const std::string& id, const std::string& name, const std::string& categories,
                           const LeftoverEvidence& evidence) {
    world.flatpak("user", id, name);
    if (!categories.empty()) world.flatpakEntryLines("user", id, "Categories=" + categories + "\n");
    world.file(".var/app/" + id + "/data/state", 300);
    rows.push_back({name, ".var/app/" + id, evidence});
  };
  flatpak("org.example.Chatter", "Chatter", "", unsaid);
  flatpak("org.example.Operator", "Operator", "", unsaid);
  flatpak("org.example.Zoomer", "Zoomer", "", unsaid);
  flatpak("org.mozilla.FirefoxDeveloperEdition", "Firefox Developer Edition", "", Evidence::Personal{});
  flatpak("com.example.ZoomWorkplace", "Zoom Workplace", "", Evidence::Personal{});
  flatpak("org.example.Paint", "Paint", "Graphics;2DGraphics;", Evidence::Proven{});
  const auto appImage = [&](const std::string& file, const std::string& name, const std::string& entry,
                            const LeftoverEvidence& evidence) {
    const std::string image = world.appImage("Applications/" + file);
    if (!entry.empty()) world.entry(AppUninstaller::normalized(name), "Type=Application\nName=" + name + "\n" + entry + "Exec=" + image + "\n");
    world.file("Applications/" + file + ".home/.local/share/state", 300);
    rows.push_back({name, "Applications/" + file + ".home", evidence});
  };
  appImage("firefoxdeveloperedition-128.0-x86_64.AppImage", "firefoxdeveloperedition", "", Evidence::Personal{});
  appImage("Notes-1.0-x86_64.AppImage", "Notes", "", unsaid);
  appImage("Sketch-2.0-x86_64.AppImage", "Sketch", "Categories=Graphics;\n", Evidence::Proven{});

  const auto apps = AppUninstaller::measure(AppUninstaller::installed(home), home);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InstalledApp& app = appNamed(apps, row.name);
    const std::string data = home + "/" + row.data;
    const auto found = std::find_if(app.leftovers.begin(), app.leftovers.end(),
                                    [&](const AppLeftover& leftover) { return leftover.path == data; });
    ASSERT_NE(found, app.leftovers.end());
    EXPECT_EQ(found->evidence, row.evidence);
    const UninstallPlan plan = pagePlan(app, apps, home);
    const bool taken = std::find(plan.paths.begin(), plan.paths.end(), data) != plan.paths.end();
    EXPECT_EQ(taken, std::holds_alternative<Evidence::Proven>(row.evidence));
    if (taken) continue;
    EXPECT_EQ(keptPaths(plan), std::vector<std::string>{data});
    const UninstallPlan withPersonal = AppUninstaller::plan(app, apps, home, ProcessTable{}, true);
    EXPECT_EQ(std::find(withPersonal.paths.begin(), withPersonal.paths.end(), data) != withPersonal.paths.end(),
              std::holds_alternative<Evidence::Personal>(row.evidence))
        << "what is only named stays even when personal data is asked for";
    const UninstallPlan ticked = pagePlan(app, apps, home, {data});
    EXPECT_NE(std::find(ticked.paths.begin(), ticked.paths.end(), data), ticked.paths.end());
  }
}

}  // namespace
}  // namespace ostrel
