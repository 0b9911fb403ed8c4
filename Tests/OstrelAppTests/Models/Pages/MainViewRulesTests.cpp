/*
 * Pins the rules that derive a window's look from its page: tint, glow, backdrop, transition,
 * title and cleanup notice. The rules are called as plain functions with a page and a few facts,
 * so the tests need no window and no shared setup. The backdrop joins two of them, since it
 * carries the tint only where the page glows. Boundary values are tested from both sides, because
 * a shifted comparison would otherwise go unnoticed.
 */
#include "OstrelApp/Models/Pages/MainViewRules.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(MainViewRules, TintFollowsTheHottestSensorInCelsius) {
  auto sensors = MainPage::sensors();
  EXPECT_EQ(MainViewRules::tint(sensors, 85.0, std::nullopt), Palette::red.withAlpha(0.8));
  EXPECT_EQ(MainViewRules::tint(sensors, 84.9, std::nullopt), Palette::orange.withAlpha(0.8));
  EXPECT_EQ(MainViewRules::tint(sensors, 65.0, std::nullopt), Palette::orange.withAlpha(0.8));
  EXPECT_EQ(MainViewRules::tint(sensors, 64.9, std::nullopt), Palette::green.withAlpha(0.8));
  EXPECT_EQ(MainViewRules::tint(sensors, std::nullopt, std::nullopt), Palette::secondary.withAlpha(0.8));
}

TEST(MainViewRules, TintOfDiskAndAgentPages) {
  // The 99 would be red on the sensors page. It is passed to show that disk and agent pages ignore
  // the temperature.
  EXPECT_EQ(MainViewRules::tint(MainPage::disk(DiskPage::overview()), 99, std::nullopt),
            (Rgba{0.36, 0.42, 1.0, 1}));
  auto agents = MainPage::agents(SidebarEntry::home());
  EXPECT_EQ(MainViewRules::tint(agents, 99, std::nullopt), (Rgba{0.42, 0.36, 1.0, 1}));
  // The first count outranks the second: {1, 2} is red although the second count is also above
  // zero, {0, 2} is orange, and {0, 0} is green. Without counts the page keeps its fixed colour,
  // so "nothing known" and "nothing found" stay apart.
  EXPECT_EQ(MainViewRules::tint(agents, 99, MainViewRules::AgentCounts{0, 2}), Palette::orange);
  EXPECT_EQ(MainViewRules::tint(agents, 99, MainViewRules::AgentCounts{1, 2}), Palette::red);
  EXPECT_EQ(MainViewRules::tint(agents, 99, MainViewRules::AgentCounts{0, 0}), Palette::green);
}

// The payload decides as well as the kind of page: agents glow on their home entry but not on a
// single area.
TEST(MainViewRules, GlowOnTheThreeHomePages) {
  EXPECT_TRUE(MainViewRules::glow(MainPage::overview()));
  EXPECT_TRUE(MainViewRules::glow(MainPage::disk(DiskPage::home())));
  EXPECT_TRUE(MainViewRules::glow(MainPage::agents(SidebarEntry::home())));
  EXPECT_FALSE(MainViewRules::glow(MainPage::agents(SidebarEntry::of(Area::mcp))));
  EXPECT_FALSE(MainViewRules::glow(MainPage::fans()));
}

// The tint shows in the glow alone: on a page without one a sensor crossing 65 or 85 °C leaves the
// backdrop as it is.
TEST(MainViewRules, TheBackdropChangesWithTheHeatOnlyWhereItGlows) {
  using MainViewRules::backdrop;
  // The sensors page is in this list although its tint does follow the temperature. The backdrop
  // must still not change there, because that page has no glow to show it.
  for (const MainPage& page : {MainPage::memory(), MainPage::sensors(), MainPage::fans(), MainPage::settings(),
                               MainPage::disk(DiskPage::overview())}) {
    EXPECT_FALSE(backdrop(page, 64.9).glow);
    // Compares the whole backdrop and not just the glow, so a tint that still varied behind a
    // missing glow would fail here.
    EXPECT_EQ(backdrop(page, 64.9), backdrop(page, 65.0));
    EXPECT_EQ(backdrop(page, 84.9), backdrop(page, 85.0));
    EXPECT_EQ(backdrop(page, std::nullopt), backdrop(page, 90.0));
  }
  const MainViewRules::Backdrop cool = backdrop(MainPage::overview(), 64.9);
  EXPECT_TRUE(cool.glow);
  EXPECT_EQ(cool.tint, Palette::green.withAlpha(0.8));
  EXPECT_EQ(backdrop(MainPage::overview(), 65.0).tint, Palette::orange.withAlpha(0.8));
  // Glowing is not enough to follow the heat: the disk home page glows in its fixed colour even at
  // 99.
  EXPECT_EQ(backdrop(MainPage::disk(DiskPage::home()), 99).tint, (Rgba{0.36, 0.42, 1.0, 1}));
}

// Disk and agent pages depend on their payload: home and overview fade in, a single category or
// area slides. Sensors, fans and settings appear without a transition.
TEST(MainViewRules, PagesFadeOrSlideInUnlessMotionIsReduced) {
  using namespace MainViewRules;
  using T = PageTransition;
  struct Case {
    const char* name;
    MainPage page;
    T expected;
  };
  const Case cases[] = {
      {"overview", MainPage::overview(), T::opacity},
      {"sensors", MainPage::sensors(), T::none},
      {"fans", MainPage::fans(), T::none},
      {"settings", MainPage::settings(), T::none},
      {"memory", MainPage::memory(), T::opacity},
      {"browser", MainPage::browser("Arc"), T::opacity},
      {"disk home", MainPage::disk(DiskPage::home()), T::opacity},
      {"disk overview", MainPage::disk(DiskPage::overview()), T::opacity},
      {"disk category", MainPage::disk(DiskPage::of(CleanCategory::aiSessions)), T::slide},
      {"agents home", MainPage::agents(SidebarEntry::home()), T::opacity},
      {"agents area", MainPage::agents(SidebarEntry::of(Area::hooks)), T::slide},
      {"apps", MainPage::apps(AppsTab::leftovers), T::opacity},
      {"space", MainPage::space(SpaceTab::large), T::opacity},
  };
  for (const auto& c : cases) EXPECT_EQ(transition(c.page), c.expected) << c.name;
  EXPECT_EQ(pageAnimationMs(false), 250);
  // Reduced motion is expressed by a duration of 0 and not by another transition, since
  // transition() is not told about it.
  EXPECT_EQ(pageAnimationMs(true), 0);
}

// A window over another home than the login's names that home in its title.
TEST(MainViewRules, TheTitleNamesAHomeOtherThanTheLogins) {
  EXPECT_EQ(MainViewRules::windowTitle("/home/me", "/home/me"), "Ostrel");
  // A trailing slash must not make the login's own home look like a foreign one, and it is dropped
  // from a title that names a home.
  EXPECT_EQ(MainViewRules::windowTitle("/home/me/", "/home/me"), "Ostrel");
  EXPECT_EQ(MainViewRules::windowTitle("/tmp/demo/home", "/home/me"), "Ostrel \u2014 /tmp/demo/home");
  EXPECT_EQ(MainViewRules::windowTitle("/tmp/demo/home/", "/home/me"), "Ostrel \u2014 /tmp/demo/home");
  // A folder below the login's home counts as another home, so comparing only the start of the
  // path would be wrong.
  EXPECT_EQ(MainViewRules::windowTitle("/home/me/demo", "/home/me"), "Ostrel \u2014 /home/me/demo");
}

TEST(MainViewRules, CleanupNoticeOnlyOnHomeAndCategoryPages) {
  // The first fact alone gives the message about the changed scan scope. The page is checked too:
  // the same facts give no notice on the disk overview or the sensors page.
  MainViewRules::DiskFacts stale{true, false, false};
  EXPECT_FALSE(MainViewRules::cleanupNotice(MainPage::disk(DiskPage::overview()), stale).has_value());
  EXPECT_FALSE(MainViewRules::cleanupNotice(MainPage::sensors(), stale).has_value());
  EXPECT_EQ(MainViewRules::cleanupNotice(MainPage::disk(DiskPage::home()), stale),
            "Scan scope changed. Scan again to update these results.");
  // With all three facts set only one message appears, and the failed removal wins over the
  // changed scope and the language.
  EXPECT_EQ(
      MainViewRules::cleanupNotice(MainPage::disk(DiskPage::of(CleanCategory::xcode)), {true, true, true}),
      "Some paths could not be removed. Scan again to refresh the remaining items.");
  EXPECT_EQ(MainViewRules::cleanupNotice(MainPage::disk(DiskPage::home()), {false, false, true}),
            "Scan again to refresh results in the selected language.");
  EXPECT_FALSE(MainViewRules::cleanupNotice(MainPage::disk(DiskPage::home()), {}).has_value());
}

}  // namespace
}  // namespace ostrel
