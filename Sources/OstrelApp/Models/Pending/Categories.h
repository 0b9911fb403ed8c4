#pragma once

// Stand-ins for the cleaning library's categories and the agent doctor's areas until those
// modules join the build: the cases in their fixed order with their raw values and titles.
// Replacing this header by the modules' own is the whole switch.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {
namespace pending {

enum class CleanCategory {
  aiSessions,
  agentWorktrees,
  aiModels,
  aiCaches,
  devCaches,
  xcode,
  projects,
  browsers,
  system
};
inline constexpr std::array<CleanCategory, 9> allCleanCategories{
    CleanCategory::aiSessions, CleanCategory::agentWorktrees, CleanCategory::aiModels,
    CleanCategory::aiCaches,   CleanCategory::devCaches,      CleanCategory::xcode,
    CleanCategory::projects,   CleanCategory::browsers,       CleanCategory::system};
std::string_view rawValue(CleanCategory category);
std::optional<CleanCategory> cleanCategory(std::string_view raw);
std::string title(CleanCategory category);

enum class Area { hooks, mcp, plugins, skills, statusline, launchd, processes };
inline constexpr std::array<Area, 7> allAreas{Area::hooks,      Area::mcp,     Area::plugins,  Area::skills,
                                              Area::statusline, Area::launchd, Area::processes};
std::string_view rawValue(Area area);
std::optional<Area> area(std::string_view raw);
std::string title(Area area);

}  // namespace pending

using pending::Area;
using pending::CleanCategory;

}  // namespace ostrel
