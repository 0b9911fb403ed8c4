#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AgentDoctor/Actions/Action.h"
#include "AgentDoctor/Report/Area.h"
#include "AgentDoctor/Report/Severity.h"

namespace ostrel {

// One examined thing, shown as a row of an area page with the repairs offered for it.
//
// JSON: {"id": "…", "area": "mcp", "agent": "claude", "name": "docs", "detail": "npx …",
//        "source": "~/.claude.json", "enabled": true, "severity": "warning", "actions": [ … ]};
// "source" and "severity" are left out when absent.
struct AgentItem {
  std::string id;  // unique within one report; findings point at it by their `item`
  Area area = Area::hooks;
  std::string agent;
  std::string name;
  std::string detail;
  std::optional<std::string> source = std::nullopt;
  bool enabled = true;
  // In a finished report: the most severe severity of the findings tied to it; none when no
  // finding names it.
  std::optional<Severity> severity = std::nullopt;
  std::vector<Action> actions = {};

  bool operator==(const AgentItem&) const = default;
};

void to_json(nlohmann::json& json, const AgentItem& item);
void from_json(const nlohmann::json& json, AgentItem& item);

}  // namespace ostrel
