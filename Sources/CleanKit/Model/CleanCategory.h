#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// Where a cleaning item is listed. The declaration order is the order in which categories are
// listed everywhere; the first four are the AI categories.
enum class CleanCategory {
  aiSessions,
  agentWorktrees,
  aiModels,
  aiCaches,
  devCaches,
  xcode,
  projects,
  browsers,
  system,
};

inline constexpr std::array<CleanCategory, 9> allCleanCategories = {
    CleanCategory::aiSessions, CleanCategory::agentWorktrees, CleanCategory::aiModels,
    CleanCategory::aiCaches,   CleanCategory::devCaches,      CleanCategory::xcode,
    CleanCategory::projects,   CleanCategory::browsers,       CleanCategory::system,
};

// "ai-sessions", "agent-worktrees", ... : the form of a category in JSON and every text.
std::string_view rawValue(CleanCategory category);
// Nothing for a text that is not one of the nine raw values.
std::optional<CleanCategory> cleanCategory(std::string_view raw);
// The display title in the current interface language, looked up on every call.
std::string title(CleanCategory category);
bool isAI(CleanCategory category);

void to_json(nlohmann::json& json, CleanCategory category);
// Throws CleanKitError for a text that is not a raw value.
void from_json(const nlohmann::json& json, CleanCategory& category);

}  // namespace ostrel
