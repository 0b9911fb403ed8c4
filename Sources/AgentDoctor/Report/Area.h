#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ostrel {

// The areas of the doctor. `allAreas` fixes their order everywhere: the report's sort and the
// app's pages.
enum class Area { hooks, mcp, plugins, skills, statusline, launchd, processes };

inline constexpr std::array<Area, 7> allAreas = {
    Area::hooks, Area::mcp, Area::plugins, Area::skills, Area::statusline, Area::launchd, Area::processes};

std::size_t position(Area area);
std::string_view rawValue(Area area);  // "hooks", "mcp", …
std::optional<Area> area(std::string_view raw);

void to_json(nlohmann::json& json, Area area);
void from_json(const nlohmann::json& json, Area& area);

}  // namespace ostrel
