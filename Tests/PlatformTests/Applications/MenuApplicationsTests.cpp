/*
 * Checks how the application listing turns desktop entries into applications, and which removal
 * command each package gets. The listing tests lay out entries, programs, links and package
 * records below a temporary root and home, point the system paths at them, run the listing and
 * compare it with a table of rows. Paths are written as the system names them inside entries and
 * variables, but expected below the temporary root, so the two forms must not be mixed up. The
 * removal command test needs no files, as it only compares strings.
 */
#include "Platform/Applications/LinuxApplications.h"
#include "Platform/Applications/SystemPackages.h"
#include "Platform/SystemPaths.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// A system root and a home below one temporary folder, the listing pointed at both.
struct MenuWorld {
  // The members depend on this order: root and home are made inside tree, and scope is built from
  // both. Destruction runs the other way, so scope ends while the folders still exist.
  testing::TemporaryFolder tree;
  fs::path root = tree.mkdir("root");
  fs::path home = tree.mkdir("home");
  SystemPaths::Scope scope{{.root = root, .home = home}};

  // `more` goes in after the Exec line as it stands, so it has to be whole lines that each end in
  // a newline, such as "Path=/x\n".
  static std::string entry(const std::string& name, const std::string& exec, const std::string& more = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + more;
  }
  // `relative` counts from the temporary folder and not from root or home, so it begins with
  // "root/" or "home/". The mode is set after writing so that the file counts as an executable
  // program.
  std::string program(const std::string& relative) const {
    const std::string path = tree.write(relative, "#!/bin/sh\nexit 0\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // The target is stored as given and need not exist yet. A relative one is resolved from the
  // folder of `at`, not from the working folder. A link already at `at` makes create_symlink
  // throw.
  void link(const fs::path& target, const fs::path& at) const {
    fs::create_directories(at.parent_path());
    fs::create_symlink(target, at);
  }
  // Runs a whole new listing on each call, so it sees what a test has changed on disk since the
  // last one. The path must match exactly as the listing spells it, with links left unresolved.
  std::optional<LinuxApplication> listed(const std::string& path) const {
    for (LinuxApplication& app : LinuxApplications::installed(home, "")) {
      if (app.path == path) return app;
    }
    return std::nullopt;
  }
};

TEST(LinuxApplications, DataFoldersAreTheMenusInItsOrder) {
  testing::TemporaryFolder tree;
  const fs::path root = tree.mkdir("root");
  const fs::path home = tree.mkdir("home");
  SystemPaths::Scope scope({.root = root, .home = home});
  // These follow the variable's own folders in every row, in this order. None of them is created
  // here, so the function has to name them whether or not they exist.
  const std::vector<fs::path> added = {root / "var/lib/snapd/desktop", home / ".nix-profile/share",
                                       root / "nix/var/nix/profiles/default/share",
                                       root / "home/linuxbrew/.linuxbrew/share", home / ".linuxbrew/share"};
  // Takes its list by value, so each row extends a copy of its own.
  const auto then = [&](std::vector<fs::path> first) {
    first.insert(first.end(), added.begin(), added.end());
    return first;
  };
  struct Row {
    std::string variable;
    std::vector<fs::path> folders;
  };
  // In the second row the trailing slash is dropped, the relative and the empty part are skipped,
  // and the repeated /usr/share counts once. The last row names the snapd folder itself, which
  // still comes out once. A path already inside the home is kept, while any other is placed below
  // the root.
  const std::vector<Row> rows = {
      {"", then({root / "usr/local/share", root / "usr/share"})},
      {"/opt/zeta/share/:/usr/share:relative/share::/usr/share", then({root / "opt/zeta/share", root / "usr/share"})},
      // The home's data folder and Flatpak's exports are read by their own listings.
      {(home / ".local/share").string() + ":" + (home / ".local/share/flatpak/exports/share").string() +
           ":/var/lib/flatpak/exports/share:/usr/share",
       then({root / "usr/share"})},
      {(home / "apps/share").string() + ":/var/lib/snapd/desktop", then({home / "apps/share"})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.variable);
    // Comparing whole vectors checks the order and the absence of repeats as well as the folders.
    EXPECT_EQ(LinuxApplications::dataFolders(row.variable, home), row.folders);
  }
}

// Each data folder's entries are listed as the menu shows them, once per ID, with the package
// manager that removes them where one is known.
TEST(LinuxApplications, ListsTheEntriesOfEveryDataFolderWithWhatRemovesThem) {
  MenuWorld world;
  const fs::path& root = world.root;
  world.tree.write("root/usr/local/share/applications/handmade.desktop", MenuWorld::entry("Handmade", "handmade"));
  world.tree.write("root/usr/local/share/applications/shadowed.desktop", MenuWorld::entry("Local Build", "shadowed"));
  // The same ID as the entry in usr/local/share, which comes earlier in the order of folders. The
  // rows expect "Local Build" to be listed and this one to be absent.
  world.tree.write("root/usr/share/applications/shadowed.desktop", MenuWorld::entry("Packaged", "shadowed"));
  world.tree.write("root/usr/share/applications/gimp.desktop", MenuWorld::entry("GIMP", "gimp-2.10 %U"));
  // The package is expected as "gimp", without the ":amd64" of the file's name. The line inside
  // names the entry as the installed system would, without the temporary root.
  world.tree.write("root/var/lib/dpkg/info/gimp:amd64.list", "/usr/share/applications/gimp.desktop\n");
  // Nix: the profile leads to the user environment, whose entry leads into the package's store path.
  const fs::path store = root / "nix/store";
  world.tree.write("root/nix/store/0f2a-firefox-121.0/share/applications/firefox.desktop",
                   MenuWorld::entry("Firefox", "firefox %u"));
  world.link(store / "0f2a-firefox-121.0/share/applications/firefox.desktop",
             store / "9c1b-user-environment/share/applications/firefox.desktop");
  // The whole profile is one link, yet the entry is expected under ~/.nix-profile and not under
  // the store path it leads to.
  world.link(store / "9c1b-user-environment", world.home / ".nix-profile");
  // The system's shared profile, and a data folder that is no profile of its own (as NixOS's
  // system profile, which no command changes) whose entry leads into the store too.
  world.tree.write("root/nix/store/5e6f-inkscape-1.3/share/applications/inkscape.desktop",
                   MenuWorld::entry("Inkscape", "inkscape %F"));
  world.link(store / "5e6f-inkscape-1.3/share/applications/inkscape.desktop",
             store / "7d3e-user-environment/share/applications/inkscape.desktop");
  world.link(store / "7d3e-user-environment", root / "nix/var/nix/profiles/default");
  world.tree.write("root/nix/store/2b4c-hello-2.12/share/applications/hello.desktop", MenuWorld::entry("Hello", "hello"));
  // Leads into the store without passing through a profile, so the rows expect neither a manager
  // nor a package: nothing could be told to remove it.
  world.link(store / "2b4c-hello-2.12/share/applications/hello.desktop",
             root / "usr/local/share/applications/hello.desktop");
  // Homebrew: the prefix's share leads into the formula's cellar.
  world.tree.write("root/home/linuxbrew/.linuxbrew/Cellar/meld/3.22.2/share/applications/org.gnome.Meld.desktop",
                   MenuWorld::entry("Meld", "meld"));
  // Relative to the link's own folder: two levels up from share/applications is the prefix
  // .linuxbrew, and Cellar lies there. The package name "meld" comes from the cellar's folder, as
  // the entry's ID is org.gnome.Meld.
  world.link("../../Cellar/meld/3.22.2/share/applications/org.gnome.Meld.desktop",
             root / "home/linuxbrew/.linuxbrew/share/applications/org.gnome.Meld.desktop");
  // A Flatpak's exported entry is the Flatpak's, listed from its deployment.
  world.tree.write("root/var/lib/flatpak/exports/share/applications/org.example.Zeta.desktop",
                   MenuWorld::entry("Zeta", "flatpak run org.example.Zeta", "X-Flatpak=org.example.Zeta\n"));

  struct Row {
    std::string path;
    std::optional<std::string> name;  // none: not listed as a package
    std::optional<std::string> manager;
    std::optional<std::string> package;
    std::optional<std::string> profile = std::nullopt;
  };
  // The profile as the system names it, without the temporary root, since it ends up in a command
  // for the user to run.
  const std::string shared(SystemPackages::nixDefaultProfile);
  const std::vector<Row> rows = {
      {"root/usr/local/share/applications/handmade.desktop", "Handmade", std::nullopt, std::nullopt},
      {"root/usr/local/share/applications/shadowed.desktop", "Local Build", std::nullopt, std::nullopt},
      {"root/usr/local/share/applications/hello.desktop", "Hello", std::nullopt, std::nullopt},
      {"root/usr/share/applications/shadowed.desktop", std::nullopt, std::nullopt, std::nullopt},
      {"root/usr/share/applications/gimp.desktop", "GIMP", "apt", "gimp"},
      {"home/.nix-profile/share/applications/firefox.desktop", "Firefox", "nix-env", "firefox"},
      {"root/nix/var/nix/profiles/default/share/applications/inkscape.desktop", "Inkscape", "nix-env", "inkscape",
       shared},
      {"root/home/linuxbrew/.linuxbrew/share/applications/org.gnome.Meld.desktop", "Meld", "brew", "meld"},
      {"root/var/lib/flatpak/exports/share/applications/org.example.Zeta.desktop", std::nullopt, std::nullopt,
       std::nullopt},
  };
  const std::vector<LinuxApplication> apps = LinuxApplications::installed(world.home, "");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const std::string path = (world.tree.path() / row.path).string();
    const auto found = std::find_if(apps.begin(), apps.end(), [&](const LinuxApplication& app) { return app.path == path; });
    if (!row.name) {
      EXPECT_EQ(found, apps.end());
      continue;
    }
    // Must stop the test here, because the checks below dereference `found`.
    ASSERT_NE(found, apps.end());
    EXPECT_EQ(found->source, LinuxApplication::Source::package);
    EXPECT_EQ(found->name, *row.name);
    EXPECT_EQ(found->packageManager, row.manager);
    EXPECT_EQ(found->package, row.package);
    EXPECT_EQ(found->packageProfile, row.profile);
    // Reading one entry alone has to give the same application as the full listing, manager and
    // profile included.
    EXPECT_EQ(LinuxApplications::read(path, world.home, ""), *found) << "read again by its path";
  }
  // A profile that `nix profile` keeps is removed with its command; each profile says for its own.
  const auto manager = [&](const fs::path& entry) { return world.listed(entry.string())->packageManager; };
  const fs::path firefox = world.home / ".nix-profile/share/applications/firefox.desktop";
  const fs::path inkscape = root / "nix/var/nix/profiles/default/share/applications/inkscape.desktop";
  // Lands in the folder that ~/.nix-profile links to, so it is found as that profile's manifest.
  // The default profile leads to another user environment and keeps "nix-env" until it gets a
  // manifest too.
  world.tree.write("root/nix/store/9c1b-user-environment/manifest.json", "{\"version\": 3}");
  EXPECT_EQ(manager(firefox), "nix");
  EXPECT_EQ(manager(inkscape), "nix-env");
  world.tree.write("root/nix/store/7d3e-user-environment/manifest.json", "{\"version\": 3}");
  EXPECT_EQ(manager(inkscape), "nix");
}

TEST(SystemPackages, RemovalCommandsNameOnePackageInItsManagersWords) {
  struct Row {
    std::string manager;
    std::string name;
    std::optional<std::string> command;
    std::optional<std::string> profile = std::nullopt;
  };
  const std::string shared(SystemPackages::nixDefaultProfile);
  // A row without a command expects a refusal. "meld; rm -rf ~" would run a second command once
  // pasted into a shell, "-e" would be read as an option, and "pacman" is a manager with no
  // command here. With the shared profile, Nix's commands gain sudo and --profile; without one
  // they act on the user's own.
  const std::vector<Row> rows = {
      {"apt", "gimp", "sudo apt remove gimp"},
      {"snap", "firefox", "sudo snap remove firefox"},
      {"nix", "gimp-with-plugins", "nix profile remove gimp-with-plugins"},
      {"nix-env", "firefox", "nix-env --uninstall firefox"},
      {"nix", "gimp", "sudo nix profile remove --profile /nix/var/nix/profiles/default gimp", shared},
      {"nix-env", "gimp", "sudo nix-env --profile /nix/var/nix/profiles/default --uninstall gimp", shared},
      {"brew", "python@3.12", "brew uninstall python@3.12"},
      {"apt", "Gimp", std::nullopt},
      {"brew", "meld; rm -rf ~", std::nullopt},
      {"nix", "-e", std::nullopt},
      {"pacman", "gimp", std::nullopt},
      // A profile is one word of plain names; only Nix's packages have one.
      {"nix-env", "gimp", std::nullopt, "/nix/var/nix/profiles/default; rm -rf ~"},
      {"nix-env", "gimp", std::nullopt, "/nix/../etc"},
      {"nix-env", "gimp", std::nullopt, "profiles/default"},
      {"apt", "gimp", std::nullopt, shared},
      {"brew", "meld", std::nullopt, shared},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.manager + " " + row.name + " " + row.profile.value_or(""));
    EXPECT_EQ(SystemPackages::removalCommand(row.manager, row.name, row.profile), row.command);
  }
  // The part up to the first dash is dropped, then the version: "0f2a-gimp-with-plugins-2.10.36"
  // leaves "gimp-with-plugins", whose inner dashes stay. With no version the rest is the name, and
  // with no dash at all there is none.
  EXPECT_EQ(SystemPackages::nixName("0f2a-gimp-with-plugins-2.10.36"), "gimp-with-plugins");
  EXPECT_EQ(SystemPackages::nixName("0f2a-hello"), "hello");
  EXPECT_EQ(SystemPackages::nixName("nohash"), std::nullopt);
}

// The home's entries of Distrobox and of the game installers: a container's entry is its entry
// alone; a GOG, minigalaxy or itch game is its folder, as a game of ~/Games is.
TEST(LinuxApplications, ContainersAndGameInstallersHomeEntries) {
  MenuWorld world;
  const fs::path home = world.home;
  const fs::path entries = home / ".local/share/applications";
  // Both programs have to exist below the root, as the rows expect them back as the program that
  // stays. One entry names its program by full path, the other by the bare name "distrobox".
  const std::string distrobox = world.program("root/usr/bin/distrobox-enter");
  const std::string distroboxCommand = world.program("root/usr/bin/distrobox");
  world.program("home/GOG Games/Stardew Valley/start.sh");
  world.program("home/GOG Games/The Witcher 3 Wild Hunt/start.sh");
  world.tree.write("home/GOG Games/The Witcher 3 Wild Hunt/gameinfo", "The Witcher 3: Wild Hunt\n4.04\n");
  world.program("home/.config/itch/apps/celeste/Celeste");
  world.program("home/Games/Heroic/Hades/Hades");
  struct Row {
    std::string id;
    std::string lines;
    // For a container this is the desktop file itself; for a game it is the folder that holds the
    // program.
    std::string path;                           // what the application takes
    std::optional<std::string> sharedProgram;   // what stays
  };
  // The first row has runs of spaces between its arguments, and the Stardew Valley row a quoted
  // path with spaces followed by an empty argument. Hades lies one level deeper, in
  // Games/Heroic/Hades, and only that folder is taken, not Games/Heroic around it.
  const std::vector<Row> rows = {
      {"ubuntu-gimp", MenuWorld::entry("GIMP (on ubuntu)", "/usr/bin/distrobox-enter  -n ubuntu  --   gimp-2.10  %U"),
       (entries / "ubuntu-gimp.desktop").string(), distrobox},
      {"fedora-inkscape", MenuWorld::entry("Inkscape (on fedora)", "distrobox enter -n fedora -- inkscape"),
       (entries / "fedora-inkscape.desktop").string(), distroboxCommand},
      {"gog_com-Stardew_Valley_1",
       MenuWorld::entry("Stardew Valley", "\"" + (home / "GOG Games/Stardew Valley/start.sh").string() + "\" \"\"",
                        "Path=" + (home / "GOG Games/Stardew Valley").string() + "\n"),
       (home / "GOG Games/Stardew Valley").string(), std::nullopt},
      // minigalaxy's: the game's folder is its working folder, with GOG's record of the game.
      {"The Witcher 3 Wild Hunt",
       MenuWorld::entry("The Witcher 3: Wild Hunt", "./start.sh",
                        "Path=" + (home / "GOG Games/The Witcher 3 Wild Hunt").string() + "\n"),
       (home / "GOG Games/The Witcher 3 Wild Hunt").string(), std::nullopt},
      {"celeste", MenuWorld::entry("Celeste", (home / ".config/itch/apps/celeste/Celeste").string()),
       (home / ".config/itch/apps/celeste").string(), std::nullopt},
      {"hades", MenuWorld::entry("Hades", (home / "Games/Heroic/Hades/Hades").string()),
       (home / "Games/Heroic/Hades").string(), std::nullopt},
  };
  // All entries are written before the single listing, so the rows also show that none is merged
  // into another.
  for (const Row& row : rows) world.tree.write("home/.local/share/applications/" + row.id + ".desktop", row.lines);
  const std::vector<LinuxApplication> apps = LinuxApplications::installed(home, "");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    // Looks the application up by the desktop files it holds, since the path of a game is its
    // folder and would not match the entry.
    const auto found = std::find_if(apps.begin(), apps.end(), [&](const LinuxApplication& app) {
      return std::find(app.entries.begin(), app.entries.end(), (entries / (row.id + ".desktop")).string()) !=
             app.entries.end();
    });
    ASSERT_NE(found, apps.end());
    EXPECT_EQ(found->source, LinuxApplication::Source::home);
    EXPECT_EQ(found->path, row.path);
    EXPECT_EQ(found->sharedProgram, row.sharedProgram);
  }
}

}  // namespace
}  // namespace ostrel
