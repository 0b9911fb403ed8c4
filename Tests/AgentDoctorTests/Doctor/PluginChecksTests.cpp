/*
 * Exercises the comparison between the plugins that settings enable and those recorded in
 * installed_plugins.json. The fixture writes the plugin files into a staged home, while run()
 * receives the enabled map directly as JSON. From there the checks follow installed plugins into
 * their hooks, servers and skill folders, and attach actions to each item. The last test also
 * performs an action on the staged settings and reads them again.
 */
#include "AgentDoctor/Actions/ActionRunner.h"
#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "Support/DoctorHome.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

class PluginChecksTest : public ::testing::Test {
 protected:
  testing::DoctorHome home;
  // Must be declared after home, which its initializer uses. The path is the program expected in
  // the Run steps.
  std::string claude = home.program("claude");

  void installed(const std::string& json) { home.write(".claude/plugins/installed_plugins.json", json); }

  // Nothing here writes the enabled map to a settings file, so a test that needs one on disk must
  // write it itself.
  ConfigChecks run(const std::string& enabled) {
    ConfigChecks checks(home.environment());
    checks.checkPlugins(nlohmann::json::parse(enabled));
    return checks;
  }
  static std::vector<std::string> titles(const AgentItem& item) {
    std::vector<std::string> result;
    for (const auto& action : item.actions) result.push_back(action.title);
    return result;
  }
};

TEST_F(PluginChecksTest, NothingWithoutTheInstalledPluginsFileAndOneErrorWhenItIsBroken) {
  EXPECT_TRUE(run(R"({"a@b": true})").findings.empty());
  // Valid JSON, but an array instead of an object: this gives one error and no items, while a
  // missing file gives no finding at all.
  installed("[]");
  const auto checks = run(R"({"a@b": true})");
  ASSERT_EQ(checks.findings.size(), 1u);
  EXPECT_EQ(checks.findings[0].subject, "installed_plugins.json");
  EXPECT_TRUE(checks.items.empty());
}

TEST_F(PluginChecksTest, ExaminesInstalledPluginsAndHandsOnTheirHooksServersAndSkills) {
  const std::string folder = home.folder.mkdir("home/.claude/plugins/cache/fmt");
  home.write(".claude/plugins/cache/fmt/.claude-plugin/plugin.json", "[]");
  home.write(".claude/plugins/cache/fmt/hooks/hooks.json",
             R"({"hooks": {"Stop": [{"hooks": [{"command": "${CLAUDE_PLUGIN_ROOT}/bin/missing"}]}]}})");
  home.write(".claude/plugins/cache/fmt/.mcp.json",
             R"({"srv": {"command": "${CLAUDE_PLUGIN_ROOT}/srv", "args": ["${CLAUDE_PLUGIN_ROOT}"]}})");
  const std::string project = home.folder.mkdir("home/code/app");
  // fmt@tools is installed twice from one folder, once without a scope and once for a project. The
  // entry for bad has no installPath and is treated as not installed.
  installed(R"({"plugins": {
    "fmt@tools": [{"installPath": ")" +
            folder + R"("}, {"installPath": ")" + folder + R"(", "projectPath": ")" + project +
            R"(", "scope": "project"}],
    "old@tools": [{"installPath": ")" +
            home.path("gone") + R"(", "scope": "user"}],
    "proj@tools": [{"installPath": ")" +
            folder + R"(", "projectPath": ")" + home.path("deleted") + R"("}],
    "bad": [{"scope": "user"}]}})");
  // Only tools is a known marketplace, so new@elsewhere gets a second finding. The name bad has no
  // @ part and gets just one.
  home.write(".claude/plugins/known_marketplaces.json", R"({"tools": {}})");
  const auto checks = run(
      R"({"fmt@tools": true, "old@tools": "true", "new@elsewhere": true, "bad": true, "proj@tools": true})");

  EXPECT_EQ(checks.inventory.plugins, 2);  // fmt@tools and proj@tools
  // Three installs share the fmt folder, yet its hook, server and skill folder are each taken up
  // once.
  EXPECT_EQ(checks.inventory.hooks, 1);
  ASSERT_EQ(checks.servers.size(), 1u);
  EXPECT_EQ(checks.servers[0].command, folder + "/srv");
  // The plugin variable is expanded in the command but stays as written in the arguments.
  EXPECT_EQ(checks.servers[0].args, (std::vector<std::string>{"${CLAUDE_PLUGIN_ROOT}"}));
  ASSERT_EQ(checks.skillDirs.size(), 1u);
  EXPECT_EQ(checks.skillDirs[0].label, "plugin fmt@tools");

  std::vector<std::pair<std::string, std::string>> found;
  for (const auto& f : checks.findings) found.emplace_back(f.subject, f.message.substr(0, 30));
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                       {"bad", "enabled in settings but not in"},
                       {"new@elsewhere", "enabled in settings but not in"},
                       {"new@elsewhere", "marketplace 'elsewhere' is not"},
                       {"Stop", "hook references ~/.claude/plug"},
                       {"old@tools", "install directory ~/gone is mi"},
                       {"proj@tools (project ~/deleted)", "installed for a project direct"}}));
  // The setting for old@tools is the string "true", not the boolean, and does not count as
  // enabled.
  EXPECT_EQ(checks.findings[4].severity, Severity::warning) << "not enabled: a warning";

  // Returns a copy of the item. The name must be present, since the result of the search is
  // dereferenced without a test.
  const auto item = [&](const std::string& name) {
    return *std::find_if(checks.items.begin(), checks.items.end(),
                         [&](const AgentItem& i) { return i.name == name; });
  };
  EXPECT_EQ(titles(item("fmt@tools")), (std::vector<std::string>{"Disable", "Uninstall"}));
  // An install recorded without a scope is handled as user scope.
  EXPECT_EQ(item("fmt@tools").actions[0].steps[0],
            Step(Step::Run{claude, {"plugin", "disable", "fmt@tools", "-s", "user"}}));
  // A project install carries its project folder as a third value in the step, next to the program
  // and arguments.
  EXPECT_EQ(item("fmt@tools (~/code/app)").actions[1].steps[0],
            Step(Step::Run{claude, {"plugin", "uninstall", "fmt@tools", "-s", "project"}, project}));
  EXPECT_EQ(titles(item("old@tools")), (std::vector<std::string>{"Reinstall", "Uninstall"}));
  // The project folder of this install is gone, and no action is offered for it.
  EXPECT_TRUE(item("proj@tools (~/deleted)").actions.empty());
  EXPECT_EQ(titles(item("new@elsewhere")), (std::vector<std::string>{"Install"}))
      << "no settings file names it";
  EXPECT_EQ(item("new@elsewhere").detail, "enabled, not installed");
}

TEST_F(PluginChecksTest, RemoveFromSettingsEditsEveryFileThatEnablesThePlugin) {
  installed(R"({"plugins": {}})");
  home.write(".claude/settings.json", R"({"enabledPlugins": {"gone@m": true, "kept@m": true}})");
  home.write(".claude/settings.local.json", R"({"enabledPlugins": {"gone@m": true}})");
  auto checks = run(R"({"gone@m": true})");
  const AgentItem& item = checks.items.at(0);
  // Refers into checks.items, so checks has to stay alive and unchanged until the action has been
  // performed.
  const Action& remove = item.actions.back();
  EXPECT_EQ(remove.title, "Remove from settings");
  // One step for each settings file that enables the plugin, here two.
  EXPECT_EQ(remove.steps.size(), 2u);
  EXPECT_EQ(remove.summary,
            "Removes gone@m from enabledPlugins in ~/.claude/settings.json, ~/.claude/settings.local.json. "
            "The files "
            "are backed up first.");
  // Really edits the two files in the staged home, which the second reading below depends on.
  ASSERT_TRUE(ActionRunner::perform(remove, home.environment()).ok);

  // The doctor's own reading of the settings no longer enables it.
  ConfigChecks again(home.environment());
  // Unlike run(), this takes the enabled plugins from the settings files. Other findings may
  // remain, for instance for kept@m, so only gone@m is looked for.
  again.runAll();
  EXPECT_TRUE(std::none_of(again.findings.begin(), again.findings.end(),
                           [](const Finding& f) { return f.subject == "gone@m"; }));
}

}  // namespace
}  // namespace ostrel
