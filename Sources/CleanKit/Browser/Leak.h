#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::ChromeInspector {

// The kind of growth that looks like a leak, in the order the diagnosis tests them.
enum class Leak { listeners, heap, nodes };

std::string rawValue(Leak leak);  // "listeners", "heap", "nodes"
std::optional<Leak> leakFromRaw(std::string_view text);

// A JSON string of the raw value; any other text fails decoding.
void to_json(nlohmann::json& json, Leak leak);
void from_json(const nlohmann::json& json, Leak& leak);

}  // namespace ostrel::ChromeInspector
