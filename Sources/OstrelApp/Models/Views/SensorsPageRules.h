#pragma once

#include "OstrelApp/Models/Components/Palette.h"
#include "OstrelKit/Model/Snapshot.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

namespace SensorSearch {
// Whether a reading answers the query: a blank query (after trimming) matches everything;
// otherwise the trimmed query must be contained, ignoring case, in the reading's name, key, group
// name or, when given, the category text.
bool matches(const Reading& reading, std::string_view query, const std::optional<std::string>& category);
}  // namespace SensorSearch

namespace SensorsPageRules {

struct Row {
  std::string name;
  std::string key;  // empty for the keys of HID thermal sensors ("hid:..."), which are not shown
  std::string value;
  Rgba color;
};

struct Card {
  std::string title;
  std::string symbol;
  std::optional<std::string> headline;
  Rgba color;
  std::vector<Row> rows;
};

// The group cards in group order, then Power, Voltage and Current; each only with matching rows.
std::vector<Card> cards(const Snapshot& snapshot, std::string_view query, bool fahrenheit);

// Whether anything at all answers the query: a temperature, an electrical reading (with its card
// title as category) or the battery's card.
bool anythingMatches(const Snapshot& snapshot, std::string_view query);

// The battery card is shown when there is a battery and its labels answer the query.
bool showsBattery(const Snapshot& snapshot, std::string_view query);

// "Refresh: %1$@ s" with the stored interval written "%g" when it is 0.5, 1, 2 or 5, else 2.
std::string refreshLabel(std::optional<double> storedInterval);

// The clear button stands while the search text is not empty (white space counts).
inline bool showsClearButton(std::string_view search) {
  return !search.empty();
}

}  // namespace SensorsPageRules
}  // namespace ostrel
