/*
 * Checks how a page of the main window is read from its textual form and how two pages compare. A
 * table of arguments runs through MainPage::parse, each with a page or nothing as the result; an
 * unknown page name gives nothing, while an unknown part after the colon falls back to that page's
 * default. A separate test puts an executable into a temporary home, because the default browser
 * depends on what is installed there.
 */
#include "OstrelApp/Models/Pages/MainPage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/SystemPaths.h"
#include "Support/TempHome.h"

namespace ostrel {
namespace {

// One row of the table. An expected value of nullopt means that parse must refuse the argument,
// which differs from falling back: "battery" is refused, "disk:nowhere" opens the disk home page.
struct ParseCase {
  const char* name;
  const char* argument;
  std::optional<MainPage> expected;
};

// Over a system where no browser is installed or running.
class MainPageParse : public ::testing::TestWithParam<ParseCase> {
 protected:
  testing::TempHome home;
};

// GetParam() is the row of the current run, so a failure is reported under that row's own test
// name.
TEST_P(MainPageParse, ReadsTheTextualForm) {
  EXPECT_EQ(MainPage::parse(GetParam().argument), GetParam().expected);
}

// The lambda at the end turns the row's name into the test's suffix. GoogleTest needs these names
// unique and made of letters, digits and underscores, so a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(
    Table, MainPageParse,
    ::testing::Values(
        ParseCase{"Overview", "overview", MainPage::overview()},
        ParseCase{"SubArgumentIgnored", "fans:fast", MainPage::fans()},
        ParseCase{"Capitals", "Overview", std::nullopt}, ParseCase{"Empty", "", std::nullopt},
        ParseCase{"OnlyColon", ":", std::nullopt}, ParseCase{"LeadingColon", ":sensors", MainPage::sensors()},
        ParseCase{"PagesAlone", "pages", MainPage::browser("Google Chrome")},
        ParseCase{"PagesEmptySub", "pages:", MainPage::browser("Google Chrome")},
        ParseCase{"PagesArc", "pages:Arc", MainPage::browser("Arc")},
        ParseCase{"PagesKeepsFurtherColons", "pages:a:b", MainPage::browser("a:b")},
        ParseCase{"DiskAlone", "disk", MainPage::disk(DiskPage::home())},
        ParseCase{"DiskRejected", "disk:nowhere", MainPage::disk(DiskPage::home())},
        ParseCase{"DiskOverview", "disk:overview", MainPage::disk(DiskPage::overview())},
        ParseCase{"DiskProjects", "disk:projects", MainPage::disk(DiskPage::of(CleanCategory::projects))},
        ParseCase{"AgentsNoArea", "agents:nothing", MainPage::agents(SidebarEntry::home())},
        ParseCase{"AgentsMcp", "agents:mcp", MainPage::agents(SidebarEntry::of(Area::mcp))},
        ParseCase{"AppsInstalled", "apps:installed", MainPage::apps(AppsTab::installed)},
        ParseCase{"AppsLeftovers", "apps:leftovers", MainPage::apps(AppsTab::leftovers)},
        ParseCase{"SpaceLarge", "space:large", MainPage::space(SpaceTab::large)},
        ParseCase{"SpaceBrowse", "space:browse", MainPage::space(SpaceTab::browse)},
        ParseCase{"SpaceOther", "space:elsewhere", MainPage::space(SpaceTab::browse)},
        ParseCase{"Memory", "memory", MainPage::memory()}, ParseCase{"Unknown", "battery", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// "pages" without a browser names the one this user runs, else an installed one: not Google
// Chrome where only Chromium is installed.
TEST(MainPage, PagesWithoutABrowserOpensAnInstalledOne) {
  testing::TempHome home;
  const auto chromium = home.path() / "root/usr/lib/chromium/chromium";
  std::filesystem::create_directories(chromium.parent_path());
  std::ofstream(chromium) << "";
  // The file is empty, so its path and its execute permission are all there is to tell that a
  // browser is installed.
  std::filesystem::permissions(chromium, std::filesystem::perms::owner_all);
  EXPECT_EQ(MainPage::parse("pages"), MainPage::browser("Chromium"));
  // A browser named in the argument is kept as given, although Vivaldi has no executable in this
  // home.
  EXPECT_EQ(MainPage::parse("pages:Vivaldi"), MainPage::browser("Vivaldi"));
}

// Pages of the same kind are equal only if their payload is too: two browser pages with different
// names are different pages.
TEST(MainPage, ComparesCaseAndPayload) {
  EXPECT_NE(MainPage::browser("Arc"), MainPage::browser("Safari"));
  EXPECT_EQ(MainPage::disk(DiskPage::home()), MainPage::disk(DiskPage::home()));
  EXPECT_NE(MainPage::apps(AppsTab::installed), MainPage::apps(AppsTab::leftovers));
  EXPECT_NE(MainPage::overview(), MainPage::sensors());
}

}  // namespace
}  // namespace ostrel
