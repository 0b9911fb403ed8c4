#include "OstrelApp/Models/Launch/LaunchArguments.h"
#include "OstrelApp/Models/Launch/Readiness.h"

#include <gtest/gtest.h>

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

class LaunchStartPage : public ::testing::TestWithParam<StartCase> {};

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
