/*
 * Checks how a command line becomes a launch: its mode, first page, picture options and files, and
 * the one-line reason when it cannot run. Two views of the same line are tested side by side. The
 * plain accessors are lenient and give a usable value even for a bad line, while problem() and
 * helpProblem() judge it strictly and name what is wrong. The usage text is then fed back in, so
 * that the names it lists are ones problem() accepts. The last tests cover Readiness, which
 * decides from a set of facts whether a page has the data it needs.
 */
#include "OstrelApp/Models/Launch/LaunchArguments.h"
#include "OstrelApp/Models/Launch/Readiness.h"
#include "OstrelApp/Models/Launch/TerminalText.h"
#include "Platform/Browser/BrowserInstall.h"

#include "Support/FifoInPlace.h"
#include "Support/LanguageScope.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include "Support/BuildPaths.h"
#include "Support/TempHome.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace ostrel {
namespace {

// Puts a program path in front, as main receives it, so that a test writes only the words a user
// would type. With an empty list the path is the sole argument.
LaunchArguments args(std::vector<std::string> rest) {
  rest.insert(rest.begin(), "/Applications/Ostrel.app/Contents/MacOS/Ostrel");
  return LaunchArguments(std::move(rest));
}

TEST(LaunchArguments, PicksOneModeInOrder) {
  using Mode = LaunchArguments::Mode;
  // The modes are tried in a fixed order and matched in exact case. A preview counts only with a
  // folder behind it: in "--main --render-preview" the option has none, so the window wins, and
  // alone it falls through to the menu bar. The folder need not exist for this.
  EXPECT_EQ(args({}).mode(), Mode::menuBar);
  EXPECT_EQ(args({"--render-preview", "/nonexistent/p"}).mode(), Mode::preview);
  EXPECT_EQ(args({"--render-preview", "/nonexistent/p", "--main"}).mode(), Mode::preview);
  EXPECT_EQ(args({"--main", "--render-preview"}).mode(), Mode::windowOnly);
  EXPECT_EQ(args({"--render-preview"}).mode(), Mode::menuBar);
  EXPECT_EQ(args({"--chrome-pages"}).mode(), Mode::windowOnly);
  EXPECT_EQ(args({"--MAIN"}).mode(), Mode::menuBar);
  EXPECT_EQ(args({"--render-preview", "/nonexistent/p"}).previewFolder(), "/nonexistent/p");
}

// The picture modes run beside the session's application; the menu bar and a window for someone
// to use are that application.
TEST(LaunchArguments, OnlyTheLaunchesSomeoneUsesClaimTheSession) {
  EXPECT_TRUE(args({}).claimsSession());
  EXPECT_TRUE(args({"--install-helper"}).claimsSession());
  EXPECT_TRUE(args({"--main", "--page", "fans"}).claimsSession());
  EXPECT_FALSE(args({"--render-preview", "/nonexistent/p"}).claimsSession());
  EXPECT_FALSE(args({"--main", "--offscreen", "--snapshot", "/nonexistent/s.png"}).claimsSession());
  EXPECT_FALSE(args({"--main", "--snapshot", "/nonexistent/s.png"}).claimsSession());
  EXPECT_TRUE(args({"--main", "--snapshot"}).claimsSession());  // no file: no picture is taken
}

struct StartCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores, as GoogleTest requires.
  const char* name;
  std::vector<std::string> arguments;
  MainPage expected;
};

// Over a system where no browser is installed or running.
class LaunchStartPage : public ::testing::TestWithParam<StartCase> {
 protected:
  // Built before the test body and kept until it ends, so the browser rows do not depend on what
  // the machine running the tests has installed.
  testing::TempHome home;
};

// startPage always has an answer in these rows, also for lines that problem() refuses. "--page
// fans --page sensors" opens the fans here, and in the test of refused lines the same words are
// reported as given twice.
TEST_P(LaunchStartPage, FollowsTheModeFlags) {
  EXPECT_EQ(args(GetParam().arguments).startPage(), GetParam().expected);
}

// Unknown names fall back to the start of their mode: the overview for the main window, home for
// the disk. Of repeated pages the first counts, but of several modes the last. A browser may be
// typed in any case and comes out in its proper spelling, "chromium" as "Chromium".
INSTANTIATE_TEST_SUITE_P(
    Table, LaunchStartPage,
    ::testing::Values(
        StartCase{"MainAlone", {"--main"}, MainPage::overview()},
        StartCase{"MainFans", {"--main", "--page", "fans"}, MainPage::fans()},
        StartCase{"MainUnknownPage", {"--main", "--page", "nowhere"}, MainPage::overview()},
        StartCase{"PageTwiceFirstWins", {"--main", "--page", "fans", "--page", "sensors"}, MainPage::fans()},
        StartCase{"PageLast", {"--main", "--page"}, MainPage::overview()},
        StartCase{"DiskUnknownSubPage", {"--disk", "--page", "nowhere"}, MainPage::disk(DiskPage::home())},
        StartCase{"DiskCategory",
                  {"--disk", "--page", "dev-caches"},
                  MainPage::disk(DiskPage::of(CleanCategory::devCaches))},
        StartCase{"AgentsLast", {"--agents"}, MainPage::agents(SidebarEntry::home())},
        StartCase{"AgentsNoArea", {"--agents", "--offscreen"}, MainPage::agents(SidebarEntry::home())},
        StartCase{"AgentsSkills", {"--agents", "skills"}, MainPage::agents(SidebarEntry::of(Area::skills))},
        StartCase{"ChromeDefault", {"--chrome-pages"}, MainPage::browser("Google Chrome")},
        StartCase{"ChromeArc", {"--chrome-pages", "--app", "Arc"}, MainPage::browser("Arc")},
        StartCase{"ChromeInAnyCase", {"--chrome-pages", "--app", "chromium"}, MainPage::browser("Chromium")},
        StartCase{"PagesInAnyCase", {"--main", "--page", "pages:vivaldi"}, MainPage::browser("Vivaldi")},
        StartCase{
            "LastModeWins", {"--disk", "--agents", "mcp"}, MainPage::agents(SidebarEntry::of(Area::mcp))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LaunchArguments, FixtureNeedsTwoFilesAndOnlyTheFirstCounts) {
  // One file is no fixture, since a fixture is a pair. The files are not opened here, so the names
  // need not exist; the second "--fixture" with c and d is passed over.
  EXPECT_FALSE(args({"--chrome-pages", "--fixture", "a.json"}).fixture().has_value());
  auto two = args({"--chrome-pages", "--fixture", "a.json", "b.json", "--fixture", "c", "d"}).fixture();
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->first, "a.json");
  EXPECT_EQ(two->second, "b.json");
}

// A width is a whole number from 800 to 2200 in decimal digits alone: what strtod would also read
// (hexadecimal, an exponent, a fraction, a sign, blanks) is refused on the command line and never
// sizes a window.
TEST(LaunchArguments, SnapshotWidthIsAPlainDecimalWholeNumberInRange) {
  // An empty optional marks a text that must be refused. A leading zero is allowed, "0800" being
  // 800, but the twelve digits of "000000001000" are refused although their value lies within the
  // range.
  const std::pair<const char*, std::optional<double>> widths[] = {
      {"1600", 1600},           {"800", 800},
      {"2200", 2200},           {"0800", 800},
      {"2400", std::nullopt},   {"799", std::nullopt},
      {"wide", std::nullopt},   {"inf", std::nullopt},
      {"1200px", std::nullopt}, {"0x400", std::nullopt},
      {"1e3", std::nullopt},    {"800.5", std::nullopt},
      {"1000.0", std::nullopt}, {"+900", std::nullopt},
      {" 900", std::nullopt},   {"900 ", std::nullopt},
      {"", std::nullopt},       {"000000001000", std::nullopt},
  };
  for (const auto& [text, width] : widths) {
    SCOPED_TRACE(text);
    // A refused width falls back to 1100, the same width as when the option is missing.
    EXPECT_EQ(args({"--snapshot-width", text}).snapshotWidth(), width.value_or(1100));
    // The other options are needed to reach the check of the number. A width goes only with
    // "--offscreen", which in turn goes only with a snapshot file; without them the reason would
    // name the pairing.
    const auto problem =
        args({"--main", "--offscreen", "--snapshot", "/nonexistent/s.png", "--snapshot-width", text})
            .problem();
    if (width) {
      EXPECT_FALSE(problem) << *problem;
    } else {
      // Ends the test here if nothing was reported, because the next line reads the text through
      // the optional.
      ASSERT_TRUE(problem);
      EXPECT_EQ(*problem, "--snapshot-width needs a whole number from 800 to 2200");
    }
  }
  // An option without a value is treated like one that was not given.
  EXPECT_EQ(args({"--snapshot-width"}).snapshotWidth(), 1100);
  EXPECT_EQ(args({}).snapshotWidth(), 1100);
}

// The picture modes draw off any screen and need no display: the preview, and a window with a
// file to photograph it into, with or without "--offscreen". Nothing else is one.
TEST(LaunchArguments, OnlyThePictureModesDrawOffScreen) {
  // The row with "--main --snapshot" and no file is no picture. The row after the preview has a
  // file but no "--offscreen", and it draws off screen all the same.
  const std::pair<std::vector<std::string>, bool> rows[] = {
      {{}, false},
      {{"--install-helper"}, false},
      {{"--main", "--page", "fans"}, false},
      {{"--disk", "--page", "home"}, false},
      {{"--main", "--snapshot"}, false},
      {{"--render-preview", "/nonexistent/p"}, true},
      {{"--main", "--page", "fans", "--snapshot", "/nonexistent/s.png"}, true},
      {{"--disk", "--offscreen", "--snapshot", "/nonexistent/s.png"}, true},
  };
  for (const auto& [arguments, picture] : rows) {
    const LaunchArguments launch = args(arguments);
    // Labels a failing row by its first and last word. The empty row has neither, so it is named
    // before front() is called.
    SCOPED_TRACE(arguments.empty() ? "menu bar" : arguments.front() + " " + arguments.back());
    EXPECT_EQ(launch.picture(), picture);
    // The preview is a picture but does not count as offscreen(), which is about windows; so the
    // expected value needs the window mode as well.
    EXPECT_EQ(launch.offscreen(), picture && launch.mode() == LaunchArguments::Mode::windowOnly);
  }
}

// A picture goes to a new file or over a regular file this process may write, and what else lies
// at the path is said before anything starts: a FIFO is only looked at, never opened.
TEST(LaunchArguments, APictureGoesToARegularFileOrANewOne) {
  // The folder must outlive the rows, whose paths lie inside it.
  testing::TemporaryFolder folder;
  const auto fifo = folder.path() / "fifo.png";
  // Stops at once if the FIFO cannot be made. Its path would otherwise be a new file, for which no
  // problem is expected.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const auto existing = folder.path() / "old.png";
  // The stream is a temporary, so the file is closed and complete at the end of this statement.
  std::ofstream(existing) << "an older picture";
  const auto previews = folder.path() / "previews";
  std::filesystem::create_directories(previews);
  // The preview is given a folder, not a file, so the check has to look at the picture it will
  // write there, panel.png.
  ASSERT_EQ(::mkfifo((previews / "panel.png").c_str(), 0644), 0);
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> problem;
  };
  // A missing folder is not reported at this point, while a FIFO, a device and a directory are.
  // For the preview a missing folder is no problem either.
  const Row rows[] = {
      {"a new file", {"--main", "--snapshot", (folder.path() / "new.png").string()}, std::nullopt},
      {"a regular file", {"--main", "--snapshot", existing.string()}, std::nullopt},
      {"a file in a missing folder (the write says why)",
       {"--main", "--snapshot", (folder.path() / "no/x.png").string()},
       std::nullopt},
      {"a FIFO",
       {"--main", "--snapshot", fifo.string()},
       "could not write " + fifo.string() + ": not a regular file"},
      {"a device", {"--main", "--snapshot", "/dev/full"}, "could not write /dev/full: not a regular file"},
      {"a folder",
       {"--main", "--snapshot", folder.path().string()},
       "could not write " + folder.path().string() + ": Is a directory"},
      {"a preview over a FIFO",
       {"--render-preview", previews.string()},
       "could not write " + (previews / "panel.png").string() + ": not a regular file"},
      {"a preview into a new folder", {"--render-preview", (folder.path() / "later").string()}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Compares the whole text, so the path and the reason are both fixed. Opening a FIFO for
    // writing waits until someone reads it, so a check that opened the file would hang here and
    // not merely fail.
    EXPECT_EQ(args(row.arguments).problem(), row.problem);
  }
  // Looks at the type once more after the checks, to show that none of them replaced the FIFO by a
  // regular file.
  EXPECT_EQ(std::filesystem::status(fifo).type(), std::filesystem::file_type::fifo) << "left as it was";
}

// What keeps a command line from running, said in one line naming the argument; nothing for
// the lines the README shows.
TEST(LaunchArguments, SaysWhatKeepsACommandLineFromRunning) {
  testing::TemporaryFolder folder;
  // The stored samples come from the source tree, so the accepted fixture rows read real measuring
  // rounds and not only names.
  const std::string samples = std::string(OSTREL_SOURCE_DIR) + "/Examples/browser-samples/";
  const std::string before = samples + "before.json";
  const std::string after = samples + "after.json";
  // Only a name; the file is never written, which is what the "missing fixture" row needs.
  const std::string missing = (folder.path() / "gone.json").string();
  const std::string half = (folder.path() / "half.json").string();
  const std::string empty = (folder.path() / "empty.json").string();
  // Two ways to be no measuring round: "{" cannot be parsed as JSON at all, while "{}" parses but
  // has none of the content. Both must give the same reason.
  std::ofstream(half) << "{";
  std::ofstream(empty) << "{}";
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> problem;  // a part of the text; nothing when it runs
  };
  // Only one reason is given, so the rows also fix which comes first. A missing value beats a
  // pairing: "--main --offscreen --snapshot-width" is told about the number, not the absent
  // snapshot. A pairing beats the value: "--snapshot /dev/full" alone is told that it needs a
  // window. The order of the words does not decide between pairings: with "--offscreen --page fans
  // --snapshot" and no window, "--page" is named.
  const Row rows[] = {
      {"menu bar", {}, std::nullopt},
      {"install helper", {"--install-helper"}, std::nullopt},
      {"preview", {"--render-preview", "/nonexistent/p"}, std::nullopt},
      {"window on a page",
       {"--main", "--offscreen", "--snapshot-width", "1600", "--page", "space:duplicates", "--snapshot",
        "/nonexistent/s.png"},
       std::nullopt},
      {"a snapshot without --offscreen",
       {"--main", "--page", "fans", "--snapshot", "/nonexistent/s.png"},
       std::nullopt},
      {"every page form", {"--main", "--page", "disk:dev-caches"}, std::nullopt},
      {"a browser's pages", {"--main", "--page", "pages:Chromium"}, std::nullopt},
      {"disk page", {"--disk", "--page", "overview", "--all", "--no-scan"}, std::nullopt},
      {"agents area", {"--agents", "mcp", "--offscreen", "--snapshot", "/nonexistent/s.png"}, std::nullopt},
      {"agents alone", {"--agents", "--offscreen", "--snapshot", "/nonexistent/s.png"}, std::nullopt},
      {"fixture", {"--chrome-pages", "--app", "Chromium", "--fixture", before, after}, std::nullopt},
      {"unknown option", {"--mian"}, "unknown option --mian"},
      {"single dash", {"-x"}, "unknown option -x"},
      {"stray word", {"--main", "fans"}, "unexpected argument “fans”"},
      {"preview without folder", {"--render-preview"}, "--render-preview needs a folder"},
      {"preview followed by an option", {"--render-preview", "--main"}, "--render-preview needs a folder"},
      {"page without name", {"--main", "--page"}, "--page needs a page name"},
      {"empty page", {"--main", "--page", ""}, "--page needs a page name"},
      {"snapshot without file", {"--main", "--snapshot"}, "--snapshot needs a file"},
      {"app without name", {"--chrome-pages", "--app"}, "--app needs a browser's name"},
      {"width without number",
       {"--main", "--offscreen", "--snapshot-width"},
       "--snapshot-width needs a whole number from 800 to 2200"},
      {"negative width",
       {"--main", "--offscreen", "--snapshot-width", "-5"},
       "--snapshot-width needs a whole number from 800 to 2200"},
      {"width followed by an option",
       {"--main", "--snapshot-width", "--offscreen"},
       "--snapshot-width needs a whole number from 800 to 2200"},
      // Options that shape a window, where no window is opened: the status item would start and
      // take no picture.
      {"offscreen alone",
       {"--offscreen"},
       "--offscreen is used only with one of these: --main, --disk, --agents, "
       "--chrome-pages"},
      {"snapshot alone", {"--snapshot", "/nonexistent/s.png"}, "--snapshot is used only with one of these"},
      {"picture options alone",
       {"--offscreen", "--page", "fans", "--snapshot", "/nonexistent/x.png"},
       "--page is used only with one of these: --main, --disk"},
      {"page alone", {"--page", "fans"}, "--page is used only with one of these: --main, --disk"},
      {"all alone", {"--all"}, "--all is used only with --disk"},
      {"no scan alone", {"--no-scan"}, "--no-scan is used only with one of these: --disk, --agents"},
      {"width alone", {"--snapshot-width", "1600"}, "--snapshot-width is used only with --offscreen"},
      // A window drawn off-screen with no picture to take would never end.
      {"offscreen without a picture", {"--main", "--offscreen"}, "--offscreen is used only with --snapshot"},
      {"width on screen",
       {"--main", "--snapshot-width", "1600"},
       "--snapshot-width is used only with --offscreen"},
      {"browser alone", {"--app", "Chromium"}, "--app is used only with --chrome-pages"},
      {"fixture alone", {"--fixture", before, after}, "--fixture is used only with --chrome-pages"},
      {"all beside the main window", {"--main", "--all"}, "--all is used only with --disk"},
      {"a page beside the agents",
       {"--agents", "hooks", "--page", "fans"},
       "--page is used only with one of these"},
      {"a page beside a browser's pages",
       {"--chrome-pages", "--page", "fans"},
       "--page is used only with one of these"},
      {"a browser beside the main window",
       {"--main", "--app", "Chromium"},
       "--app is used only with --chrome-pages"},
      {"no scan beside the agents", {"--agents", "--no-scan"}, std::nullopt},
      {"no scan on the main window's agents page",
       {"--main", "--page", "agents:mcp", "--no-scan"},
       std::nullopt},
      {"no scan on another page",
       {"--main", "--page", "fans", "--no-scan"},
       "--no-scan is used only with one of these"},
      // One thing runs at a time.
      {"preview and window",
       {"--render-preview", "/nonexistent/p", "--main", "--page", "fans", "--offscreen", "--snapshot",
        "/nonexistent/s.png"},
       "--render-preview and --main cannot be used together"},
      {"two windows", {"--main", "--disk"}, "--main and --disk cannot be used together"},
      {"two windows the other way", {"--disk", "--main"}, "--disk and --main cannot be used together"},
      {"agents and a browser",
       {"--agents", "--chrome-pages"},
       "--agents and --chrome-pages cannot be used together"},
      {"helper and window",
       {"--install-helper", "--main"},
       "--install-helper and --main cannot be used together"},
      // Each option once.
      {"page twice", {"--main", "--page", "fans", "--page", "sensors"}, "--page is given twice"},
      {"mode twice", {"--main", "--main"}, "--main is given twice"},
      {"snapshot twice",
       {"--main", "--snapshot", "/nonexistent/a.png", "--snapshot", "/nonexistent/b.png"},
       "--snapshot is given twice"},
      // Browsers this system knows.
      {"unknown browser",
       {"--chrome-pages", "--app", "Nope"},
       "unknown browser “Nope” (the browsers are Google Chrome"},
      {"unknown browser's pages", {"--main", "--page", "pages:Nope"}, "unknown browser “Nope”"},
      {"a browser's name in other letters", {"--chrome-pages", "--app", "chromium"}, std::nullopt},
      {"a browser's pages in other letters", {"--main", "--page", "pages:GOOGLE chrome"}, std::nullopt},
      {"the preferred browser's pages", {"--main", "--page", "pages"}, std::nullopt},
      {"installed apps", {"--main", "--page", "apps:installed"}, std::nullopt},
      {"space browse", {"--main", "--page", "space:browse"}, std::nullopt},
      {"one fixture file", {"--chrome-pages", "--fixture", before}, "--fixture needs two files"},
      {"unknown page", {"--main", "--page", "nowhere"}, "unknown page “nowhere”"},
      // A refused name is told with the names that fit where it went wrong.
      {"unknown sub-page",
       {"--main", "--page", "disk:nowhere"},
       "unknown page “disk:nowhere” (the disk pages are home, overview, ai-sessions"},
      {"unknown area page", {"--main", "--page", "agents:zzz"}, "(the areas are hooks, mcp, plugins"},
      {"unknown apps page", {"--main", "--page", "apps:all"}, "(the apps pages are installed, leftovers)"},
      {"unknown Space Lens page",
       {"--main", "--page", "space:zzz"},
       "(the Space Lens pages are browse, large, duplicates)"},
      {"an empty sub-page", {"--main", "--page", "disk:"}, "(the disk pages are home"},
      {"unknown page word", {"--main", "--page", "zzz"}, "(the pages are overview, sensors"},
      // An option beside a mode it does not go with is told so, whatever its value.
      {"a page named like an area beside the agents",
       {"--agents", "hooks", "--page", "hooks"},
       "--page is used only with one of these: --main, --disk"},
      {"a browser beside the disk", {"--disk", "--app", "nope"}, "--app is used only with --chrome-pages"},
      {"a snapshot into a device without a window",
       {"--snapshot", "/dev/full"},
       "--snapshot is used only with one of these"},
      {"sub-page of a plain page", {"--main", "--page", "fans:left"}, "unknown page “fans:left”"},
      {"unknown disk page", {"--disk", "--page", "fans"}, "unknown disk page “fans” (the disk pages are home"},
      {"the other desktop's disk page", {"--disk", "--page", "xcode"}, "unknown disk page “xcode”"},
      {"its page of the window", {"--main", "--page", "disk:xcode"}, "unknown page “disk:xcode”"},
      {"unknown area", {"--agents", "nowhere"}, "unknown area “nowhere”"},
      {"missing fixture", {"--chrome-pages", "--fixture", before, missing}, "cannot read " + missing},
      {"half a fixture",
       {"--chrome-pages", "--fixture", half, after},
       half + " is no stored measuring round"},
      {"a fixture that is no measuring round",
       {"--chrome-pages", "--fixture", before, empty},
       empty + " is no stored measuring round"},
      {"fixture folder", {"--chrome-pages", "--fixture", folder.path().string(), after}, "cannot read"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto problem = args(row.arguments).problem();
    // A row without a text must be accepted, and the reason is printed if it was not. Going on to
    // the next row keeps the rest of the table running after a failure.
    if (!row.problem) {
      EXPECT_FALSE(problem) << *problem;
      continue;
    }
    // Guards the search below, which reads the text through the optional. ADD_FAILURE records the
    // row without ending the test.
    if (!problem) {
      ADD_FAILURE() << "accepted";
      continue;
    }
    // Searches for a part of the reason, so a row can leave out the rest of a long list of names.
    EXPECT_NE(problem->find(*row.problem), std::string::npos) << *problem;
  }
  // The rows look only at the start of the list of disk pages. Here two neighbours are checked:
  // projects must follow dev-caches directly, with no xcode between them.
  const auto diskPages = args({"--disk", "--page", "fans"}).problem();
  ASSERT_TRUE(diskPages);
  EXPECT_NE(diskPages->find("dev-caches, projects"), std::string::npos)
      << "Linux has no Xcode page: " << *diskPages;
  EXPECT_TRUE(args({"--main", "--help"}).wantsHelp());
  EXPECT_TRUE(args({"-h"}).wantsHelp());
  EXPECT_FALSE(args({"--main"}).wantsHelp());
}

// A file the command line names is opened without waiting and must be a regular file: a FIFO or
// a link to a device is refused with the reason, and a file larger than a measuring round can
// be is read no further than that and is no round.
TEST(LaunchArguments, AFileOfTheCommandLineIsNeverWaitedOnAndMustBeARegularFile) {
  // Three files that must not be read to their end: a FIFO with no writer, an endless device
  // behind a link, and a regular file of great size.
  testing::TemporaryFolder folder;
  const std::string before = std::string(OSTREL_SOURCE_DIR) + "/Examples/browser-samples/before.json";
  const auto fifo = folder.path() / "fifo.json";
  // Kept outside the lambda so that the text can be checked once the call has come back. That it
  // comes back at all is the first thing tested.
  std::optional<std::string> fromFifo;
  EXPECT_TRUE(testing::returnsWithAFifoInPlace(fifo, [&] {
    fromFifo = args({"--chrome-pages", "--fixture", before, fifo.string()}).problem();
  }));
  EXPECT_EQ(fromFifo, "cannot read " + fifo.string() + ": not a regular file");

  // The link has an ordinary name, so only a look at the file it leads to shows that it is a
  // device. Reading /dev/zero would never reach an end.
  const auto zero = folder.path() / "zero.json";
  std::filesystem::create_symlink("/dev/zero", zero);
  EXPECT_EQ(args({"--chrome-pages", "--fixture", zero.string(), before}).problem(),
            "cannot read " + zero.string() + ": not a regular file");
  // The file is made empty and then grown to 10'000'000'000 bytes, which read as zeros. On the
  // usual Linux file systems this takes almost no disk space. It is a regular file, so the reason
  // must be about its content and not its type.
  const std::string huge = folder.write("huge.json", "");
  std::filesystem::resize_file(huge, 10'000'000'000);
  EXPECT_EQ(args({"--chrome-pages", "--fixture", before, huge}).problem(),
            huge + " is no stored measuring round");

  // Starts only after the English checks above. The same refusal is then asked for again, to show
  // that the sentence and its reason both change language.
  testing::LanguageScope chinese(Language::simplifiedChinese);
  EXPECT_EQ(args({"--chrome-pages", "--fixture", zero.string(), before}).problem(),
            "无法读取 " + zero.string() + "：不是普通文件");
}

// "--help" asks for the usage whatever options stand beside it, but a word that is no option and
// no option's value is refused, as on any other command line.
TEST(LaunchArguments, HelpRefusesAStrayArgument) {
  // With help asked for, a bad value or a missing one is let pass, as in "--page zzz" or a bare
  // "--page". A word that belongs to no option and an unknown option are still refused, wherever
  // they stand. The word "hooks" passes because it is the value of "--agents".
  const std::pair<std::vector<std::string>, std::optional<std::string>> rows[] = {
      {{"--help"}, std::nullopt},
      {{"--main", "--help"}, std::nullopt},
      {{"--help", "--main", "--page", "zzz"}, std::nullopt},
      {{"-h", "--chrome-pages", "--fixture", "a", "b"}, std::nullopt},
      {{"--help", "--agents", "hooks"}, std::nullopt},
      {{"--help", "--page"}, std::nullopt},
      {{"--help", "banana"}, "unexpected argument “banana”"},
      {{"banana", "--help"}, "unexpected argument “banana”"},
      {{"--help", "--main", "fans"}, "unexpected argument “fans”"},
      {{"-h", "--nope"}, "unknown option --nope"},
  };
  for (const auto& [arguments, problem] : rows) {
    const LaunchArguments launch = args(arguments);
    // Each row has at least one word, which back() needs.
    SCOPED_TRACE(arguments.back());
    EXPECT_TRUE(launch.wantsHelp());
    EXPECT_EQ(launch.helpProblem(), problem);
  }
}

// The names listed under a title of the usage, up to the next title or blank line.
std::vector<std::string> listedUnder(const std::string& usage, const std::string& title) {
  // A title that is not found gives an empty list. A loop over that list would pass without
  // checking anything, so the callers also test its size or look for certain names.
  const auto start = usage.find(title);
  if (start == std::string::npos) return {};
  // A search that finds nothing gives npos, the largest value, so min passes over it and the
  // nearest end wins. If none is found, the length below is too large and substr stops at the end
  // of the text. The search starts one past the title's first character, so it looks only at what
  // follows.
  auto end = usage.find("\n\n", start);
  for (const char* next : {"\nDisk pages", "\nAreas", "\nBrowsers"}) end = std::min(end, usage.find(next, start + 1));
  std::string list = usage.substr(start + title.size(), end - start - title.size());
  // A continued line is indented: the line break and the indent are one space.
  for (auto at = list.find('\n'); at != std::string::npos; at = list.find('\n', at))
    list.replace(at, list.find_first_not_of(' ', at + 1) - at, " ");
  std::vector<std::string> names;
  std::string name;
  // The added comma closes the last name, which would otherwise never be stored.
  for (const char c : list + ",") {
    if (c != ',') {
      name += c;
      continue;
    }
    // Trims blanks on both sides. A piece of blanks alone has no first character and is dropped,
    // so a doubled or closing comma adds no empty name.
    const auto first = name.find_first_not_of(' ');
    if (first != std::string::npos) names.push_back(name.substr(first, name.find_last_not_of(' ') - first + 1));
    name.clear();
  }
  return names;
}

// The usage lists what each value may be and every variable the application reads, in lines a
// terminal of 80 columns shows whole, in both languages (a Chinese character takes two columns).
// Every name it lists is one the command line takes: "apps[:installed]" stands for "apps" and
// "apps:installed", a placeholder ("pages[:<browser>]") for the page word alone.
TEST(LaunchArguments, UsageFitsATerminalAndListsWhatEachValueMayBe) {
  for (const Language language : {Language::english, Language::simplifiedChinese}) {
    testing::LanguageScope scope(language);
    const std::string usage = LaunchArguments::usage();
    SCOPED_TRACE(usage);
    std::size_t start = 0;
    // The step of the loop does two things: it moves start past the line break just found and
    // searches for the next one from there. Width is counted in columns, not bytes, because a
    // Chinese character takes several bytes in UTF-8.
    for (std::size_t end = usage.find('\n'); end != std::string::npos; end = usage.find('\n', start = end + 1))
      EXPECT_LE(TerminalText::columns(usage.substr(start, end - start)), 80u) << usage.substr(start, end - start);
    // Checked in both languages, because the names of the variables must stay as they are whatever
    // the text around them says.
    for (const char* variable : {"OSTREL_HOME", "OSTREL_LANG", "OSTREL_SMC_PROFILE", "OSTREL_SMC_DEVICE",
                                 "OSTREL_SYSTEM_ROOT", "OSTREL_PROC_ROOT", "OSTREL_CDP_URL", "OSTREL_OSASCRIPT"})
      EXPECT_NE(usage.find(variable), std::string::npos) << variable;
  }
  // Read again after the language scopes have ended, since the titles searched for below are the
  // English ones.
  const std::string usage = LaunchArguments::usage();
  std::vector<std::string> pages;
  for (const std::string& entry : listedUnder(usage, "Pages (<page>):")) {
    // For "apps[:installed]" the bracket is at 4, so the first name is "apps". The second part
    // starts at 6 and is 16 - 4 - 3 = 9 characters long, "installed", which gives
    // "apps:installed". A "<" after the colon marks a placeholder, and only the word before it is
    // kept.
    const auto open = entry.find("[:");
    pages.push_back(entry.substr(0, open));
    if (open != std::string::npos && entry[open + 2] != '<')
      pages.push_back(entry.substr(0, open) + ":" + entry.substr(open + 2, entry.size() - open - 3));
  }
  // Makes sure that the list was found and the brackets were opened up, so that the loop below has
  // real names to try.
  for (const char* expected : {"apps:installed", "apps:leftovers", "space:browse", "space:duplicates", "memory"})
    EXPECT_NE(std::find(pages.begin(), pages.end(), expected), pages.end()) << expected;
  // Runs each listed name through the strict check, so a name in the usage that the command line
  // refuses fails here.
  for (const auto& page : pages) EXPECT_EQ(args({"--main", "--page", page}).problem(), std::nullopt) << page;

  const auto diskPages = listedUnder(usage, "Disk pages (<disk page>):");
  EXPECT_GT(diskPages.size(), 5u);
  // Each disk page can be named in two ways, after "--disk --page" and as "disk:" in the main
  // window, and both must take it.
  for (const auto& page : diskPages) {
    EXPECT_EQ(args({"--disk", "--page", page}).problem(), std::nullopt) << page;
    EXPECT_EQ(args({"--main", "--page", "disk:" + page}).problem(), std::nullopt) << page;
  }
  const auto areas = listedUnder(usage, "Areas (<area>):");
  // Compares the number with the program's own table, so an area missing from the usage is
  // noticed, not only one too many. The browsers below are checked in the same way.
  EXPECT_EQ(areas.size(), allAreas.size());
  for (const auto& area : areas) EXPECT_EQ(args({"--agents", area}).problem(), std::nullopt) << area;
  const auto browsers = listedUnder(usage, "Browsers (<browser>, in any case):");
  EXPECT_EQ(browsers.size(), BrowserInstall::known().size());
  for (const auto& browser : browsers)
    EXPECT_EQ(args({"--chrome-pages", "--app", browser}).problem(), std::nullopt) << browser;
}

// In Chinese the usage and the reasons a command line cannot run read in Chinese, the system's
// reason for an unreadable file included.
TEST(LaunchArguments, SpeaksTheLanguageInForceWithTheSystemsReason) {
  testing::LanguageScope chinese(Language::simplifiedChinese);
  EXPECT_TRUE(LaunchArguments::usage().starts_with("用法：Ostrel [选项 …]")) << LaunchArguments::usage();
  // Named twice, for both files of the fixture, so the pair is complete and the check gets as far
  // as opening the first. The folder does not exist either, and the reason is the system's one for
  // a missing file.
  const std::string missing = "/nonexistent/h1-missing.json";
  const auto problem = args({"--chrome-pages", "--fixture", missing, missing}).problem();
  ASSERT_TRUE(problem);
  EXPECT_EQ(*problem, "无法读取 " + missing + "：没有那个文件或目录");
}

TEST(Readiness, WaitsForEachPagesData) {
  Readiness::Facts facts;
  // Well past the time the overview asks for, so in the first checks only missing data can hold a
  // page back.
  facts.elapsed = 10;
  EXPECT_FALSE(Readiness::pageReady(MainPage::sensors(), facts));
  facts.monitorHasSnapshot = true;
  EXPECT_TRUE(Readiness::pageReady(MainPage::sensors(), facts));
  // The overview needs three things: a snapshot, a pulse sample and more than 4 seconds. The
  // sensors page is content with the snapshot.
  EXPECT_FALSE(Readiness::pageReady(MainPage::overview(), facts));  // no pulse yet
  facts.pulseSampled = true;
  EXPECT_TRUE(Readiness::pageReady(MainPage::overview(), facts));
  facts.elapsed = 4.0;  // strictly more than 4 s
  EXPECT_FALSE(Readiness::pageReady(MainPage::overview(), facts));

  // No sampler could be made: no sample will come, and the monitor's pages are ready at once.
  Readiness::Facts refused;
  // One second is enough here, as these pages wait for data and not for time.
  refused.elapsed = 1;
  refused.monitorCannotSample = true;
  for (const MainPage& page : {MainPage::sensors(), MainPage::fans(), MainPage::settings()})
    EXPECT_TRUE(Readiness::pageReady(page, refused));
  // Even without a sampler the overview keeps its wait: with the pulse there, 1 second is too
  // short and 4.5 are enough.
  refused.pulseSampled = true;
  EXPECT_FALSE(Readiness::pageReady(MainPage::overview(), refused));
  refused.elapsed = 4.5;
  EXPECT_TRUE(Readiness::pageReady(MainPage::overview(), refused));

  // The apps page is ready when a load has ended, also one that found no app at all.
  Readiness::Facts apps;
  apps.elapsed = 2;
  apps.appsLoading = true;
  EXPECT_FALSE(Readiness::pageReady(MainPage::apps(AppsTab::installed), apps));
  // "Not loading" alone is ambiguous, because it holds before the first load as well as after it.
  // The separate appsLoaded flag tells the two apart.
  apps.appsLoading = false;
  EXPECT_FALSE(Readiness::pageReady(MainPage::apps(AppsTab::installed), apps)) << "no load has run yet";
  apps.appsLoaded = true;
  EXPECT_TRUE(Readiness::pageReady(MainPage::apps(AppsTab::installed), apps));

  // The time limit is no readiness: a page that never got its data is not ready however long.
  Readiness::Facts none;
  none.elapsed = 90.5;
  EXPECT_FALSE(Readiness::pageReady(MainPage::fans(), none));
}

// Changes one set of facts step by step, so each check rests on the fields set before it; moving a
// line changes what the later ones test.
TEST(Readiness, DiskAppsAndSpaceConditions) {
  Readiness::Facts facts;
  facts.elapsed = 1;
  auto disk = MainPage::disk(DiskPage::home());
  EXPECT_FALSE(Readiness::pageReady(disk, facts));
  // When no scan is to run there is nothing to wait for, so the disk's home is ready without a
  // report.
  facts.noScan = true;
  EXPECT_TRUE(Readiness::pageReady(disk, facts));  // idle, with or without a report
  facts.diskLoadingSaved = true;
  EXPECT_FALSE(Readiness::pageReady(disk, facts)) << "the saved report may still come";
  // The wait for a saved report holds whether or not a scan was ruled out, and even when some
  // report is already there.
  facts.noScan = false;
  facts.diskHasReport = true;
  EXPECT_FALSE(Readiness::pageReady(disk, facts)) << "the saved report may still come";
  facts.diskLoadingSaved = false;
  EXPECT_TRUE(Readiness::pageReady(disk, facts));
  facts.diskHasReport = false;
  facts.noScan = true;
  // The measurement belongs to the disk's overview page alone. The home page is ready while it
  // runs.
  facts.overviewMeasuring = true;
  EXPECT_TRUE(Readiness::pageReady(disk, facts));
  EXPECT_FALSE(Readiness::pageReady(MainPage::disk(DiskPage::overview()), facts)) << "until its measurement ends";
  facts.overviewMeasuring = false;
  EXPECT_TRUE(Readiness::pageReady(MainPage::disk(DiskPage::overview()), facts));
  // A running scan holds the home page back although noScan is still set from above.
  facts.diskScanning = true;
  EXPECT_FALSE(Readiness::pageReady(disk, facts));

  // The same facts give different answers for two tabs: duplicates has nothing to wait for, while
  // the large files do.
  EXPECT_TRUE(Readiness::pageReady(MainPage::space(SpaceTab::duplicates), facts));
  EXPECT_FALSE(Readiness::pageReady(MainPage::space(SpaceTab::large), facts));
  // Orphans make only the leftovers tab ready. The installed tab still waits for a load that has
  // ended, which these facts do not report.
  facts.appsHaveOrphans = true;
  EXPECT_TRUE(Readiness::pageReady(MainPage::apps(AppsTab::leftovers), facts));
  EXPECT_FALSE(Readiness::pageReady(MainPage::apps(AppsTab::installed), facts));
}

}  // namespace
}  // namespace ostrel
