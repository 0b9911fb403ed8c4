/*
 * Checks when Cleaner::refusal holds an item back, given the item, the removal mode and a
 * hand-built table of running processes. No value means the clean may go ahead; otherwise the text
 * is the reason, compared word for word in English. The fixture therefore fixes the language and
 * also supplies the apps a rule depends on. Only the judgement is exercised: nothing is removed
 * and no real process is looked at.
 */
#include "CleanKit/Removal/Cleaner.h"

#include "../TempTree.h"
#include "CleanKit/Removal/RemovalHooks.h"
#include "OstrelL10n/L10n.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using testing::TempTree;

// The pid can be the same for each process, since no table here holds more than one.
AgentProcess refusalProcess(const std::string& name, std::optional<std::string> cwd = std::nullopt,
                            std::optional<std::string> executable = std::nullopt) {
  AgentProcess value;
  value.pid = 100;
  value.name = name;
  value.cwd = std::move(cwd);
  value.executable = std::move(executable);
  return value;
}

ProcessTable table(std::vector<AgentProcess> entries) {
  ProcessTable value;
  value.entries = std::move(entries);
  return value;
}

// The language override and the hooks are global, so the destructor must undo both or they would
// leak into later tests. Only "xcode-derived" is tied to an app; other ids get an empty list.
class CleanerRefusal : public ::testing::Test {
 protected:
  CleanerRefusal() {
    L10n::setOverride(Language::english);
    RemovalHooks hooks;
    hooks.ruleApps = [](const std::string& id) {
      return id == "xcode-derived" ? std::vector<std::string>{"Xcode"} : std::vector<std::string>{};
    };
    RemovalHooks::install(hooks);
  }
  ~CleanerRefusal() override {
    RemovalHooks::reset();
    L10n::setOverride(std::nullopt);
  }
};

TEST_F(CleanerRefusal, AStoredBlockIsJudgedAfreshOnlyWhenItNamesACondition) {
  CleanItem derived;
  derived.id = "xcode-derived";
  derived.paths = {"/h/DerivedData"};
  derived.blocked = "quit Xcode first";
  // The stored text names a condition that can be checked again. With Xcode gone from the table
  // the block lapses; with Xcode running the same reason comes back.
  EXPECT_EQ(Cleaner::refusal(derived, RemovalMode::automatic, table({})), std::nullopt);
  EXPECT_EQ(Cleaner::refusal(derived, RemovalMode::automatic, table({refusalProcess("Xcode")})),
            "quit Xcode first");

  // This reason does not depend on a process, so an empty table cannot lift it.
  derived.blocked = "protected location ~/Library";
  EXPECT_EQ(Cleaner::refusal(derived, RemovalMode::automatic, table({})), "protected location ~/Library");

  // Stored while the interface spoke English; after a switch to Chinese it no longer names a
  // condition of the current language and stays in force.
  derived.blocked = "quit Xcode first";
  L10n::setOverride(Language::simplifiedChinese);
  EXPECT_EQ(Cleaner::refusal(derived, RemovalMode::automatic, table({})), "quit Xcode first");

  CleanItem project;
  project.id = "project/app";
  project.category = CleanCategory::projects;
  // The language is still Chinese here. tr() gives the reason in that language, so it is
  // recognised as a condition and judged afresh, unlike the English text above.
  project.blocked = tr("an agent is running in it");
  EXPECT_EQ(Cleaner::refusal(project, RemovalMode::automatic, table({})), std::nullopt);
}

TEST_F(CleanerRefusal, TrashModeRefusesToolManagedRemoval) {
  CleanItem tool;
  tool.id = "brew";
  // An item removed by a tool's own command has nothing to move to the Trash, so only the mode
  // that insists on the Trash refuses it.
  tool.commands = std::vector<std::vector<std::string>>{{"brew", "cleanup"}};
  EXPECT_EQ(Cleaner::refusal(tool, RemovalMode::trash, table({})),
            "Tool-managed removal is permanent and cannot use the Trash");
  EXPECT_EQ(Cleaner::refusal(tool, RemovalMode::automatic, table({})), std::nullopt);
  EXPECT_EQ(Cleaner::refusal(tool, RemovalMode::permanent, table({})), std::nullopt);
}

TEST_F(CleanerRefusal, AgentsAndBuildToolsInTheProject) {
  TempTree tree;
  const std::string repo = tree.folder("repo");
  // Marks repo as the repository root, which is why an agent working there counts as being in
  // repo/app below.
  tree.folder("repo/.git");
  const std::string project = tree.folder("repo/app");
  const std::string sibling = tree.folder("sibling");
  CleanItem item;
  item.id = "project/app";
  item.category = CleanCategory::projects;
  item.group = project;
  item.paths = {project + "/build"};

  struct Row {
    const char* name;
    AgentProcess process;
    std::optional<std::string> refusal;
  };
  // Each row puts one process in the table. The last two run from the sibling folder, so only
  // their executable path can matter; it must lie under the item's path by whole folder names, so
  // build/bin/x blocks and buildx/x does not.
  const std::vector<Row> rows = {
      {"agent in a subfolder", refusalProcess("claude", project + "/src"), "an agent is running in it"},
      {"agent in the project", refusalProcess("codex", project), "an agent is running in it"},
      {"agent at the repository root", refusalProcess("claude", repo), "an agent is running in it"},
      {"agent in a sibling", refusalProcess("claude", sibling), std::nullopt},
      {"node in the project", refusalProcess("node", project), "a build tool is running in this project"},
      {"node elsewhere", refusalProcess("node", sibling), std::nullopt},
      {"program started from the item", refusalProcess("x", sibling, project + "/build/bin/x"),
       "a running executable uses this location"},
      {"program sharing only a prefix", refusalProcess("x", sibling, project + "/buildx/x"), std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Cleaner::refusal(item, RemovalMode::automatic, table({row.process})), row.refusal) << row.name;
  }
  // The root above the project counts only when it holds the repository.
  const std::string plain = tree.folder("plain");
  item.group = tree.folder("plain/app");
  EXPECT_EQ(Cleaner::refusal(item, RemovalMode::automatic, table({refusalProcess("claude", plain)})),
            std::nullopt);
}

TEST_F(CleanerRefusal, OldBrowserVersionsWaitForTheirBrowser) {
  CleanItem old;
  // The id is the only field set on this item, and the refusal names the browser by the part after
  // the slash.
  old.id = "browser-old-version/Google Chrome";
  AgentProcess chrome = refusalProcess("Google Chrome", std::nullopt,
                                       "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome");
  EXPECT_EQ(Cleaner::refusal(old, RemovalMode::automatic, table({chrome})), "quit Google Chrome first");
  EXPECT_EQ(Cleaner::refusal(old, RemovalMode::automatic, table({})), std::nullopt);
}

}  // namespace
}  // namespace ostrel
