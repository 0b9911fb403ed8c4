#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ostrel {

// What a diagnosis found, counted.
struct Inventory {
  std::vector<std::string> agents;  // "claude", "codex", "cursor", "gemini" whose folders exist
  int64_t hooks = 0;
  int64_t mcpServers = 0;  // enabled ones
  int64_t plugins = 0;     // distinct enabled plugin ids that are installed
  int64_t skills = 0;
  int64_t launchAgents = 0;

  bool operator==(const Inventory&) const = default;
};

void to_json(nlohmann::json& json, const Inventory& inventory);
void from_json(const nlohmann::json& json, Inventory& inventory);

}  // namespace ostrel
