/*
 * Checks the rules that decide what the fans page shows: the helper banner with its buttons, the
 * policy on a card, the chart, the safety note and the failsafe banner. The rules work on the
 * values passed in, so the tests fill a HelperView, a reading or a hold by hand and need no page,
 * helper or fan. An empty optional stands for nothing to show. Texts follow the language in force
 * at the call, so tests that compare them set it first.
 */
#include "OstrelApp/Models/Views/FansPageRules.h"
#include "Support/LanguageScope.h"

#include <gtest/gtest.h>

namespace ostrel::testing {
namespace {

using FansPageRules::BannerAction;
using FansPageRules::HelperView;

// A row pairs a helper's state with the banner's title and its two buttons; an empty title means
// that no banner is expected.
TEST(HelperBanner, FirstMatchingStateChoosesTheBanner) {
  LanguageScope english(Language::english);
  struct Row {
    HelperView helper;
    std::optional<std::string> title;
    BannerAction secondary, primary;
  };
  // The first row shows that a removal outranks the state: the helper is not running, yet nothing
  // offers to reconnect, while the same state without the flag offers setup and a retry. In the
  // same way an outdated helper has one title while it is being updated and another when it is
  // left as it is.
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
      {{HelperState::refused}, "The fan helper refuses this copy of Ostrel", BannerAction::none,
       BannerAction::refreshHelper},
  };
  for (const auto& row : rows) {
    auto banner = FansPageRules::helperBanner(row.helper);
    // Presence is compared first, as an ASSERT, so a missing banner ends the test before it is
    // dereferenced. For the running helper both sides are empty, and the loop goes on without
    // reading a title.
    ASSERT_EQ(banner.has_value(), row.title.has_value()) << row.title.value_or("none");
    if (!banner) continue;
    EXPECT_EQ(banner->title, *row.title);
    EXPECT_EQ(banner->secondary, row.secondary) << *row.title;
    EXPECT_EQ(banner->primary, row.primary) << *row.title;
  }
}

// The password is asked for once only where the installed helper updates itself.
TEST(HelperBanner, SaysUpdatesNeedNoPasswordOnlyForAHelperThatUpdatesItself) {
  LanguageScope english(Language::english);
  // Both states lead to the same setup, so the promise about later updates has to hold for both.
  for (HelperState state : {HelperState::notInstalled, HelperState::needsApproval}) {
    for (bool updatesItself : {true, false}) {
      HelperView helper{state};
      helper.updatesItself = updatesItself;
      auto banner = FansPageRules::helperBanner(helper);
      ASSERT_TRUE(banner);
      // Each search result is compared with the flag, so the body must hold exactly one of the two
      // phrases. With updatesItself false, the first phrase has to be missing and the second
      // present; a body with both or neither fails.
      EXPECT_EQ(banner->body.find("updates need nothing more") != std::string::npos, updatesItself)
          << banner->body;
      EXPECT_EQ(banner->body.find("again after each update") != std::string::npos, !updatesItself)
          << banner->body;
    }
  }
}

// A helper that refuses this copy of the app says why, and the banner says what would help. Only
// where the helper came with another copy (another team signed it, or none did) does it offer to
// install the helper for this copy; otherwise it offers no install, which would not help, and never
// names a reinstall. A setting applied meanwhile waits for what the banner offers, not for a helper
// that would be ready by itself.
TEST(HelperBanner, ARefusalSaysTheHelpersReasonAndWhatWouldHelp) {
  LanguageScope english(Language::english);
  struct Row {
    std::string reason;
    std::string help;
    // Off unless a row says otherwise, so the two rows about signing teams are the ones that
    // expect an offer to install.
    bool takesOver = false;
  };
  // The reasons carry pids, uids, paths and limits that differ from case to case, so a rule has to
  // know them by a part of their text. The help is a part of the body too, not the whole of it. A
  // bad signature or a wrong identifier is about signing as well, but does not lead to an offer to
  // install.
  const Row rows[] = {
      {"runs with LD_PRELOAD set", "That variable makes a program load other code: start Ostrel without it."},
      {"traced by pid 42", "Close the debugger or tracer attached to Ostrel, then retry."},
      {"maps code from /home/a/lib.so, which uid 1000 can write", "Ostrel loaded a library that your account can change"},
      {"dumpable: uid 1000 can rewrite its memory", "start the Ostrel that was installed."},
      {"not validly signed", "not the one the helper trusts"},
      {"identifier dev.ostrel.other is not allowed", "not the one the helper trusts"},
      {"signed by team ABC, not XYZ", "installed from another copy of Ostrel. Install it for this copy", true},
      {"no developer team to check callers against (unsigned build)", "Install it for this copy", true},
      {"reading its program took longer than 20 s", "install Ostrel on a local disk."},
      {"opening its program took longer than 20 s", "install Ostrel on a local disk."},
      {"2 checks of its user's programs, given up at their limit, still wait on them", "retry once it does."},
      {"uid 1000 holds 64 connections", "close some, then retry."},
      {"has more memory mappings than a caller may have (over 4 MiB of maps)", "start Ostrel again without it."},
      {"process is gone", "Start Ostrel again, then retry; the helper’s log says more."},
  };
  for (const auto& [reason, help, takesOver] : rows) {
    SCOPED_TRACE(reason);
    // takesOverHelper is checked apart from the banner, so that the two cannot disagree about the
    // same reason.
    EXPECT_EQ(FansPageRules::takesOverHelper(reason), takesOver);
    // anyPending is set so that the banner has a pending line, which is compared further down.
    HelperView helper{.state = HelperState::refused, .anyPending = true, .refusal = reason};
    auto banner = FansPageRules::helperBanner(helper);
    ASSERT_TRUE(banner);
    // The reason is quoted unchanged and closed with a full stop, ahead of the advice.
    EXPECT_TRUE(banner->body.starts_with("The helper says: " + reason + ". ")) << banner->body;
    EXPECT_NE(banner->body.find(help), std::string::npos) << banner->body;
    // The search leaves out the first letter, so it finds both Reinstall and reinstall, but not
    // Install. A button title that is not set becomes an empty string, in which nothing is found.
    for (const auto& text : {banner->title, banner->body, banner->primaryTitle.value_or(""),
                             banner->secondaryTitle.value_or("")})
      EXPECT_EQ(text.find("einstall"), std::string::npos) << text;
    // With a take-over the install is the primary button and the retry moves to the second place;
    // otherwise the retry is the sole button.
    if (takesOver) {
      EXPECT_EQ(banner->body.find("came with"), std::string::npos) << "names no copy that may be gone";
      EXPECT_EQ(banner->primary, BannerAction::takeOverHelper);
      EXPECT_EQ(banner->primaryTitle, "Install for This Copy…");
      EXPECT_EQ(banner->secondary, BannerAction::refreshHelper);
      EXPECT_EQ(banner->pendingLine, "Your fan setting is applied once the helper is installed for this copy.");
    } else {
      EXPECT_EQ(banner->primary, BannerAction::refreshHelper);
      EXPECT_EQ(banner->secondary, BannerAction::none);
      EXPECT_EQ(banner->pendingLine, "Your fan setting is applied once the helper accepts this copy.");
    }
  }
}

// A card shows the user's waiting choice, else the helper's policy once read, else what the fan does.
TEST(FansPageRules, ACardShowsThePolicyTheFanRunsUnder) {
  const FanReading onAuto{.id = 0, .name = "Left", .rpm = 2400, .min = 1200, .max = 6000};
  // Same fan, now under manual control with a target of 2000. The target must not turn into a
  // fixed policy on the card.
  FanReading manual = onAuto;
  manual.manual = true;
  manual.target = 2000;
  // Policies are stored for fan 0 alone, which lets fan 1 show that a fan without an entry counts
  // as automatic once the policies have been read.
  const std::map<int, FanPolicy> stored{{0, FanPolicy::fixed(3000)}};
  const std::map<int, FanPolicy> waiting{{0, FanPolicy::fixed(4000)}};
  struct Row {
    const char* name;
    FanReading fan;
    std::map<int, FanPolicy> pending;
    bool available;
    std::optional<FanPolicy> shown;
  };
  // The stored 3000 is handed to the rule for every row, also where available is false, and must
  // then be ignored. A fan on auto shows automatic in that case, while a manual one shows no
  // policy, because its reading does not tell which policy set it. A waiting choice of 4000 is
  // shown even before the policies are read.
  const Row rows[] = {
      {"read", manual, {}, true, FanPolicy::fixed(3000)},
      {"read, none for the fan", FanReading{.id = 1, .name = "Right", .rpm = 2400, .min = 1200, .max = 6000}, {}, true,
       FanPolicy::automatic()},
      {"waiting choice", onAuto, waiting, false, FanPolicy::fixed(4000)},
      {"not read, fan on auto", onAuto, {}, false, FanPolicy::automatic()},
      {"not read, fan manual", manual, {}, false, std::nullopt},
  };
  for (const auto& row : rows)
    EXPECT_EQ(FansPageRules::cardPolicy(row.fan, stored, row.pending, row.available), row.shown) << row.name;
}

// A machine whose sample holds no fans is offered no fan control, whatever the helper's state: no
// setup, no reconnection, no fan chart or safety note. Only a removal already under way is shown.
TEST(HelperBanner, AMachineWithoutFansIsOfferedNoFanControl) {
  LanguageScope english(Language::english);
  for (HelperState state : {HelperState::unknown, HelperState::notInstalled, HelperState::needsApproval,
                            HelperState::notRunning, HelperState::outdated, HelperState::running}) {
    HelperView fanless{state};
    fanless.fanless = true;
    // Even a setting that waits for the helper must not bring up a banner here.
    fanless.anyPending = true;
    EXPECT_FALSE(FansPageRules::helperBanner(fanless)) << static_cast<int>(state);
    // The same view with a removal added has a banner again, so the removal has to be looked at
    // before the lack of fans.
    fanless.uninstalling = true;
    const auto removal = FansPageRules::helperBanner(fanless);
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->title, "Uninstalling the fan helper…");
  }
  // A known count of 0 hides the chart, while an empty count does not: the two must not be treated
  // alike, or the chart would be missing until the first sample.
  EXPECT_FALSE(FansPageRules::showsFanChart(0u));
  EXPECT_TRUE(FansPageRules::showsFanChart(2u));
  EXPECT_TRUE(FansPageRules::showsFanChart(std::nullopt)) << "before the first sample tells";
}

TEST(HelperBanner, OnlyARestartingHelperIsSaidToUpdateItself) {
  LanguageScope english(Language::english);
  // Filled by position: the second value is the removal, off here, and the third is the one that
  // gives the updating title in the table above. A new field in between would shift these flags,
  // and the call could still compile.
  auto restarting = FansPageRules::helperBanner({HelperState::outdated, false, true, false, true});
  EXPECT_EQ(restarting->body, "It switches to the new version by itself in a few seconds.");
  // With its flags at their defaults an outdated helper stays as it is, so the body must not
  // promise a change by itself and points to Settings instead. The table above gives this state no
  // button.
  auto leftAlone = FansPageRules::helperBanner({HelperState::outdated});
  EXPECT_EQ(leftAlone->body.find("by itself"), std::string::npos);
  EXPECT_NE(leftAlone->body.find("uninstall it in Settings"), std::string::npos);
}

TEST(HelperBanner, PendingLineSpinnerAndDisabledButtons) {
  LanguageScope english(Language::english);
  // The waiting setting brings the pending line, and the setup under way brings the progress text
  // and disables the buttons. The idle view below has the same state without the flags and shows
  // none of this.
  HelperView waiting{HelperState::notInstalled};
  waiting.anyPending = true;
  waiting.settingUp = true;
  auto banner = FansPageRules::helperBanner(waiting);
  EXPECT_EQ(banner->pendingLine, "Your fan setting is applied as soon as the helper is ready.");
  EXPECT_EQ(banner->progress, "Setting up…");
  EXPECT_FALSE(banner->buttonsEnabled);

  // A running helper has no banner on its own; the removal brings one, and with busy set its
  // progress text speaks of uninstalling.
  HelperView removing{HelperState::running, true};
  removing.busy = true;
  EXPECT_EQ(FansPageRules::helperBanner(removing)->progress, "Uninstalling…");

  auto idle = FansPageRules::helperBanner({HelperState::notInstalled});
  EXPECT_FALSE(idle->pendingLine);
  EXPECT_FALSE(idle->progress);
  EXPECT_TRUE(idle->buttonsEnabled);
  // Busy alone is enough to disable the buttons, also where no setup or removal is under way.
  HelperView busy{HelperState::notRunning};
  busy.busy = true;
  EXPECT_FALSE(FansPageRules::helperBanner(busy)->buttonsEnabled);

  // A waiting setting does not bring up a banner by itself: with a running helper there is nothing
  // for the user to do.
  HelperView running{HelperState::running};
  running.anyPending = true;
  EXPECT_FALSE(FansPageRules::helperBanner(running));
}

// With a single fan the button is left out even when the helper runs. An outdated helper still
// counts as one that answers, so it keeps the button for two fans.
TEST(FansPage, AllFansButtonNeedsTwoFansAndAnAnsweringHelper) {
  EXPECT_FALSE(FansPageRules::showsAllFansButton(1, HelperState::running));
  for (auto state : {HelperState::running, HelperState::outdated})
    EXPECT_TRUE(FansPageRules::showsAllFansButton(2, state));
  for (auto state : {HelperState::notInstalled, HelperState::needsApproval, HelperState::notRunning,
                     HelperState::unknown}) {
    EXPECT_FALSE(FansPageRules::showsAllFansButton(2, state));
  }
}

TEST(FansPage, SafetyNoteNamesThisMachinesCeilingResumePointAndCoolDownInTheChosenUnit) {
  LanguageScope english(Language::english);
  // Compared as a whole, since the two limits and the cool-down all come from the machine's
  // SafetyLimits and a swapped pair would still read well.
  EXPECT_EQ(FansPageRules::safetyNote(false, SafetyLimits::appleSilicon),
            "Safety: fans go back to Auto while the CPU/GPU is at or above 110 °C, and your settings resume once "
            "it has stayed below 100 °C for 60 s; also whenever the helper stops.");
  // The limits are held in Celsius and converted for the text: 95 × 9/5 + 32 = 203 and 85 × 9/5 +
  // 32 = 185.
  EXPECT_NE(FansPageRules::safetyNote(true, SafetyLimits::intel).find("at or above 203 °F, and your settings "
                                                                       "resume once it has stayed below 185 °F"),
            std::string::npos);
  // Without limits the note is empty, so it states no figures that may not fit the machine.
  EXPECT_EQ(FansPageRules::safetyNote(false, std::nullopt), "") << "no machine known yet";
  LanguageScope chinese(Language::simplifiedChinese);
  EXPECT_EQ(FansPageRules::safetyNote(false, SafetyLimits::intel),
            "安全保护：CPU/GPU 温度达到或高于 95 °C 时，风扇会恢复自动；温度低于 85 °C 并持续 60 "
            "秒后再恢复你的设置；辅助程序停止时风扇也会恢复自动。");
}

// The seconds of the cool-down passed are cut, never rounded up nor past the cool-down itself, so
// the banner never shows the hold as over while it still holds.
TEST(FansPage, FailsafeBannerSaysTheHoldInTheChosenUnitWithTheCoolDownPassed) {
  LanguageScope english(Language::english);
  // Without a hold there is neither a banner nor a line, even though temperatures can be read,
  // which is what the last argument says.
  EXPECT_FALSE(FansPageRules::failsafeBanner(false, std::nullopt, true));
  EXPECT_FALSE(FansPageRules::failsafeLine(false, std::nullopt));
  struct Case {
    bool fahrenheit;
    double cooled;
    const char* expected;
  };
  // 59.9 is cut to 59, since rounding would show 60 while the hold goes on. 75 is held to the
  // cool-down's 60, and a negative time shows as 0.
  for (const Case& c : {Case{false, 59.9, "reached 95 °C. The fans stay on Auto until it has stayed below 85 °C for "
                                          "60 s (59 s so far)"},
                        Case{true, 75, "reached 203 °F. The fans stay on Auto until it has stayed below 185 °F for "
                                       "60 s (60 s so far)"},
                        Case{false, -1, "for 60 s (0 s so far)"}}) {
    // After the first field come the temperature that starts the hold, the one to stay below, the
    // cool-down in seconds and the seconds of it passed.
    FailsafeHold hold{{}, 95, 85, 60, c.cooled};
    auto banner = FansPageRules::failsafeBanner(c.fahrenheit, hold, true);
    ASSERT_TRUE(banner);
    EXPECT_NE(banner->body.find(c.expected), std::string::npos) << banner->body;
  }
}

// A machine with no temperature to read holds because it is blind: the banner names no temperature
// it never read, in either language.
TEST(FansPage, FailsafeBannerOfABlindMachineNamesNoTemperatureReached) {
  // The hold carries 95 here as well, so the banner has to leave it out because of its last
  // argument, not because the value is missing. 85 is still named, as it is the way out of the
  // hold, and 12.5 seconds are cut to 12.
  FailsafeHold hold{{}, 95, 85, 60, 12.5};
  for (Language language : {Language::english, Language::simplifiedChinese}) {
    LanguageScope scope(language);
    auto banner = FansPageRules::failsafeBanner(false, hold, false);
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->body.find("95 °C"), std::string::npos) << banner->body;
    EXPECT_EQ(banner->body,
              language == Language::english
                  ? "No CPU/GPU temperature can be read, so the fans stay on Auto until one stays below 85 °C for 60 s "
                    "(12 s so far). Fan settings you apply meanwhile wait for the cool-down."
                  : "无法读取 CPU/GPU 温度，因此风扇将保持自动，直到温度低于 85 °C 并持续 60 秒（已持续 12 "
                    "秒）。在此期间应用的风扇设置会等降温结束后再生效。");
  }
}

}  // namespace
}  // namespace ostrel::testing
