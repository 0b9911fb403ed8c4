#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ostrel {

// What kind of repair an action is; written as "fix", "uninstall" or "disable" (the repair log
// carries the same words).
enum class ActionKind { fix, uninstall, disable };

std::string_view rawValue(ActionKind kind);
// Exactly one of the three raw values, case-sensitive; none for any other text.
std::optional<ActionKind> actionKind(std::string_view raw);

void to_json(nlohmann::json& json, ActionKind kind);
// Throws nlohmann::json::exception for anything but one of the three strings.
void from_json(const nlohmann::json& json, ActionKind& kind);

}  // namespace ostrel
