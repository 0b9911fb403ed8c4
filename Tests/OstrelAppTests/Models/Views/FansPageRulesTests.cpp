#include "OstrelApp/Models/Views/FansPageRules.h"
#include "Support/LanguageScope.h"

#include <gtest/gtest.h>

namespace ostrel::testing {
namespace {

using FansPageRules::BannerAction;
using FansPageRules::HelperView;

TEST(HelperBanner, FirstMatchingStateChoosesTheBanner) {
  LanguageScope english(Language::english);
  struct Row {
    HelperView helper;
    std::optional<std::string> title;
    BannerAction secondary, primary;
  };
  const Row rows[] = {
      {{HelperState::notRunning, true},
       "Uninstalling the fan helper…",
       BannerAction::none,
       BannerAction::none},
      {{HelperState::unknown}, "Checking the fan helper…", BannerAction::none, BannerAction::none},
      {{HelperState::notInstalled},
       "Let Ostrel control the fans",
       BannerAction::none,
       BannerAction::beginSetup},
      {{HelperState::needsApproval},
       "Let Ostrel control the fans",
       BannerAction::none,
       BannerAction::beginSetup},
      {{HelperState::notRunning},
       "Could not connect to the fan helper",
       BannerAction::beginSetup,
       BannerAction::refreshHelper},
      {{HelperState::outdated, false, true},
       "Updating the fan helper…",
       BannerAction::none,
       BannerAction::none},
      {{HelperState::outdated},
       "The fan helper is from an older version",
       BannerAction::none,
       BannerAction::none},
      {{HelperState::running}, std::nullopt, BannerAction::none, BannerAction::none},
  };
  for (const auto& row : rows) {
    auto banner = FansPageRules::helperBanner(row.helper);
    ASSERT_EQ(banner.has_value(), row.title.has_value()) << row.title.value_or("none");
    if (!banner) continue;
    EXPECT_EQ(banner->title, *row.title);
    EXPECT_EQ(banner->secondary, row.secondary) << *row.title;
    EXPECT_EQ(banner->primary, row.primary) << *row.title;
  }
}

// A machine whose sample holds no fans is offered no fan control, whatever the helper's state: no
// setup, no reconnection, no fan chart or safety note. Only a removal already under way is shown.
TEST(HelperBanner, AMachineWithoutFansIsOfferedNoFanControl) {
  LanguageScope english(Language::english);
  for (HelperState state : {HelperState::unknown, HelperState::notInstalled, HelperState::needsApproval,
                            HelperState::notRunning, HelperState::outdated, HelperState::running}) {
    HelperView fanless{state};
    fanless.fanless = true;
    fanless.anyPending = true;
    EXPECT_FALSE(FansPageRules::helperBanner(fanless)) << static_cast<int>(state);
    fanless.uninstalling = true;
    const auto removal = FansPageRules::helperBanner(fanless);
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->title, "Uninstalling the fan helper…");
  }
  EXPECT_FALSE(FansPageRules::showsFanChart(0u));
  EXPECT_TRUE(FansPageRules::showsFanChart(2u));
  EXPECT_TRUE(FansPageRules::showsFanChart(std::nullopt)) << "before the first sample tells";
}

TEST(HelperBanner, OnlyARestartingHelperIsSaidToUpdateItself) {
  LanguageScope english(Language::english);
  auto restarting = FansPageRules::helperBanner({HelperState::outdated, false, true, false, true});
  EXPECT_EQ(restarting->body, "It switches to the new version by itself in a few seconds.");
  auto leftAlone = FansPageRules::helperBanner({HelperState::outdated});
  EXPECT_EQ(leftAlone->body.find("by itself"), std::string::npos);
  EXPECT_NE(leftAlone->body.find("uninstall it in Settings"), std::string::npos);
}

TEST(HelperBanner, PendingLineSpinnerAndDisabledButtons) {
  LanguageScope english(Language::english);
  HelperView waiting{HelperState::notInstalled};
  waiting.anyPending = true;
  waiting.settingUp = true;
  auto banner = FansPageRules::helperBanner(waiting);
  EXPECT_EQ(banner->pendingLine, "Your fan setting is applied as soon as the helper is ready.");
  EXPECT_EQ(banner->progress, "Setting up…");
  EXPECT_FALSE(banner->buttonsEnabled);

  HelperView removing{HelperState::running, true};
  removing.busy = true;
  EXPECT_EQ(FansPageRules::helperBanner(removing)->progress, "Uninstalling…");

  auto idle = FansPageRules::helperBanner({HelperState::notInstalled});
  EXPECT_FALSE(idle->pendingLine);
  EXPECT_FALSE(idle->progress);
  EXPECT_TRUE(idle->buttonsEnabled);
  HelperView busy{HelperState::notRunning};
  busy.busy = true;
  EXPECT_FALSE(FansPageRules::helperBanner(busy)->buttonsEnabled);

  HelperView running{HelperState::running};
  running.anyPending = true;
  EXPECT_FALSE(FansPageRules::helperBanner(running));
}

TEST(FansPage, AllFansButtonNeedsTwoFansAndAnAnsweringHelper) {
  EXPECT_FALSE(FansPageRules::showsAllFansButton(1, HelperState::running));
  for (auto state : {HelperState::running, HelperState::outdated})
    EXPECT_TRUE(FansPageRules::showsAllFansButton(2, state));
  for (auto state : {HelperState::notInstalled, HelperState::needsApproval, HelperState::notRunning,
                     HelperState::unknown}) {
    EXPECT_FALSE(FansPageRules::showsAllFansButton(2, state));
  }
}

TEST(FansPage, SafetyNoteNamesThisMachinesCeilingInTheChosenUnit) {
  LanguageScope english(Language::english);
  EXPECT_EQ(
      FansPageRules::safetyNote(false, SafetyLimits::appleSilicon),
      "Safety: fans go back to Auto while the CPU/GPU stays above 110 °C and your settings resume once it "
      "cools down; also whenever the helper stops.");
  EXPECT_NE(FansPageRules::safetyNote(true, SafetyLimits::intel).find("above 203 °F and"), std::string::npos);
  EXPECT_EQ(FansPageRules::safetyNote(false, std::nullopt), "") << "no machine known yet";
  LanguageScope chinese(Language::simplifiedChinese);
  EXPECT_EQ(FansPageRules::safetyNote(false, SafetyLimits::intel),
            "安全保护：CPU/GPU 温度高于 95 °C "
            "时，风扇会恢复自动，降温后再恢复你的设置；辅助程序停止时风扇也会恢复自动。");
}

}  // namespace
}  // namespace ostrel::testing
