/*
 * Puts defaults under the settings keys and corrects stored values that break their rules.
 * registerDefaults ends in normalize, which passes the settings it checks through those rules and
 * hands a replacement to store, where writing errors are caught. thresholdText and
 * storedTitleMetric apply the same rules when reading, so they give a usable result even if
 * nothing was normalised first.
 */
#include "OstrelApp/Models/Settings/Settings.h"

#include "Platform/Defaults/UserDefaults.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <cmath>
#include <iostream>
#include <stdexcept>
#include <variant>

namespace ostrel::Settings {
namespace {

// Writes the number unless the object under the key is already a number equal to it.
void writeNumberUnlessEqual(UserDefaults& defaults, const char* key, double value) {
  auto object = defaults.object(key);
  if (object) {
    if (const auto* real = std::get_if<double>(&*object); real != nullptr && *real == value) return;
    // A whole number counts as equal too: an integer 2 stays as it is and is not rewritten as 2.0.
    if (const auto* whole = std::get_if<std::int64_t>(&*object);
        whole != nullptr && static_cast<double>(*whole) == value) {
      return;
    }
  }
  store(defaults, key, value);
}

}  // namespace

void store(UserDefaults& defaults, const std::string& key, UserDefaults::Value value) {
  try {
    defaults.set(key, std::move(value));
  } catch (const std::runtime_error& error) {
    std::cerr << "ostrel: the setting " << key << " is not kept after this run: " << error.what() << "\n";
  }
}

void registerDefaults(UserDefaults& defaults) {
  defaults.registerDefaults({
      {showInDock, true},
      {slowdownAlerts, true},
      {interval, 2.0},
      {titleMetric, std::string("cpu")},
      {alertsEnabled, false},
      {alertThreshold, 90.0},
      {fahrenheit, false},
  });
  // Runs after the registration, so that a key nobody has set reads as its valid default and
  // causes no write.
  normalize(defaults);
}

void normalize(UserDefaults& defaults) {
  writeNumberUnlessEqual(defaults, interval, intervalValue(defaults.number(interval)));
  writeNumberUnlessEqual(defaults, alertThreshold, thresholdValue(defaults.number(alertThreshold)));

  auto metric = defaults.string(titleMetric);
  if (!metric || !TitleMetrics::fromRaw(*metric)) store(defaults, titleMetric, std::string("cpu"));

  // A missing language becomes "system" here, passes the check below and stays unset.
  auto chosen = defaults.string(language).value_or("system");
  if (chosen != "system" && chosen != "en" && chosen != "zh-Hans")
    store(defaults, language, std::string("system"));
}

double intervalValue(double value) {
  // Exact comparison works because all four numbers have exact binary forms; NaN equals none of
  // them and gives 2.
  return (value == 0.5 || value == 1 || value == 2 || value == 5) ? value : 2;
}

double thresholdValue(double value) {
  return (std::isfinite(value) && value >= 60 && value <= 105) ? value : 90;
}

std::string thresholdText(double threshold, bool fahrenheit) {
  double t = thresholdValue(threshold);
  // Converts after the range rule, which is in Celsius: 90 gives 194, and 60.3 gives 140.54, shown
  // as 140.5.
  if (fahrenheit) t = std::round((t * 9 / 5 + 32) * 10) / 10;  // std::round: halves away from zero
  return fmt::sprintf("%g", t);
}

TitleMetric storedTitleMetric(const UserDefaults& defaults) {
  auto raw = defaults.string(Settings::titleMetric);
  if (!raw) return TitleMetric::cpu;
  return TitleMetrics::fromRaw(*raw).value_or(TitleMetric::cpu);
}

}  // namespace ostrel::Settings
