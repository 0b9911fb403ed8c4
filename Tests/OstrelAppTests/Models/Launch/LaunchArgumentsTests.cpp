#include "OstrelApp/Models/Launch/LaunchArguments.h"
#include "OstrelApp/Models/Launch/Readiness.h"

#include "Support/LanguageScope.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include "Support/TempHome.h"
#include <fstream>

namespace ostrel {
namespace {

LaunchArguments args(std::vector<std::string> rest) {
  rest.insert(rest.begin(), "/Applications/Ostrel.app/Contents/MacOS/Ostrel");
  return LaunchArguments(std::move(rest));
}

TEST(LaunchArguments, PicksOneModeInOrder) {
  using Mode = LaunchArguments::Mode;
  EXPECT_EQ(args({}).mode(), Mode::menuBar);
  EXPECT_EQ(args({"--render-preview", "/tmp/p"}).mode(), Mode::preview);
  EXPECT_EQ(args({"--render-preview", "/tmp/p", "--main"}).mode(), Mode::preview);
  EXPECT_EQ(args({"--main", "--render-preview"}).mode(), Mode::windowOnly);
  EXPECT_EQ(args({"--render-preview"}).mode(), Mode::menuBar);
  EXPECT_EQ(args({"--chrome-pages"}).mode(), Mode::windowOnly);
  EXPECT_EQ(args({"--MAIN"}).mode(), Mode::menuBar);
  EXPECT_EQ(args({"--render-preview", "/tmp/p"}).previewFolder(), "/tmp/p");
}

// The picture modes run beside the session's application; the menu bar and a window for someone
// to use are that application.
TEST(LaunchArguments, OnlyTheLaunchesSomeoneUsesClaimTheSession) {
  EXPECT_TRUE(args({}).claimsSession());
  EXPECT_TRUE(args({"--install-helper"}).claimsSession());
  EXPECT_TRUE(args({"--main", "--page", "fans"}).claimsSession());
  EXPECT_FALSE(args({"--render-preview", "/tmp/p"}).claimsSession());
  EXPECT_FALSE(args({"--main", "--offscreen"}).claimsSession());
  EXPECT_FALSE(args({"--main", "--snapshot", "/tmp/s.png"}).claimsSession());
  EXPECT_TRUE(args({"--main", "--snapshot"}).claimsSession());  // no file: no picture is taken
}

struct StartCase {
  const char* name;
  std::vector<std::string> arguments;
  MainPage expected;
};

// Over a system where no browser is installed or running.
class LaunchStartPage : public ::testing::TestWithParam<StartCase> {
 protected:
  testing::TempHome home;
};

TEST_P(LaunchStartPage, FollowsTheModeFlags) {
  EXPECT_EQ(args(GetParam().arguments).startPage(), GetParam().expected);
}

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
        StartCase{
            "LastModeWins", {"--disk", "--agents", "mcp"}, MainPage::agents(SidebarEntry::of(Area::mcp))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LaunchArguments, FixtureNeedsTwoFilesAndOnlyTheFirstCounts) {
  EXPECT_FALSE(args({"--chrome-pages", "--fixture", "a.json"}).fixture().has_value());
  auto two = args({"--chrome-pages", "--fixture", "a.json", "b.json", "--fixture", "c", "d"}).fixture();
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->first, "a.json");
  EXPECT_EQ(two->second, "b.json");
}

TEST(LaunchArguments, SnapshotWidthAcceptsOnlyFiniteNumbersInRange) {
  EXPECT_EQ(args({"--snapshot-width", "1600"}).snapshotWidth(), 1600);
  EXPECT_EQ(args({"--snapshot-width", "800"}).snapshotWidth(), 800);
  EXPECT_EQ(args({"--snapshot-width", "2200"}).snapshotWidth(), 2200);
  EXPECT_EQ(args({"--snapshot-width", "2400"}).snapshotWidth(), 1100);
  EXPECT_EQ(args({"--snapshot-width", "wide"}).snapshotWidth(), 1100);
  EXPECT_EQ(args({"--snapshot-width", "inf"}).snapshotWidth(), 1100);
  EXPECT_EQ(args({"--snapshot-width", "1200px"}).snapshotWidth(), 1100);
  EXPECT_EQ(args({"--snapshot-width"}).snapshotWidth(), 1100);
  EXPECT_EQ(args({}).snapshotWidth(), 1100);
}

// What keeps a command line from running, said in one line naming the argument; nothing for
// the lines the README shows.
TEST(LaunchArguments, SaysWhatKeepsACommandLineFromRunning) {
  testing::TemporaryFolder folder;
  const std::string before = (folder.path() / "before.json").string();
  const std::string after = (folder.path() / "after.json").string();
  std::ofstream(before) << "{}";
  std::ofstream(after) << "{}";
  const std::string missing = (folder.path() / "gone.json").string();
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> problem;  // a part of the text; nothing when it runs
  };
  const Row rows[] = {
      {"menu bar", {}, std::nullopt},
      {"install helper", {"--install-helper"}, std::nullopt},
      {"preview", {"--render-preview", "/tmp/p"}, std::nullopt},
      {"window on a page",
       {"--main", "--offscreen", "--snapshot-width", "1600", "--page", "space:duplicates", "--snapshot",
        "/tmp/s.png"},
       std::nullopt},
      {"every page form", {"--main", "--page", "disk:dev-caches"}, std::nullopt},
      {"a browser's pages", {"--main", "--page", "pages:Chromium"}, std::nullopt},
      {"disk page", {"--disk", "--page", "overview", "--all", "--no-scan"}, std::nullopt},
      {"agents area", {"--agents", "mcp", "--offscreen"}, std::nullopt},
      {"agents alone", {"--agents", "--offscreen"}, std::nullopt},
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
      {"width without number", {"--offscreen", "--snapshot-width"}, "--snapshot-width needs a number"},
      {"one fixture file", {"--chrome-pages", "--fixture", before}, "--fixture needs two files"},
      {"unknown page", {"--main", "--page", "nowhere"}, "unknown page “nowhere”"},
      {"unknown sub-page", {"--main", "--page", "disk:nowhere"}, "unknown page “disk:nowhere”"},
      {"sub-page of a plain page", {"--main", "--page", "fans:left"}, "unknown page “fans:left”"},
      {"unknown disk page", {"--disk", "--page", "fans"}, "unknown disk page “fans”"},
      {"the other desktop's disk page", {"--disk", "--page", "xcode"}, "unknown disk page “xcode”"},
      {"its page of the window", {"--main", "--page", "disk:xcode"}, "unknown page “disk:xcode”"},
      {"unknown area", {"--agents", "nowhere"}, "unknown area “nowhere”"},
      {"missing fixture", {"--chrome-pages", "--fixture", before, missing}, "cannot read " + missing},
      {"fixture folder", {"--chrome-pages", "--fixture", folder.path().string(), after}, "cannot read"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto problem = args(row.arguments).problem();
    if (!row.problem) {
      EXPECT_FALSE(problem) << *problem;
      continue;
    }
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(*row.problem), std::string::npos) << *problem;
  }
  const auto diskPages = args({"--disk", "--page", "fans"}).problem();
  ASSERT_TRUE(diskPages);
  EXPECT_NE(diskPages->find("dev-caches, projects"), std::string::npos)
      << "Linux has no Xcode page: " << *diskPages;
  EXPECT_TRUE(args({"--main", "--help"}).wantsHelp());
  EXPECT_TRUE(args({"-h"}).wantsHelp());
  EXPECT_FALSE(args({"--main"}).wantsHelp());
}

// In Chinese the usage and the reasons a command line cannot run read in Chinese, the system's
// reason for an unreadable file included.
TEST(LaunchArguments, SpeaksTheLanguageInForceWithTheSystemsReason) {
  testing::LanguageScope chinese(Language::simplifiedChinese);
  EXPECT_TRUE(LaunchArguments::usage().starts_with("用法：Ostrel [选项 …]")) << LaunchArguments::usage();
  const std::string missing = "/nonexistent/h1-missing.json";
  const auto problem = args({"--chrome-pages", "--fixture", missing, missing}).problem();
  ASSERT_TRUE(problem);
  EXPECT_EQ(*problem, "无法读取 " + missing + "：没有那个文件或目录");
}

TEST(Readiness, WaitsForEachPagesDataAtMostNinetySeconds) {
  Readiness::Facts facts;
  facts.elapsed = 10;
  EXPECT_FALSE(Readiness::ready(MainPage::sensors(), facts));
  facts.monitorHasSnapshot = true;
  EXPECT_TRUE(Readiness::ready(MainPage::sensors(), facts));
  EXPECT_FALSE(Readiness::ready(MainPage::overview(), facts));  // no pulse yet
  facts.pulseSampled = true;
  EXPECT_TRUE(Readiness::ready(MainPage::overview(), facts));
  facts.elapsed = 4.0;  // strictly more than 4 s
  EXPECT_FALSE(Readiness::ready(MainPage::overview(), facts));

  // No sampler could be made: no sample will come, and the monitor's pages are ready at once.
  Readiness::Facts refused;
  refused.elapsed = 1;
  refused.monitorCannotSample = true;
  for (const MainPage& page : {MainPage::sensors(), MainPage::fans(), MainPage::settings()})
    EXPECT_TRUE(Readiness::ready(page, refused));
  refused.pulseSampled = true;
  EXPECT_FALSE(Readiness::ready(MainPage::overview(), refused));
  refused.elapsed = 4.5;
  EXPECT_TRUE(Readiness::ready(MainPage::overview(), refused));

  // The apps page is ready when a load has ended, also one that found no app at all.
  Readiness::Facts apps;
  apps.elapsed = 2;
  apps.appsLoading = true;
  EXPECT_FALSE(Readiness::ready(MainPage::apps(AppsTab::installed), apps));
  apps.appsLoading = false;
  EXPECT_FALSE(Readiness::ready(MainPage::apps(AppsTab::installed), apps)) << "no load has run yet";
  apps.appsLoaded = true;
  EXPECT_TRUE(Readiness::ready(MainPage::apps(AppsTab::installed), apps));

  Readiness::Facts none;
  none.elapsed = 90.0;
  EXPECT_FALSE(Readiness::ready(MainPage::fans(), none));
  none.elapsed = 90.5;
  EXPECT_TRUE(Readiness::ready(MainPage::fans(), none));
}

TEST(Readiness, DiskAppsAndSpaceConditions) {
  Readiness::Facts facts;
  facts.elapsed = 1;
  auto disk = MainPage::disk(DiskPage::home());
  EXPECT_FALSE(Readiness::ready(disk, facts));
  facts.noScan = true;
  EXPECT_TRUE(Readiness::ready(disk, facts));  // idle, with or without a report
  facts.overviewMeasuring = true;
  EXPECT_TRUE(Readiness::ready(disk, facts));
  EXPECT_FALSE(Readiness::ready(MainPage::disk(DiskPage::overview()), facts)) << "until its measurement ends";
  facts.overviewMeasuring = false;
  EXPECT_TRUE(Readiness::ready(MainPage::disk(DiskPage::overview()), facts));
  facts.diskScanning = true;
  EXPECT_FALSE(Readiness::ready(disk, facts));

  EXPECT_TRUE(Readiness::ready(MainPage::space(SpaceTab::duplicates), facts));
  EXPECT_FALSE(Readiness::ready(MainPage::space(SpaceTab::large), facts));
  facts.appsHaveOrphans = true;
  EXPECT_TRUE(Readiness::ready(MainPage::apps(AppsTab::leftovers), facts));
  EXPECT_FALSE(Readiness::ready(MainPage::apps(AppsTab::installed), facts));
}

}  // namespace
}  // namespace ostrel
