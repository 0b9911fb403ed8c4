/*
 * Maps clean categories and areas to raw strings and titles, and raw strings back to their cases.
 * Raw strings come from tables indexed by the enum's value, and the reverse lookups walk the fixed
 * list of cases, comparing through rawValue, so a table and its enum must change together.
 */
#include "OstrelApp/Models/Pending/Categories.h"

#include "OstrelL10n/L10n.h"

namespace ostrel::pending {
namespace {
// Same order as CleanCategory: xcode is case 5 and picks the sixth entry. A case added in the
// middle of the enum needs its string at the same place here.
constexpr std::array<std::string_view, 9> categoryRaw{"aiSessions", "agentWorktrees", "aiModels",
                                                      "aiCaches",   "devCaches",      "xcode",
                                                      "projects",   "browsers",       "system"};
constexpr std::array<std::string_view, 7> areaRaw{"hooks",      "mcp",     "plugins",  "skills",
                                                  "statusline", "launchd", "processes"};
}  // namespace

std::string_view rawValue(CleanCategory category) {
  return categoryRaw[static_cast<std::size_t>(category)];
}

// Exact, case-sensitive match; an unknown or empty string gives nothing, so callers must handle a
// missing category.
std::optional<CleanCategory> cleanCategory(std::string_view raw) {
  for (auto category : allCleanCategories) {
    if (rawValue(category) == raw) return category;
  }
  return std::nullopt;
}

std::string title(CleanCategory category) {
  switch (category) {
    case CleanCategory::aiSessions:
      return tr("AI sessions");
    case CleanCategory::agentWorktrees:
      return tr("Agent worktrees");
    case CleanCategory::aiModels:
      return tr("AI models");
    case CleanCategory::aiCaches:
      return tr("AI tool caches");
    case CleanCategory::devCaches:
      return tr("Developer caches");
    case CleanCategory::xcode:
      // A product name, so it skips tr and reads the same in every language.
      return "Xcode";
    case CleanCategory::projects:
      return tr("Project build artifacts");
    case CleanCategory::browsers:
      return tr("Browser caches");
    case CleanCategory::system:
      return tr("System & apps");
  }
  // Reached only by a value outside the enum's cases, which gets an empty title.
  return {};
}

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
