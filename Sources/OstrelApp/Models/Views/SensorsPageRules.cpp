/*
 * Builds the sensor page's cards from one snapshot and a search text, and tells whether the search
 * finds anything. Both cards and anythingMatches ask SensorSearch::matches and walk the
 * electricalCards list, giving temperatures no category and electrical readings their card title.
 * This keeps the two answers in step, so a change to one loop's filter has to be made in the other
 * as well. The battery is judged apart by showsBattery, and cards adds nothing for it.
 */
#include "OstrelApp/Models/Views/SensorsPageRules.h"

#include "OstrelApp/Models/Formatting/TemperatureText.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelApp/Models/Views/BatteryDetails.h"
#include "OstrelApp/Models/Views/MonitorDisplay.h"
#include "OstrelApp/Models/Views/TextSearch.h"
#include "OstrelL10n/L10n.h"

#include <algorithm>

#include <fmt/printf.h>

namespace ostrel {

bool SensorSearch::matches(const Reading& reading, std::string_view query,
                           const std::optional<std::string>& category) {
  std::string q = TextSearch::trimmed(query);
  if (q.empty()) return true;
  // Both the raw name and the one sensorName gives are searched, so a reading is found by either.
  // The key counts too, even a "hid:" key that shownKey leaves blank in the row.
  return TextSearch::contains(reading.name, q) || TextSearch::contains(sensorName(reading.name), q) ||
         TextSearch::contains(reading.key, q) || TextSearch::contains(groupName(reading.group), q) ||
         (category && TextSearch::contains(*category, q));
}

namespace SensorsPageRules {

namespace {

std::string groupSymbol(SensorGroup group) {
  switch (group) {
    case SensorGroup::cpu:
      return "cpu";
    case SensorGroup::gpu:
      return "cpu.fill";
    case SensorGroup::memory:
      return "memorychip";
    case SensorGroup::storage:
      return "internaldrive";
    case SensorGroup::battery:
      return "battery.75";
    case SensorGroup::ambient:
      return "wind";
    case SensorGroup::board:
      return "rectangle.connected.to.line.below";
    case SensorGroup::other:
      return "thermometer.medium";
  }
  return "thermometer.medium";
}

std::string shownKey(const std::string& key) {
  return key.starts_with("hid:") ? std::string() : key;
}

// Borrows its readings from the snapshot, so it must not outlive it. The format has to take
// exactly one double, because cards hands it the reading's value.
struct Electrical {
  std::string title;
  const char* symbol;
  const std::vector<Reading>* readings;
  const char* format;
};

std::vector<Electrical> electricalCards(const Snapshot& snapshot) {
  return {{tr("Power"), "bolt.fill", &snapshot.power, "%.2f W"},
          {tr("Voltage"), "powerplug.fill", &snapshot.voltages, "%.3f V"},
          {tr("Current"), "waveform.path.ecg", &snapshot.currents, "%.3f A"}};
}

}  // namespace

std::vector<Card> cards(const Snapshot& snapshot, std::string_view query, bool fahrenheit) {
  std::vector<Card> result;
  for (SensorGroup group : allSensorGroups) {
    Card card{groupName(group), groupSymbol(group), std::nullopt, Palette::secondary, {}};
    std::optional<double> hottest;
    for (const auto& reading : snapshot.temperatures) {
      if (reading.group != group || !SensorSearch::matches(reading, query, std::nullopt)) continue;
      // Only readings that passed the filter count: with 50 and 70 in a group and a query matching
      // just the first, the headline is made from 50.
      hottest = hottest ? std::max(*hottest, reading.value) : reading.value;
      card.rows.push_back({sensorName(reading.name), shownKey(reading.key),
                           tempText(reading.value, fahrenheit), temperatureColor(reading.value)});
    }
    // Past this check hottest holds a value, since it is set together with each row.
    if (card.rows.empty()) continue;
    card.headline = tempText(hottest, fahrenheit);
    card.color = temperatureColor(hottest);
    result.push_back(std::move(card));
  }
  for (const auto& electrical : electricalCards(snapshot)) {
    Card card{electrical.title, electrical.symbol, std::nullopt, Palette::yellow, {}};
    for (const auto& reading : *electrical.readings) {
      // With the title as category, a search for the card's own title keeps all of its rows.
      if (!SensorSearch::matches(reading, query, electrical.title)) continue;
      card.rows.push_back({sensorName(reading.name), shownKey(reading.key),
                           fmt::sprintf(electrical.format, reading.value), Palette::whiteAt(0.9)});
    }
    if (!card.rows.empty()) result.push_back(std::move(card));
  }
  return result;
}

bool showsBattery(const Snapshot& snapshot, std::string_view query) {
  // BatteryDetails gets only the query, so this snapshot's battery values play no part in the
  // match.
  return snapshot.battery.has_value() && BatteryDetails::matches(query);
}

bool anythingMatches(const Snapshot& snapshot, std::string_view query) {
  for (const auto& reading : snapshot.temperatures) {
    if (SensorSearch::matches(reading, query, std::nullopt)) return true;
  }
  for (const auto& electrical : electricalCards(snapshot)) {
    for (const auto& reading : *electrical.readings) {
      if (SensorSearch::matches(reading, query, electrical.title)) return true;
    }
  }
  return showsBattery(snapshot, query);
}

std::string refreshLabel(std::optional<double> storedInterval) {
  // "%g" drops trailing zeros: 0.5 is written "0.5" and 2.0 is written "2".
  return tr("Refresh: %1$@ s", fmt::sprintf("%g", Settings::intervalValue(storedInterval.value_or(2))));
}

}  // namespace SensorsPageRules
}  // namespace ostrel
