// What uninstalling a Linux application takes: its own files, never the desktop's, the user's or
// another program's.
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include "LinuxAppWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace ostrel {
namespace {

using testing::LinuxAppWorld;
using testing::leftoverPaths;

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
            (std::vector<std::string>{world.home + "/.local/share/applications/dconf.desktop"}))
      << "its folder, which no record proves, only once ticked";
  for (const std::string& path : shared) EXPECT_TRUE(exists(path)) << path;
}

// Applications called like the folders users keep their own things in, each installed the three
// ways a home has them. Only what an application's own records name is taken by default; what
// merely has its name is listed for review (a Flatpak, sandboxed, gets none of that) and stays.
class NamedLikeTheUsersFolders : public ::testing::Test {
 protected:
  struct Row {
    std::string name;
    std::vector<std::string> named;  // below the home: the user's folders the name finds
  };
  // What the user keeps in a real home, below the home: a Maildir, GnuPG's keys (GNUPGHOME points
  // there), pass's store, vdirsyncer's contacts and calendars, another program's notes, a music
  // library, a native Steam's games and saves, the old native Bottles' Windows prefixes and
  // Lutris's settings, a backup tool's archive, a sync tool's keys, and Obsidian's settings.
  const std::vector<std::string> usersFiles = {
      ".local/share/mail/INBOX/cur/1700000000.M1.host:2,S",
      ".local/share/gnupg/pubring.kbx",
      ".local/share/gnupg/private-keys-v1.d/key.key",
      ".local/share/password-store/bank.gpg",
      ".local/share/contacts/default/card.vcf",
      ".local/share/calendar/home/event.ics",
      ".local/share/notes/todo.md",
      ".local/share/music/album/song.ogg",
      ".local/share/Steam/steamapps/common/Game/save.dat",
      ".local/share/steam/registry.vdf",
      ".local/share/bottles/bottles/Office/drive_c/users/me/Documents/letter.docx",
      ".config/lutris/games/game.yml",
      ".local/share/lutris/pga.db",
      ".local/share/backup/archive.tar",
      ".config/syncthing/key.pem",
      ".config/obsidian/obsidian.json",
      ".local/state/obsidian/vaults.json",
  };
  const std::vector<Row> rows = {
      {"Mail", {".local/share/mail"}},
      {"GnuPG", {".local/share/gnupg"}},
      {"Password Store", {".local/share/password-store"}},
      {"Contacts", {".local/share/contacts"}},
      {"Calendar", {".local/share/calendar"}},
      {"Notes", {".local/share/notes"}},
      {"Music", {".local/share/music"}},
      {"Steam", {".local/share/Steam"}},  // "steam", the same name ignoring case, is listed once
      {"Bottles", {".local/share/bottles"}},
      {"Lutris", {".config/lutris", ".local/share/lutris"}},
      {"Backup", {".local/share/backup"}},
      {"Syncthing", {".config/syncthing"}},
      {"Obsidian", {".config/obsidian", ".local/state/obsidian"}},
  };

  NamedLikeTheUsersFolders() {
    world.flatpakStandIn();
    for (const std::string& relative : usersFiles) world.file(relative, 700);
  }

  static std::string joined(const std::string& name) {
    std::string text;
    for (const char c : name)
      if (c != ' ') text.push_back(c);
    return text;
  }
  static std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }

  // Installs one application of each row the given way; what its own records prove it owns, by
  // name. The Flatpak's sandbox folder holds its data; no record proves a home program's folder.
  std::map<std::string, std::vector<std::string>> install(const std::string& kind) {
    std::map<std::string, std::vector<std::string>> proven;
    for (const Row& row : rows) {
      const std::string key = lower(joined(row.name));
      if (kind == "Flatpak") {
        const std::string id = "org.example." + joined(row.name);
        const std::string sandbox = world.folder(".var/app/" + id);
        world.file(".var/app/" + id + "/data/state", 300);
        proven[row.name] = {world.flatpak("user", id, row.name), sandbox};
        world.flatpakEntryLines("user", id, "Categories=Utility;\n");  // its sandbox folder is its own
      } else if (kind == "AppImage") {
        const std::string file = world.appImage("Applications/" + joined(row.name) + "-1.0-x86_64.AppImage");
        const std::string entry =
            world.entry("appimagekit_" + key, "Type=Application\nName=" + row.name + "\nExec=" + file + " %U\n");
        proven[row.name] = {file, entry};
      } else {
        const std::string program = world.program(".local/opt/" + joined(row.name) + "/bin/" + key);
        const std::string entry =
            world.entry(key, "Type=Application\nName=" + row.name + "\nExec=" + program + "\n");
        proven[row.name] = {entry};
      }
    }
    return proven;
  }

  std::vector<std::string> usersPaths() const {
    std::vector<std::string> paths;
    for (const std::string& relative : usersFiles) paths.push_back(world.home + "/" + relative);
    return paths;
  }

  LinuxAppWorld world;
};

TEST_F(NamedLikeTheUsersFolders, EachAppTicksOnlyWhatItsRecordsProveAndTheUsersFoldersStay) {
  for (const std::string kind : {"Flatpak", "AppImage", "home program"}) {
    SCOPED_TRACE(kind);
    const auto proven = install(kind);
    const auto apps = AppUninstaller::installed(world.home);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      const InstalledApp* listed = findNamed(apps, row.name);
      ASSERT_TRUE(listed);
      const InstalledApp measured = AppUninstaller::measure({*listed}, world.home).front();
      const UninstallPlan plan = AppUninstaller::plan(measured, apps, world.home, ProcessTable{}, false);
      EXPECT_EQ(plan.paths, proven.at(row.name)) << "what its records prove, and nothing else";
      std::vector<std::string> kept;
      for (const AppLeftover& leftover : plan.kept.value_or(std::vector<AppLeftover>{})) {
        EXPECT_TRUE(leftover.namedBecause()) << leftover.path;
        EXPECT_GT(leftover.bytes, 0) << leftover.path;
        EXPECT_TRUE(leftover.lastUsed) << leftover.path;
        kept.push_back(leftover.path);
      }
      std::vector<std::string> named;
      if (kind != "Flatpak") {
        for (const std::string& relative : row.named) named.push_back(world.home + "/" + relative);
      }
      if (kind == "home program") named.push_back(world.home + "/.local/opt/" + joined(row.name));
      EXPECT_EQ(kept, named) << "listed for review, left in place";
      const CleanResult result = AppUninstaller::uninstall(plan, world.home, [] { return ProcessTable{}; });
      EXPECT_EQ(result.removed, proven.at(row.name));
    }
    for (const std::string& path : usersPaths()) EXPECT_TRUE(exists(path)) << path;
  }
}

TEST_F(NamedLikeTheUsersFolders, AFlatpakListsNoneOfWhatIsOnlyNamedLikeItAndWhatIsTickedGoes) {
  const std::string maildir = world.home + "/.local/share/mail";
  const std::string flatpak = world.flatpak("user", "org.example.Mail", "Mail");
  auto apps = AppUninstaller::installed(world.home);
  const InstalledApp* mailFlatpak = findNamed(apps, "Mail");
  ASSERT_TRUE(mailFlatpak);
  const UninstallPlan flatpakPlan =
      AppUninstaller::plan(*mailFlatpak, apps, world.home, ProcessTable{}, true, {maildir});
  EXPECT_EQ(flatpakPlan.paths, std::vector<std::string>{flatpak}) << "a name in the host's folders proves nothing";
  EXPECT_FALSE(flatpakPlan.kept);
  EXPECT_EQ(AppUninstaller::uninstall(flatpakPlan, world.home, [] { return ProcessTable{}; }).removed,
            std::vector<std::string>{flatpak});
  EXPECT_TRUE(exists(maildir));

  const std::string appImage = world.appImage("Apps/Mail-2.3-x86_64.AppImage");
  world.entry("mail-appimage", "Type=Application\nName=Mail Reader\nExec=" + appImage + "\n");
  apps = AppUninstaller::installed(world.home);
  const InstalledApp* reader = findNamed(apps, "Mail Reader");
  ASSERT_TRUE(reader);
  const std::string entry = world.home + "/.local/share/applications/mail-appimage.desktop";
  const UninstallPlan unticked = AppUninstaller::plan(*reader, apps, world.home, ProcessTable{}, true);
  EXPECT_EQ(unticked.paths, (std::vector<std::string>{appImage, entry}));
  ASSERT_TRUE(unticked.kept);
  ASSERT_EQ(unticked.kept->size(), 1u);
  EXPECT_EQ(unticked.kept->front().path, maildir) << "found by the file's name, \"Mail\"";
  const UninstallPlan ticked = AppUninstaller::plan(*reader, apps, world.home, ProcessTable{}, true, {maildir});
  EXPECT_EQ(ticked.paths, (std::vector<std::string>{appImage, maildir, entry}));
  EXPECT_FALSE(ticked.kept);
  EXPECT_EQ(AppUninstaller::uninstall(ticked, world.home, [] { return ProcessTable{}; }).removed, ticked.paths);
  EXPECT_FALSE(exists(maildir));
}

// What a Flatpak's own metadata lets it write, by a subfolder of a base folder, is listed for it
// (only named: a permission is no proof); what it may only read, or may write as a whole base
// folder, the home or a shared place, is not listed at all.
TEST(LinuxOwnFiles, AFlatpaksWritableGrantsAreNamedAndItsReadOnlyOnesAreNot) {
  LinuxAppWorld world;
  const std::string app = world.flatpak("user", "org.example.Mailer", "Mailer");
  LinuxAppWorld::write(app + "/x86_64/stable/" + LinuxAppWorld::commit + "/metadata",
                       "[Application]\nname=org.example.Mailer\n\n[Context]\n"
                       "filesystems=xdg-config/mailer-sync;xdg-data/mail:ro;xdg-config;home;xdg-data/fonts;\n");
  const std::string sync = world.folder(".config/mailer-sync");
  world.file(".config/mailer-sync/state", 300);
  world.file(".local/share/mail/INBOX/cur/1", 300);
  world.file(".local/share/fonts/font.ttf", 300);
  const auto apps = AppUninstaller::installed(world.home);
  const InstalledApp* mailer = findNamed(apps, "Mailer");
  ASSERT_TRUE(mailer);
  const UninstallPlan plan = AppUninstaller::plan(*mailer, apps, world.home, ProcessTable{}, true);
  EXPECT_EQ(plan.paths, std::vector<std::string>{app});
  ASSERT_TRUE(plan.kept);
  EXPECT_EQ(leftoverPaths(*plan.kept), std::vector<std::string>{sync})
      << "not the read-only Maildir, a whole base folder, the home or a shared place";
  EXPECT_EQ(plan.kept->front().namedBecause(), NamedBecause::mayWrite);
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

TEST_F(LinuxHomePrograms, AFolderIsAnAppOnlyWhenItIsEvidentlyItsProgramsOwnInstallation) {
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
    std::string app;      // its own folder below the home; "" when it is no app's own (its entry)
  };
  const std::vector<Row> rows = {
      {"Go Tool", "go/bin/gotool", ""},
      {"Nightly Backup", "scripts/backup.sh", ""},
      {"Backup", "Dropbox/bin/backup", ""},
      {"Runner", "src/proj2/tools/bin/run2", ""},
      {"Tool Script", "projects/tool.sh", ""},
      {"Sketch", "Applications/Sketch/bin/sketch", ""},  // in a work tree
      {"Pair One", "Pair/pair", ""},
      {"Pair Two", "Pair/pair-two", ""},
      {"Tool", "bin/tool", ""},
      {"Helper", ".local/bin/helper", ""},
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
    if (row.app.empty()) {
      EXPECT_EQ(app->path, world.home + "/.local/share/applications/" +
                               std::filesystem::path(row.program).filename().string() + ".desktop");
      EXPECT_EQ(app->sharedProgram, world.home + "/" + row.program);
    } else {
      EXPECT_EQ(app->path, world.home + "/" + row.app);
      EXPECT_FALSE(app->sharedProgram);
    }
  }
  // Zeta's folder, which no record of its install proves, goes once ticked; its entries, login item,
  // icon and link go with it.
  const InstalledApp* zetaApp = findNamed(apps, "Zeta");
  ASSERT_TRUE(zetaApp);
  const std::vector<std::string> zetaFiles = {zetaEntry, zetaPrivate, zetaLogin, zetaIcon, zetaLink};
  EXPECT_EQ(AppUninstaller::plan(*zetaApp, apps, world.home, ProcessTable{}, false).paths, zetaFiles);
  std::vector<std::string> zetaWhole = zetaFiles;
  zetaWhole.insert(zetaWhole.begin(), zeta);
  EXPECT_EQ(AppUninstaller::uninstall(AppUninstaller::plan(*zetaApp, apps, world.home, ProcessTable{}, false, {zeta}),
                                      world.home, [] { return ProcessTable{}; })
                .removed,
            zetaWhole);
  EXPECT_TRUE(exists(zetaSettings)) << "only named like it";

  const InstalledApp* tool = findNamed(apps, "Tool");
  ASSERT_TRUE(tool);
  EXPECT_EQ(AppUninstaller::plan(*tool, apps, world.home, ProcessTable{}, true).paths,
            (std::vector<std::string>{world.home + "/.local/share/applications/tool.desktop"}))
      << "the icon Helper's entry shows too stays";

  // Everything else takes its entry (and an icon no other entry shows); what is no program is
  // nothing at all.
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
    EXPECT_TRUE(moved[0].starts_with(world.home + "/.local/share/applications/")) << moved[0];
    for (size_t i = 1; i < moved.size(); ++i)
      EXPECT_EQ(moved[i], sharedIcon) << "once the other entry is gone";
  }
  for (const Row& row : rows) EXPECT_EQ(exists(world.home + "/" + row.program), row.name != "Zeta") << row.name;
  for (const std::string& path : users) EXPECT_TRUE(exists(path)) << path;
  EXPECT_TRUE(exists(otherLink));
  EXPECT_TRUE(exists(notesLink));
}

TEST_F(LinuxHomePrograms, TheUsersFoldersHoldingAProgramAreNeitherTakenNorNamed) {
  // Programs whose folder directly in the home is the user's, with the user's things in it: the
  // home is no place programs are installed in, so the program is no app's own.
  struct Row {
    std::string name;
    std::string program;  // below the home
    std::string users;    // what the user keeps beside it
  };
  const std::vector<Row> rows = {
      {"Code OSS", "code/bin/code", "code/project/.git/HEAD"},
      {"Godot Engine", "godot/Godot_v4.2.1-stable_linux.x86_64", "godot/game/.git/HEAD"},
      {"Dropbox", "Dropbox/bin/dropbox", "Dropbox/Photos/holiday.jpg"},
      {"Notes", "Notes/notes.sh", "Notes/2024/ideas.md"},
      {"Minecraft Server", "minecraft-server/start.sh", "minecraft-server/world/level.dat"},
      {"Quick Notes", "notes/notes", "notes/shopping.md"},
  };
  std::vector<std::string> entries;
  for (const Row& row : rows) {
    world.program(row.program);
    world.file(row.users, 900);
    entries.push_back(entry(std::filesystem::path(row.program).stem().string() + "-" +
                                std::to_string(&row - rows.data()),
                            row.name, world.home + "/" + row.program));
  }
  const auto apps = AppUninstaller::installed(world.home);
  for (size_t at = 0; at < rows.size(); ++at) {
    const Row& row = rows[at];
    SCOPED_TRACE(row.name);
    const InstalledApp* app = findNamed(apps, row.name);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->path, entries[at]) << "its entry";
    EXPECT_EQ(app->sharedProgram, world.home + "/" + row.program);
    const UninstallPlan plan = AppUninstaller::plan(*app, apps, world.home, ProcessTable{}, false);
    EXPECT_EQ(plan.paths, std::vector<std::string>{entries[at]});
    EXPECT_FALSE(plan.kept) << "nothing around the program is named";
    EXPECT_EQ(AppUninstaller::uninstall(plan, world.home, [] { return ProcessTable{}; }).removed, plan.paths);
    EXPECT_TRUE(exists(world.home + "/" + row.program));
    EXPECT_TRUE(exists(world.home + "/" + row.users));
  }
}

// Installations where programs are installed go whole by default on a record of the install (a
// tool's state), else once ticked; their entries and links go by default; their settings are only
// named like them.
TEST_F(LinuxHomePrograms, InstallFoldersAndToolsTreesGoWholeOnARecordOrATickWithTheirLinks) {
  const std::string vscode = world.folder(".local/VSCode-linux-x64");
  world.program(".local/VSCode-linux-x64/code", 5000);
  world.program(".local/VSCode-linux-x64/bin/code");
  world.file(".local/VSCode-linux-x64/resources/app/package.json");
  const std::string vscodeEntry = world.entry(
      "code", "Type=Application\nName=Visual Studio Code\nStartupWMClass=Code\nExec=" + vscode + "/code %F\n");
  const std::string vscodeSettings = world.folder(".config/Code");
  world.file(".config/Code/User/settings.json");
  const std::string vscodeLink = world.tree.link("home/.local/bin/code", vscode + "/bin/code");
  const std::string zed = world.folder(".local/zed.app");
  world.program(".local/zed.app/bin/zed");
  world.program(".local/zed.app/libexec/zed-editor", 5000);
  world.file(".local/zed.app/share/icons/hicolor/512x512/apps/zed.png");
  const std::string zedEntry = world.entry(
      "dev.zed.Zed", "Type=Application\nName=Zed\nIcon=" + zed + "/share/icons/hicolor/512x512/apps/zed.png\nExec=" +
                         zed + "/bin/zed %U\n");
  const std::string zedSettings = world.folder(".config/zed");
  world.file(".config/zed/settings.json");
  const std::string zedData = world.folder(".local/share/zed");
  world.file(".local/share/zed/db/0.mdb");
  const std::string zedLink = world.tree.link("home/.local/bin/zed", zed + "/bin/zed");
  // A tool's tree, with the tool's state: an IDE of JetBrains Toolbox, and a pipx virtual
  // environment.
  const std::string toolbox = world.home + "/.local/share/JetBrains/Toolbox";
  const std::string idea = toolbox + "/apps/intellij-idea";
  world.program(".local/share/JetBrains/Toolbox/apps/intellij-idea/bin/idea.sh");
  world.file(".local/share/JetBrains/Toolbox/apps/intellij-idea/lib/app.jar", 5000);
  const std::string ideaEntry =
      world.entry("jetbrains-idea", "Type=Application\nName=IntelliJ IDEA\nExec=\"" + idea + "/bin/idea.sh\" %u\n");
  LinuxAppWorld::write(toolbox + "/state.json", "{\"tools\": [{\"installLocation\": \"" + idea + "\"}]}\n");
  // The IDE's settings, caches and data by the name its install gives, beside another version's and
  // another IDE's.
  LinuxAppWorld::write(idea + "/product-info.json",
                       R"({"name": "IntelliJ IDEA", "version": "2024.1.4", "dataDirectoryName": "IntelliJIdea2024.1"})");
  const std::vector<std::string> ideaData = {world.file(".config/JetBrains/IntelliJIdea2024.1/options/ui.xml"),
                                             world.file(".cache/JetBrains/IntelliJIdea2024.1/log/idea.log"),
                                             world.file(".local/share/JetBrains/IntelliJIdea2024.1/plugins/p.jar")};
  world.file(".config/JetBrains/IntelliJIdea2023.3/options/ui.xml");
  world.file(".config/JetBrains/PyCharm2024.1/options/ui.xml");
  const std::string toolboxProgram = world.program(".local/share/JetBrains/Toolbox/bin/jetbrains-toolbox");
  const std::string toolboxEntry = entry("jetbrains-toolbox", "JetBrains Toolbox", toolboxProgram);
  const std::string thonny = world.home + "/.local/pipx/venvs/thonny";
  const std::string python = world.program(".pyenv/versions/3.11.9/bin/python3.11");
  world.tree.link("home/.local/pipx/venvs/thonny/bin/python", python);
  LinuxAppWorld::write(thonny + "/bin/thonny", "#!" + thonny + "/bin/python\nimport thonny\n");
  ::chmod((thonny + "/bin/thonny").c_str(), 0755);
  world.file(".local/pipx/venvs/thonny/lib/python3.11/site-packages/thonny/__init__.py");
  LinuxAppWorld::write(thonny + "/pipx_metadata.json", "{\"main_package\": {\"package\": \"thonny\"}}\n");
  const std::string thonnyLink = world.tree.link("home/.local/bin/thonny", thonny + "/bin/thonny");
  const std::string thonnyEntry = entry("thonny", "Thonny", "thonny");
  // A uv tool with uv's receipt, its program linked into ~/.local/bin as uv does, beside the link
  // uv makes to a Python it installed, which leads elsewhere.
  const std::string posting = world.home + "/.local/share/uv/tools/posting";
  const std::string uvPython = world.program(".local/share/uv/python/cpython-3.12.4-linux-x86_64-gnu/bin/python3.12");
  world.tree.link("home/.local/share/uv/tools/posting/bin/python", uvPython);
  LinuxAppWorld::write(posting + "/bin/posting", "#!" + posting + "/bin/python\nimport posting\n");
  ::chmod((posting + "/bin/posting").c_str(), 0755);
  world.file(".local/share/uv/tools/posting/lib/python3.12/site-packages/posting/__init__.py");
  LinuxAppWorld::write(posting + "/uv-receipt.toml", "[tool]\nrequirements = [{ name = \"posting\" }]\n");
  const std::string postingLink = world.tree.link("home/.local/bin/posting", posting + "/bin/posting");
  const std::string pythonLink = world.tree.link("home/.local/bin/python3.12", uvPython);
  const std::string postingEntry = entry("posting", "Posting", "posting");
  // In an install folder, but a work tree lies inside it: no app's own.
  const std::string builder = world.program(".local/opt/Builder/bin/builder");
  world.folder(".local/opt/Builder/plugins/local/.git");
  const std::string builderEntry = entry("builder", "Builder", builder);

  const auto apps = AppUninstaller::installed(world.home);

  const InstalledApp* code = findNamed(apps, "Visual Studio Code");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->path, vscode);
  const UninstallPlan codePlan = AppUninstaller::plan(*code, apps, world.home, ProcessTable{}, false);
  EXPECT_EQ(codePlan.paths, (std::vector<std::string>{vscodeEntry, vscodeLink}));
  ASSERT_TRUE(codePlan.kept);
  EXPECT_EQ(leftoverPaths(*codePlan.kept), (std::vector<std::string>{vscodeSettings, vscode}))
      << "its settings named by its window class, its folder proven by no record";
  const UninstallPlan codeTicked =
      AppUninstaller::plan(*code, apps, world.home, ProcessTable{}, false, {vscodeSettings, vscode});
  EXPECT_EQ(AppUninstaller::uninstall(codeTicked, world.home, [] { return ProcessTable{}; }).removed,
            (std::vector<std::string>{vscode, vscodeSettings, vscodeEntry, vscodeLink}));

  const InstalledApp* zedApp = findNamed(apps, "Zed");
  ASSERT_TRUE(zedApp);
  EXPECT_EQ(zedApp->path, zed);
  const UninstallPlan zedPlan =
      AppUninstaller::plan(*zedApp, apps, world.home, ProcessTable{}, false, {zedSettings, zedData, zed});
  EXPECT_EQ(AppUninstaller::uninstall(zedPlan, world.home, [] { return ProcessTable{}; }).removed,
            (std::vector<std::string>{zed, zedSettings, zedData, zedEntry, zedLink}));

  const InstalledApp* ide = findNamed(apps, "IntelliJ IDEA");
  ASSERT_TRUE(ide);
  EXPECT_EQ(ide->path, idea) << "the IDE's folder of Toolbox's tree";
  const UninstallPlan idePlan = AppUninstaller::plan(*ide, apps, world.home, ProcessTable{}, false);
  EXPECT_EQ(idePlan.paths, (std::vector<std::string>{idea, ideaEntry}))
      << "Toolbox's state lists the folder it installed it in";
  ASSERT_TRUE(idePlan.kept);
  std::vector<std::string> ideaFolders;
  for (const std::string& file : ideaData) ideaFolders.push_back(std::filesystem::path(file).parent_path().parent_path().string());
  EXPECT_EQ(testing::sortedPaths(leftoverPaths(*idePlan.kept)), testing::sortedPaths(ideaFolders))
      << "its own version's settings, caches and data, named";
  const InstalledApp* tool = findNamed(apps, "JetBrains Toolbox");
  ASSERT_TRUE(tool);
  EXPECT_EQ(tool->path, toolboxEntry) << "never the tool's whole folder";
  const InstalledApp* venv = findNamed(apps, "Thonny");
  ASSERT_TRUE(venv);
  EXPECT_EQ(venv->path, thonny) << "the virtual environment pipx made for it";
  EXPECT_EQ(AppUninstaller::plan(*venv, apps, world.home, ProcessTable{}, false).paths,
            (std::vector<std::string>{thonny, thonnyEntry, thonnyLink}));
  EXPECT_TRUE(exists(python)) << "the interpreter it runs on is not in its folder";
  const InstalledApp* uvTool = findNamed(apps, "Posting");
  ASSERT_TRUE(uvTool);
  EXPECT_EQ(uvTool->path, posting) << "the virtual environment uv made for it";
  const UninstallPlan uvPlan = AppUninstaller::plan(*uvTool, apps, world.home, ProcessTable{}, false);
  EXPECT_EQ(uvPlan.paths, (std::vector<std::string>{posting, postingEntry, postingLink}));
  EXPECT_EQ(AppUninstaller::uninstall(uvPlan, world.home, [] { return ProcessTable{}; }).removed, uvPlan.paths);
  EXPECT_TRUE(exists(uvPython) && exists(pythonLink)) << "uv's Python and its link are no tool's";
  const InstalledApp* built = findNamed(apps, "Builder");
  ASSERT_TRUE(built);
  EXPECT_EQ(built->path, builderEntry);
  EXPECT_EQ(built->sharedProgram, builder);
}

// Toolbox's state proves only folders inside its own tree of applications: a location that leaves
// it names a folder that is the user's as much as anyone's, which stays unless ticked.
TEST_F(LinuxHomePrograms, AToolsRecordProvesNothingOutsideItsOwnFolder) {
  const std::string toolbox = world.home + "/.local/share/JetBrains/Toolbox";
  const std::string ide = world.home + "/opt/idea-IC-241.15989";
  world.program("opt/idea-IC-241.15989/bin/idea.sh");
  world.file("opt/idea-IC-241.15989/lib/app.jar", 5000);
  const std::string plugins = world.file("opt/idea-IC-241.15989/plugins/mine/plugin.jar", 3000);
  const std::string config = world.file("opt/idea-IC-241.15989/config/options/ide.xml", 300);
  const std::string ideEntry =
      world.entry("jetbrains-idea-ce", "Type=Application\nName=IntelliJ IDEA CE\nExec=\"" + ide + "/bin/idea.sh\" %u\n");
  world.folder(".local/share/JetBrains/Toolbox/apps");
  const std::string linkOut = world.tree.link("home/.local/share/JetBrains/Toolbox/apps/idea-ce", ide);
  struct Row {
    std::string name;
    std::string location;  // what the state says
  };
  for (const Row& row : std::vector<Row>{{"up and out of its apps folder", toolbox + "/apps/../../../../../opt/idea-IC-241.15989"},
                                         {"absolute elsewhere", ide},
                                         {"absolute elsewhere, with a trailing slash", ide + "/"},
                                         {"a link of its apps folder that leads out", linkOut}}) {
    SCOPED_TRACE(row.name);
    LinuxAppWorld::write(toolbox + "/state.json", "{\"tools\": [{\"installLocation\": \"" + row.location + "\"}]}\n");
    const auto apps = AppUninstaller::installed(world.home);
    const InstalledApp* app = findNamed(apps, "IntelliJ IDEA CE");
    ASSERT_TRUE(app);
    EXPECT_EQ(app->path, ide);
    const UninstallPlan plan = AppUninstaller::plan(*app, apps, world.home, ProcessTable{}, false);
    EXPECT_EQ(plan.paths, std::vector<std::string>{ideEntry}) << "the folder is not the record's to prove";
    ASSERT_TRUE(plan.kept);
    ASSERT_EQ(leftoverPaths(*plan.kept), std::vector<std::string>{ide});
    EXPECT_EQ(plan.kept->front().namedBecause(), NamedBecause::appFolder);
  }
  const auto apps = AppUninstaller::installed(world.home);
  const UninstallPlan plan =
      AppUninstaller::plan(*findNamed(apps, "IntelliJ IDEA CE"), apps, world.home, ProcessTable{}, false);
  EXPECT_EQ(AppUninstaller::uninstall(plan, world.home, [] { return ProcessTable{}; }).removed,
            std::vector<std::string>{ideEntry});
  EXPECT_TRUE(exists(plugins));
  EXPECT_TRUE(exists(config));
}

TEST_F(LinuxHomePrograms, AnInterpreterOthersRunOnStaysAndItsEntryAloneGoes) {
  // conda: its Python, which conda's own scripts and the listed Jupyter Notebook run on.
  const std::string conda = world.home + "/miniconda3/bin";
  const std::string python = world.program("miniconda3/bin/python3.11");
  world.tree.link("home/miniconda3/bin/python3", python);
  LinuxAppWorld::write(conda + "/jupyter-notebook", "#!" + python + "\nimport notebook\n");
  ::chmod((conda + "/jupyter-notebook").c_str(), 0755);
  const std::string pythonEntry = entry("python-conda", "Python (conda)", conda + "/python3");
  const std::string jupyterEntry = entry("jupyter-notebook", "Jupyter Notebook", conda + "/jupyter-notebook");
  // nvm: node, which npm and another listed application run on.
  const std::string nvm = world.home + "/.nvm/versions/node/v20.11.0";
  const std::string node = world.program(".nvm/versions/node/v20.11.0/bin/node");
  LinuxAppWorld::write(nvm + "/lib/node_modules/npm/bin/npm-cli.js", "#!/usr/bin/env node\n");
  world.tree.link("home/.nvm/versions/node/v20.11.0/bin/npm", nvm + "/lib/node_modules/npm/bin/npm-cli.js");
  const std::string nodeEntry = entry("nodejs", "Node.js", node);
  const std::string viewerEntry = entry("mdview", "Markdown Viewer", node + " " + world.home + "/apps/mdview/main.js");
  // A runtime of any name that another entry's program names as its interpreter.
  const std::string runtime = world.program(".local/opt/Runtime/bin/rt");
  const std::string runtimeEntry = entry("runtime", "Runtime Console", runtime);
  const std::string tasks = world.home + "/.local/opt/Tasks";
  LinuxAppWorld::write(tasks + "/bin/tasks", "#!" + runtime + " -q\n");
  ::chmod((tasks + "/bin/tasks").c_str(), 0755);
  entry("tasks", "Tasks", tasks + "/bin/tasks");

  const auto apps = AppUninstaller::installed(world.home);
  struct Row {
    std::string name;
    std::string entry;
    std::string program;
  };
  for (const Row& row : std::vector<Row>{{"Python (conda)", pythonEntry, python},
                                         {"Node.js", nodeEntry, node},
                                         {"Markdown Viewer", viewerEntry, node},
                                         {"Runtime Console", runtimeEntry, runtime}}) {
    SCOPED_TRACE(row.name);
    const InstalledApp* app = findNamed(apps, row.name);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->path, row.entry) << "the application is its entry";
    EXPECT_EQ(app->sharedProgram, row.program);
    const UninstallPlan plan = AppUninstaller::plan(*app, apps, world.home, ProcessTable{}, true);
    EXPECT_EQ(plan.paths, std::vector<std::string>{row.entry});
    EXPECT_FALSE(plan.blocked);
    EXPECT_EQ(AppUninstaller::uninstall(plan, world.home, [] { return ProcessTable{}; }).removed,
              std::vector<std::string>{row.entry});
    EXPECT_TRUE(exists(row.program));
  }
  const InstalledApp* jupyter = findNamed(apps, "Jupyter Notebook");
  ASSERT_TRUE(jupyter);
  EXPECT_EQ(jupyter->path, jupyterEntry) << "its program lies in no app's own folder: neither it nor conda's folder";
  EXPECT_EQ(AppUninstaller::plan(*jupyter, apps, world.home, ProcessTable{}, true).paths,
            std::vector<std::string>{jupyterEntry});
  const InstalledApp* tasksApp = findNamed(apps, "Tasks");
  ASSERT_TRUE(tasksApp);
  EXPECT_EQ(tasksApp->path, tasks);
  EXPECT_TRUE(exists(python) && exists(node) && exists(runtime) && exists(nvm + "/bin/npm"));
}

TEST_F(LinuxHomePrograms, AnIconIsAFileOfTheIconThemeNeverAFolder) {
  const std::string icons = world.home + "/.local/share/icons";
  const std::string themed = world.file(".local/share/icons/hicolor/48x48/apps/tool1.png");
  const std::string svg = world.file(".local/share/icons/hicolor/scalable/apps/tool5.svg");
  world.folder(".local/share/icons/hicolor/48x48/apps/tool4.png");
  world.file(".local/share/icons/hicolor/48x48/apps/tool4.png/inside.png");
  const std::string photo = world.file("Pictures/photo.png");
  world.tree.link("home/.local/share/icons/linked", world.home + "/Pictures");
  world.tree.link("home/.local/share/icons/hicolor/48x48/apps/tool3.png", photo);
  world.file(".local/share/icons/hicolor/48x48/apps/notes.txt");
  const std::vector<std::string> before = {themed, svg, photo, icons + "/hicolor/48x48/apps/tool4.png/inside.png",
                                           icons + "/hicolor/48x48/apps/notes.txt"};
  struct Row {
    std::string icon;
    std::optional<std::string> taken;
  };
  const std::vector<Row> rows = {
      {icons + "/", std::nullopt},
      {icons, std::nullopt},
      {icons + "/hicolor", std::nullopt},
      {icons + "/hicolor/", std::nullopt},
      {icons + "/hicolor/48x48/apps/../../..", std::nullopt},
      {icons + "/hicolor/48x48/apps/./../../../icons/", std::nullopt},
      {"~/.local/share/icons/", std::nullopt},
      {icons + "/linked/photo.png", std::nullopt},  // the user's picture, through a link
      {icons + "/hicolor/48x48/apps/tool3.png", std::nullopt},  // a link, not a file
      {icons + "/hicolor/48x48/apps/notes.txt", std::nullopt},
      {icons + "/hicolor/48x48/apps/tool4.png", std::nullopt},  // a folder named like an image
      {"tool4", std::nullopt},
      {icons + "/./hicolor/48x48/apps/../apps/tool1.png", themed},
      {"tool5", svg},
  };
  const auto programFor = [&](size_t at) { return world.home + "/bin/icontool" + std::to_string(at); };
  for (size_t at = 0; at < rows.size(); ++at) {
    world.program("bin/icontool" + std::to_string(at));
    world.entry("icontool" + std::to_string(at), "Type=Application\nName=Icon Tool " + std::to_string(at) +
                                                      "\nIcon=" + rows[at].icon + "\nExec=" + programFor(at) + "\n");
  }
  const auto apps = AppUninstaller::installed(world.home);
  for (size_t at = 0; at < rows.size(); ++at) {
    SCOPED_TRACE(rows[at].icon);
    const InstalledApp* app = findNamed(apps, "Icon Tool " + std::to_string(at));
    ASSERT_TRUE(app);
    std::vector<std::string> expected = {world.home + "/.local/share/applications/icontool" + std::to_string(at) +
                                         ".desktop"};
    if (rows[at].taken) expected.push_back(*rows[at].taken);
    EXPECT_EQ(AppUninstaller::plan(*app, apps, world.home, ProcessTable{}, true).paths, expected);
  }
  for (size_t at = 0; at < rows.size(); ++at) {
    if (rows[at].taken) continue;
    const InstalledApp* app = findNamed(apps, "Icon Tool " + std::to_string(at));
    AppUninstaller::uninstall(AppUninstaller::plan(*app, apps, world.home, ProcessTable{}, true), world.home,
                              [] { return ProcessTable{}; });
  }
  for (const std::string& path : before) EXPECT_TRUE(exists(path)) << path;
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
  EXPECT_EQ(app->path, menu) << "a folder holding a mount is no program's own";
  EXPECT_EQ(app->sharedProgram, program);
  EXPECT_EQ(leftoverPaths(AppUninstaller::measure({*app}, world.home).front().leftovers),
            std::vector<std::string>{cache})
      << "not the folder holding a mount, not even for review";
  EXPECT_EQ(uninstalled(*app, apps, world.home), std::vector<std::string>{menu});
  EXPECT_TRUE(exists(program));
  EXPECT_TRUE(exists(world.home + "/.config/mounted/remote"));
}

// One home holding all of it at once: applications named like the user's folders, programs in the
// user's own folders, installs in ~/.local and in tools' trees with and without a record of the
// install, install folders holding what their users made (a server's world and operators, a game's
// saves, a copy that kept its times, a browser's policies beside its update manifest), icon paths
// naming the icon theme's folders, interpreters other applications run on, a Flatpak's permissions,
// browsers and messengers that say what they are, launchers given options and targets, programs
// started through wrappers, a shell's line and a path that is no UTF-8. Every plan, made as the apps
// page makes it, takes exactly what the application's own records prove, personal data and what is
// only named once it is ticked; uninstalling all of them leaves every file of the user's and of
// every other program.
TEST_F(LinuxHomePrograms, AHomeOfEveryLayoutGetsPlansOfProvenPathsOnly) {
  world.flatpakStandIn();
  const std::string home = world.home;
  const std::string applications = home + "/.local/share/applications/";
  std::vector<std::string> users = {
      world.file(".local/share/mail/INBOX/cur/1700000000.M1.host:2,S", 700),
      world.file(".local/share/gnupg/pubring.kbx", 700),
      world.file(".local/share/password-store/bank.gpg", 700),
      world.file(".local/share/contacts/default/card.vcf", 700),
      world.file(".local/share/calendar/home/event.ics", 700),
      world.file(".local/share/notes/todo.md", 700),
      world.file(".local/share/music/album/song.ogg", 700),
      world.file(".local/share/Steam/steamapps/common/Game/save.dat", 700),
      world.file(".local/share/bottles/bottles/Office/drive_c/users/me/Documents/letter.docx", 700),
      world.file(".config/lutris/games/game.yml", 700),
      world.file("code/project/.git/HEAD"),
      world.file("code/project/main.c"),
      world.file("godot/game/.git/HEAD"),
      world.file("godot/game/project.godot"),
      world.file("Dropbox/Photos/holiday.jpg", 5000),
      world.file("Notes/2024/ideas.md"),
      world.file("minecraft-server/world/level.dat", 900),
      world.file("notes/shopping.md"),
      world.file("go/src/mine/main.go"),
      world.file(".local/share/icons/hicolor/48x48/apps/mine.png"),
      world.file(".local/share/icons/Papirus/index.theme"),
      world.file(".config/Code/User/settings.json"),
      world.file(".config/zed/settings.json"),
      world.file(".config/rclone/rclone.conf", 300),
      world.file(".local/state/syncthing/key.pem", 300),
      world.file(".local/share/TelegramDesktop/tdata/key_datas", 600),
  };
  // What each application's records prove it owns, by its name: what its plan takes by default.
  std::map<std::string, std::vector<std::string>> proven;
  // What is only named, by application: listed, left in place unless ticked.
  std::map<std::string, std::vector<std::string>> named;
  // Personal data, by application: listed, left in place unless ticked.
  std::map<std::string, std::vector<std::string>> personal;

  // Flatpaks named like the user's folders, each with its sandbox folder, which is only named: none
  // says what kind of app it is.
  for (const auto& [name, id] : std::vector<std::pair<std::string, std::string>>{
           {"Mail", "org.example.Mail"},
           {"Contacts", "org.gnome.Contacts"},
           {"Calendar", "org.gnome.Calendar"},
           {"Music", "org.gnome.Music"},
           {"Notes", "org.gnome.Notes"},
           {"Steam", "com.valvesoftware.Steam"},
           {"Bottles", "com.usebottles.bottles"},
           {"Lutris", "net.lutris.Lutris"}}) {
    const std::string deployment = world.flatpak("user", id, name);
    world.file(".var/app/" + id + "/config/state", 300);
    proven[name] = {deployment};
    named[name] = {home + "/.var/app/" + id};
  }
  // A messenger and a browser that say what they are: their data stays.
  for (const auto& [name, id, categories] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"Session", "org.getsession.Session", "Network;InstantMessaging;Chat;"},
           {"Floorp", "one.ablaze.floorp", "Network;WebBrowser;"}}) {
    proven[name] = {world.flatpak("user", id, name)};
    world.flatpakEntryLines("user", id, "Categories=" + categories + "\n");
    users.push_back(world.file(".var/app/" + id + "/config/profile.db", 300));
    personal[name] = {home + "/.var/app/" + id};
  }
  // AppImages named so: one with its integration entry, one named by its file alone; one with its
  // portable home beside it.
  const std::string pass = world.appImage("Applications/PasswordStore-1.9-x86_64.AppImage");
  proven["Password Store"] = {
      pass, world.entry("appimagekit_passwordstore", "Type=Application\nName=Password Store\nExec=" + pass + "\n")};
  proven["GnuPG"] = {world.appImage("Applications/GnuPG-2.4.5-x86_64.AppImage")};
  const std::string krita = world.appImage("Applications/Krita-5.2.2-x86_64.AppImage");
  world.file("Applications/Krita-5.2.2-x86_64.AppImage.home/.local/share/krita/brushes.bundle", 300);
  proven["Krita"] = {krita};
  named["Krita"] = {krita + ".home"};

  // Programs in the user's own folders: no app's own, each entry alone.
  for (const auto& [name, program] : std::vector<std::pair<std::string, std::string>>{
           {"Code OSS", "code/bin/code"},
           {"Godot Engine", "godot/Godot_v4.2.1-stable_linux.x86_64"},
           {"Dropbox", "Dropbox/bin/dropbox"},
           {"Notes Script", "Notes/notes.sh"},
           {"Minecraft Server", "minecraft-server/start.sh"},
           {"Quick Notes", "notes/notes"},
           {"Go Tool", "go/bin/gotool"}}) {
    const std::string file = world.program(program);
    users.push_back(file);
    proven[name] = {entry("own-" + AppUninstaller::normalized(name), name, file)};
  }

  // Installs in ~/.local and in tools' trees: without a record their folders are only named, with
  // one (Toolbox's state, pipx's) they go whole; their entries and links go.
  const std::string vscode = world.folder(".local/VSCode-linux-x64");
  world.program(".local/VSCode-linux-x64/code", 5000);
  world.program(".local/VSCode-linux-x64/bin/code");
  proven["Visual Studio Code"] = {
      world.entry("code", "Type=Application\nName=Visual Studio Code\nStartupWMClass=Code\nExec=" + vscode +
                              "/code %F\n"),
      world.tree.link("home/.local/bin/code", vscode + "/bin/code")};
  named["Visual Studio Code"] = {home + "/.config/Code", vscode};
  const std::string zed = world.folder(".local/zed.app");
  world.program(".local/zed.app/bin/zed");
  world.program(".local/zed.app/libexec/zed-editor", 5000);
  proven["Zed"] = {entry("dev.zed.Zed", "Zed", zed + "/bin/zed %U"),
                   world.tree.link("home/.local/bin/zed", zed + "/bin/zed")};
  named["Zed"] = {home + "/.config/zed", zed};
  const std::string toolbox = home + "/.local/share/JetBrains/Toolbox";
  const std::string idea = toolbox + "/apps/intellij-idea";
  world.program(".local/share/JetBrains/Toolbox/apps/intellij-idea/bin/idea.sh");
  world.file(".local/share/JetBrains/Toolbox/apps/intellij-idea/lib/app.jar", 5000);
  LinuxAppWorld::write(toolbox + "/state.json", "{\"tools\": [{\"installLocation\": \"" + idea + "\"}]}\n");
  proven["IntelliJ IDEA"] = {idea, entry("jetbrains-idea", "IntelliJ IDEA", "\"" + idea + "/bin/idea.sh\" %u")};
  const std::string goland = toolbox + "/apps/goland";
  world.program(".local/share/JetBrains/Toolbox/apps/goland/bin/goland.sh");
  proven["GoLand"] = {entry("jetbrains-goland", "GoLand", goland + "/bin/goland.sh")};
  named["GoLand"] = {goland};
  const std::string toolboxProgram = world.program(".local/share/JetBrains/Toolbox/bin/jetbrains-toolbox");
  users.push_back(toolboxProgram);
  proven["JetBrains Toolbox"] = {entry("jetbrains-toolbox", "JetBrains Toolbox", toolboxProgram)};
  const std::string thonny = home + "/.local/pipx/venvs/thonny";
  const std::string pyenv = world.program(".pyenv/versions/3.11.9/bin/python3.11");
  users.push_back(pyenv);
  world.tree.link("home/.local/pipx/venvs/thonny/bin/python", pyenv);
  LinuxAppWorld::write(thonny + "/bin/thonny", "#!" + thonny + "/bin/python\nimport thonny\n");
  ::chmod((thonny + "/bin/thonny").c_str(), 0755);
  LinuxAppWorld::write(thonny + "/pipx_metadata.json", "{\"main_package\": {\"package\": \"thonny\"}}\n");
  proven["Thonny"] = {thonny, entry("thonny", "Thonny", "thonny"),
                      world.tree.link("home/.local/bin/thonny", thonny + "/bin/thonny")};

  // Install folders holding what their users made there, whatever the files' times: a server run at
  // once, a game's saves moved in (older than the game), a copy that kept its times, a launcher's
  // account tokens.
  const double sixtyDays = 60.0 * 86400;
  struct Folder {
    std::string name;
    std::string folder;   // below the home
    std::string program;  // in the folder
    std::vector<std::string> made;
  };
  for (const Folder& layout : std::vector<Folder>{
           {"MC Server", "opt/mc-server", "start.sh",
            {"server.properties", "ops.json", "whitelist.json", "world/level.dat", "world/region/r.0.0.mca",
             "world_nether/DIM-1/region/r.0.0.mca"}},
           {"Game", ".local/opt/game", "bin/game", {"saves/slot1.sav"}},
           {"Terraria Server", "opt/terraria-server", "TerrariaServer.bin.x86_64", {"Worlds/MyWorld.wld"}},
           {"Prism Launcher", ".local/opt/PrismLauncher", "prismlauncher",
            {"accounts.json", "instances/main/.minecraft/saves/world/level.dat"}}}) {
    const std::string program = world.program(layout.folder + "/" + layout.program);
    world.file(layout.folder + "/lib/core.so", 4000);
    for (const std::string& made : layout.made) users.push_back(world.file(layout.folder + "/" + made, 900));
    proven[layout.name] = {entry(AppUninstaller::normalized(layout.name), layout.name, program)};
    named[layout.name] = {home + "/" + layout.folder};
  }
  world.age(home + "/.local/opt/game/saves", sixtyDays);
  world.age(home + "/opt/terraria-server", sixtyDays);
  // A browser's tarball with its update manifest: what the manifest lists goes, the policy the
  // user added and a downloaded update are named.
  const std::string firefox = home + "/opt/firefox";
  world.program("opt/firefox/firefox", 3000);
  world.file("opt/firefox/libxul.so", 9000);
  world.file("opt/firefox/browser/omni.ja", 900);
  LinuxAppWorld::write(firefox + "/precomplete",
                       "remove \"firefox\"\nremove \"libxul.so\"\nremove \"browser/omni.ja\"\nrmdir \"browser/\"\n");
  users.push_back(world.file("opt/firefox/distribution/policies.json", 300));
  users.push_back(world.file("opt/firefox/updates/0/update.status", 300));
  proven["Firefox"] = {firefox + "/browser", firefox + "/firefox", firefox + "/libxul.so", firefox + "/precomplete",
                       world.entry("firefox", "Type=Application\nName=Firefox\nCategories=Network;WebBrowser;\nExec=" +
                                                  firefox + "/firefox -P default %u\n")};
  named["Firefox"] = {firefox + "/distribution", firefox + "/updates"};

  // Icon paths naming the icon folder (with a trailing slash) and a whole theme.
  for (const auto& [name, icon] : std::vector<std::pair<std::string, std::string>>{
           {"Icon Folder", home + "/.local/share/icons/"}, {"Icon Theme", home + "/.local/share/icons/hicolor"}}) {
    const std::string id = AppUninstaller::normalized(name);
    users.push_back(world.program("bin/" + id));
    proven[name] = {world.entry(id, "Type=Application\nName=" + name + "\nIcon=" + icon + "\nExec=" + users.back() +
                                        "\n")};
  }

  // Interpreters: conda's Python with the Jupyter Notebook it runs, nvm's node with npm and an
  // application that runs on it. The entries alone.
  const std::string conda = home + "/miniconda3/bin";
  const std::string python = world.program("miniconda3/bin/python3.11");
  users.push_back(python);
  world.tree.link("home/miniconda3/bin/python3", python);
  users.push_back(LinuxAppWorld::write(conda + "/jupyter-notebook", "#!" + python + "\nimport notebook\n"));
  ::chmod((conda + "/jupyter-notebook").c_str(), 0755);
  proven["Python (conda)"] = {entry("python-conda", "Python (conda)", conda + "/python3")};
  proven["Jupyter Notebook"] = {entry("jupyter-notebook", "Jupyter Notebook", conda + "/jupyter-notebook")};
  const std::string nvm = home + "/.nvm/versions/node/v20.11.0";
  const std::string node = world.program(".nvm/versions/node/v20.11.0/bin/node");
  users.push_back(node);
  users.push_back(LinuxAppWorld::write(nvm + "/lib/node_modules/npm/bin/npm-cli.js", "#!/usr/bin/env node\n"));
  world.tree.link("home/.nvm/versions/node/v20.11.0/bin/npm", nvm + "/lib/node_modules/npm/bin/npm-cli.js");
  proven["Node.js"] = {entry("nodejs", "Node.js", node)};
  users.push_back(world.file("apps/mdview/main.js"));
  proven["Markdown Viewer"] = {entry("mdview", "Markdown Viewer", node + " " + home + "/apps/mdview/main.js")};

  // A Flatpak granted the native Steam's library, every Flatpak's overrides, other programs' data
  // and a folder of its own, and by its own override one more: its permissions prove nothing, and
  // name only what is nobody else's.
  const std::string tricks = world.flatpak("user", "com.example.TricksEight", "Tricks Eight");
  world.flatpakFilesystems("user", "com.example.TricksEight",
                           "xdg-data/Steam;xdg-data/flatpak/overrides:create;xdg-config/tricks-eight:create;"
                           "xdg-config/rclone;xdg-state/syncthing;");
  world.file(".var/app/com.example.TricksEight/config/state", 300);
  world.file(".config/tricks-eight/settings.ini", 300);
  world.file(".local/share/tricks-cache/index", 300);
  proven["Tricks Eight"] = {tricks, world.flatpakOverride("com.example.TricksEight", "xdg-data/tricks-cache;")};
  named["Tricks Eight"] = {home + "/.config/tricks-eight", home + "/.local/share/tricks-cache",
                           home + "/.var/app/com.example.TricksEight"};

  // Launchers given a target: a native Steam without root, linked from ~/.local/bin, with two of
  // its games; appimage-run with an AppImage; a Lua interpreter with a game.
  const std::string steamScript = world.program(".local/share/Steam/steam.sh");
  users.push_back(steamScript);
  users.push_back(world.tree.link("home/.local/bin/steam", steamScript));
  for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{{"123", "Some Game"},
                                                                                 {"456", "Other Game"}}) {
    proven[name] = {world.entry("steam_app_" + id, "Type=Application\nName=" + name + "\nIcon=steam_icon_" + id +
                                                       "\nExec=steam steam://rungameid/" + id + "\n"),
                    world.file(".local/share/icons/hicolor/48x48/apps/steam_icon_" + id + ".png")};
  }
  const std::string appImageRun = world.program(".local/bin/appimage-run");
  users.push_back(appImageRun);
  const std::string viewerImage = world.appImage("Apps/viewer.AppImage");
  proven["viewer"] = {viewerImage};
  proven["Picture Viewer"] = {entry("appimagekit-viewer", "Picture Viewer", appImageRun + " " + viewerImage)};
  const std::string lua = world.program(".local/bin/lua5.4");
  users.push_back(lua);
  users.push_back(world.file("games/x.lua"));
  proven["Lua Game"] = {entry("lua-game", "Lua Game", lua + " " + home + "/games/x.lua")};

  // A messenger's own entry that gives its program a working folder, editors given their window
  // class in either spelling, games started through the system's wrappers and a shell's line, a
  // reference manager's own entry linked from its tarball, a folder whose name is no UTF-8: each a
  // folder app, its folder only named.
  for (const char* wrapper : {"nice", "gamemoderun", "prime-run"}) {
    const std::string path = LinuxAppWorld::write(world.root + "/usr/bin/" + wrapper, "#!/bin/sh\nexec \"$@\"\n");
    ::chmod(path.c_str(), 0755);
  }
  struct Launched {
    std::string name;
    std::string folder;   // below the home
    std::string program;  // in the folder
    std::string exec;     // "@" for the folder's path
  };
  for (const auto& [name, folder, program, exec] : std::vector<Launched>{
           {"Telegram Desktop", "opt/Telegram", "Telegram",
            "@/Telegram -workdir " + home + "/.local/share/TelegramDesktop/ -- %u"},
           {"Editor A", "opt/EditorA", "editora", "@/editora --class EditorA %F"},
           {"Editor B", "opt/EditorB", "editorb", "@/editorb --class=EditorB %F"},
           {"Game One", "opt/GameOne", "gameone", "nice -n 10 gamemoderun @/gameone"},
           {"Game Two", "opt/GameTwo", "gametwo", "env __NV_PRIME_RENDER_OFFLOAD=1 prime-run @/gametwo --fullscreen"},
           {"Game Three", "opt/GameThree", "gamethree", "bash -c \"cd @ && ./gamethree\""},
           {"Cafe", "opt/cafe-\xe9t\xe9", "cafe", "@/cafe %F"}}) {
    world.program(folder + "/" + program);
    std::string line = exec;
    while (line.find('@') != std::string::npos) line.replace(line.find('@'), 1, home + "/" + folder);
    proven[name] = {entry(AppUninstaller::normalized(name), name, line)};
    named[name] = {home + "/" + folder};
  }
  const std::string zotero = home + "/opt/Zotero_linux-x86_64";
  world.program("opt/Zotero_linux-x86_64/zotero");
  const std::string zoteroEntry = LinuxAppWorld::write(
      zotero + "/zotero.desktop",
      "[Desktop Entry]\nName=Zotero\nExec=bash -c \"$(dirname $(realpath $(echo %k | sed -e "
      "'s/^file:\\/\\///')))/zotero -url %U\"\nType=Application\n");
  proven["Zotero"] = {world.tree.link("home/.local/share/applications/zotero.desktop", zoteroEntry)};
  named["Zotero"] = {zotero};

  const std::vector<InstalledApp> apps = AppUninstaller::measure(AppUninstaller::installed(home), home);
  std::vector<UninstallPlan> plans;
  for (const InstalledApp& app : apps) {
    SCOPED_TRACE(app.name);
    ASSERT_TRUE(proven.contains(app.name)) << "listed: " << app.path;
    UninstallPlan plan = AppUninstaller::plan(app, apps, home, ProcessTable{}, false);
    EXPECT_FALSE(plan.blocked) << *plan.blocked;
    std::vector<std::string> taken = plan.paths;
    std::vector<std::string> expected = proven.at(app.name);
    std::sort(taken.begin(), taken.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(taken, expected) << "what its records prove, nothing more and nothing less";
    std::vector<std::string> keptNamed;
    std::vector<std::string> keptPersonal;
    for (const AppLeftover& leftover : plan.kept.value_or(std::vector<AppLeftover>{})) {
      EXPECT_FALSE(leftover.proven()) << leftover.path;
      (leftover.personal() ? keptPersonal : keptNamed).push_back(leftover.path);
    }
    std::sort(keptNamed.begin(), keptNamed.end());
    std::sort(keptPersonal.begin(), keptPersonal.end());
    if (named.contains(app.name)) {
      std::vector<std::string> wanted = named.at(app.name);
      std::sort(wanted.begin(), wanted.end());
      EXPECT_EQ(keptNamed, wanted) << "listed, left in place";
    }
    EXPECT_EQ(keptPersonal, personal[app.name]) << "the data of an app that says it keeps personal data";
    if (plan.kept) {
      // Ticked, each one left in place is taken, itself or with the folder it lies in.
      std::set<std::string> ticks;
      for (const AppLeftover& leftover : *plan.kept) ticks.insert(leftover.path);
      const UninstallPlan ticked = AppUninstaller::plan(app, apps, home, ProcessTable{}, false, ticks);
      for (const std::string& path : ticks) {
        EXPECT_TRUE(std::any_of(ticked.paths.begin(), ticked.paths.end(), [&](const std::string& goes) {
          return goes == path || path.starts_with(goes + "/");
        })) << path;
      }
      EXPECT_FALSE(ticked.kept);
    }
    plans.push_back(std::move(plan));
  }
  EXPECT_EQ(plans.size(), proven.size()) << "every application listed once";
  for (const auto& expected : proven) {
    EXPECT_TRUE(std::any_of(apps.begin(), apps.end(),
                            [&](const InstalledApp& app) { return app.name == expected.first; }))
        << expected.first << " is listed";
  }

  for (const UninstallPlan& plan : plans) {
    SCOPED_TRACE(plan.app.name);
    // Steam's last game entry left, Steam's program in its own folder is that entry's: its plan
    // made before is refused.
    if (plan.app.name == "Other Game") continue;
    const std::vector<std::string> removed =
        AppUninstaller::uninstall(plan, home, [] { return ProcessTable{}; }).removed;
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
              std::set<std::string>(plan.paths.begin(), plan.paths.end()));
  }
  for (const std::string& path : users) EXPECT_TRUE(exists(path)) << path;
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
