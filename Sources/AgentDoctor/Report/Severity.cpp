/*
 * Maps each severity to its rank, JSON text and plain-text symbol by the enum's order, and finds a
 * severity again by its text.
 */
#include "AgentDoctor/Report/Severity.h"

#include "AgentDoctor/DoctorError.h"

namespace ostrel {

// Ascending rank puts the most severe first: error 0 comes before info 2.
int rank(Severity severity) {
  return static_cast<int>(severity);
}

std::string_view rawValue(Severity severity) {
  // Must keep the enum's order, as must `symbols` below.
  static constexpr std::array<std::string_view, 3> raw = {"error", "warning", "info"};
  return raw[static_cast<std::size_t>(severity)];
}

std::string_view symbol(Severity severity) {
  static constexpr std::array<std::string_view, 3> symbols = {"\u2717", "!", "\u00B7"};
  return symbols[static_cast<std::size_t>(severity)];
}

// The match is exact: "warning" is found, "Warning" gives nullopt, which `from_json` turns into an
// error.
std::optional<Severity> severity(std::string_view raw) {
  for (Severity candidate : allSeverities) {
    if (rawValue(candidate) == raw) return candidate;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, Severity value) {
  json = std::string(rawValue(value));
}

void from_json(const nlohmann::json& json, Severity& value) {
  const auto parsed = severity(json.get<std::string>());
  if (!parsed) throw DoctorError("unknown severity " + json.get<std::string>());
  value = *parsed;
}

}  // namespace ostrel
