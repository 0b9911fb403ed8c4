/*
 * Ties each cleaning category to its JSON text and its title through one table indexed by the enum
 * value. Writing JSON looks up the raw text, reading searches the same texts for a match, and
 * titles pass through the translation on the way out.
 */
#include "CleanKit/Model/CleanCategory.h"

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/JsonRead.h"
#include "OstrelL10n/L10n.h"

#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

struct CategoryNames {
  std::string_view raw;
  std::string_view title;
};

// The rows must follow the declaration order of CleanCategory, because the enum value is the
// index. A new category needs a row at its place here and an entry in allCleanCategories.
constexpr std::array<CategoryNames, 9> names = {{
    {"ai-sessions", "AI sessions"},
    {"agent-worktrees", "Agent worktrees"},
    {"ai-models", "AI models"},
    {"ai-caches", "AI tool caches"},
    {"dev-caches", "Developer caches"},
    {"xcode", "Xcode"},
    {"projects", "Project build artifacts"},
    {"browsers", "Browser caches"},
    {"system", "System & apps"},
}};

const CategoryNames& namesOf(CleanCategory category) {
  // at() throws std::out_of_range for a value outside the enum instead of reading past the table.
  return names.at(static_cast<size_t>(category));
}

std::string_view englishTitle(CleanCategory category) {
  return namesOf(category).title;
}

}  // namespace

std::string_view rawValue(CleanCategory category) {
  return namesOf(category).raw;
}

std::optional<CleanCategory> cleanCategory(std::string_view raw) {
  for (const CleanCategory category : allCleanCategories) {
    if (rawValue(category) == raw) return category;
  }
  return std::nullopt;
}

std::string title(CleanCategory category) {
  return tr(englishTitle(category));
}

bool isAI(CleanCategory category) {
  // This compares positions, so a category declared before aiCaches counts as AI.
  return static_cast<int>(category) <= static_cast<int>(CleanCategory::aiCaches);
}

void to_json(nlohmann::json& json, CleanCategory category) {
  json = std::string(rawValue(category));
}

void from_json(const nlohmann::json& json, CleanCategory& category) {
  const std::string raw = JsonRead::string(json, "category");
  const auto parsed = cleanCategory(raw);
  // The throw comes before the assignment, so the caller's category keeps its value when the text
  // is unknown.
  if (!parsed) throw CleanKitError("category: unknown value \"" + raw + "\"");
  category = *parsed;
}

}  // namespace ostrel
