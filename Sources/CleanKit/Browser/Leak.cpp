/*
 * Converts a Leak to and from text, and builds the JSON form on the same name table, so both forms
 * share one spelling.
 */
#include "CleanKit/Browser/Leak.h"

#include "CleanKit/Model/RawText.h"

#include <nlohmann/json.hpp>

#include <array>

namespace ostrel::ChromeInspector {
namespace {

// Must list the names in the order of the Leak enumerators; reordering one alone would mislabel
// leaks.
constexpr std::array<std::string_view, 3> leakNames = {"listeners", "heap", "nodes"};

}  // namespace

std::string rawValue(Leak leak) {
  return std::string(RawText::of(leak, leakNames));
}

std::optional<Leak> leakFromRaw(std::string_view text) {
  return RawText::parse<Leak>(text, leakNames);
}

void to_json(nlohmann::json& json, Leak leak) {
  json = rawValue(leak);
}

void from_json(const nlohmann::json& json, Leak& leak) {
  leak = RawText::read<Leak>(json, leakNames, "leak");
}

}  // namespace ostrel::ChromeInspector
