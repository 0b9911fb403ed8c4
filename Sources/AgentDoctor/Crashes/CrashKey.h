#pragma once

#include <optional>
#include <set>
#include <string>

#include "AgentDoctor/Report/Area.h"

namespace ostrel {

// Ties a configured item (a hook, an MCP server) to the names under which the programs it starts
// appear in crash reports, so a crash finding lands on the item.
struct CrashKey {
  std::string item;  // the item's id
  Area area = Area::hooks;
  std::string agent;
  std::string subject;
  std::optional<std::string> source;
  std::set<std::string> names;  // crash names (ConfigChecks::crashName)

  bool operator==(const CrashKey&) const = default;
};

}  // namespace ostrel
