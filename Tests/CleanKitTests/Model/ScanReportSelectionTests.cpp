/*
 * Checks how ScanReport::select turns typed words into the items to clean. The fixture gives each
 * test a fresh report of ten items built by selectionItem, and ids reduces a result to its ids, so
 * order and duplicates are compared too. The first test runs a table of words over whole items;
 * the second covers words that name parts after a "#".
 */
#include "CleanKit/Model/ScanReport.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

CleanItem selectionItem(const std::string& id, CleanCategory category, Safety safety,
                        std::vector<std::string> parts = {}) {
  CleanItem value;
  value.id = id;
  value.category = category;
  value.safety = safety;
  value.bytes = 10;
  value.paths = {"/p/" + id};
  // Without part names the field stays unset, which is not the same as an empty list.
  if (!parts.empty()) {
    std::vector<CleanPart> made;
    for (const std::string& part : parts)
      made.push_back(CleanPart{part, part, 5, std::nullopt, {"/p/" + part}});
    value.parts = made;
  }
  return value;
}

std::vector<std::string> ids(const std::vector<CleanItem>& items) {
  std::vector<std::string> result;
  for (const CleanItem& selectionItem : items) result.push_back(selectionItem.id);
  return result;
}

class ScanReportSelection : public ::testing::Test {
 protected:
  ScanReportSelection() {
    report.items = {
        selectionItem("claude-sessions/work-shop", CleanCategory::aiSessions, Safety::review,
                      {"s1", "s2", "s3"}),
        selectionItem("worktree/code-app/fix", CleanCategory::agentWorktrees, Safety::risky),
        selectionItem("claude-cli-versions", CleanCategory::aiCaches, Safety::safe),
        selectionItem("npm-cache", CleanCategory::devCaches, Safety::safe),
        selectionItem("xcode-archives", CleanCategory::xcode, Safety::review),
        selectionItem("xcode-derived-data", CleanCategory::xcode, Safety::safe),
        selectionItem("project/code-app-node_modules", CleanCategory::projects, Safety::safe),
        selectionItem("project/code-app-dist", CleanCategory::projects, Safety::review),
        selectionItem("project/code-x-build", CleanCategory::projects, Safety::risky),
        selectionItem("trash", CleanCategory::system, Safety::review),
    };
  }
  ScanReport report;
};

TEST_F(ScanReportSelection, WordsChooseByIdFamilyCategoryAndSafetyButRiskyOnlyByExactId) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> chosen;
  };
  // Expected ids stand in the order of selection: words go first to last, and each takes its
  // matches in report order. With "project/code-x-build" before "projects" the risky item leads,
  // though the report lists it after the other two. "xcode" followed by "xcode-archives" gives the
  // archives once.
  const Case cases[] = {
      {{"all"},
       {"claude-sessions/work-shop", "claude-cli-versions", "npm-cache", "xcode-archives",
        "xcode-derived-data", "project/code-app-node_modules", "project/code-app-dist", "trash"}},
      {{"safe"}, {"claude-cli-versions", "npm-cache", "xcode-derived-data", "project/code-app-node_modules"}},
      {{"AI"}, {"claude-sessions/work-shop", "claude-cli-versions"}},
      {{"project"}, {"project/code-app-node_modules", "project/code-app-dist"}},
      {{"project/*"}, {"project/code-app-node_modules", "project/code-app-dist"}},
      {{"claude-*"}, {"claude-sessions/work-shop", "claude-cli-versions"}},
      {{"xcode", "xcode-archives"}, {"xcode-archives", "xcode-derived-data"}},
      {{"project/code-x-build", "projects"},
       {"project/code-x-build", "project/code-app-node_modules", "project/code-app-dist"}},
      {{"Worktree/Code-App/Fix"}, {"worktree/code-app/fix"}},
      {{"nothing-here"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const auto& word : c.words) trace += word + " ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(ids(report.select(c.words)), c.chosen);
  }
  // A lone star still leaves out the two risky items: 10 - 2 = 8.
  EXPECT_EQ(ids(report.select({"*"})).size(), 8u);
}

TEST_F(ScanReportSelection, APartsWordKeepsTheNamedPartsAndTakesTheItemForLaterWords) {
  // Empty names between and after the commas are skipped, so "s3,,s1," names two of the three
  // parts. The later "ai-sessions" matches the same item but must not add it again or bring back
  // s2.
  const auto chosen = report.select({"claude-sessions/work-shop#s3,,s1,", "ai-sessions"});
  ASSERT_EQ(chosen.size(), 1u);
  ASSERT_TRUE(chosen[0].parts);
  ASSERT_EQ(chosen[0].parts->size(), 2u);
  EXPECT_EQ(chosen[0].bytes, 10);

  EXPECT_TRUE(report.select({"claude-sessions/work-shop#S1", "claude-sessions/work-shop"}).empty())
      << "part ids compare as typed; the item is taken";
  // An item without parts yields nothing for a parts word, yet it counts as taken, so the plain
  // "npm-cache" after it finds nothing left.
  EXPECT_TRUE(report.select({"npm-cache#x"}).empty());
  EXPECT_EQ(ids(report.select({"npm-cache#x", "npm-cache"})), std::vector<std::string>{});
}

}  // namespace
}  // namespace ostrel
