/*
 * Checks how AppUninstaller lists, measures, plans and removes applications on Linux, against a
 * home and a system root built on disk. The LinuxApps fixture writes its applications before the
 * test body runs, and a test adds its own files before it lists. Data then flows one way:
 * installed() gives the listing, measure() fills in sizes and leftovers, plan() splits them into
 * what goes and what is kept, and uninstall() carries the plan out. The listing reads the disk, so
 * whatever is written after a call to listed() is seen by the next call only. The route to the
 * administrator and the language are states in force around the calls, so tests set them for a
 * stretch and put them back.
 */
#include "CleanKit/Uninstaller/AppUninstaller.h"

#include "LinuxAppWorld.h"
#include "Platform/Process/AdministratorPrompt.h"
#include "Support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace ostrel {
namespace {

using testing::LinuxAppWorld;
using testing::leftoverPaths;

// The sentence expected for guarded applications, shared by the two protection tests so that both
// compare against one wording.
const std::string guardedText = "protected: password manager, VPN, input method or security software";

// Returns a reference into the vector it is given, so a result taken from a temporary such as
// named(listed(), "Viewer") is good only within that one expression. It throws when the name is
// absent, which lets EXPECT_THROW state that something is not listed.
const InstalledApp& named(const std::vector<InstalledApp>& apps, const std::string& name) {
  const auto found = std::find_if(apps.begin(), apps.end(), [&](const InstalledApp& app) { return app.name == name; });
  if (found == apps.end()) throw std::runtime_error(name + " is not listed");
  return *found;
}

// A home and system with one application of each kind.
class LinuxApps : public ::testing::Test {
 protected:
  // Runs anew for each test. The sizes matter later: Editor's program has the default 20'000 bytes
  // and its library 80'000, so its folder holds 100'000, and the Flatpak and package programs keep
  // their defaults of 40'000 and 60'000.
  LinuxApps() {
    notes = world.flatpak("user", "com.example.Notes", "Notes", "2.1", "笔记");
    viewer = world.flatpak("system", "org.example.Viewer", "Viewer", "1.0");
    obsidian = world.appImage("Applications/Obsidian-1.5.3-x86_64.AppImage");
    editor = world.folder("opt/Editor");
    editorProgram = world.program("opt/Editor/bin/editor");
    world.program("opt/Editor/lib/core.so", 80'000);
    // The program stands in quotes and is followed by the field code %F, so the listing has to
    // unquote the path and leave the code aside before it can find the folder.
    world.entry("editor", "Type=Application\nName=Editor\nName[zh_CN]=编辑器\nIcon=editor\nExec=\"" + editorProgram +
                              "\" %F\n");
    // The package name makes packageApp write a dpkg list naming this entry and its program;
    // without that list the application would belong to no package.
    chromium = world.packageApp("chromium", "Name=Chromium\nExec=/usr/bin/chromium %U\n", "chromium");
  }

  // Lists afresh from disk at each call, so files added or removed between two calls show in the
  // second.
  std::vector<InstalledApp> listed() const { return AppUninstaller::installed(world.home); }
  // Returns a copy: the measured vector is a temporary that ends with this expression, and a
  // reference into it would dangle.
  InstalledApp measured(const std::string& name) const {
    return named(AppUninstaller::measure(listed(), world.home), name);
  }

  // The system's Flatpaks can be removed from here, whoever runs the tests and whatever the
  // machine's polkit; tests of the other routes put their own in force.
  const AdministratorPrompt::Scope administrator{AdministratorPrompt::Route::direct};
  // Members are built in the order they are declared, so the administrator route above is in force
  // before the world and the constructor's body.
  LinuxAppWorld world;
  // What the world's makers returned, compared with InstalledApp::path below: the app/<id> folder
  // for the two Flatpaks, the file itself for the AppImage, the install folder for editor, and for
  // chromium its desktop entry rather than its program.
  std::string notes, viewer, obsidian, editor, editorProgram, chromium;
};

// The fixture's five applications must come through unharmed while everything added here stays
// out, so one exact list of names checks both sides.
TEST_F(LinuxApps, EveryKindIsListedWithItsNameIdentifierVersionAndSource) {
  // Neither shown nor applications: not listed.
  world.entry("helper", "Type=Application\nName=Helper\nNoDisplay=true\nExec=" + world.program("opt/Helper/helper") + "\n");
  // Hidden is a key of its own beside NoDisplay: the desktop entry standard reads it as if the
  // entry had been deleted, so the program it names does not matter.
  world.entry("gone", "Type=Application\nName=Gone\nHidden=true\nExec=" + world.program("opt/Gone/gone") + "\n");
  // A Link entry opens an address and has no Exec, so there is no program to stand for.
  world.entry("site", "Type=Link\nName=Site\nURL=https://example.com\n");
  world.packageApp("settings-daemon", "Name=Daemon\nNoDisplay=true\n", "daemon");
  // A program of ~/.local/bin that is no AppImage, and a link to an AppImage listed elsewhere.
  world.program(".local/bin/script");
  // Followed as a program of its own, this link would list Obsidian a second time under the link's
  // path.
  world.tree.link("home/.local/bin/obsidian", obsidian);
  // A folder of the user's installation whose name could not be a Flatpak ID is not read.
  world.flatpak("user", "bad;id.x.y", "Bad");

  const auto apps = listed();
  std::vector<std::string> names;
  for (const InstalledApp& app : apps) names.push_back(app.name);
  // Equality of the whole vector proves the order by name as well: the fixture makes Notes first
  // and Chromium last. It also proves that Helper, Gone, Site, Daemon, the script and Bad are
  // absent.
  EXPECT_EQ(names, (std::vector<std::string>{"Chromium", "Editor", "Notes", "Obsidian", "Viewer"}));

  const InstalledApp& flatpak = named(apps, "Notes");
  EXPECT_EQ(flatpak.path, notes);
  EXPECT_EQ(flatpak.bundleID, "com.example.Notes");
  // The metainfo holds two releases, 2.1 of 2024 and then 0.9 of 2023; the version is that of the
  // newer one, which is listed first.
  EXPECT_EQ(flatpak.version, "2.1");
  EXPECT_EQ(flatpak.source, AppSource::flatpakUser);
  EXPECT_EQ(named(apps, "Viewer").source, AppSource::flatpakSystem);
  EXPECT_EQ(named(apps, "Viewer").path, viewer);

  const InstalledApp& appImage = named(apps, "Obsidian");
  EXPECT_EQ(appImage.path, obsidian);
  // No entry starts this AppImage here, so name and version both come from its file name:
  // Obsidian-1.5.3-x86_64.AppImage gives "Obsidian" and "1.5.3", with the architecture left out of
  // both.
  EXPECT_EQ(appImage.version, "1.5.3");
  EXPECT_EQ(appImage.source, AppSource::appImage);
  // An AppImage carries no identifier of its own, unlike a Flatpak, whose ID is the name of its
  // folder.
  EXPECT_FALSE(appImage.bundleID);

  const InstalledApp& home = named(apps, "Editor");
  EXPECT_EQ(home.path, editor) << "the folder above the program's bin folder";
  EXPECT_EQ(home.source, AppSource::home);

  const InstalledApp& package = named(apps, "Chromium");
  // For a package the path is its entry, since its files are spread over the system and no folder
  // is the application's own. The ASSERT below guards the dereference of the optional after it.
  EXPECT_EQ(package.path, chromium);
  ASSERT_TRUE(package.package);
  EXPECT_EQ(*package.package, (SystemPackage{"apt", "chromium"}));

  // Names in the language in force.
  L10n::setOverride(Language::simplifiedChinese);
  // Names are settled while listing, so English is put back right after it, before the checks: a
  // failing check then cannot leave the other language in force for the tests that follow.
  // Obsidian has no entry to translate it and keeps its file's name.
  const auto chinese = listed();
  L10n::setOverride(Language::english);
  EXPECT_NO_THROW(named(chinese, "笔记"));
  EXPECT_NO_THROW(named(chinese, "编辑器"));
  EXPECT_NO_THROW(named(chinese, "Obsidian"));
}

// Covers where a program has no folder that could be removed with it. The application's path is
// then its desktop entry, and the program it starts is only recorded in sharedProgram.
TEST_F(LinuxApps, AnAppImageIsNamedByTheEntryThatStartsItAndAProgramOutsideAnAppsFolderIsItsEntry) {
  const std::string tool = world.appImage(".local/bin/tool.AppImage");
  world.entry("appimagekit_0a1b-Tool", "Type=Application\nName=Tool Maker\nX-AppImage-Version=3.0\nExec=" + tool +
                                           " %U\n");
  // Two programs in one folder named after neither: neither owns the folder.
  const std::string first = world.program("opt/pair/first");
  // The folder opt/pair has two programs and its name is that of neither, so taking it for First
  // would take Second's program away too.
  const std::string second = world.program("opt/pair/second");
  // This entry and the next are both called First, but a bare name that is found nowhere starts
  // nothing. The path expected for First is first-real.desktop, so this one has to drop out of the
  // listing.
  world.entry("first", "Type=Application\nName=First\nExec=first-not-on-path\n");
  world.entry("first-real", "Type=Application\nName=First\nExec=" + first + "\n");
  // The program stands behind env and an assignment; both have to be skipped, or env itself would
  // be taken for the application's program.
  world.entry("second", "Type=Application\nName=Second\nExec=env LANG=C " + second + "\n");
  // A program in ~/.local/bin is no app's own; one outside the home is no home program.
  const std::string single = world.program(".local/bin/single");
  // Exec gives a bare name, which is looked up in the home's ~/.local/bin. That folder is shared
  // by many tools, so it can never become the application's path.
  world.entry("single", "Type=Application\nName=Single\nExec=single\n");
  world.entry("outside", "Type=Application\nName=Outside\nExec=/usr/bin/true\n");
  // A program built in a source tree is no app's own, nor is the tree.
  const std::string built = world.program("src/tracker/bin/tracker");
  // The layout is that of opt/Editor/bin/editor, where the folder above bin is the application.
  // The .git folder marks a source tree instead, so the tree must not be offered and the entry
  // stands for the application.
  world.folder("src/tracker/.git");
  world.entry("tracker", "Type=Application\nName=Tracker\nExec=" + built + "\n");

  const auto apps = listed();
  const InstalledApp& appImage = named(apps, "Tool Maker");
  EXPECT_EQ(appImage.path, tool);
  EXPECT_EQ(appImage.version, "3.0");
  EXPECT_EQ(appImage.source, AppSource::appImage);
  const std::string menus = world.home + "/.local/share/applications/";
  // Each row gives the shown name, the entry file without its ending, and the program. Both sides
  // are checked: the path that would be removed is the entry, and the program is remembered
  // separately.
  for (const auto& [name, entry, program] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"First", "first-real", first}, {"Second", "second", second}, {"Single", "single", single},
           {"Tracker", "tracker", built}}) {
    EXPECT_EQ(named(apps, name).path, menus + entry + ".desktop") << name;
    EXPECT_EQ(named(apps, name).sharedProgram, program) << name;
  }
  EXPECT_THROW(named(apps, "Outside"), std::runtime_error);
}

// The folder .cargo/bin holds cargo beside the application's program, so neither the folder nor
// the program may be taken for the application.
TEST_F(LinuxApps, ABareProgramIsFoundInTheHomesProgramFoldersAndStaysWithTheirToolsFolders) {
  const std::string neovide = world.program(".cargo/bin/neovide");
  world.program(".cargo/bin/cargo");
  const std::string menu = world.entry("neovide", "Type=Application\nName=Neovide\nExec=neovide %F\n");
  const std::string settings = world.folder(".config/neovide");
  world.file(".config/neovide/config.toml");
  const auto apps = listed();
  const InstalledApp& app = named(apps, "Neovide");
  EXPECT_EQ(app.path, menu) << "its entry: neither the program nor cargo's folder";
  EXPECT_EQ(app.sharedProgram, neovide);
  // The last argument asks for personal data too. The settings folder is tied to the application
  // by its name alone, so even then it goes to the kept list, and the paths hold nothing but the
  // menu entry.
  const UninstallPlan plan = AppUninstaller::plan(app, apps, world.home, ProcessTable{}, true);
  EXPECT_EQ(plan.paths, (std::vector<std::string>{menu}));
  ASSERT_TRUE(plan.kept);
  EXPECT_EQ(leftoverPaths(*plan.kept), std::vector<std::string>{settings});
}

// One program can have several entries, which must become one application under the right name,
// and an Exec line alone does not make a file an application.
TEST_F(LinuxApps, TheMainEntryNamesAnAppAndWhatExecNamesMustBeAProgram) {
  // Several entries start one program: the one named like the program names it, in every
  // language, whatever entry sorts first.
  const std::string zeta = world.program("opt/Zeta/zeta");
  // The option -u takes an argument, so the reader of this line has to skip env, -u and
  // WAYLAND_DISPLAY before it reaches the program. The file name sorts before zeta.desktop, so
  // picking the first entry would name the application "Zeta Env".
  world.entry("a-zeta-env", "Type=Application\nName=Zeta Env\nExec=env -u WAYLAND_DISPLAY " + zeta + " %U\n");
  // Chosen because its file name equals the program's, zeta, although it passes an argument. The
  // translated name comes from this same entry, as the last check of the test shows.
  world.entry("zeta", "Type=Application\nName=Zeta\nName[zh_CN]=泽塔\nExec=" + zeta + " --new-window %U\n");
  // Without an entry named like it, the one that starts the program alone.
  const std::string tool = world.program("opt/Toolbox/run-tool");
  // Neither entry is named like run-tool, so the arguments decide: this one adds --safe, the next
  // starts the program alone and wins, although this one sorts first.
  world.entry("a-safe", "Type=Application\nName=Toolbox Safe Mode\nExec=" + tool + " --safe\n");
  world.entry("b-main", "Type=Application\nName=Toolbox\nExec=" + tool + "\n");
  // Exec names files that are no programs.
  world.file(".bashrc", 300);
  // If such a file counted as a program, the page would offer the user's keyring or shell settings
  // for removal as an application.
  world.file(".local/share/keyrings/login.keyring", 300);
  world.entry("bashrc", "Type=Application\nName=Shell Settings\nExec=" + world.home + "/.bashrc\n");
  world.entry("keyring", "Type=Application\nName=Keyring\nExec=" + world.home +
                             "/.local/share/keyrings/login.keyring\n");

  const auto apps = listed();
  const InstalledApp& app = named(apps, "Zeta");
  EXPECT_EQ(app.path, world.home + "/opt/Zeta");
  // The aliases keep what is not the chosen name: the other entry's shown name and the file names
  // of both entries. "Zeta" itself is not repeated. Capitals sort before small letters, hence the
  // order.
  EXPECT_EQ(app.aliases, (std::vector<std::string>{"Zeta Env", "a-zeta-env", "zeta"}));
  EXPECT_EQ(named(apps, "Toolbox").path, world.home + "/opt/Toolbox");
  for (const char* name : {"Zeta Env", "Toolbox Safe Mode", "Shell Settings", "Keyring"})
    EXPECT_THROW(named(apps, name), std::runtime_error) << name;
  L10n::setOverride(Language::simplifiedChinese);
  const auto chinese = listed();
  L10n::setOverride(Language::english);
  EXPECT_EQ(named(chinese, "泽塔").path, world.home + "/opt/Zeta");
}

// Passes its own path resolver to runningApps and counts the calls for each path, because
// resolving a path reads the disk and a table of processes can be long.
TEST_F(LinuxApps, TheRunningCheckResolvesEachProcessOnce) {
  const std::string tool = world.program("opt/Tool/bin/tool");
  world.entry("tool", "Type=Application\nName=Tool\nExec=" + tool + "\n");
  ProcessTable table;
  // Every tenth process has no executable, as when it cannot be read: 10, 20, 30 and 40 are left
  // empty, so 36 of the 40 have one to resolve.
  for (int pid = 1; pid <= 40; ++pid) {
    AgentProcess process;
    process.pid = pid;
    if (pid % 10 != 0) process.executable = "/usr/bin/program" + std::to_string(pid);
    table.entries.push_back(process);
  }
  // Entries 20 and 21 are processes 21 and 22, which already had an executable. Replacing theirs
  // keeps the number of distinct paths at 36.
  table.entries[20].executable = editorProgram;
  // The detour through ".." names the same file in another spelling, so a plain comparison of text
  // would miss it; only the resolved path lies in opt/Tool.
  table.entries[21].executable = world.home + "/opt/Tool/bin/../bin/tool";
  const auto apps = listed();
  // With several applications listed, resolving once for each application would raise the counts
  // above one, which the last check would notice.
  ASSERT_GE(apps.size(), 5u);
  std::map<std::string, int> resolved;
  const auto counting = [&](std::string_view path) {
    ++resolved[std::string(path)];
    return PathForm::canonical(path);
  };
  // The set holds the applications' paths, the install folders, not the executables that were
  // found running.
  EXPECT_EQ(AppUninstaller::runningApps(apps, table, counting),
            (std::set<std::string>{editor, world.home + "/opt/Tool"}));
  // An exact number: 36 paths were present in the table, each different, and the empty ones must
  // not reach the resolver.
  EXPECT_EQ(resolved.size(), 36u) << "every executable of the table";
  EXPECT_TRUE(std::all_of(resolved.begin(), resolved.end(), [](const auto& one) { return one.second == 1; }))
      << "each once, not once per application";
}

TEST_F(LinuxApps, EachAppCarriesTheIconItsEntryNames) {
  // The AppImage itself names no icon to the listing; the entry that starts it does, here as an
  // absolute path, which has to arrive unchanged instead of being cut down to a theme name.
  world.entry("appimagekit_1-Obsidian", "Type=Application\nName=Obsidian\nIcon=/opt/icons/obsidian.png\nExec=" +
                                            obsidian + "\n");
  const auto apps = listed();
  EXPECT_EQ(named(apps, "Editor").icon, "editor");
  EXPECT_EQ(named(apps, "Notes").icon, "com.example.Notes") << "the Flatpak's exported entry";
  EXPECT_EQ(named(apps, "Obsidian").icon, "/opt/icons/obsidian.png");
  EXPECT_EQ(named(apps, "Chromium").icon, std::nullopt) << "its entry names none";
}

// Lower bounds show that the application's files are counted, upper bounds that nothing else is.
// The bounds are loose because sizes on disk are rounded up to whole blocks.
TEST_F(LinuxApps, SizesAreTheAppsOwnFilesWithoutSharedRuntimes) {
  const auto apps = AppUninstaller::measure(listed(), world.home);
  const InstalledApp& flatpak = named(apps, "Notes");
  // The deployment's files (program, metadata, entry, metainfo), not the 500 kB runtime.
  EXPECT_GE(flatpak.bytes, 40'000);
  // Adding the shared runtime would give at least 540'000 bytes, well past this bound.
  EXPECT_LT(flatpak.bytes, 100'000);
  EXPECT_GE(named(apps, "Editor").bytes, 100'000) << "program and library of the install folder";
  EXPECT_GE(named(apps, "Obsidian").bytes, 30'000);
  // The package's listed files: its program and its entry.
  EXPECT_GE(named(apps, "Chromium").bytes, 60'000);
  // The dpkg list also names the folders /usr and /usr/bin. Adding up their contents would count
  // the 60'000-byte program again for each and pass this bound.
  EXPECT_LT(named(apps, "Chromium").bytes, 100'000);
}

// Ostrel's own entry stands for its install: its size is what the install's list names in the prefix
// (program, helper, icon, entry, the link to the program), in the home's ~/.local as in the
// system's /usr/local; never a listed file outside the prefix.
TEST(OstrelsOwnInstall, ItsSizeIsWhatItsInstallListed) {
  // Both rounds write the same files; only the prefix and the way the manifest spells it differ.
  for (const bool home : {true, false}) {
    SCOPED_TRACE(home ? "a user's" : "the system's");
    LinuxAppWorld world;
    const std::string prefix = home ? world.home + "/.local" : world.root + "/usr/local";
    // For the system install the manifest says /usr/local, as an installed system would, while the
    // files lie below the world's root. Measuring has to put the root in front, or it would find
    // nothing of them.
    const std::string written = home ? prefix : "/usr/local";
    const std::string program = prefix + "/lib/ostrel/Ostrel.app/Contents/MacOS/Ostrel";
    // Paths relative to the prefix with their sizes, 600'000 + 300'000 + 5'000 = 905'000 bytes,
    // which is the lower bound checked at the end.
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"lib/ostrel/Ostrel.app/Contents/MacOS/Ostrel", 600'000},
        {"lib/ostrel/Ostrel.app/Contents/Helpers/ostrel-helper", 300'000},
        {"share/icons/hicolor/scalable/apps/dev.ostrel.app.svg", 5'000}};
    std::string manifest = "prefix " + written + "\n";
    for (const auto& [relative, bytes] : files) {
      LinuxAppWorld::write(prefix + "/" + relative, std::string(bytes, 'o'));
      manifest += "file " + written + "/" + relative + "\n";
    }
    ::chmod(program.c_str(), 0755);
    std::filesystem::create_directories(prefix + "/bin");
    // The manifest lists this link too. Counting the program again through it would add 600'000
    // bytes and give 1'505'000, above the upper bound.
    std::filesystem::create_symlink(program, prefix + "/bin/ostrel-app");
    LinuxAppWorld::write(prefix + "/share/applications/dev.ostrel.app.desktop",
                         "[Desktop Entry]\nType=Application\nName=Ostrel\nIcon=dev.ostrel.app\nExec=" + program + "\n");
    // Large files the list names outside the prefix: another's, never Ostrel's.
    LinuxAppWorld::write(prefix + "/../outside.bin", std::string(2'000'000, 'x'));
    LinuxAppWorld::write(world.home + "/big.bin", std::string(2'000'000, 'x'));
    // The path with "/../" begins with the prefix as text but leaves it once resolved, so
    // comparing the text is not enough. Either of the two outside files has 2'000'000 bytes and
    // would break the upper bound alone. The folder line names what the file lines already cover
    // and must not add its contents again.
    manifest += "file " + written + "/bin/ostrel-app\nfile " + written + "/share/applications/dev.ostrel.app.desktop\n" +
                "file " + written + "/../outside.bin\nfile " + world.home + "/big.bin\nfolder " + written + "/lib/ostrel\n";
    LinuxAppWorld::write(prefix + "/lib/ostrel/install-manifest.txt", manifest);

    const auto apps = AppUninstaller::measure(AppUninstaller::installed(world.home), world.home);
    const InstalledApp& ostrel = named(apps, "Ostrel");
    EXPECT_EQ(ostrel.protection, "this is Ostrel");
    EXPECT_GE(ostrel.bytes, 905'000) << "what the install put in the prefix";
    EXPECT_LT(ostrel.bytes, 1'000'000) << "nothing the list names outside it";
  }
}

// Each application here is guarded for a different reason, and where two reasons apply the table
// fixes which sentence is shown.
TEST_F(LinuxApps, ProtectionByIdentifierNameAndTheDesktopsOwnApps) {
  world.flatpak("user", "org.keepassxc.KeePassXC", "KeePassXC");
  world.flatpak("user", "org.fcitx.Fcitx5", "Input");
  world.flatpak("user", "dev.ostrel.Tool", "Helper Tool");
  world.packageApp("thunar", "Name=Thunar File Manager\nExec=thunar %F\n", "thunar");
  // This one is in a dpkg list too, but the expected sentence is the desktop's: being part of the
  // desktop comes before the advice to remove the package, which would take the file manager away.
  world.packageApp("org.gnome.Nautilus", "Name=Files\nExec=nautilus --new-window\n", "nautilus");
  // An empty package name makes packageApp write the entry alone, with no dpkg list. The
  // application is then the system's without a command that could be suggested.
  world.packageApp("local-tool", "Name=Local Tool\nExec=local-tool\n", "");
  world.tree.file("root/var/lib/snapd/desktop/applications/firefox_firefox.desktop",
                  "[Desktop Entry]\nType=Application\nName=Firefox\nX-SnapInstanceName=firefox\n"
                  "Exec=env BAMF_DESKTOP_FILE_HINT=x /snap/bin/firefox %u\n");
  // Neither the file name "wg" nor the shown name "Tunnel" is telling; the guard comes from the
  // program's own name, wireguard-gui.
  world.entry("wg", "Type=Application\nName=Tunnel\nExec=" + world.program("opt/wg/wireguard-gui") + "\n");
  // A package of the system's shared Nix profile is removed from that profile.
  const std::string inkscape = world.root + "/nix/store/5e6f-inkscape-1.3";
  LinuxAppWorld::write(inkscape + "/share/applications/inkscape.desktop",
                       "[Desktop Entry]\nType=Application\nName=Inkscape\nExec=inkscape %F\n");
  std::filesystem::create_directories(world.root + "/nix/var/nix/profiles");
  // The link from the profile is what makes the store's folder an installed package. The command
  // expected below spells the profile as /nix/var/nix/profiles/default, without the world's root,
  // since the user would run it on the system itself.
  std::filesystem::create_symlink(inkscape, world.root + "/nix/var/nix/profiles/default");

  const auto apps = listed();
  // An empty protection means that the application can be removed from the page.
  struct Row {
    std::string name;
    std::optional<std::string> protection;
  };
  const std::vector<Row> rows = {
      {"KeePassXC", guardedText},
      {"Input", guardedText},
      {"Helper Tool", "this is Ostrel"},
      {"Tunnel", guardedText},
      {"Thunar File Manager", "part of the desktop"},
      {"Files", "part of the desktop"},
      {"Chromium", "from a system package: remove it with sudo apt remove chromium"},
      {"Firefox", "from a system package: remove it with sudo snap remove firefox"},
      {"Inkscape",
       "from a system package: remove it with sudo nix-env --profile /nix/var/nix/profiles/default --uninstall inkscape"},
      {"Local Tool", "installed for the whole system, not in your home folder"},
      {"Notes", std::nullopt},
      {"Viewer", std::nullopt},
      {"Obsidian", std::nullopt},
      {"Editor", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(named(apps, row.name).protection, row.protection) << row.name;
  // Compares the optional with a value: an empty one is simply unequal, so no ASSERT is needed
  // first.
  EXPECT_EQ(named(apps, "Firefox").package, (SystemPackage{"snap", "firefox"}));
}

// A protected word inside another word ("Insurgency", "Surgeon") or in a shown name that is a
// game's ("Clash Replay Viewer") protects nothing; as a word of an identifier or a program's name
// it still does.
TEST_F(LinuxApps, ProtectionMatchesWholeWords) {
  // The entry's file name, its shown name, its program below the home, and the protection expected
  // from the three together.
  struct Row {
    std::string id;
    std::string name;
    std::string program;
    std::optional<std::string> protection;
  };
  // The word "surge" is inside "insurgency" and "surgeon" without standing alone, so the first two
  // rows are free, while the row named exactly so is guarded. The third has a guarded word in its
  // shown name only. "Proxy X" and "Vault" are caught by their identifiers, "Tunnel" by its
  // program's file name alone.
  const std::vector<Row> rows = {
      {"insurgency", "Insurgency", "opt/Insurgency/insurgency_linux", std::nullopt},
      {"com.playwaygames.SurgeonSimulator", "Surgeon Simulator", "opt/SurgeonSim/surgeonsim", std::nullopt},
      {"io.github.example.ReplayViewer", "Clash Replay Viewer", "opt/ReplayViewer/replay-viewer", std::nullopt},
      {"clash-verge", "Clash Verge", "opt/clash-verge/clash-verge", guardedText},
      {"com.west2online.ClashX", "Proxy X", "opt/ProxyX/proxyx", guardedText},
      {"surge", "Surge", "opt/Surge/surge", guardedText},
      {"tunnel", "Tunnel", "opt/Tunnel/mihomo-party", guardedText},
      {"org.keepassxc.KeePassXC", "Vault", "opt/Vault/vault", guardedText},
  };
  for (const Row& row : rows)
    world.entry(row.id, "Type=Application\nName=" + row.name + "\nExec=" + world.program(row.program) + "\n");
  const auto apps = listed();
  for (const Row& row : rows) EXPECT_EQ(named(apps, row.name).protection, row.protection) << row.name;
  // Asked about an identifier alone, without a listing, the same rule of whole words holds: parts
  // divided by dots and hyphens count as words, a piece inside one does not.
  EXPECT_FALSE(AppUninstaller::isProtected("com.example.Insurgency"));
  EXPECT_TRUE(AppUninstaller::isProtected("io.github.clash-verge-rev.clash-verge-rev"));
}

// A launcher's data holds other programs (every bottle, the library, saves): only named, even
// when personal data is asked for. Notes, flash cards, vaults and a game's saves are the user's
// documents: kept like a browser's profile unless asked for.
TEST_F(LinuxApps, ALaunchersDataIsNamedAndDocumentsArePersonal) {
  // Makes the sandbox folder with a file in it and returns the folder's path. The table below
  // calls it while its rows are built, so the table has to come before the listing is measured.
  const auto sandbox = [&](const std::string& id) {
    world.file(".var/app/" + id + "/data/file", 700);
    return world.home + "/.var/app/" + id;
  };
  world.flatpak("user", "com.usebottles.bottles", "Bottles");
  // A document inside a bottle: it belongs to a program the launcher runs, and would be lost along
  // with the launcher's sandbox.
  world.file(".var/app/com.usebottles.bottles/data/bottles/bottles/Office/drive_c/users/me/Documents/taxes-2024.xlsx", 900);
  world.flatpak("user", "com.valvesoftware.Steam", "Steam");
  world.flatpak("user", "net.lutris.Lutris", "Lutris");
  world.flatpak("user", "net.cozic.joplin_desktop", "Joplin");
  world.flatpak("user", "net.ankiweb.Anki", "Anki");
  world.flatpak("user", "md.obsidian.Obsidian", "Obsidian Vaults");
  const std::string game = world.appImage("Applications/Runner-1.2-x86_64.AppImage");
  // Games is the category that tells what this AppImage is; its data then counts as saves and not
  // as settings that merely share its name.
  world.entry("runner", "Type=Application\nName=Runner\nCategories=Game;ArcadeGame;\nExec=" + game + "\n");
  // An AppImage uses a folder beside it, named like the file with ".home" added, as its portable
  // home, so the application's data is in that folder and not in ~/.config.
  world.file("Applications/Runner-1.2-x86_64.AppImage.home/.local/share/runner/save1", 400);
  // Heroic installed in the home: its settings folder holds its games' Wine prefixes.
  world.entry("heroic", "Type=Application\nName=Heroic\nExec=" + world.program("opt/Heroic/heroic") + "\n");
  world.file(".config/heroic/config.json", 300);
  world.file(".config/heroic/Prefixes/default/Fish/drive_c/game.exe", 300);

  // The two kinds of evidence part here: Named data is only shown, whatever the flag for personal
  // data says, while Personal data follows that flag.
  const LeftoverEvidence launcher = Evidence::Named{NamedBecause::holdsPrograms};
  const LeftoverEvidence documents = Evidence::Personal{};
  struct Row {
    std::string app;
    std::string path;
    LeftoverEvidence evidence;
  };
  const std::vector<Row> rows = {
      {"Bottles", sandbox("com.usebottles.bottles"), launcher},
      {"Steam", sandbox("com.valvesoftware.Steam"), launcher},
      {"Lutris", sandbox("net.lutris.Lutris"), launcher},
      {"Heroic", world.home + "/.config/heroic", launcher},
      {"Joplin", sandbox("net.cozic.joplin_desktop"), documents},
      {"Anki", sandbox("net.ankiweb.Anki"), documents},
      {"Obsidian Vaults", sandbox("md.obsidian.Obsidian"), documents},
      {"Runner", game + ".home", documents},
  };
  const auto apps = AppUninstaller::measure(listed(), world.home);
  for (const Row& row : rows) {
    const InstalledApp& app = named(apps, row.app);
    const auto found = std::find_if(app.leftovers.begin(), app.leftovers.end(),
                                    [&](const AppLeftover& leftover) { return leftover.path == row.path; });
    // Stops the test when nothing was found, because the next line reads through the iterator.
    ASSERT_NE(found, app.leftovers.end()) << row.app << ": " << row.path;
    EXPECT_EQ(found->evidence, row.evidence) << row.app;
    // Asked for personal data too, the plan still leaves a launcher's data.
    const UninstallPlan plan = AppUninstaller::plan(app, apps, world.home, ProcessTable{}, true);
    const bool taken = std::find(plan.paths.begin(), plan.paths.end(), row.path) != plan.paths.end();
    // One comparison covers both halves of the table: with personal data asked for, documents must
    // be among the paths and a launcher's data must not.
    EXPECT_EQ(taken, row.evidence == documents) << row.app;
    const UninstallPlan kept = AppUninstaller::plan(app, apps, world.home, ProcessTable{}, false);
    // Without the flag neither kind may be taken, so the path has to be absent for every row.
    EXPECT_EQ(std::find(kept.paths.begin(), kept.paths.end(), row.path), kept.paths.end()) << row.app;
  }
}

// Compares exact lists in order, so both a leftover that is overlooked and a stranger's file that
// is picked up make it fail.
TEST_F(LinuxApps, LeftoversAreTheAppsOwnFilesInLinuxPlaces) {
  // Notes (Flatpak): its sandbox folder, its entries and icons.
  const std::string sandbox = world.folder(".var/app/com.example.Notes");
  world.file(".var/app/com.example.Notes/config/settings.ini", 500);
  const std::string notesEntry =
      world.entry("com.example.Notes", "Type=Application\nName=My Notes\nExec=flatpak run com.example.Notes\n");
  // The login item has the same file name as the menu entry but lies in ~/.config/autostart, so
  // each must be found in its own folder.
  const std::string notesAutostart = world.entry(
      "com.example.Notes", "Type=Application\nName=Notes\nExec=flatpak run com.example.Notes\nX-Flatpak=com.example.Notes\n",
      true);
  const std::string notesIcon = world.file(".local/share/icons/hicolor/128x128/apps/com.example.Notes.png");
  const std::string notesSvg = world.file(".local/share/icons/hicolor/scalable/apps/com.example.Notes.svg");
  // Begins with the application's ID but belongs to another: the icon's name has to match up to
  // its ending, not just at the start.
  world.file(".local/share/icons/hicolor/128x128/apps/com.example.NotesPlus.png");
  // Obsidian (AppImage): its configuration by name, its integration entry and icon.
  const std::string obsidianConfig = world.folder(".config/obsidian");
  // The folder is in small letters while the application is called "Obsidian"; it still has to be
  // recognised.
  world.file(".config/obsidian/obsidian.json");
  const std::string obsidianEntry =
      world.entry("appimagekit_77-Obsidian", "Type=Application\nName=Obsidian\nIcon=appimagekit_77_obsidian\nExec=" +
                                                 obsidian + " %U\n");
  // Nothing in this name can be derived from the AppImage's own file name. The link is the Icon
  // line of the entry above, which names the same appimagekit_77_obsidian.
  const std::string obsidianIcon = world.file(".local/share/icons/hicolor/256x256/apps/appimagekit_77_obsidian.png");
  // Editor (home program): data by its entry's name, its folder (no record of its install proves
  // it: only named, with its largest parts), its entry.
  const std::string editorData = world.folder(".local/share/Editor");
  world.file(".local/share/Editor/state.json");
  // A plain file directly in the cache folder counts like a folder would.
  const std::string editorCache = world.file(".cache/editor", 300);
  // Nobody's: another tool's configuration, and the shared folders themselves.
  world.folder(".config/Other");

  EXPECT_EQ(leftoverPaths(measured("Notes").leftovers),
            (std::vector<std::string>{sandbox, notesEntry, notesAutostart, notesIcon, notesSvg}));
  EXPECT_EQ(leftoverPaths(measured("Obsidian").leftovers),
            (std::vector<std::string>{obsidianConfig, obsidianEntry, obsidianIcon}));
  // Kept as a value because the references below point into its leftovers.
  const InstalledApp editorApp = measured("Editor");
  const auto& editorLeftovers = editorApp.leftovers;
  EXPECT_EQ(leftoverPaths(editorLeftovers),
            (std::vector<std::string>{editorData, editorCache, editor,
                                      world.home + "/.local/share/applications/editor.desktop"}));
  const AppLeftover& folder = editorLeftovers[2];
  EXPECT_EQ(folder.evidence, LeftoverEvidence(Evidence::Named{NamedBecause::appFolder}));
  // The folder has two parts, lib with 80'000 bytes and bin with 20'000, so lib is expected first.
  ASSERT_EQ(folder.parts.size(), 2u);
  EXPECT_EQ(folder.parts[0].path, editor + "/lib") << "largest first";
  EXPECT_EQ(folder.parts[1].path, editor + "/bin");
  EXPECT_EQ(folder.bytes, editorApp.bytes) << "the app's own path, listed as what stays, has the app's size";
  // The folder takes up blocks of its own on disk, so the sum of its parts stays strictly below
  // its size.
  EXPECT_LT(folder.parts[0].bytes + folder.parts[1].bytes, folder.bytes) << "and its own blocks besides its parts";
  EXPECT_GE(folder.bytes, 100'000);
}

// Data that holds conversations, mail or profiles is kept by default but reported in the plan, so
// that the page can say what stays; the flag at the end takes it along.
TEST_F(LinuxApps, PersonalDataOfBrowsersMessengersAndMailStaysUnlessAskedFor) {
  const std::string signal = world.flatpak("user", "org.signal.Signal", "Signal");
  const std::string data = world.folder(".var/app/org.signal.Signal");
  world.file(".var/app/org.signal.Signal/config/Signal/db.sqlite", 5'000);
  // A cache can be built again, so it goes even when the data of the same application is kept.
  const std::string cache = world.folder(".cache/org.signal.Signal");
  world.file(".cache/org.signal.Signal/blob", 5'000);
  const std::string mail = world.appImage("Apps/Thunderbird-115.AppImage");
  const std::string profile = world.folder(".config/thunderbird");
  world.file(".config/thunderbird/profiles.ini");
  // Its menu entry and login item start it: they go with it.
  const std::string menu =
      world.entry("thunderbird", "Type=Application\nName=Thunderbird\nExec=" + mail + "\n");
  const std::string login =
      world.entry("thunderbird", "Type=Application\nName=Thunderbird\nExec=" + mail + "\n", true);
  // A link to the program goes with it; one into the kept profile stays with the profile.
  const std::string link = world.tree.link("home/.local/bin/thunderbird", mail);
  // Its target is inside the kept profile, so removing the link would break something that stays.
  // It is expected in neither list.
  world.tree.link("home/.local/bin/mail-profiles", profile + "/profiles.ini");

  // Both listings are temporaries that last until the end of this statement, long enough for the
  // reference from named() to be used by plan().
  const auto signalPlan = AppUninstaller::plan(named(listed(), "Signal"), listed(), world.home, ProcessTable{}, false);
  // The application's own path comes first and its leftovers after it.
  EXPECT_EQ(signalPlan.paths, (std::vector<std::string>{signal, cache}));
  ASSERT_TRUE(signalPlan.kept);
  EXPECT_EQ(leftoverPaths(*signalPlan.kept), (std::vector<std::string>{data}));
  const auto mailPlan = AppUninstaller::plan(named(listed(), "Thunderbird"), listed(), world.home, ProcessTable{}, false);
  EXPECT_EQ(mailPlan.paths, (std::vector<std::string>{mail, menu, login, link}));
  ASSERT_TRUE(mailPlan.kept);
  EXPECT_EQ(leftoverPaths(*mailPlan.kept), (std::vector<std::string>{profile}));
  const auto everything = AppUninstaller::plan(named(listed(), "Signal"), listed(), world.home, ProcessTable{}, true);
  // The same paths as before with the personal data added at the end: the flag adds to the plan
  // and changes nothing else in it.
  EXPECT_EQ(everything.paths, (std::vector<std::string>{signal, cache, data}));
}

// Adds the last step, the removal, to the fixture's applications.
class LinuxUninstall : public LinuxApps {
 protected:
  // Takes the application with its leftovers measured, since these are what the plan divides,
  // beside a fresh listing of what else is installed. Personal data is not asked for.
  UninstallPlan planFor(const std::string& name) const {
    return AppUninstaller::plan(measured(name), listed(), world.home, ProcessTable{}, false);
  }
  // The processes come from a function, so that they can be read at the moment of removal. An
  // empty table keeps whatever runs on the test machine out of the result.
  CleanResult uninstall(const UninstallPlan& plan) const {
    return AppUninstaller::uninstall(plan, world.home, [] { return ProcessTable{}; });
  }
};

TEST_F(LinuxUninstall, AnAppImageAndAHomeProgramGoToTheTrashWithTheirEntries) {
  const std::string config = world.folder(".config/obsidian");
  const std::string entry = world.entry("obsidian", "Type=Application\nName=Obsidian\nExec=" + obsidian + "\n");
  const std::string other = world.appImage("Applications/Other-2.0.AppImage");
  const std::string editorEntry = world.home + "/.local/share/applications/editor.desktop";

  const auto result = uninstall(planFor("Obsidian"));
  // The entry starts this very file, so it goes along; the configuration folder is only named like
  // the application and is not in the list.
  EXPECT_EQ(result.removed, (std::vector<std::string>{obsidian, entry}));
  EXPECT_TRUE(result.failed.empty());
  EXPECT_TRUE(std::filesystem::exists(config)) << "only named like it: left unless ticked";
  // No record of its install proves the home program's folder: its entry goes, the folder once ticked.
  const auto editor = uninstall(planFor("Editor"));
  EXPECT_EQ(editor.removed, (std::vector<std::string>{editorEntry}));
  // The local result named editor hides the fixture's path of the same name, hence this->.
  EXPECT_TRUE(std::filesystem::exists(this->editor));
  EXPECT_TRUE(std::filesystem::exists(other)) << "another application stays";
  EXPECT_TRUE(world.recorded().empty()) << "flatpak never ran";
  const auto log = world.logged();
  // Each log line holds the action, the owner and the path. Without an identifier the owner is the
  // shown name; a Flatpak is logged under its ID.
  EXPECT_NE(std::find(log.begin(), log.end(), "trash app:Obsidian " + obsidian), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "trash app:Editor " + editorEntry), log.end());
}

// Two ways of removal meet here: flatpak deletes its own deployment, and Ostrel moves the
// remaining data to the Trash afterwards.
TEST_F(LinuxUninstall, AUserFlatpakIsUninstalledByFlatpakThenItsDataGoesToTheTrash) {
  // Put in place before the removal, it writes down its arguments and deletes the application's
  // folder, so the test can check both the command and its effect.
  world.flatpakStandIn();
  world.flatpakEntryLines("user", "com.example.Notes", "Categories=Office;\n");  // it says what it is
  const std::string sandbox = world.folder(".var/app/com.example.Notes");
  world.file(".var/app/com.example.Notes/data/notes.db", 2'000);
  const UninstallPlan plan = planFor("Notes");
  EXPECT_EQ(plan.paths, (std::vector<std::string>{notes, sandbox}));
  EXPECT_FALSE(plan.blocked);

  const auto result = uninstall(plan);
  EXPECT_EQ(world.recorded(), (std::vector<std::string>{"uninstall", "--user", "-y", "--noninteractive",
                                                        "com.example.Notes"}));
  EXPECT_EQ(result.removed, (std::vector<std::string>{notes, sandbox}));
  // The removed list has both paths, the deleted list just the one that flatpak erased, because
  // that one cannot be taken back from the Trash.
  EXPECT_EQ(result.deleted, (std::vector<std::string>{notes}));
  // Needs to hold before the next line reads the first leftover.
  ASSERT_EQ(plan.app.leftovers.size(), 1u);
  EXPECT_EQ(result.bytes, plan.app.leftovers[0].bytes) << "what went to the Trash, not what flatpak deleted";
  EXPECT_TRUE(result.failed.empty());
  EXPECT_TRUE(std::filesystem::exists(viewer)) << "the system's application stays";
  const auto log = world.logged();
  EXPECT_NE(std::find(log.begin(), log.end(), "delete app:com.example.Notes " + notes), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "trash app:com.example.Notes " + sandbox), log.end());
}

// Walks through the three routes in turn. Each Scope is in force from its line to the end of its
// block, where the fixture's own route applies again.
TEST_F(LinuxUninstall, TheSystemsFlatpakNeedsTheAdministratorElseTheCommandIsShown) {
  world.flatpakStandIn();
  const std::string runItYourself =
      "Ostrel cannot ask for the administrator's password here: run sudo flatpak uninstall --system "
      "org.example.Viewer yourself";
  {
    const AdministratorPrompt::Scope noPassword(AdministratorPrompt::Route::unavailable);
    EXPECT_EQ(named(listed(), "Viewer").protection, runItYourself) << "listed with its command, as a package";
    EXPECT_FALSE(named(listed(), "Notes").protection) << "the user's own Flatpak needs no password";
    const UninstallPlan plan = planFor("Viewer");
    // The plan itself is blocked with the same sentence the listing shows, and uninstall() then
    // does nothing with it, as the empty record proves.
    EXPECT_EQ(plan.blocked, runItYourself);
    const auto result = uninstall(plan);
    EXPECT_TRUE(result.removed.empty());
    EXPECT_TRUE(world.recorded().empty());
  }
  {
    // The prompt looked possible, but nobody can be asked: pkexec finds no authority, and for this
    // world's own system root (root through pkexec works on the system itself) it is not even
    // started. A sentence, not pkexec's words.
    const AdministratorPrompt::Scope prompt(AdministratorPrompt::Route::prompt);
    // With a prompt in prospect the application is offered like the others; that nobody can answer
    // only turns up during the removal.
    EXPECT_FALSE(named(listed(), "Viewer").protection);
    const UninstallPlan plan = planFor("Viewer");
    testing::FakeTools::script(
        world.tree.path("bin/pkexec"),
        "echo 'Error getting authority: Error initializing authority: Could not connect: No such file "
        "or directory' >&2\nexit 127");
    const char* searched = std::getenv("PATH");
    const testing::ScopedVariable path(
        "PATH", world.tree.path("bin") + ":" + (searched ? searched : "/usr/bin:/bin"));
    const auto result = uninstall(plan);
    EXPECT_EQ(result.failed, (std::map<std::string, std::string>{{viewer, runItYourself}}));
    EXPECT_TRUE(world.recorded().empty());
  }
  const AdministratorPrompt::Scope asRoot(AdministratorPrompt::Route::direct);
  const auto result = uninstall(planFor("Viewer"));
  // The command names --system and the ID, and since the route is direct it runs without a prompt
  // in between.
  EXPECT_EQ(world.recorded(), (std::vector<std::string>{"uninstall", "--system", "-y", "--noninteractive",
                                                        "org.example.Viewer"}));
  EXPECT_EQ(result.removed, (std::vector<std::string>{viewer}));
  EXPECT_TRUE(std::filesystem::exists(notes));
}

// Data goes only after its application is gone. In both rows the deployment stays, so the sandbox
// folder has to stay as well.
TEST_F(LinuxUninstall, AFlatpakThatIsNotRemovedKeepsItsDataAndSaysWhy) {
  world.folder(".var/app/com.example.Notes");
  struct Row {
    int status;
    std::string message;
    bool removes;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {1, "error: com.example.Notes/x86_64/stable not installed", true,
       "flatpak uninstall failed: error: com.example.Notes/x86_64/stable not installed"},
      {0, "", false, "flatpak uninstall finished, but Notes is still installed"},
  };
  // Notes can be planned again in the second round because the first one removed nothing.
  for (const Row& row : rows) {
    world.flatpakStandIn(row.status, row.message, row.removes);
    const auto result = uninstall(planFor("Notes"));
    EXPECT_TRUE(result.removed.empty()) << row.reason;
    EXPECT_EQ(result.failed, (std::map<std::string, std::string>{{notes, row.reason}}));
    EXPECT_TRUE(std::filesystem::exists(world.home + "/.var/app/com.example.Notes"));
  }
}

TEST_F(LinuxUninstall, NothingRunsForARunningFlatpakAPackageOrAForgedRecord) {
  world.flatpakStandIn();
  // The sandbox record names this test's own process, which is certainly alive, so the Flatpak
  // counts as running.
  world.sandbox("com.example.Notes");
  const UninstallPlan running = planFor("Notes");
  EXPECT_EQ(running.blocked, "Notes is running; quit it first");
  // The table of processes is empty, so the answer can only come from the sandbox records in the
  // user's runtime folder.
  EXPECT_EQ(AppUninstaller::runningApps(listed(), ProcessTable{}), (std::set<std::string>{notes}));
  // The removal refuses a blocked plan by itself and gives the reason under the application's
  // path.
  EXPECT_EQ(uninstall(running).failed.at(notes), "Notes is running; quit it first");

  const UninstallPlan package = planFor("Chromium");
  EXPECT_EQ(package.blocked, "from a system package: remove it with sudo apt remove chromium");
  EXPECT_TRUE(uninstall(package).removed.empty());
  EXPECT_TRUE(std::filesystem::exists(chromium));

  // A record that names another folder (or another ID) than its installation's is refused.
  UninstallPlan forged = planFor("Viewer");
  // The ID and source still say Viewer while the path points into the user's documents. The path
  // is changed in the paths too, so the plan agrees with itself and only a comparison with the
  // installation can tell.
  forged.app.path = world.home + "/Documents";
  forged.paths = {forged.app.path};
  EXPECT_EQ(uninstall(forged).failed.at(forged.app.path), "Viewer is no longer installed there");
  EXPECT_TRUE(world.recorded().empty()) << "flatpak never ran";
}

// A plan is made from the listing it is given: where the app is comes from that listing, not from
// a second listing of every program of the home; the removal reads the home again.
TEST_F(LinuxUninstall, APlanTakesTheAppFromItsListingAndTheRemovalReadsTheHomeAgain) {
  // Taken before the entry is removed below: this listing is what the plan is to rely on.
  const std::vector<InstalledApp> apps = listed();
  const InstalledApp app = named(AppUninstaller::measure(apps, world.home), "Editor");
  // A home program is known through its entry alone, so without it a new listing no longer holds
  // Editor, although its files are all still there.
  ASSERT_TRUE(std::filesystem::remove(world.home + "/.local/share/applications/editor.desktop"));
  const UninstallPlan plan = AppUninstaller::plan(app, apps, world.home, ProcessTable{}, false);
  EXPECT_FALSE(plan.blocked) << "the listing says where it is";
  EXPECT_EQ(AppUninstaller::plan(app, {}, world.home, ProcessTable{}, false).blocked,
            "Editor is no longer installed there")
      << "a listing that does not hold it says nothing: the home is read";
  EXPECT_EQ(uninstall(plan).failed.at(editor), "Editor is no longer installed there");
  // The refusal comes before anything is moved, so the program is still in its folder.
  EXPECT_TRUE(std::filesystem::exists(editorProgram));
}

// Sets real orphans beside four things that look like them: an entry with a bare name, data of an
// installed Flatpak, data of a guarded application, and a mounted file system.
TEST_F(LinuxApps, DataOfFlatpaksAndEntriesOfProgramsThatAreGoneAreOrphans) {
  const double old = 40 * LinuxAppWorld::day;
  const std::string gone = world.folder(".var/app/org.gone.App");
  world.file(".var/app/org.gone.App/data/big", 2'000'000);
  const std::string goneEntry =
      world.entry("org.gone.App", "Type=Application\nName=Gone\nExec=flatpak run org.gone.App\nX-Flatpak=org.gone.App\n");
  // Names a full path in the home where no file is, which shows that the program is gone.
  const std::string dangling =
      world.entry("appimagekit_9-Old", "Type=Application\nName=Old\nExec=" + world.home + "/Apps/Old.AppImage\n");
  // A bare name points to no place that could be found empty, so this entry must not be offered as
  // an orphan.
  world.entry("bare", "Type=Application\nName=Bare\nExec=not-anywhere-on-path\n");
  world.folder(".var/app/com.example.Notes");
  world.file(".var/app/com.example.Notes/data/big", 2'000'000);
  world.folder(".var/app/org.keepassxc.KeePassXC");
  // Not installed and large enough, yet its ID is that of a guarded application: a vault left
  // behind is not to be offered for removal.
  world.file(".var/app/org.keepassxc.KeePassXC/data/big", 2'000'000);
  // Another file system mounted where a Flatpak kept its data is not the Flatpak's.
  world.folder(".var/app/org.gone.Mounted");
  world.file(".var/app/org.gone.Mounted/data/big", 2'000'000);
  // Comes after the files are written, because writing would make them recent again.
  for (const char* folder : {".var/app", ".local/share/applications"}) world.age(world.home + "/" + folder, old);
  const std::string proc = world.tree.folder("proc");
  LinuxAppWorld::write(proc + "/self/mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 0:50 / " +
                                                     std::filesystem::canonical(world.home).string() +
                                                     "/.var/app/org.gone.Mounted rw - fuse.sshfs host: rw\n");
  // The listing of mounts is read below the folder given here, so the test can describe a mount
  // without making one. The mount point is written in canonical form, as the kernel reports it, so
  // a home reached through a link still matches.
  const SystemPaths::Scope mounts({.proc = proc});

  const auto known = AppUninstaller::knownBundleIDs(listed(), ProcessTable{});
  // The last argument is the least size offered, 1'048'576 bytes, which the data folders of
  // 2'000'000 exceed. The function answers "not installed" for every identifier, so what keeps an
  // item out is decided by the other rules.
  const auto found = AppUninstaller::orphans(
      world.home, known, world.now, [](const std::string&) { return SpotlightAnswer::answered(false); }, 1'048'576);
  // Two groups: data and entry of org.gone.App share one identifier and are joined, and the
  // dangling entry stands under its own file name.
  ASSERT_EQ(found.groups.size(), 2u);
  EXPECT_EQ(found.groups[0].bundleID, "org.gone.App");
  EXPECT_EQ(leftoverPaths(found.groups[0].items), (std::vector<std::string>{gone, goneEntry}));
  EXPECT_EQ(found.groups[1].bundleID, "appimagekit_9-Old") << "offered although far below the minimum";
  EXPECT_EQ(leftoverPaths(found.groups[1].items), (std::vector<std::string>{dangling}));

  // The removal gets the listing, the processes and the search again, so an application that has
  // appeared since can be taken into account. The results follow the order of the groups.
  const auto results = AppUninstaller::removeOrphans(
      found.groups, world.home, listed(), [] { return ProcessTable{}; },
      [](const std::string&) { return SpotlightAnswer::answered(false); });
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].removed, (std::vector<std::string>{gone, goneEntry}));
  EXPECT_EQ(results[1].removed, (std::vector<std::string>{dangling}));
}

}  // namespace
}  // namespace ostrel
