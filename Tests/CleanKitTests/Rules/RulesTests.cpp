/*
 * Pins the table that Rules::paths() returns and the lookups made through Rules::rule(), without
 * touching a disk: patterns and names are compared as text. Loops over the whole table hold each
 * row to a common form, and single rows are then checked by id. A row added to or taken from the
 * table changes the expected size here, and a row without paths must also be listed by id.
 */
#include "CleanKit/Rules/Rules.h"

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <algorithm>
#include <set>

namespace ostrel {
namespace {

TEST(Rules, TableHasUniqueIdsAndTitlesAndSevenRowsThatOnlyNameItems) {
  const auto& rules = Rules::paths();
  ASSERT_EQ(rules.size(), 74u);
  std::set<std::string> ids;
  std::set<std::string> titles;
  std::set<std::string> withoutPaths;
  for (const PathRule& rule : rules) {
    // A set drops repeats, so a set as large as the table at the end means that no id and no title
    // occurs twice.
    ids.insert(rule.id);
    titles.insert(rule.title);
    if (rule.paths.empty()) withoutPaths.insert(rule.id);
    // A place in every cache folder is relative to it, and never leaves it.
    for (const std::string& pattern : rule.paths) {
      if (rule.inCacheFolders) {
        // The search for ".." covers the whole text, so a name such as "a..b" is refused along
        // with a real step upwards.
        EXPECT_TRUE(!pattern.starts_with("/") && !pattern.starts_with("~") && !pattern.starts_with("$") &&
                    pattern.find("..") == std::string::npos && pattern.find('*') == std::string::npos)
            << rule.id << " " << pattern;
      } else {
        EXPECT_TRUE(pattern.starts_with("~/") || pattern.starts_with("$XDG_")) << rule.id << " " << pattern;
      }
    }
  }
  EXPECT_EQ(ids.size(), rules.size());
  EXPECT_EQ(titles.size(), rules.size());
  EXPECT_EQ(withoutPaths,
            (std::set<std::string>{"pnpm-store-prune", "go-mod-cache", "homebrew-old-versions",
                                   "editor-obsolete-extensions-code", "editor-obsolete-extensions-cursor",
                                   "editor-obsolete-extensions-windsurf", "docker-hint"}));
  EXPECT_EQ(rules.front().id, "claude-code-caches");
  EXPECT_EQ(rules.back().id, "slack-cache");
  // Compares addresses, not contents: a second call must hand out the same table.
  EXPECT_EQ(&Rules::paths(), &rules);  // built once
}

// A rule that names what its program makes names it for each of its folders: a folder its layout
// does not speak of would have everything in it offered for review only, its cache never cleaned.
TEST(Rules, ALayoutSpeaksOfEveryFolderItsRuleNames) {
  for (const PathRule& rule : Rules::paths()) {
    if (rule.made.empty()) continue;
    EXPECT_NE(rule.scope, PathRule::Scope::whole) << rule.id;
    for (const std::string& pattern : rule.paths) {
      // The last component, so "~/a/b" gives "b"; without a slash, npos + 1 is 0 and the whole
      // pattern is taken.
      const std::string folder = pattern.substr(pattern.rfind('/') + 1);
      // A last component with a wildcard stands for names known only on disk, so there is no one
      // name to match.
      if (folder.find('*') != std::string::npos) continue;
      // The layout's `in` is the wildcard pattern here and the folder name the text matched
      // against it.
      EXPECT_TRUE(std::any_of(
          rule.made.begin(), rule.made.end(),
          [&](const PathRule::Made& made) { return ::fnmatch(made.in.c_str(), folder.c_str(), 0) == 0; }))
          << rule.id << ": " << pattern;
    }
  }
  // The loop above skips rules without a layout, so it would also pass if these lost theirs.
  for (const char* id : {"pip-cache", "go-cache", "torch-hub-repos", "desktop-caches", "python-tool-caches",
                         "jetbrains-caches", "firefox-cache"}) {
    ASSERT_NE(Rules::rule(id), nullptr) << id;
    EXPECT_FALSE(Rules::rule(id)->made.empty()) << id;
  }
}

TEST(Rules, OnlyDeviceSupportKeepsTheNewestAndDownloadsAreToldApartByName) {
  for (const PathRule& rule : Rules::paths()) {
    EXPECT_EQ(rule.keepNewest, rule.id == "xcode-device-support" ? 2 : 0) << rule.id;
  }
  const PathRule* installers = Rules::rule("old-installers");
  const PathRule* unfinished = Rules::rule("incomplete-downloads");
  ASSERT_NE(installers, nullptr);
  ASSERT_NE(unfinished, nullptr);
  // Both rules look in the same folders, so only their name patterns keep one file from being
  // offered as the other kind.
  EXPECT_EQ(installers->paths, unfinished->paths);
  ASSERT_TRUE(installers->match);
  EXPECT_EQ(installers->match->front(), "*.dmg");
  EXPECT_EQ(Rules::rule("npm-cache")->apps, std::vector<std::string>{"npm"});
  EXPECT_EQ(Rules::rule("no-such-rule"), nullptr);
}

TEST(Rules, ChromiumCachesAreSixProfilePatternsThenThreeBrowserWideOnes) {
  const auto patterns = Rules::chromiumCaches("Google/Chrome");
  // Asserted rather than expected, because the indexes below reach up to 8.
  ASSERT_EQ(patterns.size(), 9u);
  EXPECT_EQ(patterns[0], "~/Library/Application Support/Google/Chrome/*/Code Cache");
  EXPECT_EQ(patterns[5], "~/Library/Application Support/Google/Chrome/*/Service Worker/ScriptCache");
  EXPECT_EQ(patterns[6], "~/Library/Application Support/Google/Chrome/GrShaderCache");
  EXPECT_EQ(patterns[8], "~/Library/Application Support/Google/Chrome/GraphiteDawnCache");
  EXPECT_EQ(Rules::rule("arc-profile-caches")->paths, Rules::chromiumCaches("Arc/User Data"));
}

}  // namespace
}  // namespace ostrel
