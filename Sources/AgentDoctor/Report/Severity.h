#pragma once

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ostrel {

// How serious a finding is. The most severe sorts first: error < warning < info.
enum class Severity { error, warning, info };

inline constexpr std::array<Severity, 3> allSeverities = {Severity::error, Severity::warning, Severity::info};

int rank(Severity severity);                   // 0, 1, 2
std::string_view rawValue(Severity severity);  // "error", "warning", "info"
std::string_view symbol(Severity severity);    // "✗", "!", "·" for plain-text output
std::optional<Severity> severity(std::string_view raw);

void to_json(nlohmann::json& json, Severity severity);
// Throws for any text but the three raw values.
void from_json(const nlohmann::json& json, Severity& severity);

}  // namespace ostrel
