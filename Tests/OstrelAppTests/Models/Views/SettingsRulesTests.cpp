/*
 * Pins the pure rules behind the settings page: the threshold label and stepper, the fan helper's
 * row, the login item switch and notice, the run location sentence, and the notification status
 * and pickers. Each test opens a LanguageScope first, because the rules return text already
 * translated and the expected strings are exact. Most cases are plain input and output pairs,
 * while the threshold test also feeds results from one rule into another to show that stored and
 * displayed values agree.
 */
#include "OstrelApp/Models/Views/SettingsRules.h"
#include "Support/LanguageScope.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ostrel::testing {
namespace {

using State = LoginItemAccess::State;

TEST(SettingsPage, ThresholdLabelAndStepperInBothUnits) {
  LanguageScope english(Language::english);
  struct Row {
    double stored;
    bool fahrenheit;
    const char* label;
    double stepperValue;
  };
  // Values outside 60 to 105 °C fall back to 90 instead of being clamped: 200 gives 90, not 105,
  // and NaN does the same. In Fahrenheit the label keeps a tenth while the stepper takes whole
  // degrees, so 91 °C, which is 195.8 °F, reads as 195.8 but steps from 196.
  const Row rows[] = {
      {90, false, "Threshold: 90 °C", 90},           {90, true, "Threshold: 194 °F", 194},
      {91, false, "Threshold: 91 °C", 91},           {91, true, "Threshold: 195.8 °F", 196},
      {200, false, "Threshold: 90 °C", 90},          {30, true, "Threshold: 194 °F", 194},
      {std::nan(""), false, "Threshold: 90 °C", 90},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(SettingsRules::thresholdLabel(row.stored, row.fahrenheit), row.label);
    EXPECT_NEAR(SettingsRules::thresholdStepper(row.stored, row.fahrenheit).value, row.stepperValue, 1e-9)
        << row.label;
  }
  // The limits are the Celsius ones converted: 60 °C is 140 °F and 105 °C is 221 °F.
  auto f = SettingsRules::thresholdStepper(91, true);
  EXPECT_EQ(f.minimum, 140);
  EXPECT_EQ(f.maximum, 221);
  EXPECT_EQ(f.step, 1) << "whole degrees Fahrenheit";
  // One step up from 196 is 197 °F, and (197 - 32) * 5 / 9 is 91.666…, stored to two decimals as
  // 91.67.
  EXPECT_EQ(SettingsRules::storedThreshold(f.value + f.step, true), 91.67);
  EXPECT_EQ(SettingsRules::storedThreshold(221, true), 105);
  // Every whole degree Fahrenheit is stored as a clean Celsius value that comes back as itself.
  for (int degrees = 140; degrees <= 221; ++degrees) {
    const double stored = SettingsRules::storedThreshold(degrees, true);
    EXPECT_EQ(stored, std::round(stored * 100) / 100) << degrees;
    // Rounding to a hundredth moves the stored value by at most 0.005 °C, or 0.009 °F, so rounding
    // back to whole degrees still finds the original: 197 is stored as 91.67, which converts to
    // 197.006 and shows as 197.
    EXPECT_EQ(SettingsRules::thresholdStepper(stored, true).value, degrees);
    EXPECT_EQ(SettingsRules::thresholdLabel(stored, true), "Threshold: " + std::to_string(degrees) + " °F");
  }
  EXPECT_EQ(SettingsRules::storedThreshold(180, true), 82.22);
  // One degree under the Celsius minimum stores the default of 90, not the minimum of 60.
  EXPECT_EQ(SettingsRules::storedThreshold(59, false), 90);
  auto c = SettingsRules::thresholdStepper(91, false);
  EXPECT_EQ(c.minimum, 60);
  EXPECT_EQ(c.maximum, 105);
  EXPECT_EQ(c.step, 1);
}

TEST(SettingsPage, HelperRowTextAndUninstallControl) {
  LanguageScope english(Language::english);
  struct Row {
    HelperState state;
    const char* text;
    bool uninstall;
  };
  // Uninstall is offered from needsApproval onwards, even when the helper isn't answering, but not
  // while its state is unknown or it isn't installed.
  const Row rows[] = {
      {HelperState::unknown, "…", false},
      {HelperState::notInstalled, "not installed", false},
      {HelperState::needsApproval, "waiting for approval", true},
      {HelperState::notRunning, "not responding", true},
      {HelperState::outdated, "outdated", true},
      {HelperState::running, "running", true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(SettingsRules::helperText(row.state), row.text);
    EXPECT_EQ(SettingsRules::showsUninstall(row.state), row.uninstall) << row.text;
  }
  // Either flag alone is enough to disable the button.
  EXPECT_TRUE(SettingsRules::uninstallEnabled(false, false));
  EXPECT_FALSE(SettingsRules::uninstallEnabled(true, false));
  EXPECT_FALSE(SettingsRules::uninstallEnabled(false, true));
}

TEST(SettingsPage, LoginItemSwitchAndNotice) {
  LanguageScope english(Language::english);
  EXPECT_FALSE(SettingsRules::launchAtLoginEnabled(State::unknown));
  EXPECT_FALSE(SettingsRules::launchAtLoginEnabled(State::unavailable));
  // A login item waiting for approval keeps its switch usable; the switch is disabled when the
  // state is unknown or unavailable.
  EXPECT_TRUE(SettingsRules::launchAtLoginEnabled(State::needsApproval));
  EXPECT_TRUE(SettingsRules::launchAtLoginEnabled(State::off));

  EXPECT_FALSE(SettingsRules::loginNotice(State::unknown, std::nullopt));
  EXPECT_FALSE(SettingsRules::loginNotice(State::enabled, std::nullopt));
  auto approval = SettingsRules::loginNotice(State::needsApproval, std::nullopt);
  EXPECT_EQ(approval->message, "Launch at login is waiting for macOS approval.");
  EXPECT_TRUE(approval->offersSettingsButton);
  auto missing = SettingsRules::loginNotice(State::unavailable, std::nullopt);
  EXPECT_EQ(missing->symbol, "exclamationmark.triangle");
  EXPECT_FALSE(missing->offersSettingsButton);
  // An error produces a notice even in the off state, which has no message of its own, so the
  // message stays empty and only the error is filled.
  auto failed = SettingsRules::loginNotice(State::off, "Launch at login: denied");
  EXPECT_TRUE(failed->message.empty());
  EXPECT_EQ(failed->error, "Launch at login: denied");
}

// Where the application runs from; run from a build folder, what uses the installed copy instead.
TEST(SettingsPage, SaysWhereTheApplicationRunsFrom) {
  LanguageScope english(Language::english);
  const std::string installed = "/home/me/.local/lib/ostrel/Ostrel.app";
  const std::string build = "/home/me/src/ostrel/build-run/Ostrel.app";
  // Equal paths give the short sentence; a different installed path names both copies, and no
  // installed path gives the install hint.
  EXPECT_EQ(SettingsRules::runsFrom(installed, installed), "Runs from " + installed + ".");
  EXPECT_EQ(SettingsRules::runsFrom(build, installed),
            "Runs from " + build + ", not the installed copy; launch at login and the fan helper use the one in " +
                installed + ".");
  EXPECT_EQ(SettingsRules::runsFrom(build, std::nullopt),
            "Runs from " + build +
                ", not installed. Install Ostrel (scripts/install) to start it from the applications menu and at "
                "login.");
  auto missing = SettingsRules::loginNotice(State::unavailable, std::nullopt);
  EXPECT_EQ(missing->message,
            "Launch at login starts the installed Ostrel, and none is installed: install it with scripts/install, "
            "then try again.");

  LanguageScope chinese(Language::simplifiedChinese);
  EXPECT_EQ(SettingsRules::runsFrom(build, installed),
            "运行位置：" + build + "，不是已安装的副本；登录时启动和风扇辅助程序使用 " + installed + " 中的副本。");
}

TEST(SettingsPage, NotificationStatusAndPickers) {
  LanguageScope english(Language::english);
  using N = SettingsRules::NotificationState;
  EXPECT_EQ(SettingsRules::notificationStatus(N::notRequested).button,
            SettingsRules::NotificationButton::allow);
  EXPECT_EQ(SettingsRules::notificationStatus(N::denied).buttonTitle, "Open notification settings");
  EXPECT_EQ(SettingsRules::notificationStatus(N::allowed).button, SettingsRules::NotificationButton::none);
  EXPECT_EQ(SettingsRules::notificationStatus(N::unavailable).text, "No notification service is running, so notifications cannot be shown.");
  EXPECT_FALSE(SettingsRules::showsNotificationStatus(false, false));
  EXPECT_TRUE(SettingsRules::showsNotificationStatus(false, true));

  LanguageScope chinese(Language::simplifiedChinese);
  auto languages = SettingsRules::languageOptions();
  ASSERT_EQ(languages.size(), 3u);
  EXPECT_EQ(languages[0].second, "system");
  // English keeps its own name while the interface is Chinese, so someone who can't read the
  // current language can still find it.
  EXPECT_EQ(languages[1], (std::pair<std::string, std::string>{"English", "en"}));
  EXPECT_EQ(languages[2].second, "zh-Hans");
  EXPECT_EQ(SettingsRules::intervalOptions()[0].first, "0.5 s");
}

}  // namespace
}  // namespace ostrel::testing
