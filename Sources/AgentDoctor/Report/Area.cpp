/*
 * Ties each area to its JSON text through the enum's order, in both directions. The text lookup
 * walks `allAreas` and compares with `rawValue`, so the names are written down just once.
 */
#include "AgentDoctor/Report/Area.h"

#include "AgentDoctor/DoctorError.h"

namespace ostrel {

std::size_t position(Area area) {
  return static_cast<std::size_t>(area);
}

std::string_view rawValue(Area area) {
  // Indexed by `position`, so the order must match the enum's: Area::mcp is 1 and gives "mcp".
  static constexpr std::array<std::string_view, 7> raw = {"hooks",      "mcp",     "plugins",  "skills",
                                                          "statusline", "launchd", "processes"};
  return raw[position(area)];
}

std::optional<Area> area(std::string_view raw) {
  for (Area candidate : allAreas) {
    if (rawValue(candidate) == raw) return candidate;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, Area value) {
  json = std::string(rawValue(value));
}

void from_json(const nlohmann::json& json, Area& value) {
  const auto parsed = area(json.get<std::string>());
  // Thrown before `value` is assigned, which thus keeps its old content.
  if (!parsed) throw DoctorError("unknown area " + json.get<std::string>());
  value = *parsed;
}

}  // namespace ostrel
