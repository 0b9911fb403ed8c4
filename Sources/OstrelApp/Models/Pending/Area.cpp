/*
 * Turns an area into its raw string or its title, and a raw string back into an area. Both raw
 * directions rest on one table, since the lookup compares through rawValue.
 */
#include "OstrelApp/Models/Pending/Area.h"

#include "OstrelL10n/L10n.h"

namespace ostrel::pending {
namespace {
// Must keep the order of the enum's cases, as rawValue uses the case's number as index:
// Area::plugins is 2 and gives "plugins".
constexpr std::array<std::string_view, 7> areaRaw{"hooks",      "mcp",     "plugins",  "skills",
                                                  "statusline", "launchd", "processes"};
}  // namespace

std::string_view rawValue(Area value) {
  return areaRaw[static_cast<std::size_t>(value)];
}

std::optional<Area> area(std::string_view raw) {
  for (auto value : allAreas) {
    if (rawValue(value) == raw) return value;
  }
  return std::nullopt;
}

std::string title(Area value) {
  switch (value) {
    case Area::hooks:
      return tr("Hooks");
    case Area::mcp:
      return tr("MCP Servers");
    case Area::plugins:
      return tr("Plugins");
    case Area::skills:
      return tr("Skills");
    case Area::statusline:
      return tr("Status Line");
    case Area::launchd:
      return tr("Launch Agents");
    case Area::processes:
      return tr("Agent Processes");
  }
  return {};
}

}  // namespace ostrel::pending
