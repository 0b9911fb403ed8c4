/*
 * Checks the rows that Sidebar::items builds from one Inputs value: their titles, order, figures,
 * badges, selection and shortcuts. A test fills Inputs, builds the list and looks rows up by
 * title, then often changes an input and builds the list again, as the rows are a result and do
 * not follow later changes. The open page decides which extra rows appear, and the reports supply
 * the figures and badges for them. The two helpers at the top keep the expectations in terms of
 * visible titles.
 */
#include "OstrelApp/Models/Pages/Sidebar.h"

#include "Platform/SystemPaths.h"
#include "Support/Samples.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

namespace ostrel {
namespace {

// Returns a pointer into the given vector, or null if no row has the title. The pointer is valid
// only as long as that vector is neither changed nor destroyed: with a list built in the call
// itself, it must be used within the same expression. With equal titles the first row wins.
const Sidebar::Item* find(const std::vector<Sidebar::Item>& items, const std::string& title) {
  auto found =
      std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.title == title; });
  return found == items.end() ? nullptr : &*found;
}

std::vector<std::string> titles(const std::vector<Sidebar::Item>& items) {
  std::vector<std::string> result;
  for (const auto& item : items) result.push_back(item.title);
  return result;
}

TEST(Sidebar, WithoutASampleNoFiguresAreShown) {
  Sidebar::Inputs inputs;
  // Memory is known here and still shows no figure, so the missing snapshot alone holds it back.
  inputs.memory = SystemStats::Memory{8, 16};
  auto items = Sidebar::items(inputs);
  EXPECT_FALSE(find(items, "Overview")->trailing.has_value());
  EXPECT_FALSE(find(items, "Fans")->trailing.has_value());
  EXPECT_FALSE(find(items, "Memory usage")->trailing.has_value());
  EXPECT_TRUE(find(items, "Overview")->selected);
  // Compares the full list, so this also fixes the order of rows and headers and shows that no
  // disk or agent rows appear on the overview page.
  EXPECT_EQ(titles(items),
            (std::vector<std::string>{"Overview", "Sensors", "Fans", "MEMORY", "Memory usage",
                                      "Browser pages", "DISK CLEANUP", "Smart Scan", "Space Lens",
                                      "Uninstall apps", "AI AGENT DIAGNOSTICS", "Smart Check"}));
}

TEST(Sidebar, FiguresFollowTheSample) {
  Sidebar::Inputs inputs;
  inputs.snapshot = testing::sample(std::nullopt, std::nullopt, {1200.9, 2000.6}, std::nullopt, {50});
  inputs.memory = SystemStats::Memory{5, 0};
  auto items = Sidebar::items(inputs);
  EXPECT_EQ(find(items, "Overview")->trailing, "50°C");
  // The fan speed 2000.6 is cut to 2000 and not rounded to 2001, and the row shows one figure for
  // the two fans.
  EXPECT_EQ(find(items, "Fans")->trailing, "2000 rpm");
  EXPECT_EQ(find(items, "Memory usage")->trailing, "500%");  // a total of 0 divides by 1
  inputs.fahrenheit = true;
  // This sample has neither a temperature nor fans. The Overview row then keeps a dash as its
  // figure, while the Fans row has none at all.
  inputs.snapshot = testing::sample(std::nullopt);
  inputs.memory = SystemStats::Memory{63, 100};
  items = Sidebar::items(inputs);
  EXPECT_EQ(find(items, "Overview")->trailing, "—");
  EXPECT_FALSE(find(items, "Fans")->trailing.has_value());
  EXPECT_EQ(find(items, "Memory usage")->trailing, "63%");
}

TEST(Sidebar, DiskPagesOpenTheCategoryRowsOfTheReport) {
  Sidebar::Inputs inputs;
  inputs.page = MainPage::disk(DiskPage::of(CleanCategory::xcode));
  auto items = Sidebar::items(inputs);
  ASSERT_NE(find(items, "Where the space is"), nullptr);
  EXPECT_EQ(find(items, "Xcode"), nullptr);  // no report, no category rows

  Sidebar::DiskSummary report;
  // Sizes are shown in decimal units: 2'500'000'000 bytes read 2.5 GB, where units of 1024 would
  // give about 2.3.
  report.totalBytes = 2'500'000'000;
  report.categories[CleanCategory::xcode] = {1'200'000'000, true};
  report.categories[CleanCategory::browsers] = {0, true};   // held back: still listed
  report.categories[CleanCategory::projects] = {0, false};  // nothing at all: left out
  inputs.disk = report;
  items = Sidebar::items(inputs);
  EXPECT_EQ(find(items, "Smart Scan")->trailing, "2.5 GB");
  // Selection belongs to the open category alone; the Smart Scan row above it is not selected as
  // well.
  EXPECT_FALSE(find(items, "Smart Scan")->selected);
  EXPECT_TRUE(find(items, "Xcode")->selected);
  EXPECT_TRUE(find(items, "Xcode")->indent);
  EXPECT_EQ(find(items, "Xcode")->trailing, "1.2 GB");
  EXPECT_EQ(find(items, "Browser caches")->trailing, "0 B");
  EXPECT_EQ(find(items, "Project build artifacts"), nullptr);

  // The report is still set here, so it is the page that brings the disk rows and not the presence
  // of results.
  inputs.page = MainPage::sensors();
  EXPECT_EQ(find(Sidebar::items(inputs), "Where the space is"), nullptr);
}

TEST(Sidebar, AgentPagesListEveryAreaWithBadgesAboveZero) {
  Sidebar::Inputs inputs;
  inputs.page = MainPage::agents(SidebarEntry::of(Area::mcp));
  Sidebar::AgentSummary report;
  report.problemCount = 3;
  report.problemsByArea[Area::mcp] = 2;
  inputs.agents = report;
  auto items = Sidebar::items(inputs);
  // The area rows end the list, so everything from "Hooks" on must be exactly the areas in their
  // order. A row added after them would break this comparison.
  auto first = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.title == "Hooks"; });
  ASSERT_NE(first, items.end());
  std::vector<std::string> areas;
  for (auto it = first; it != items.end(); ++it) areas.push_back(it->title);
  EXPECT_EQ(areas, (std::vector<std::string>{"Hooks", "MCP Servers", "Plugins", "Skills", "Status Line",
                                             "Launch Agents", "Agent Processes"}));
  EXPECT_EQ(find(items, "Smart Check")->badge, 3);
  EXPECT_EQ(find(items, "MCP Servers")->badge, 2);
  EXPECT_TRUE(find(items, "MCP Servers")->selected);
  // An area without an entry in the report has a badge of 0, not a missing one.
  EXPECT_EQ(find(items, "Hooks")->badge, 0);
}

TEST(Sidebar, SpaceAndAppsRowsKeepTheirTabAndBrowserRowOnlyMatchesChrome) {
  Sidebar::Inputs inputs;
  inputs.page = MainPage::space(SpaceTab::large);
  auto items = Sidebar::items(inputs);
  // The row opens the tab that is already showing, so clicking it does not throw the user back to
  // the first one.
  EXPECT_EQ(find(items, "Space Lens")->page, MainPage::space(SpaceTab::large));
  EXPECT_TRUE(find(items, "Space Lens")->selected);
  EXPECT_EQ(find(items, "Uninstall apps")->page, MainPage::apps(AppsTab::installed));

  inputs.page = MainPage::browser("Arc");
  items = Sidebar::items(inputs);
  // Away from the space pages the row returns to its default tab: the list is built from the
  // current inputs and does not remember the tab used before.
  EXPECT_EQ(find(items, "Space Lens")->page, MainPage::space(SpaceTab::browse));
  // No browser was handed in and Arc is not the one the row opens by default, so no row stands for
  // this page.
  EXPECT_TRUE(std::none_of(items.begin(), items.end(), [](const auto& i) { return i.selected; }));
}

// The Browser pages row opens the browser the window looked up (on a worker) and hands in: taken as
// given, with no look at this machine, where another browser is installed.
TEST(Sidebar, TheBrowserRowOpensTheBrowserHandedIn) {
  // An executable Chromium is the bait: if the row looked at the system itself, it could find this
  // browser and not open the one handed in.
  testing::TemporaryFolder root;
  ::chmod(root.write("usr/lib/chromium/chromium", "#!/bin/sh\n").c_str(), 0755);
  SystemPaths::Scope scope({.root = root.path()});
  for (const std::string app : {"Google Chrome", "Vivaldi"}) {
    SCOPED_TRACE(app);
    Sidebar::Inputs inputs;
    inputs.browserApp = app;
    inputs.page = MainPage::browser(app);
    const auto items = Sidebar::items(inputs);
    const auto* row = find(items, "Browser pages");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->page, MainPage::browser(app));
    EXPECT_TRUE(row->selected);
    EXPECT_EQ(row->shortcut, '4');
    inputs.page = MainPage::browser("Chromium");
    EXPECT_FALSE(find(Sidebar::items(inputs), "Browser pages")->selected) << "another browser's page";
  }
}

TEST(Sidebar, ShortcutsBelongToSevenPages) {
  EXPECT_EQ(Sidebar::shortcut(MainPage::overview(), "Chromium"), '1');
  EXPECT_EQ(Sidebar::shortcut(MainPage::browser("Chromium"), "Chromium"), '4');
  // The second argument names the browser that the row opens. Shortcut 4 belongs to that page
  // only, so the key and the row cannot lead to different browsers.
  EXPECT_FALSE(Sidebar::shortcut(MainPage::browser("Google Chrome"), "Chromium").has_value())
      << "not the browser the row opens";
  EXPECT_EQ(Sidebar::shortcut(MainPage::disk(DiskPage::home()), "Chromium"), '5');
  EXPECT_EQ(Sidebar::shortcut(MainPage::settings(), "Chromium"), ',');
  EXPECT_FALSE(Sidebar::shortcut(MainPage::memory(), "Chromium").has_value());
  EXPECT_FALSE(Sidebar::shortcut(MainPage::disk(DiskPage::overview()), "Chromium").has_value());
  EXPECT_EQ(Sidebar::settingsRow({}).shortcut, ',');
}

// Takes the language as an argument, so the test does not depend on the language in use.
TEST(Sidebar, HeadersAreCapitalisedOnlyInEnglish) {
  EXPECT_EQ(Sidebar::headerText("Disk Cleanup", Language::english), "DISK CLEANUP");
  EXPECT_EQ(Sidebar::headerText("磁盘清理", Language::simplifiedChinese), "磁盘清理");
}

}  // namespace
}  // namespace ostrel
