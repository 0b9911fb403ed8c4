#pragma once

#include "OstrelKit/Model/BatteryInfo.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::BatteryDetails {

// The card's label/value pairs in order: Charge, Battery health, Cycle count, Power source,
// Temperature, Voltage, Current, Power. A missing value shows "—" and never hides its row; Power
// needs both voltage and current.
std::vector<std::pair<std::string, std::string>> rows(const BatteryInfo& battery, bool fahrenheit);

// The card's words in the current language: "Battery" then the eight row labels.
std::vector<std::string> labels();

// Whether the card answers a search: a blank query always does; otherwise one of the labels must
// contain the trimmed query, ignoring case. Values are not searched.
bool matches(std::string_view query);

// The header's symbol and the "Charging" note.
std::string symbol(const BatteryInfo& battery);

}  // namespace ostrel::BatteryDetails
