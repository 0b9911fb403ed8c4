// What uninstalling a Linux application takes: its own files, never the desktop's, the user's or
// another program's.
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include "LinuxAppWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace ostrel {
namespace {

using testing::LinuxAppWorld;

const InstalledApp* findNamed(const std::vector<InstalledApp>& apps, const std::string& name) {
  const auto found =
      std::find_if(apps.begin(), apps.end(), [&](const InstalledApp& app) { return app.name == name; });
  return found == apps.end() ? nullptr : &*found;
}

bool exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Plans and uninstalls the app as the apps page does (measured first, personal data kept); what
// went to the Trash or was deleted.
std::vector<std::string> uninstalled(const InstalledApp& listed, const std::vector<InstalledApp>& apps,
                                     const std::string& home) {
  const InstalledApp measured = AppUninstaller::measure({listed}, home).front();
  const UninstallPlan plan = AppUninstaller::plan(measured, apps, home, ProcessTable{}, false);
  return AppUninstaller::uninstall(plan, home, [] { return ProcessTable{}; }).removed;
}

TEST(LinuxOwnFiles, AnAppNamedLikeAPlaceOfTheDesktopTakesNoneOfIt) {
  LinuxAppWorld world;
  world.flatpakStandIn();
  // The places every program and the desktop use, as a desktop has them.
  const std::vector<std::string> shared = {world.folder(".local/share/fonts"),
                                           world.folder(".fonts"),
                                           world.folder(".local/share/icons"),
                                           world.folder(".icons"),
                                           world.folder(".local/share/themes"),
                                           world.folder(".themes"),
                                           world.folder(".local/share/sounds"),
                                           world.folder(".local/share/keyrings"),
                                           world.folder(".local/share/mime"),
                                           world.folder(".config/menus"),
                                           world.folder(".local/share/applications"),
                                           world.folder(".local/share/Trash"),
                                           world.folder(".config/systemd"),
                                           world.folder(".local/share/systemd"),
                                           world.folder(".config/autostart"),
                                           world.folder(".config/dconf"),
                                           world.folder(".config/pulse"),
                                           world.folder(".config/fontconfig"),
                                           world.folder(".cache/fontconfig"),
                                           world.folder(".config/gtk-3.0"),
                                           world.folder(".local/share/gvfs-metadata"),
                                           world.file(".local/share/recently-used.xbel"),
                                           world.file(".config/mimeapps.list"),
                                           world.file(".config/user-dirs.locale"),
                                           world.file(".config/user-dirs.dirs")};
  for (const std::string& path : shared) {
    if (std::filesystem::is_directory(path)) world.file(path.substr(world.home.size() + 1) + "/kept", 300);
  }
  struct Row {
    std::string name;
    std::string id;
  };
  const std::vector<Row> rows = {{"Fonts", "org.example.Fonts"},
                                 {"Icons", "org.example.Icons"},
                                 {"Themes", "org.example.Themes"},
                                 {"Sounds", "org.example.Sounds"},
                                 {"Keyring", "org.example.Keyring"},
                                 {"Keyrings", "org.example.Keyrings"},
                                 {"Mime", "org.example.Mime"},
                                 {"Menus", "org.example.Menus"},
                                 {"Applications", "org.example.Applications"},
                                 {"Trash", "org.example.Trash"},
                                 {"Systemd", "org.example.Systemd"},
                                 {"Pulse", "org.example.Pulse"},
                                 {"Fontconfig", "org.example.Fontconfig"},
                                 {"GTK-3.0", "org.example.Gtk"},
                                 {"Mimeapps.list", "org.example.MimeApps"},
                                 {"User-dirs.dirs", "org.example.UserDirs"},
                                 {"GVfs-metadata", "org.example.Metadata"},
                                 {"Recently-used.xbel", "org.example.Recent"}};
  std::map<std::string, std::string> deployments;
  for (const Row& row : rows) deployments[row.name] = world.flatpak("user", row.id, row.name);
  // An AppImage and a home program named so, too.
  world.appImage("Applications/Autostart-1.0-x86_64.AppImage");
  const std::string dconf = world.program(".local/opt/Dconf/dconf");
  world.entry("dconf", "Type=Application\nName=Dconf\nExec=" + dconf + "\n");

  const auto apps = AppUninstaller::installed(world.home);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InstalledApp* app = findNamed(apps, row.name);
    ASSERT_TRUE(app);
    const UninstallPlan plan = AppUninstaller::plan(*app, apps, world.home, ProcessTable{}, true);
    EXPECT_EQ(plan.paths, std::vector<std::string>{deployments[row.name]}) << "the deployment alone";
    EXPECT_EQ(uninstalled(*app, apps, world.home), std::vector<std::string>{deployments[row.name]});
  }
  const InstalledApp* appImage = findNamed(apps, "Autostart");
  ASSERT_TRUE(appImage);
  EXPECT_EQ(uninstalled(*appImage, apps, world.home), std::vector<std::string>{appImage->path});
  const InstalledApp* program = findNamed(apps, "Dconf");
  ASSERT_TRUE(program);
  EXPECT_EQ(uninstalled(*program, apps, world.home),
            (std::vector<std::string>{world.home + "/.local/opt/Dconf",
                                      world.home + "/.local/share/applications/dconf.desktop"}));
  for (const std::string& path : shared) EXPECT_TRUE(exists(path)) << path;
}

// A home as users have it: programs installed in many places, beside the user's own folders.
class LinuxHomePrograms : public ::testing::Test {
 protected:
  std::string entry(const std::string& id, const std::string& name, const std::string& exec,
                    bool autostart = false) {
    return world.entry(id, "Type=Application\nName=" + name + "\nExec=" + exec + "\n", autostart);
  }
  LinuxAppWorld world;
};

TEST_F(LinuxHomePrograms, AFolderIsTakenOnlyWhenItIsEvidentlyTheProgramsOwnInstallation) {
  // What the user keeps beside the programs, which no uninstall may take.
  std::vector<std::string> users = {world.file("go/pkg/mod/cache/download/x.zip", 500),
                                    world.file("go/src/mine/main.go"),
                                    world.file("scripts/notes.txt"),
                                    world.program("scripts/other.sh"),
                                    world.file("Dropbox/Photos/holiday.jpg", 5000),
                                    world.file("src/proj2/tools/gen.py"),
                                    world.folder("src/proj2/.git"),
                                    world.file("projects/plan.md"),
                                    world.file(".local/share/keyrings/login.keyring"),
                                    world.file(".bashrc"),
                                    world.file("Applications/.git/HEAD"),
                                    world.file("Applications/Sketch/README"),
                                    world.file("Pair/shared.txt")};
  struct Row {
    std::string name;
    std::string program;  // below the home
    std::string app;      // what the application is, below the home ("" for no application)
  };
  const std::vector<Row> rows = {
      {"Go Tool", "go/bin/gotool", "go/bin/gotool"},
      {"Nightly Backup", "scripts/backup.sh", "scripts/backup.sh"},
      {"Backup", "Dropbox/bin/backup", "Dropbox/bin/backup"},
      {"Runner", "src/proj2/tools/bin/run2", "src/proj2/tools/bin/run2"},
      {"Tool Script", "projects/tool.sh", "projects/tool.sh"},
      {"Sketch", "Applications/Sketch/bin/sketch", "Applications/Sketch/bin/sketch"},  // in a work tree
      {"Pair One", "Pair/pair", "Pair/pair"},  // ~/Pair holds another's program
      {"Pair Two", "Pair/pair-two", "Pair/pair-two"},
      {"Tool", "bin/tool", "bin/tool"},
      {"Helper", ".local/bin/helper", ".local/bin/helper"},
      {"Zeta", ".local/opt/Zeta/bin/zeta", ".local/opt/Zeta"},
      {"Zed", "opt/zed.app/bin/zed", "opt/zed.app"},
      {"Visual Studio Code", ".local/opt/VSCode-linux-x64/bin/code", ".local/opt/VSCode-linux-x64"},
      {"Notebook", ".local/share/notebook/notebook", ".local/share/notebook"},
  };
  world.file(".local/opt/Zeta/lib/core.so", 4000);
  world.file("opt/zed.app/lib/zed.so");
  world.file(".local/opt/VSCode-linux-x64/resources/app.asar");
  for (const Row& row : rows) {
    world.program(row.program);
    entry(std::filesystem::path(row.program).filename().string(), row.name, world.home + "/" + row.program);
  }
  // Zeta: a second entry, a login item, its settings, and links in ~/.local/bin.
  const std::string zeta = world.home + "/.local/opt/Zeta";
  const std::string zetaEntry = world.home + "/.local/share/applications/zeta.desktop";
  const std::string zetaPrivate =
      entry("zeta.private-window", "Zeta Private Window", zeta + "/bin/zeta --private");
  const std::string zetaLogin = entry("zeta", "Zeta", zeta + "/bin/zeta --background", true);
  const std::string zetaSettings = world.folder(".config/zeta");
  world.file(".config/zeta/settings.json");
  const std::string zetaLink = world.tree.link("home/.local/bin/zeta", zeta + "/bin/zeta");
  const std::string otherLink = world.tree.link("home/.local/bin/true", "/usr/bin/true");
  const std::string notesLink = world.tree.link("home/.local/bin/plan", world.home + "/projects/plan.md");
  // Icons: Zeta's own goes with it; one two programs' entries show stays.
  world.entry("zeta", "Type=Application\nName=Zeta\nIcon=zeta\nExec=" + zeta + "/bin/zeta\n");
  const std::string zetaIcon = world.file(".local/share/icons/hicolor/48x48/apps/zeta.png");
  world.entry("tool",
              "Type=Application\nName=Tool\nIcon=utilities-terminal\nExec=" + world.home + "/bin/tool\n");
  world.entry("helper", "Type=Application\nName=Helper\nIcon=utilities-terminal\nExec=" + world.home +
                            "/.local/bin/helper\n");
  const std::string sharedIcon = world.file(".local/share/icons/hicolor/48x48/apps/utilities-terminal.png");
  // Entries that start what is no program.
  entry("keyring", "Keyring", world.home + "/.local/share/keyrings/login.keyring");
  entry("bashrc", "Shell Settings", world.home + "/.bashrc");

  const auto apps = AppUninstaller::installed(world.home);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const InstalledApp* app = findNamed(apps, row.name);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->path, world.home + "/" + row.app);
  }
  const InstalledApp* zetaApp = findNamed(apps, "Zeta");
  ASSERT_TRUE(zetaApp);
  EXPECT_EQ(
      uninstalled(*zetaApp, apps, world.home),
      (std::vector<std::string>{zeta, zetaSettings, zetaEntry, zetaPrivate, zetaLogin, zetaIcon, zetaLink}));

  const InstalledApp* tool = findNamed(apps, "Tool");
  ASSERT_TRUE(tool);
  EXPECT_EQ(AppUninstaller::plan(*tool, apps, world.home, ProcessTable{}, true).paths,
            (std::vector<std::string>{world.home + "/bin/tool",
                                      world.home + "/.local/share/applications/tool.desktop"}))
      << "the icon Helper's entry shows too stays";

  // Everything else goes as one program file with its entry (and an icon no other entry shows);
  // what is no program not at all.
  for (const InstalledApp& app : apps) {
    if (app.source != AppSource::home || app.name == "Zeta") continue;
    SCOPED_TRACE(app.name);
    const std::vector<std::string> moved = uninstalled(app, apps, world.home);
    const bool program = app.name != "Keyring" && app.name != "Shell Settings";
    if (!program) {
      EXPECT_TRUE(moved.empty());
      continue;
    }
    ASSERT_FALSE(moved.empty());
    EXPECT_EQ(moved.front(), app.path);
    ASSERT_GE(moved.size(), 2u);
    EXPECT_TRUE(moved[1].starts_with(world.home + "/.local/share/applications/")) << moved[1];
    for (size_t i = 2; i < moved.size(); ++i)
      EXPECT_EQ(moved[i], sharedIcon) << "once the other entry is gone";
  }
  for (const std::string& path : users) EXPECT_TRUE(exists(path)) << path;
  EXPECT_TRUE(exists(otherLink));
  EXPECT_TRUE(exists(notesLink));
}

// Another file system mounted inside is nobody's own files: not the program's folder, not its data.
TEST_F(LinuxHomePrograms, AFolderHoldingAMountIsNeitherTheProgramsFolderNorItsData) {
  const std::string program = world.program(".local/opt/Mounted/bin/mounted");
  world.folder(".local/opt/Mounted/media");
  const std::string menu = entry("mounted", "Mounted", program);
  world.folder(".config/mounted/remote");
  const std::string cache = world.folder(".cache/mounted");
  world.file(".cache/mounted/index", 500);
  const std::string home = std::filesystem::canonical(world.home).string();
  const std::string proc = world.tree.folder("proc");
  LinuxAppWorld::write(proc + "/self/mountinfo",
                       "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                       "40 22 0:50 / " +
                           home +
                           "/.local/opt/Mounted/media rw - fuse.sshfs host: rw\n"
                           "41 22 0:51 /photos " +
                           home + "/.config/mounted/remote rw - ext4 /dev/sdb1 rw\n");
  const SystemPaths::Scope mounts({.proc = proc});

  const auto apps = AppUninstaller::installed(world.home);
  const InstalledApp* app = findNamed(apps, "Mounted");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->path, program);
  EXPECT_EQ(uninstalled(*app, apps, world.home), (std::vector<std::string>{program, cache, menu}));
  EXPECT_TRUE(exists(world.home + "/.config/mounted/remote"));
}

TEST_F(LinuxHomePrograms, WhatIsNoProgramIsNeverRemovedWhateverTheRecordSays) {
  const std::string settings = world.file(".bashrc");
  const std::string keyring = world.file(".local/share/keyrings/login.keyring");
  // Entries that name them, so that a reader taking any file for a program would list them.
  entry("settings", "Settings", settings);
  entry("keyring", "Settings", keyring);
  for (const std::string& path : {settings, keyring}) {
    InstalledApp record(path, "Settings");
    record.source = AppSource::home;
    const UninstallPlan plan = AppUninstaller::plan(record, {}, world.home, ProcessTable{}, true);
    EXPECT_EQ(plan.blocked, "Settings is not a program");
    EXPECT_TRUE(AppUninstaller::uninstall(plan, world.home, [] { return ProcessTable{}; }).removed.empty());
    EXPECT_TRUE(exists(path));
  }
}

}  // namespace
}  // namespace ostrel
