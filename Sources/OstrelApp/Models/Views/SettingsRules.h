#pragma once

#include "OstrelApp/Models/LoginItem/LoginItemAccess.h"
#include "OstrelApp/Models/Monitor/Monitor.h"
#include "OstrelApp/Models/Notifications/NotificationAccess.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::SettingsRules {

// The language picker: "System" ("system"), then each language by its own name ("en", "zh-Hans").
std::vector<std::pair<std::string, std::string>> languageOptions();
// The interval picker's labels and values, written as they stand: "0.5 s", "1 s", "2 s", "5 s".
std::vector<std::pair<std::string, double>> intervalOptions();

// The launch-at-login switch is disabled while the login item's state is unknown or unavailable.
bool launchAtLoginEnabled(LoginItemAccess::State state);

// The login-item notice: shown while the state needs approval or is unavailable, or an error is
// set. `message` and `symbol` are empty when only the error is to be shown.
struct LoginNotice {
  std::string symbol;
  std::string message;
  bool offersSettingsButton = false;  // "Open Login Items settings"
  std::optional<std::string> error;
};
std::optional<LoginNotice> loginNotice(LoginItemAccess::State state, const std::optional<std::string>& error);

// Where the application runs from, for the About section: `running` is the running application's
// folder (or its program, outside one), `installed` the installed application folder when there
// is one (OstrelInstall::installed, which is `running` itself when that is installed). Run from
// anywhere else (a build folder), the text says so and what launch at login and the fan helper
// use: the installed copy, or, with none, how to install one.
std::string runsFrom(const std::string& running, const std::optional<std::string>& installed);

using NotificationState = NotificationAccess::State;
enum class NotificationButton { none, allow, openSettings };
struct NotificationStatus {
  std::string symbol;
  std::string text;
  NotificationButton button = NotificationButton::none;
  std::string buttonTitle;
};
NotificationStatus notificationStatus(NotificationState state);
// The panel stands while either alert switch is on.
inline bool showsNotificationStatus(bool slowdownAlerts, bool alertsEnabled) {
  return slowdownAlerts || alertsEnabled;
}

// "Threshold: %1$@ °C" or "… °F" with Settings::thresholdText.
std::string thresholdLabel(double storedThreshold, bool fahrenheit);
// The stepper in the shown unit, in whole degrees of it: 60…105 °C or 140…221 °F, step 1.
struct Stepper {
  double minimum, maximum, step, value;
};
Stepper thresholdStepper(double storedThreshold, bool fahrenheit);
// The Celsius value to store for a stepper value: a whole degree Celsius, or the whole degree
// Fahrenheit converted back and rounded to a hundredth; 90 when the result is not finite or
// outside 60…105.
double storedThreshold(double stepperValue, bool fahrenheit);

// "…", "not installed", "waiting for approval", "not responding", "outdated", "running".
std::string helperText(HelperState state);
// The row's Uninstall control is shown for an installed helper (approval, not responding,
// outdated, running) and enabled unless the monitor is busy with the helper or setting it up.
bool showsUninstall(HelperState state);
inline bool uninstallEnabled(bool helperBusy, bool settingUp) {
  return !helperBusy && !settingUp;
}

}  // namespace ostrel::SettingsRules
