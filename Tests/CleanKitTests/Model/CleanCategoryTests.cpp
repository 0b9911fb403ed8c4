/*
 * Fixes the names under which categories are written and read, their order, and the ranking of the
 * safety grades. Names are matched by exact case, and titles follow the current language.
 */
#include "CleanKit/Model/CleanCategory.h"
#include "CleanKit/Model/Safety.h"

#include "OstrelL10n/L10n.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

TEST(CleanCategory, RawValuesTitlesAndOrder) {
  const std::vector<std::string> raw = {"ai-sessions", "agent-worktrees", "ai-models",
                                        "ai-caches",   "dev-caches",      "xcode",
                                        "projects",    "browsers",        "system"};
  // Stops here on a different size, since the loop indexes raw by the categories' count.
  ASSERT_EQ(allCleanCategories.size(), raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    EXPECT_EQ(rawValue(allCleanCategories[i]), raw[i]);
    EXPECT_EQ(cleanCategory(raw[i]), allCleanCategories[i]);
    // The AI categories are the first four, so a new one must go in among them.
    EXPECT_EQ(isAI(allCleanCategories[i]), i < 4) << raw[i];
    EXPECT_EQ(nlohmann::json(allCleanCategories[i]), raw[i]);
  }
  EXPECT_FALSE(cleanCategory("AI-sessions"));
  // An unknown name throws when read from JSON, whereas cleanCategory() returns an empty optional.
  EXPECT_ANY_THROW(nlohmann::json("music").get<CleanCategory>());

  L10n::setOverride(Language::english);
  EXPECT_EQ(title(CleanCategory::system), "System & apps");
  L10n::setOverride(Language::simplifiedChinese);
  EXPECT_NE(title(CleanCategory::system), "System & apps")
      << "looked up in the current language on every call";
  L10n::setOverride(std::nullopt);
}

TEST(Safety, RanksOrderTheGrades) {
  EXPECT_LT(Safety::safe, Safety::review);
  EXPECT_GT(Safety::risky, Safety::review);
  EXPECT_EQ(rank(Safety::risky), 2);
  EXPECT_EQ(safety("review"), Safety::review);
  EXPECT_FALSE(safety("Safe"));
}

}  // namespace
}  // namespace ostrel
