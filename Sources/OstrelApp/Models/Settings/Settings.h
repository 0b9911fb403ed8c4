#pragma once

#include "OstrelApp/Models/Settings/TitleMetric.h"
#include "Platform/Defaults/UserDefaults.h"

#include <string>

namespace ostrel {

// The application's settings keys over the user-defaults store: registration of the defaults,
// normalisation of stored values that are out of range, and the readers' own range rules.
namespace Settings {

inline constexpr const char* showInDock = "showInDock";
inline constexpr const char* slowdownAlerts = "slowdownAlerts";
inline constexpr const char* interval = "interval";
inline constexpr const char* titleMetric = "titleMetric";
inline constexpr const char* alertsEnabled = "alertsEnabled";
inline constexpr const char* alertThreshold = "alertThreshold";
inline constexpr const char* fahrenheit = "fahrenheit";
inline constexpr const char* language = "language";  // not registered; readers default to "system"
inline constexpr const char* unnamedSensors = "unnamedSensors";  // not registered; default false

// Writes one setting. When the store cannot be saved (a full disk, a preferences folder that
// cannot be written) the value still holds for this run and the reason goes to standard error:
// a setting that is not kept is no reason to end the application.
void store(UserDefaults& defaults, const std::string& key, UserDefaults::Value value);

// Registers the seven defaults, then normalises the same store.
void registerDefaults(UserDefaults& defaults);

// Rewrites out-of-range stored values, writing only where the stored (or registered) object is
// not already the normalised value: "interval" (0.5, 1, 2, 5, else 2), "alertThreshold" (finite,
// 60...105, else 90), "titleMetric" (a raw value, else "cpu"), "language" ("system", "en",
// "zh-Hans", else "system").
void normalize(UserDefaults& defaults);

// The value when it is exactly 0.5, 1, 2 or 5, otherwise 2.
double intervalValue(double value);
// The threshold when finite and within 60...105, otherwise 90.
double thresholdValue(double value);
// The alert threshold as the settings page shows it (the unit is the caller's): "%g" of the
// threshold, converted to Fahrenheit and rounded to one decimal when asked.
std::string thresholdText(double threshold, bool fahrenheit);

// The stored title metric; missing or unknown counts as cpu.
TitleMetric storedTitleMetric(const UserDefaults& defaults);

}  // namespace Settings
}  // namespace ostrel
