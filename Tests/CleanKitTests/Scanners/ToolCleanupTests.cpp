/*
 * Checks which clean-up items are built from package managers, editor extensions, browser
 * versions, Electron caches and code-sign clones, and which commands and paths removal still
 * accepts afterwards. The tests lay out a home and a system root on disk, put small shell scripts
 * where the tools would be installed, and hand a ScanContext to the function under test. Running
 * programs are simulated by pushing entries into that context's process list. Several tests pass
 * an offered command back to the removal check, so that scanning and removal agree. Files, links
 * and scripts are changed midway through many tests, so the order of the steps matters.
 */
#include "CleanKit/Scanners/ToolCleanup.h"

#include "AgentCore/Files/Guard.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Removal/Cleaner.h"
#include "CleanKit/Rules/Rules.h"
#include "CleanKit/Scanners/DiskScanner.h"
#include "CleanKit/Scanners/ScannerHooks.h"
#include "FakeTool.h"
#include "ScanHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace ostrel {
namespace {

using testing::FakeTools;
using testing::ScanHome;

// Builds a process entry without starting anything. The pid is the same for each entry, so tests
// tell processes apart by name and executable; leaving the executable out stands for a process
// whose path is not known.
AgentProcess toolProcess(const std::string& name, std::optional<std::string> executable = std::nullopt) {
  AgentProcess value;
  value.pid = 4000;
  value.name = name;
  value.executable = std::move(executable);
  return value;
}

TEST(ToolCleanup, SizesAreDecimalWithTheUnitRightAfterTheNumber) {
  // Units are powers of 1000 and either a point or a comma marks the decimals: 56.7MB is 56.7 ×
  // 1,000,000 = 56,700,000, and 1,5GB is 1,500,000,000. A space before the unit, a missing number
  // or unit, a word such as nan, and a negative number give 0, so a caller cannot tell unreadable
  // text from a size of zero.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"12KB", 12'000},
      {"12B", 12},
      {"56.7MB", 56'700'000},
      {"1,5GB", 1'500'000'000},
      {"2TB", 2'000'000'000'000},
      {"12 MB", 0},
      {"MB", 0},
      {"12", 0},
      {"nanMB", 0},
      {"-3KB", 0},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(ToolCleanup::parseSize(text), bytes) << text;
}

TEST(ToolCleanup, DryRunLinesGiveThePathBeforeTheLastParenthesisAndItsLastSize) {
  // In the first entry the comma inside 2,345 must not be taken for the one before the size: the
  // last part of the parenthesis, 56.7MB, counts. The Caskroom path holds a parenthesis of its
  // own, so cutting at the first one would lose "/1.0". The summary line, the empty line, the line
  // without a size and the "Removing:" line yield no entry.
  const auto entries = ToolCleanup::parseBrewDryRun(
      "==> This operation would free approximately 1GB of disk space.\n"
      "Would remove: /opt/homebrew/Cellar/node/20.1.0 (2,345 files, 56.7MB)\n"
      "\n"
      "Would remove: /opt/homebrew/Caskroom/odd (x)/1.0 (12KB)\n"
      "Would remove: no size here\n"
      "Removing: /opt/homebrew/Cellar/git/2.0 (1MB)\n");
  // An assertion rather than an expectation, because the lines below index both entries.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "/opt/homebrew/Cellar/node/20.1.0");
  EXPECT_EQ(entries[0].bytes, 56'700'000);
  EXPECT_EQ(entries[1].path, "/opt/homebrew/Caskroom/odd (x)/1.0");
  EXPECT_EQ(entries[1].bytes, 12'000);
}

class PackageManagers : public ::testing::Test {
 protected:
  // Installs a brew below the fixture's system root that prints the given text. Before printing,
  // the script writes the auto-update setting and its arguments to a file beside the record, so a
  // test can see how it was called. Returns the script's path; a second call replaces the answer
  // of the first.
  std::string brew(const std::string& output) {
    const std::string record = tools.record("dry-run", output);
    return FakeTools::script(
        fixture.root + "/opt/homebrew/bin/brew",
        "echo \"$HOMEBREW_NO_AUTO_UPDATE $*\" > '" + record + ".args'\ncat '" + record + "'");
  }

  ScanHome fixture;
  FakeTools tools;
};

TEST_F(PackageManagers, HomebrewOffersWhatItsDryRunWouldRemoveOutsideItsDownloadCache) {
  // Runs before any brew exists below the fixture's root, so the search path is the one place
  // where this script could be found.
  tools.add("brew", "echo 'Would remove: /x/Cellar/a/1 (1MB)'");
  EXPECT_FALSE(ToolCleanup::homebrew(fixture.context())) << "brew on the search path only is not used";

  std::string lines;
  // The name a comes twice on purpose: the seven lines count as 7 files and 7 × 10,000 = 70,000
  // bytes, while the detail names each package once and stops after five, leaving f to the
  // ellipsis.
  for (const char* name : {"a", "b", "a", "c", "d", "e", "f"}) {
    lines += std::string("Would remove: /opt/homebrew/Cellar/") + name + "/1.0 (10KB)\n";
  }
  // These 5MB must appear in neither the count nor the bytes.
  lines += "Would remove: " + fixture.home + "/Library/Caches/Homebrew/downloads/x.tar.gz (5MB)\n";
  const std::string program = brew(lines);
  const auto item = ToolCleanup::homebrew(fixture.context());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->detail, "a, b, c, d, e…");
  EXPECT_EQ(item->files, 7);
  EXPECT_EQ(item->bytes, 70'000);
  EXPECT_EQ(item->hint, "brew cleanup --prune=30");
  // The settings travel as NAME=value words in front of the program, and the program is the full
  // path found by the scan, not a bare name.
  EXPECT_EQ(
      *item->commands,
      (std::vector<std::vector<std::string>>{{"HOMEBREW_NO_AUTO_UPDATE=1", "HOMEBREW_NO_ENV_HINTS=1",
                                              "HOMEBREW_NO_ANALYTICS=1", program, "cleanup", "--prune=30"}}));
  // Recording the same text under the same name gives back the same path, which leads to the
  // arguments file. The leading 1 is the value of HOMEBREW_NO_AUTO_UPDATE as the script saw it, so
  // the dry run is given that setting too.
  std::ifstream args(tools.record("dry-run", lines) + ".args");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(args), {}), "1 cleanup --dry-run --prune=30\n");
  EXPECT_TRUE(ToolCleanup::isCommand(item->commands->front(), fixture.home));

  brew("Would remove: " + fixture.home + "/Library/Caches/Homebrew/x (5MB)\n");
  EXPECT_FALSE(ToolCleanup::homebrew(fixture.context())) << "only the download cache: nothing";
}

// The module cache is the folder go names, nothing in its place: "go clean -modcache" empties
// what go names, whatever the item shows.
TEST_F(PackageManagers, GoOffersOnlyTheModuleCacheItNamesAndARunningGoBlocks) {
  // A filled module cache exists from the start, so the refusals below come from go's answer and
  // not from a lack of anything to clean.
  fixture.file("go/pkg/mod/cache/download/x.zip", 20'000);
  const std::string go = fixture.home + "/go/bin/go";
  // The script is rewritten for each case: a relative path, a failing exit, a folder that is no
  // module cache, and finally the real one.
  FakeTools::script(go, "echo 'relative/path'");
  EXPECT_FALSE(ToolCleanup::goModules(fixture.context())) << "no folder named: ~/go/pkg/mod is not assumed";
  FakeTools::script(go, "exit 1");
  EXPECT_FALSE(ToolCleanup::goModules(fixture.context()));
  FakeTools::script(go, "echo '" + fixture.home + "/src'");
  // The named folder exists and has content, so being present and non-empty is not enough to count
  // as a module cache.
  fixture.file("src/app/main.go", 3000);
  EXPECT_FALSE(ToolCleanup::goModules(fixture.context())) << "a folder that holds no module downloads";

  FakeTools::script(go, "echo '" + fixture.home + "/go/pkg/mod'");
  ScanContext ctx = fixture.context();
  // The running go is a different program file from the one the scan found in the home, and it
  // still blocks. A blocked item is offered all the same, with the reason attached.
  ctx.processes.entries.push_back(toolProcess("go", "/usr/local/go/bin/go"));
  const auto item = ToolCleanup::goModules(ctx);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->detail, "~/go/pkg/mod");
  EXPECT_EQ(item->safety, Safety::review);
  EXPECT_EQ(item->blocked, "quit go first");
  EXPECT_EQ(*item->commands, (std::vector<std::vector<std::string>>{{go, "clean", "-modcache"}}));
  EXPECT_TRUE(ToolCleanup::isCommand(item->commands->front(), fixture.home));
}

TEST_F(PackageManagers, PnpmTakesTheLastLineAsItsStore) {
  const std::string store = fixture.folder("pnpm-store/v3");
  fixture.file("pnpm-store/v3/files/00/abc", 20'000);
  // The warning comes before the path, as a tool may print notices ahead of its answer; taking the
  // first line or the whole output would give no usable folder.
  const std::string pnpm = FakeTools::script(fixture.home + "/.local/share/pnpm/pnpm",
                                             "echo 'WARN something'\necho '" + store + "'");
  ScanContext ctx = fixture.context();
  // No executable is given, so the name alone has to be enough to block.
  ctx.processes.entries.push_back(toolProcess("pnpm"));
  const auto item = ToolCleanup::pnpmPrune(ctx);
  ASSERT_TRUE(item);
  // The store is listed as something to measure, while the removal is left to pnpm's own prune
  // command.
  EXPECT_EQ(item->measure, std::vector<std::string>{store});
  EXPECT_EQ(item->blocked, "quit pnpm first");
  EXPECT_FALSE(item->cleanable());
  EXPECT_EQ(*item->commands, (std::vector<std::vector<std::string>>{{pnpm, "store", "prune"}}));

  // The next scan asks again: a scan asks pnpm once, whichever of its steps asks first.
  FakeTools::script(pnpm, "echo '" + store + "'\necho 'WARN last'");
  // The script now ends with a warning, so asking again would yield no store. An item here can
  // only come from the answer already held with ctx.
  EXPECT_TRUE(ToolCleanup::pnpmPrune(ctx)) << "the scan's answer was not kept";
  // A new context holds no earlier answer, so the warning is read as the last line, names no
  // store, and nothing is offered.
  EXPECT_FALSE(ToolCleanup::pnpmPrune(fixture.context()));
}

// Both pnpm steps of one scan, the store rule and the prune, share one answer of pnpm's.
TEST_F(PackageManagers, AScanAsksPnpmOnce) {
  fixture.file(".local/share/pnpm/store/v3/files/00/abc", 20'000);
  const std::string asked = fixture.home + "/asked";
  // Each run of the script appends one line to the file, which makes the number of lines the
  // number of times pnpm was started.
  FakeTools::script(fixture.home + "/.local/share/pnpm/pnpm",
                    "echo x >> '" + asked + "'\necho \"$HOME/.local/share/pnpm/store/v3\"");
  // Ageing comes after the files are made, since anything written later would look recently used.
  fixture.age(fixture.home, 40 * ScanHome::day);
  ScanOptions options = fixture.context().options;
  options.categories = {CleanCategory::devCaches};
  DiskScanner scanner(options);
  // An empty process table keeps programs running on the test machine from influencing the result.
  scanner.listProcesses = [] { return ProcessTable{}; };
  scanner.saveReport = false;
  const ScanReport report = scanner.scan();
  // Shows that the prune step really took part; without this, a count of one could simply mean
  // that a step was skipped.
  EXPECT_TRUE(std::any_of(report.items.begin(), report.items.end(),
                          [](const CleanItem& item) { return item.id == "pnpm-store-prune"; }));
  std::ifstream lines(asked);
  std::string line;
  int times = 0;
  while (std::getline(lines, line)) ++times;
  EXPECT_EQ(times, 1);
}

TEST(ToolCleanup, OnlyThePackageManagerCommandsOfTheToolFoldersAreKnown) {
  ScanHome fixture;
  const std::string home = fixture.home;
  const std::string brew = fixture.root + "/opt/homebrew/bin/brew";
  const std::vector<std::string> settings = ToolCleanup::homebrewSettings();
  // Puts the required Homebrew settings in front of a command, working on a copy so that each case
  // starts from the same list.
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> words = settings;
    words.insert(words.end(), tail.begin(), tail.end());
    return words;
  };
  // No program is created in this test, so the check goes by the folder and the exact words, not
  // by whether the file exists.
  EXPECT_TRUE(ToolCleanup::isCommand(with({brew, "cleanup", "--prune=30"}), home));
  // The arguments are compared as a whole: another prune value is refused, as are a brew outside
  // the tool folders and the right brew without its settings.
  EXPECT_FALSE(ToolCleanup::isCommand(with({brew, "cleanup", "--prune=all"}), home));
  EXPECT_FALSE(ToolCleanup::isCommand(with({"/tmp/brew", "cleanup", "--prune=30"}), home));
  EXPECT_FALSE(ToolCleanup::isCommand({brew, "cleanup", "--prune=30"}, home));
  EXPECT_TRUE(ToolCleanup::isCommand({home + "/.local/bin/pnpm", "store", "prune"}, home));
  EXPECT_FALSE(ToolCleanup::isCommand({home + "/.local/bin/pnpm", "store", "path"}, home));
  // A bare name is refused because the search path would decide which program runs.
  EXPECT_FALSE(ToolCleanup::isCommand({"go", "clean", "-modcache"}, home));
}

// A tool asked for its folders works for the home scanned: it runs with that HOME and without
// the login's own variables, which would point it at the login's folders. Only for the login's
// own home do those variables count.
TEST_F(PackageManagers, GoIsAskedForTheModuleCacheOfTheHomeScannedNotTheLogins) {
  const std::string login = fixture.tree.folder("login");
  // The login's cache holds 50,000 bytes and the scanned home's 20,000, so the size shows whose
  // folder was measured.
  fixture.tree.file("login/go/pkg/mod/cache/download/theirs.zip", std::string(50'000, 't'));
  // Each of the three variables points into the login's home, so letting any one of them through
  // to go would change its answer.
  const testing::ScopedVariable loginHome("HOME", login);
  const testing::ScopedVariable loginCache("GOMODCACHE", login + "/go/pkg/mod");
  const testing::ScopedVariable loginPath("GOPATH", login + "/go");
  // Answers as go does: $GOMODCACHE, else $GOPATH/pkg/mod, else $HOME/go/pkg/mod.
  FakeTools::script(
      fixture.root + "/usr/local/go/bin/go",
      "[ \"$1 $2\" = 'env GOMODCACHE' ] && echo \"${GOMODCACHE:-${GOPATH:-$HOME/go}/pkg/mod}\"");
  const std::string ours = fixture.folder("go/pkg/mod");
  fixture.file("go/pkg/mod/cache/download/ours.zip", 20'000);

  const auto item = ToolCleanup::goModules(fixture.context());
  ASSERT_TRUE(item);
  EXPECT_EQ(item->detail, "~/go/pkg/mod");
  EXPECT_EQ(item->bytes, FS::size(ours, false, nullptr).bytes);

  // Not even the login's own home offers a module cache its variables place outside it: the
  // clean-up would empty a folder no removal may reach.
  fixture.asLogin();
  // A filled cache, so that nothing being offered is due to where the folder lies and not to its
  // being empty. The script prefers GOMODCACHE, so its answer is this folder whatever GOPATH
  // holds.
  fixture.tree.file("elsewhere/mod/cache/download/x.zip", std::string(30'000, 'e'));
  const testing::ScopedVariable ownCache("GOMODCACHE", fixture.tree.path("elsewhere/mod"));
  EXPECT_FALSE(ToolCleanup::goModules(fixture.context()));
}

// A scanned home whose own go settings (~/.config/go/env, as "go env -w" writes it) move the module
// cache outside it: nothing is offered, not its ~/go/pkg/mod either, and a clean-up command from an
// earlier scan is refused before go runs, so the outside folder stays.
TEST_F(PackageManagers, AModuleCacheTheHomesGoSettingsPutOutsideItIsNeitherOfferedNorEmptied) {
  const std::string outside = fixture.tree.folder("shared/gomod");
  const std::string outsideModule = fixture.tree.file("shared/gomod/cache/download/theirs.zip", "zip");
  const std::string ownModule = fixture.file("go/pkg/mod/cache/download/ours.zip", 20'000);
  // Answers and cleans as go does: the settings file's GOMODCACHE, else $HOME/go/pkg/mod.
  const std::string go = FakeTools::script(
      fixture.root + "/usr/local/go/bin/go",
      "cache=$(sed -n 's/^GOMODCACHE=//p' \"$HOME/.config/go/env\" 2>/dev/null)\n"
      "cache=${cache:-$HOME/go/pkg/mod}\n"
      "[ \"$1 $2\" = 'env GOMODCACHE' ] && echo \"$cache\" && exit 0\n"
      "[ \"$1 $2\" = 'clean -modcache' ] && rm -rf \"$cache\"/* && exit 0\n"
      "exit 2");
  // Kept for the rest of the test as the item of an earlier scan; it is given to the cleaner
  // twice, under different go settings.
  const auto before = ToolCleanup::goModules(fixture.context());
  ASSERT_TRUE(before) << "the home's own module cache, while go names it";
  EXPECT_EQ(before->detail, "~/go/pkg/mod");

  // Creates the file together with its parent folders, which the output stream on the next line
  // would not do.
  fixture.file(".config/go/env", 0);
  // The stream is a temporary that closes at the end of the statement, so the setting is on disk
  // before go is asked.
  std::ofstream(fixture.home + "/.config/go/env") << "GOMODCACHE=" << outside << "\n";
  EXPECT_FALSE(ToolCleanup::goModules(fixture.context()));

  ScannerHooks::install();
  const Guard guard(fixture.home);
  const CleanResult refused = Cleaner::clean(*before, RemovalMode::automatic, guard, std::nullopt, ProcessTable());
  // Failures are keyed by the command's words joined with spaces. The at call throws when the key
  // is missing, so a command that was not refused fails the test here.
  EXPECT_EQ(refused.failed.at(go + " clean -modcache"), "could not verify where go keeps its files");
  EXPECT_TRUE(refused.removed.empty());
  // The script would empty the outside folder if it ran with clean -modcache, so this file still
  // being there shows that go was not told to clean. The home's own module staying shows that
  // nothing else was emptied instead.
  EXPECT_TRUE(FS::exists(outsideModule));
  EXPECT_TRUE(FS::exists(ownModule));

  // With the settings file gone, go names the home's own cache again. The very item refused above
  // is now carried out, so the check depends on go's answer at removal time and not on the item.
  std::filesystem::remove(fixture.home + "/.config/go/env");
  const CleanResult ran = Cleaner::clean(*before, RemovalMode::automatic, guard, std::nullopt, ProcessTable());
  EXPECT_TRUE(ran.failed.empty());
  EXPECT_FALSE(FS::exists(ownModule)) << "the home's own module cache, once go names it again";
  EXPECT_TRUE(FS::exists(outsideModule));
}

// Tools are found where Linux installs them: Linuxbrew's folder and /usr/bin below the system
// root, and the search path when the system root is the real one (not its relative folders, and
// for another home not the login's own folders). Removal accepts the commands of exactly these
// places.
TEST(ToolCleanup, ToolsAreFoundWhereLinuxInstallsThemAndRemovalAcceptsTheSamePlaces) {
  ScanHome fixture;
  // Neither script needs to do anything: finding a tool depends on where it lies, not on what it
  // answers.
  const std::string brew = FakeTools::script(fixture.root + "/home/linuxbrew/.linuxbrew/bin/brew", "exit 0");
  const std::string go = FakeTools::script(fixture.root + "/usr/bin/go", "exit 0");
  const ScanContext ctx = fixture.context();
  EXPECT_EQ(ToolCleanup::tool("brew", ctx), brew);
  EXPECT_EQ(ToolCleanup::tool("go", ctx), go);
  EXPECT_TRUE(ToolCleanup::isCommand({go, "clean", "-modcache"}, fixture.home));
  std::vector<std::string> cleanup = ToolCleanup::homebrewSettings();
  cleanup.insert(cleanup.end(), {brew, "cleanup", "--prune=30"});
  EXPECT_TRUE(ToolCleanup::isCommand(cleanup, fixture.home));

  FakeTools tools;
  const std::string onPath = PathText::parent(tools.add("pnpm", "exit 0"));
  // Builds the pnpm prune command for a folder, so that the cases below differ in nothing but the
  // place of the program.
  const auto accepts = [&](const std::string& folder) {
    return ToolCleanup::isCommand({folder + "/pnpm", "store", "prune"}, fixture.home);
  };
  EXPECT_FALSE(accepts(onPath)) << "a moved system root has no search path of its own";

  const std::string login = fixture.tree.folder("login");
  // Copied before PATH is changed, because both values set below are built on the original search
  // path, which includes the folder of the fake tools.
  const std::string searchPath = std::getenv("PATH");
  {
    // HOME names another user's home than the one scanned, and PATH starts with that user's folder
    // and a relative one. The braces end these settings before the second half makes the scanned
    // home the login's own.
    const testing::ScopedVariable loginHome("HOME", login);
    const testing::ScopedVariable path("PATH", login + "/bin:relative/bin:" + searchPath);
    const SystemPaths::Scope realRoot({.root = "/"});
    const auto folders = ToolCleanup::toolFolders(fixture.home);
    EXPECT_NE(std::find(folders.begin(), folders.end(), onPath), folders.end());
    EXPECT_TRUE(accepts(onPath));
    EXPECT_EQ(std::find(folders.begin(), folders.end(), login + "/bin"), folders.end()) << "the login's own";
    EXPECT_FALSE(accepts(login + "/bin"));
    EXPECT_FALSE(accepts("relative/bin"));
  }
  fixture.asLogin();
  // The same kind of folder that was refused above, a bin inside the login's home, is accepted now
  // because the login's home is the one being scanned.
  const testing::ScopedVariable path("PATH", fixture.home + "/bin:" + searchPath);
  const SystemPaths::Scope realRoot({.root = "/"});
  EXPECT_TRUE(accepts(fixture.home + "/bin")) << "the login's own folders serve its own home";
}

class EditorExtensions : public ::testing::Test {
 protected:
  // Writes the editor's record of replaced extensions into an extensions folder of the scanned
  // home. The text is stored as given, so a test can also write a record of the wrong shape.
  void obsolete(const std::string& folder, const std::string& json) {
    fixture.tree.file("home/" + folder + "/.obsolete", json);
  }
  ScanHome fixture;
};

TEST_F(EditorExtensions, OnlyFoldersTheEditorMarkedAsReplacedAreOffered) {
  for (const char* name : {"ms-python.python-1.0", "ms-python.python-2.0", "keep-1.0", "false-1.0"}) {
    fixture.file(std::string(".vscode/extensions/") + name + "/package.json", 5000);
  }
  // This is where the key "../.hidden" would lead from the extensions folder, so a key that is
  // joined to the path unchecked would find a real folder to offer.
  fixture.file(".vscode/.hidden/package.json", 5000);
  fixture.file(".vscode-insiders/extensions/a.b-0.1/package.json", 5000);
  fixture.tree.link("home/.vscode/extensions/linked-1.0", fixture.home + "/.vscode/extensions/keep-1.0");
  obsolete(".vscode/extensions",
           R"({"ms-python.python-1.0": true, "false-1.0": false, "keep-1.0": "true", "gone-1.0": true,
               "../.hidden": true, ".hidden": true, "linked-1.0": true, "": true, "\u0000": true})");
  obsolete(".vscode-insiders/extensions", R"({"a.b-0.1": true})");
  obsolete(".cursor/extensions", "[\"not an object\"]");
  ScanContext ctx = fixture.context();
  ctx.processes.entries.push_back(toolProcess("code", "/usr/share/code/code"));
  // Cursor is running, but its record is a list and not an object, so there is no Cursor item to
  // block.
  ctx.processes.entries.push_back(toolProcess("Cursor", "/opt/Cursor.app/Contents/MacOS/Cursor"));

  const auto items = ToolCleanup::obsoleteExtensions(ctx);
  ASSERT_EQ(items.size(), 1u) << "an empty key must not offer the extensions folder itself";
  const CleanItem& code = items[0];
  EXPECT_EQ(code.id, "editor-obsolete-extensions-code");
  EXPECT_EQ(code.title, "VS Code replaced extensions");
  // Both VS Code folders feed a single item. The order agrees with comparing the paths byte by
  // byte, where the hyphen in .vscode-insiders comes before the slash after .vscode.
  EXPECT_EQ(code.paths,
            (std::vector<std::string>{fixture.home + "/.vscode-insiders/extensions/a.b-0.1",
                                      fixture.home + "/.vscode/extensions/ms-python.python-1.0"}));
  EXPECT_EQ(code.detail, "a.b-0.1, ms-python.python-1.0");
  EXPECT_EQ(code.safety, Safety::safe);
  EXPECT_FALSE(code.blocked) << "the process \"code\" is not VS Code's \"Code\"";
}

TEST_F(EditorExtensions, SixFoldersNameTheFirstFourAndARunningEditorBlocksOnlyItsOwnItem) {
  std::string record = "{";
  // Written in reverse, so the alphabetical detail below cannot come from the order of the record.
  for (const char* name : {"f", "e", "d", "c", "b", "a"}) {
    fixture.file(std::string(".cursor/extensions/") + name + "/x", 5000);
    // The text starts as a single brace, so a length above 1 means that an entry is already there
    // and a comma is needed.
    record += std::string(record.size() > 1 ? "," : "") + "\"" + name + "\": true";
  }
  obsolete(".cursor/extensions", record + "}");
  fixture.file(".windsurf/extensions/w/x", 5000);
  obsolete(".windsurf/extensions", R"({"w": true})");
  ScanContext ctx = fixture.context();
  ctx.processes.entries.push_back(toolProcess("Cursor", "/Applications/Cursor.app/Contents/MacOS/Cursor"));
  const auto items = ToolCleanup::obsoleteExtensions(ctx);
  ASSERT_EQ(items.size(), 2u);
  // Only the detail is shortened, and without an ellipsis; the item still carries all six paths.
  EXPECT_EQ(items[0].detail, "a, b, c, d");
  EXPECT_EQ(items[0].paths.size(), 6u);
  EXPECT_EQ(items[0].blocked, "quit Cursor first");
  EXPECT_FALSE(items[1].blocked);
}

class BrowserVersions : public ::testing::Test {
 protected:
  // Sets up Chrome with 120.0.1 holding a file, 121.0.2 that the relative Current link names, and
  // a hidden folder. The first path is written out in full, so a test that finds 120.0.1 through
  // versions also checks what versionsDir returns.
  BrowserVersions() : apps(fixture.root + "/Applications") {
    versions = ToolCleanup::versionsDir(ToolCleanup::browsers[0], apps);
    fixture.tree.file(
        "root/Applications/Google Chrome.app/Contents/Frameworks/Google Chrome Framework.framework/"
        "Versions/120.0.1/lib",
        std::string(9000, 'x'));
    std::filesystem::create_directories(versions + "/121.0.2");
    std::filesystem::create_directories(versions + "/.hidden");
    std::filesystem::create_directory_symlink("121.0.2", versions + "/Current");
  }
  // Must stay declared before apps, which the constructor initialises from the fixture's root;
  // members are built in the order of declaration.
  ScanHome fixture;
  std::string apps;
  std::string versions;
};

TEST_F(BrowserVersions, TheVersionsBesideTheCurrentOneAreOfferedAndRemovalChecksAgain) {
  ScanContext ctx = fixture.context();
  ctx.processes.entries.push_back(
      toolProcess("Google Chrome", apps + "/Google Chrome.app/Contents/MacOS/Google Chrome"));
  const auto items = ToolCleanup::browserOldVersions(ctx, apps);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "browser-old-version/Google Chrome");
  EXPECT_EQ(items[0].title, "Google Chrome previous version");
  // Neither the version in use, nor the link itself, nor the hidden folder is offered.
  EXPECT_EQ(items[0].paths, std::vector<std::string>{versions + "/120.0.1"});
  EXPECT_EQ(items[0].detail, "120.0.1");
  EXPECT_EQ(items[0].blocked, "quit Google Chrome first");

  const std::string refused = "not an old browser version";
  // No value means that the path may go; otherwise the result is the reason for refusing it.
  EXPECT_EQ(ToolCleanup::oldVersionRefusal(versions + "/120.0.1", apps), std::nullopt);
  EXPECT_EQ(ToolCleanup::oldVersionRefusal(versions + "/121.0.2", apps), refused);
  EXPECT_EQ(ToolCleanup::oldVersionRefusal(versions + "/Current", apps), refused);
  EXPECT_EQ(ToolCleanup::oldVersionRefusal(versions + "/.hidden", apps), refused);
  // A trailing slash or a detour through ".." reaches the same folder but is refused, so removal
  // accepts just the plain spelling that the scan gives.
  EXPECT_EQ(ToolCleanup::oldVersionRefusal(versions + "/120.0.1/", apps), refused);
  EXPECT_EQ(ToolCleanup::oldVersionRefusal(versions + "/../Versions/120.0.1", apps), refused);
  EXPECT_EQ(ToolCleanup::oldVersionRefusal(fixture.home + "/120.0.1", apps), refused);

  // The browser restarted into the offered version.
  std::filesystem::remove(versions + "/Current");
  std::filesystem::create_directory_symlink(versions + "/120.0.1", versions + "/Current");
  // The path accepted a moment ago is refused, so the check reads the link on each call and does
  // not rely on the earlier scan. The roles are now swapped: 121.0.2 is the version beside the
  // current one.
  EXPECT_EQ(ToolCleanup::oldVersionRefusal(versions + "/120.0.1", apps), refused);
  EXPECT_EQ(ToolCleanup::browserOldVersions(ctx, apps).size(), 1u)
      << "an absolute target names 120.0.1 in use";
}

TEST_F(BrowserVersions, WithoutACurrentLinkOrBehindALinkedAppNothingMayGo) {
  std::filesystem::remove(versions + "/Current");
  // Current is now an ordinary folder, which does not say which version is in use, so both the
  // scan and the removal check have to hold back.
  std::filesystem::create_directories(versions + "/Current");
  EXPECT_TRUE(ToolCleanup::browserOldVersions(fixture.context(), apps).empty());
  EXPECT_EQ(ToolCleanup::oldVersionRefusal(versions + "/120.0.1", apps), "not an old browser version");
  std::filesystem::remove(versions + "/Current");
  std::filesystem::create_directory_symlink("121.0.2", versions + "/Current");

  const std::string elsewhere = fixture.root + "/Elsewhere";
  std::filesystem::create_directories(elsewhere);
  // The app moves away and a link takes its place, so the old paths still lead to the same
  // versions. The scan still lists one item, but the removal check refuses a path that passes
  // through a linked app.
  std::filesystem::rename(apps + "/Google Chrome.app", elsewhere + "/Google Chrome.app");
  std::filesystem::create_directory_symlink(elsewhere + "/Google Chrome.app", apps + "/Google Chrome.app");
  EXPECT_EQ(ToolCleanup::browserOldVersions(fixture.context(), apps).size(), 1u);
  EXPECT_EQ(ToolCleanup::oldVersionRefusal(versions + "/120.0.1", apps), "not an old browser version");
  // A folder for apps that does not exist gives an empty list and no error.
  EXPECT_TRUE(ToolCleanup::browserOldVersions(fixture.context(), fixture.home + "/Applications").empty());
}

TEST(ToolCleanup, ElectronCachesOfIdleAppsThatNoRuleNamesAreGathered) {
  ScanHome fixture;
  const std::string support = "Library/Application Support/";
  // Creates one cache folder with a file of 6,000 bytes and then sets its age in seconds; the age
  // has to come last because writing the file would renew it.
  const auto cache = [&](const std::string& app, const std::string& name, double age) {
    fixture.file(support + app + "/" + name + "/data", 6000);
    fixture.age(fixture.home + "/" + support + app + "/" + name, age);
  };
  for (const char* app : {"Alpha", "beta", "Gamma", "Delta", "Eps", "Zeta"}) {
    cache(app, "Code Cache", 2 * 3600.0);
    cache(app, "GPUCache", 2 * 3600.0);
  }
  cache("Alpha", "Cache", 10 * 60.0);  // used ten minutes ago
  // An app with a single kind of cache folder does not qualify, however old the folder is. Slack
  // has both kinds and the same age, but it is running.
  cache("OnlyCode", "Code Cache", 9e6);
  cache("Slack", "Code Cache", 9e6);
  cache("Slack", "GPUCache", 9e6);
  cache("Claude", "Code Cache", 9e6);  // a rule names it exactly
  cache("Claude", "GPUCache", 9e6);
  cache("Claude", "DawnCache", 9e6);
  // Linked has both names, but its Code Cache is a link into Zeta's. Following it would count
  // Zeta's folder a second time under another app.
  fixture.folder(support + "Linked/GPUCache");
  fixture.tree.link("home/" + support + "Linked/Code Cache",
                    fixture.home + "/" + support + "Zeta/Code Cache");

  ScanContext ctx = fixture.context();
  ctx.processes.entries.push_back(toolProcess("Slack", "/Applications/Slack.app/Contents/MacOS/Slack"));
  // With no set given, the two Claude folders that a rule names are left out; the empty set passed
  // at the end of the test claims nothing, so they come back.
  const auto item = ToolCleanup::electronCaches(ctx, std::nullopt);
  ASSERT_TRUE(item);
  // Five names are shown in byte order, where capitals come before small letters: Zeta and beta
  // fall behind the ellipsis.
  EXPECT_EQ(item->detail, "Alpha, Claude, Delta, Eps, Gamma…");
  const auto& paths = item->paths;
  const auto has = [&](const std::string& relative) {
    return std::find(paths.begin(), paths.end(), fixture.home + "/" + support + relative) != paths.end();
  };
  EXPECT_TRUE(has("Alpha/Code Cache"));
  EXPECT_FALSE(has("Alpha/Cache"));
  EXPECT_TRUE(has("Claude/DawnCache"));
  EXPECT_FALSE(has("Claude/Code Cache"));
  EXPECT_FALSE(has("Slack/Code Cache"));
  EXPECT_FALSE(has("OnlyCode/Code Cache"));
  // Six idle apps with two caches each make 12, and Claude's DawnCache, which no rule names, makes
  // 13. The empty set adds Claude's other two for 15.
  EXPECT_EQ(paths.size(), 13u);

  // Given its own claimed set, the scanner counts the Claude caches too.
  EXPECT_EQ(ToolCleanup::electronCaches(ctx, std::set<std::string>{})->paths.size(), 15u);
}

TEST(ToolCleanup, CodeSignClonesKeepTheNewestCloneOfARunningApp) {
  ScanHome fixture;
  const std::string root = fixture.tree.folder("X");
  // Creates a clone holding one file, sets its age and returns its path. The age goes on the
  // clone's own folder, after the file is written.
  const auto clone = [&](const std::string& app, const std::string& name, double age) {
    const std::string path = fixture.tree.file(
        "X/" + app + ".code_sign_clone/" + name + "/Contents/MacOS/bin", std::string(5000, 'c'));
    fixture.age(root + "/" + app + ".code_sign_clone/" + name, age);
    return root + "/" + app + ".code_sign_clone/" + name;
  };
  const std::string older = clone("com.example.Editor", "code_sign_clone.1", 3 * 3600.0);
  const std::string middle = clone("com.example.Editor", "code_sign_clone.2", 2 * 3600.0);
  // The newest of the three Editor clones. Its path is not kept because it must not be offered
  // while Editor runs; the same holds for Solo's single clone.
  clone("com.example.Editor", "code_sign_clone.3", 3600.0);
  clone("com.example.Solo", "code_sign_clone.1", 3600.0);
  // Idle has no running process, so even its one and therefore newest clone may go.
  const std::string other = clone("com.example.Idle", "code_sign_clone.1", 3600.0);
  // The clone folders carry bundle identifiers while the process list carries paths, so a running
  // app is matched through the identifier in its Info.plist. The two files also differ in form:
  // one starts with an XML declaration, the other does not.
  fixture.tree.file("Apps/Editor.app/Contents/Info.plist",
                    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                    "<string>com.example.Editor</string></dict></plist>");
  fixture.tree.file(
      "Apps/Solo.app/Contents/Info.plist",
      "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>com.example.Solo</string>"
      "</dict></plist>");
  ScanContext ctx = fixture.context();
  ctx.processes.entries.push_back(
      toolProcess("Editor", fixture.tree.path("Apps/Editor.app/Contents/MacOS/Editor")));
  ctx.processes.entries.push_back(
      toolProcess("Solo", fixture.tree.path("Apps/Solo.app/Contents/MacOS/Solo")));

  const auto item = ToolCleanup::codeSignClones(ctx, root);
  ASSERT_TRUE(item);
  std::vector<std::string> paths = item->paths;
  // Sorted here so that the test does not depend on the order in which the folders were read.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{older, middle, other}));
  // The number counts clones and the names count apps: two of Editor's and one of Idle's make
  // three clones of two apps.
  EXPECT_EQ(item->detail, "3 clones · com.example.Editor, com.example.Idle");
  EXPECT_TRUE(item->note->find("(") != std::string::npos);

  // With no process left and the other folders gone, the Solo clone that was held back before is
  // offered, and the text changes to the singular.
  ctx.processes.entries.clear();
  std::filesystem::remove_all(root + "/com.example.Editor.code_sign_clone");
  std::filesystem::remove_all(root + "/com.example.Idle.code_sign_clone");
  EXPECT_EQ(ToolCleanup::codeSignClones(ctx, root)->detail, "1 clone · com.example.Solo");
}

}  // namespace
}  // namespace ostrel
