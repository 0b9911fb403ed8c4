/*
 * Checks how the plugin registry below a home folder becomes a sorted list of installs, and that a
 * missing or malformed registry gives an empty list.
 */
#include "AgentCore/Agents/ClaudePlugins.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

using testing::TemporaryFolder;

TEST(ClaudePlugins, ReadsEntriesOfEveryShapeSorted) {
  TemporaryFolder folder;
  const AgentHome home{folder.path().native()};
  folder.write(".claude/plugins/installed_plugins.json", R"({
    "version": 2,
    "plugins": {
      "zeta@market": {"installPath": "/p/zeta/../zeta2/", "version": "3"},
      "alpha@market": [
        {"installPath": "/p/alpha/2.0", "scope": "project", "projectPath": "/w/app", "version": "2.0"},
        {"installPath": "/p/alpha/1.0", "scope": 7}
      ],
      "mixed@market": [{"installPath": "/p/mixed"}, 3],
      "text@market": "nope",
      "nopath@market": {"scope": "user"}
    }
  })");
  // A plugin's value may be one object or a list of them. The 1.0 entry comes first although the
  // file names 2.0 first, and its scope 7, not being text, becomes "user". The 3 in the list of
  // "mixed@market" costs that plugin its good entry too.
  EXPECT_EQ(ClaudePlugins::installed(home),
            (std::vector<InstalledPlugin>{
                {"alpha@market", "/p/alpha/1.0", "user", std::nullopt, std::nullopt},
                {"alpha@market", "/p/alpha/2.0", "project", "/w/app", "2.0"},
                {"zeta@market", "/p/zeta2", "user", std::nullopt, "3"},
            }));
}

TEST(ClaudePlugins, MalformedRegistryGivesNothing) {
  TemporaryFolder folder;
  const AgentHome home{folder.path().native()};
  EXPECT_TRUE(ClaudePlugins::installed(home).empty());
  // A folder in the registry's place exists but cannot be read as a file. It must be removed
  // before the loop can write a file there.
  folder.mkdir(".claude/plugins/installed_plugins.json");
  EXPECT_TRUE(ClaudePlugins::installed(home).empty());
  std::filesystem::remove(folder / ".claude/plugins/installed_plugins.json");
  for (const char* registry : {"{", "[]", R"({"plugins": []})", R"({"other": {}})"}) {
    folder.write(".claude/plugins/installed_plugins.json", registry);
    EXPECT_TRUE(ClaudePlugins::installed(home).empty()) << registry;
  }
}

}  // namespace
}  // namespace ostrel
