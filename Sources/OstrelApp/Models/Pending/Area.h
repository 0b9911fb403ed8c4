#pragma once

// Stand-in for the agent doctor's diagnostic areas until that module joins the build: the cases
// in their fixed order with their raw values and titles. Replacing this header by the module's
// own is the whole switch.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {
namespace pending {

enum class Area { hooks, mcp, plugins, skills, statusline, launchd, processes };
inline constexpr std::array<Area, 7> allAreas{Area::hooks,      Area::mcp,     Area::plugins,  Area::skills,
                                              Area::statusline, Area::launchd, Area::processes};
std::string_view rawValue(Area area);
std::optional<Area> area(std::string_view raw);
std::string title(Area area);

}  // namespace pending

using pending::Area;

}  // namespace ostrel
