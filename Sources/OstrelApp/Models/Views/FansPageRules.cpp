/*
 * Turns the monitor's published state into the texts, buttons and yes/no choices of the fans page,
 * with no state of its own. helperBanner picks title, body and buttons from the helper's state,
 * then lays the pending line, the spinner line and the button lock over whatever was picked. A
 * refusal reason is sorted by takesOverHelper, and the banner's buttons, its pending line and
 * refusalHelp all follow that one test, so they cannot contradict each other. cardPolicy chooses
 * between a waiting, a stored and an observed policy for one fan. The last functions word the
 * failsafe, before and during a hold, in the chosen temperature unit.
 */
#include "OstrelApp/Models/Views/FansPageRules.h"

#include "CleanKit/Pulse/MachinePulse.h"
#include "OstrelApp/Models/Views/MonitorDisplay.h"
#include "OstrelKit/Fans/SafetyLimits.h"
#include "OstrelL10n/L10n.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

namespace ostrel::FansPageRules {

// The order of the tests is a ranking. A removal comes before the fanless test, so it still shows
// on a machine without fans, and both come before the helper's state, which is not looked at while
// either applies.
std::optional<Banner> helperBanner(const HelperView& helper) {
  Banner banner;
  if (helper.uninstalling) {
    banner.symbol = "hourglass";
    banner.title = tr("Uninstalling the fan helper…");
    banner.body =
        tr("Fan controls are paused while the helper is removed. Sensor readings remain available.");
  } else if (helper.fanless) {
    // Returning here also skips the pending and progress lines below, so a waiting setting or a
    // running setup cannot bring up a banner on a fanless machine.
    return std::nullopt;
  } else {
    // There is no default case: a state added to HelperState without a case here would drop out of
    // the switch and return a banner with an empty title and body.
    switch (helper.state) {
      case HelperState::unknown:
        banner.symbol = "hourglass";
        banner.title = tr("Checking the fan helper…");
        banner.body = tr("Reading the helper’s status. You can keep viewing sensor readings.");
        break;
      case HelperState::notInstalled:
      case HelperState::needsApproval:
        banner.symbol = "fan";
        banner.title = tr("Let Ostrel control the fans");
        // Only a helper that updates itself needs the password once: one installed from a copy
        // its user could change is installed again with each update.
        banner.body =
            helper.updatesItself
                ? tr("Fan control uses a small helper that runs with system rights. It only sets fan speeds "
                     "within the fan's own "
                     "limits, and hands the fans back to macOS when the helper stops or the Mac gets too hot. "
                     "macOS asks for "
                     "your password once; updates need nothing more.")
                : tr("Fan control uses a small helper that runs with system rights. It only sets fan speeds "
                     "within the fan's own limits, and hands the fans back to the system when the helper stops "
                     "or the computer gets too hot. The system asks for your password to install it, and again "
                     "after each update of Ostrel.");
        banner.primaryTitle = tr("Allow…");
        banner.primary = BannerAction::beginSetup;
        break;
      case HelperState::notRunning:
        banner.symbol = "exclamationmark.triangle";
        banner.title = tr("Could not connect to the fan helper");
        banner.body =
            tr("Check the connection again, or reinstall the helper. macOS may ask for an administrator "
               "password.");
        banner.secondaryTitle = tr("Reinstall…");
        banner.secondary = BannerAction::beginSetup;
        banner.primaryTitle = tr("Retry");
        banner.primary = BannerAction::refreshHelper;
        break;
      case HelperState::outdated:
        banner.symbol = "arrow.triangle.2.circlepath";
        // Neither branch sets a button, since there is nothing to press in this banner: the first
        // waits for the restart and the second sends the user to Settings.
        if (helper.installing) {
          banner.title = tr("Updating the fan helper…");
          banner.body = tr("It switches to the new version by itself in a few seconds.");
        } else {
          banner.title = tr("The fan helper is from an older version");
          banner.body =
              tr("Fan control keeps working. To update the helper, uninstall it in Settings and allow it "
                 "again here.");
        }
        break;
      case HelperState::refused:
        banner.symbol = "exclamationmark.triangle";
        banner.title = tr("The fan helper refuses this copy of Ostrel");
        // The helper's own words go in unchanged as the first argument; the second is the advice
        // that refusalHelp derives from the same words.
        banner.body = tr("The helper says: %1$@. %2$@", helper.refusal.value_or(tr("no reason given")),
                         refusalHelp(helper.refusal.value_or("")));
        // Retrying moves to the second place here, because only an install from this copy ends
        // such a refusal. The test is the one refusalHelp starts with, so the button appears
        // exactly when the advice tells the user to install.
        if (takesOverHelper(helper.refusal.value_or(""))) {
          banner.secondaryTitle = tr("Retry");
          banner.secondary = BannerAction::refreshHelper;
          banner.primaryTitle = tr("Install for This Copy…");
          banner.primary = BannerAction::takeOverHelper;
        } else {
          banner.primaryTitle = tr("Retry");
          banner.primary = BannerAction::refreshHelper;
        }
        break;
      case HelperState::running:
        return std::nullopt;
    }
  }
  // The removal banner never mentions a refusal, so the two refusal wordings are kept out of it
  // and the general line below is used instead.
  if (helper.anyPending && helper.state == HelperState::refused && !helper.uninstalling)
    banner.pendingLine = takesOverHelper(helper.refusal.value_or(""))
                             ? tr("Your fan setting is applied once the helper is installed for this copy.")
                             : tr("Your fan setting is applied once the helper accepts this copy.");
  else if (helper.anyPending)
    banner.pendingLine = tr("Your fan setting is applied as soon as the helper is ready.");
  // With both flags set the removal is named, matching the title chosen above.
  if (helper.uninstalling)
    banner.progress = tr("Uninstalling…");
  else if (helper.settingUp)
    banner.progress = tr("Setting up…");
  // A removal needs no part in this condition, as its banner has no buttons to lock.
  banner.buttonsEnabled = !helper.settingUp && !helper.busy;
  return banner;
}

// These prefixes must stay letter for letter what the daemon sends, and they are matched at the
// start only: "unsigned" or a reason that mentions a team further on does not count.
bool takesOverHelper(const std::string& reason) {
  // The daemon's words for a caller signed by a team other than its own, and for a daemon without one.
  return reason.starts_with("signed by team ") || reason.starts_with("no developer team to check callers against");
}

// The first match wins, so the order matters: exact beginnings are tried before words found
// anywhere. A reason such as "signed by team X" also contains "signed"; were takesOverHelper not
// asked first, it would get the advice about starting another copy instead of the one about
// installing.
std::string refusalHelp(const std::string& reason) {
  if (takesOverHelper(reason))
    return tr("The helper was installed from another copy of Ostrel. Install it for this copy to control the fans "
              "from here; the system asks for an administrator’s password.");
  // Finds the part anywhere in the reason, with upper and lower case told apart.
  auto says = [&](std::string_view part) { return reason.find(part) != std::string::npos; };
  if (reason.starts_with("runs with "))
    return tr("That variable makes a program load other code: start Ostrel without it.");
  if (reason.starts_with("traced by pid")) return tr("Close the debugger or tracer attached to Ostrel, then retry.");
  // Both parts are required, because the advice only fits a library the account can change. A
  // "maps code from" reason without "can write" goes on to the tests below.
  if (reason.starts_with("maps code from ") && says("can write"))
    return tr("Ostrel loaded a library that your account can change: start it without what loads that library "
              "(a preload or a plugin folder of your own), or have the file belong to root.");
  if (reason.starts_with("dumpable:"))
    return tr("This copy of Ostrel does not protect its memory: start the Ostrel that was installed.");
  // As a plain substring, "signed" also covers "unsigned".
  if (says("signed") || says("identifier") || says("larger than a caller's program may be"))
    return tr("This copy of Ostrel is not the one the helper trusts: start the Ostrel the helper came with.");
  if (says("took longer than"))
    return tr("Its program could not be read in time: it may lie on a slow or unresponsive disk or network "
              "folder. Retry once that disk answers, or install Ostrel on a local disk.");
  if (says("given up at their limit"))
    return tr("Checks of your account’s programs still wait on a disk that does not answer: retry once it does.");
  // Each word alone is too common to tell this case, so both must occur.
  if (says("holds") && says("connections"))
    return tr("Programs of your account hold every connection the helper gives one account: close some, then "
              "retry.");
  if (says("more memory mappings") || says("larger environment") || says("too long to check"))
    return tr("Something loaded into Ostrel makes it far larger than it is: start Ostrel again without it.");
  // Catches any wording not known above, so a helper with new reasons still leaves the user with
  // something to try.
  return tr("Start Ostrel again, then retry; the helper’s log says more.");
}

std::optional<FanPolicy> cardPolicy(const FanReading& fan, const std::map<int, FanPolicy>& policies,
                                    const std::map<int, FanPolicy>& pending, bool policiesAvailable) {
  // The waiting choice is looked up even when the helper's policies are known; otherwise the card
  // would fall back to the old policy until the helper had taken the new one.
  if (auto waiting = pending.find(fan.id); waiting != pending.end()) return waiting->second;
  if (policiesAvailable) {
    auto kept = policies.find(fan.id);
    // No entry in a map that was read is an answer, automatic, unlike the empty result below,
    // which means the policy is not known.
    return kept == policies.end() ? FanPolicy::automatic() : kept->second;
  }
  // An entry left in `policies` is ignored from here on. A manual fan with an old entry and no
  // waiting choice gives nothing, not that entry.
  if (!fan.manual) return FanPolicy::automatic();
  return std::nullopt;
}

bool showsFanChart(const std::optional<std::size_t>& fanCount) {
  return !fanCount || *fanCount > 0;
}

bool showsAllFansButton(std::size_t fanCount, HelperState state) {
  return fanCount >= 2 && (state == HelperState::running || state == HelperState::outdated);
}

std::string safetyNote(bool fahrenheit, const std::optional<SafetyLimits>& limits) {
  if (!limits) return "";
  // Converts before making the number whole, and in floating point throughout: 95 °C becomes 95 *
  // 9 / 5 + 32 = 203 °F.
  auto temperature = [fahrenheit](double celsius) {
    return fahrenheit ? wholeNumber(celsius * 9 / 5 + 32) + " °F" : wholeNumber(celsius) + " °C";
  };
  return tr(
      "Safety: fans go back to Auto while the CPU/GPU is at or above %1$@, and your settings resume once it "
      "has stayed below %2$@ for %3$@ s; also whenever the helper stops.",
      temperature(limits->ceiling), temperature(limits->resumeBelow),
      std::to_string(limits->coolDown.count()));
}

namespace {
// The same conversion as in safetyNote; change both together, or the note and the banner would
// name different figures for one limit.
std::string wholeTemperature(bool fahrenheit, double celsius) {
  return fahrenheit ? wholeNumber(celsius * 9 / 5 + 32) + " °F" : wholeNumber(celsius) + " °C";
}
// Whole seconds, cut rather than rounded, so the cool-down never shows as passed early.
std::string seconds(double value) {
  // Negative values become 0 before the cut, since floor would turn -0.2 into -1; 59.9 shows as
  // 59.
  return wholeNumber(std::floor(std::max(value, 0.0)));
}
}  // namespace

std::optional<FailsafeBanner> failsafeBanner(bool fahrenheit, const std::optional<FailsafeHold>& hold,
                                             bool temperatureRead, bool heldAtMaximum) {
  if (!hold) return std::nullopt;
  // Capped so the progress never exceeds the time asked for: 75 s cooled of a 60 s cool-down shows
  // as 60.
  const std::string cooled = seconds(std::min(hold->cooled, hold->coolDown));
  // A machine with no temperature to read holds because it cannot tell it is safe, not because it
  // reached the ceiling.
  std::string body =
      temperatureRead
          ? tr("The CPU/GPU reached %1$@. The fans stay on Auto until it has stayed below %2$@ for %3$@ s (%4$@ s "
               "so far). Fan settings you apply meanwhile wait for the cool-down.",
               wholeTemperature(fahrenheit, hold->ceiling), wholeTemperature(fahrenheit, hold->resumeBelow),
               seconds(hold->coolDown), cooled)
          : tr("No CPU/GPU temperature can be read, so the fans stay on Auto until one stays below %1$@ for %2$@ s "
               "(%3$@ s so far). Fan settings you apply meanwhile wait for the cool-down.",
               wholeTemperature(fahrenheit, hold->resumeBelow), seconds(hold->coolDown), cooled);
  // The failsafe keeps a fan already run flat out at its maximum: more cooling, never less.
  if (heldAtMaximum) body = MachinePulse::sentences(body, tr("Fans you run at their maximum stay at it."));
  return FailsafeBanner{tr("Failsafe: fans on Auto"), std::move(body)};
}

// Names neither the cause nor the progress, so unlike the banner it needs no word on whether a
// temperature can be read.
std::optional<std::string> failsafeLine(bool fahrenheit, const std::optional<FailsafeHold>& hold) {
  if (!hold) return std::nullopt;
  return tr("Failsafe: fans on Auto until the CPU/GPU stays below %1$@ for %2$@ s.",
            wholeTemperature(fahrenheit, hold->resumeBelow), seconds(hold->coolDown));
}

}  // namespace ostrel::FansPageRules
