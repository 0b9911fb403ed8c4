/*
 * Turns settings and system states into what the settings page shows: picker options, notices,
 * status texts and control ranges. Each function computes its answer from its arguments alone and
 * stores nothing, so the caller asks again when a state changes. The threshold makes a round trip:
 * it is kept in Celsius, thresholdStepper converts it to the shown unit, and storedThreshold
 * converts the chosen value back.
 */
#include "OstrelApp/Models/Views/SettingsRules.h"

#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelL10n/L10n.h"

#include <cmath>

namespace ostrel::SettingsRules {

std::vector<std::pair<std::string, std::string>> languageOptions() {
  // Only the label goes through tr; the value "system" is the same in every language.
  std::vector<std::pair<std::string, std::string>> options{{tr("System"), "system"}};
  for (Language language : allLanguages)
    options.emplace_back(std::string(displayName(language)), std::string(rawValue(language)));
  return options;
}

std::vector<std::pair<std::string, double>> intervalOptions() {
  return {{"0.5 s", 0.5}, {"1 s", 1}, {"2 s", 2}, {"5 s", 5}};
}

bool launchAtLoginEnabled(LoginItemAccess::State state) {
  // Waiting for approval leaves the switch enabled, so it can still be turned off meanwhile.
  return state != LoginItemAccess::State::unknown && state != LoginItemAccess::State::unavailable;
}

std::optional<LoginNotice> loginNotice(LoginItemAccess::State state,
                                       const std::optional<std::string>& error) {
  LoginNotice notice;
  if (state == LoginItemAccess::State::needsApproval) {
    notice.symbol = "hourglass";
    notice.message = tr(otherDesktopOnly("Launch at login is waiting for macOS approval."));
    notice.offersSettingsButton = true;
  } else if (state == LoginItemAccess::State::unavailable) {
    notice.symbol = "exclamationmark.triangle";
    notice.message = tr("macOS could not find Ostrel’s login item. Open the installed app and try again.");
  } else if (!error) {
    // Reached only when the state itself needs no notice. With an error set, the function goes on
    // and returns a notice with empty symbol and message.
    return std::nullopt;
  }
  // The error is attached to the approval and unavailable notices too, beside their own message.
  notice.error = error;
  return notice;
}

std::string runsFrom(const std::string& running, const std::optional<std::string>& installed) {
  // An empty optional never equals a string, so without an installed copy both tests fail and the
  // last text is used. The comparison is by exact text: two spellings of one folder count as
  // different.
  if (installed == running) return tr("Runs from %1$@.", running);
  if (installed) {
    return tr("Runs from %1$@, not the installed copy; launch at login and the fan helper use the one in %2$@.",
              running, *installed);
  }
  return tr("Runs from %1$@, not installed. Install Ostrel (scripts/install) to start it from the applications "
            "menu and at login.",
            running);
}

// A button is offered only where the user can act: allow before the first request, openSettings
// when notifications are denied or banners are off. Elsewhere the button is none and its title
// empty.
NotificationStatus notificationStatus(NotificationState state) {
  switch (state) {
    case NotificationState::unknown:
      return {"hourglass", tr("Checking notification permission…"), NotificationButton::none, ""};
    case NotificationState::unavailable:
      return {"bell.slash", tr("Notifications require an app bundle."), NotificationButton::none, ""};
    case NotificationState::notRequested:
      return {"bell.badge", tr("Notification permission has not been requested."), NotificationButton::allow,
              tr("Allow notifications")};
    case NotificationState::denied:
      return {"bell.slash", tr(otherDesktopOnly("Notifications are disabled in macOS.")),
              NotificationButton::openSettings, tr("Open notification settings")};
    case NotificationState::allowed:
      return {"checkmark.circle", tr("macOS has authorized notifications."), NotificationButton::none, ""};
    case NotificationState::bannersDisabled:
      return {"bell", tr("Notifications are authorized, but banners are disabled."),
              NotificationButton::openSettings, tr("Open notification settings")};
  }
  return {"hourglass", tr("Checking notification permission…"), NotificationButton::none, ""};
}

std::string thresholdLabel(double storedThreshold, bool fahrenheit) {
  // The same flag picks the number's unit and the sign after it, so the two cannot disagree.
  std::string value = Settings::thresholdText(storedThreshold, fahrenheit);
  return fahrenheit ? tr("Threshold: %1$@ °F", value) : tr("Threshold: %1$@ °C", value);
}

Stepper thresholdStepper(double stored, bool fahrenheit) {
  double celsius = Settings::thresholdValue(stored);
  // The limits are 60 and 105 °C converted: 60 * 9 / 5 + 32 = 140 and 105 * 9 / 5 + 32 = 221. A
  // change to one range must be made in the other.
  if (fahrenheit) return {140, 221, 1, std::round(celsius * 9 / 5 + 32)};
  return {60, 105, 1, std::round(celsius)};
}

// For example 195 °F gives 163 * 5 / 9 = 90.555…, stored as 90.56; thresholdStepper turns that
// into 195.008 and rounds it to 195 again.
double storedThreshold(double stepperValue, bool fahrenheit) {
  // A whole degree Fahrenheit is stored to the hundredth of a degree Celsius: close enough to come
  // back as the same whole degree, without the tail of digits the division leaves.
  double celsius = fahrenheit ? std::round((std::round(stepperValue) - 32) * 5 / 9 * 100) / 100
                              : std::round(stepperValue);
  return Settings::thresholdValue(celsius);
}

std::string helperText(HelperState state) {
  switch (state) {
    case HelperState::unknown:
      return "…";
    case HelperState::notInstalled:
      return tr("not installed");
    case HelperState::needsApproval:
      return tr("waiting for approval");
    case HelperState::notRunning:
      return tr("not responding");
    case HelperState::outdated:
      return tr("outdated");
    case HelperState::running:
      return tr("running");
    case HelperState::refused:
      return tr("refuses this copy of Ostrel");
  }
  return "…";
}

bool showsUninstall(HelperState state) {
  // Lists the states that show the control, so unknown and notInstalled hide it, and a new state
  // does too until it is added here.
  return state == HelperState::needsApproval || state == HelperState::notRunning ||
         state == HelperState::outdated || state == HelperState::running || state == HelperState::refused;
}

}  // namespace ostrel::SettingsRules
