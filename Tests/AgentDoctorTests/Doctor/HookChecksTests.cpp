/*
 * Exercises how ConfigChecks reads hook definitions and a status line from settings JSON, and what
 * it reports about them. A test parses a JSON literal, hands it to a check on a ConfigChecks built
 * from a DoctorHome environment, then reads the findings, items and inventory left on that object.
 * These results build up over calls, so a case that needs an empty result starts with a new
 * ConfigChecks.
 */
#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "Support/DoctorHome.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// The pointers lead into checks.findings, so they hold only while checks lives and no further
// check adds findings to it.
std::vector<const Finding*> about(const ConfigChecks& checks, const std::string& fragment) {
  std::vector<const Finding*> found;
  for (const auto& finding : checks.findings) {
    if (finding.message.find(fragment) != std::string::npos) found.push_back(&finding);
  }
  return found;
}

TEST(HookChecks, ReadsHookCommandsInEventGroupAndHookOrder) {
  const auto hooks = nlohmann::json::parse(R"({
    "PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command"}, {"command": "b", "timeout": 900000, "if": 1}]}],
    "PostToolUse": [{"hooks": [{"command": "a", "async": true}]}],
    "Broken": [{"hooks": []}, 5]})");
  // nlohmann::json keeps object keys sorted, so PostToolUse comes first although the text names
  // PreToolUse first. Broken yields nothing from an empty hook list and a bare number.
  const auto claude = ConfigChecks::hookCommands(&hooks, "claude", "~/s.json");
  ASSERT_EQ(claude.size(), 2u);
  EXPECT_EQ(claude[0].event, "PostToolUse");
  EXPECT_TRUE(claude[0].runsInBackground);
  // The entry without a command is skipped but still takes up position 0, so the index matches the
  // place in the file.
  EXPECT_EQ(claude[1].index, 1);
  EXPECT_EQ(claude[1].subject(), "PreToolUse [Bash]");
  EXPECT_TRUE(claude[1].conditional);
  EXPECT_EQ(claude[1].timeout, 900000);
  // The same number is read in milliseconds for gemini: 900000 / 1000 = 900 seconds.
  EXPECT_EQ(ConfigChecks::hookCommands(&hooks, "gemini", "~/s.json")[1].timeout, 900);
  EXPECT_EQ(ConfigChecks::duration(900), "15 min");
  EXPECT_EQ(ConfigChecks::duration(900000), "250 h");
  // Durations round down to whole units: 5400 s is 1.5 h and prints as 1 h.
  EXPECT_EQ(ConfigChecks::duration(5400), "1 h");
  EXPECT_EQ(ConfigChecks::duration(45), "45 s");
}

TEST(HookChecks, ReportsMissingProgramsTimeoutsAndBroadMatchers) {
  testing::DoctorHome home;
  home.program("present");
  const std::string file = home.write(".claude/settings.json", "{}");
  const auto hooks = nlohmann::json::parse(R"({
    "PreToolUse": [
      {"matcher": "*", "hooks": [{"command": "~/bin/tool --flag"}, {"command": "tool-x"}]},
      {"hooks": [{"command": "command -v jq >/dev/null && jq . f"}, {"command": "present", "timeout": 1200}]},
      {"matcher": "Bash", "hooks": [{"command": "present", "timeout": 601, "async": true}]}],
    "Stop": [{"hooks": [{"command": "$HOMEBREW_PREFIX/bin/say done"}]}]})");
  ConfigChecks checks(home.environment());
  checks.checkHooks(&hooks, "claude", file, {});
  EXPECT_EQ(checks.inventory.hooks, 6);
  ASSERT_EQ(about(checks, "~/bin/tool").size(), 1u);
  EXPECT_EQ(about(checks, "~/bin/tool")[0]->severity, Severity::error);
  EXPECT_EQ(about(checks, "'tool-x' (not on PATH)").size(), 1u);
  const auto noOp = about(checks, "is a no-op here");
  ASSERT_EQ(noOp.size(), 1u);
  EXPECT_EQ(noOp[0]->message,
            "hook is a no-op here: 'jq' (not on PATH) does not exist and the command checks for it first");
  EXPECT_EQ(about(checks, "configured timeout is 20 min").size(), 1u);
  EXPECT_TRUE(about(checks, "HOMEBREW").empty()) << "an unset variable is not a missing program";
  const auto broad = about(checks, "broad tool-call matchers");
  ASSERT_EQ(broad.size(), 1u);
  // The "*" group and the group without a matcher hold two hooks each, which makes 4. The Bash
  // group is narrower and Stop is no tool call.
  EXPECT_EQ(broad[0]->message.substr(0, 2), "4 ");
  EXPECT_FALSE(broad[0]->item);
  ASSERT_EQ(checks.items.size(), 6u);
  ASSERT_EQ(checks.items[0].actions.size(), 1u);
  const Action& remove = checks.items[0].actions[0];
  EXPECT_EQ(remove.id, checks.items[0].id + "|uninstall|0");
  EXPECT_EQ(remove.steps[0], Step(Step::RemoveHook{file, "PreToolUse", 0, 0, "~/bin/tool --flag", "*"}));

  // Read again (a second hooks object in the same file): same items, a second action each.
  checks.checkHooks(&hooks, "claude", file, {});
  EXPECT_EQ(checks.items.size(), 6u);
  // The number at the end of the id counts on from the actions the item already has, which keeps
  // ids apart.
  EXPECT_EQ(checks.items[0].actions[1].id, checks.items[0].id + "|uninstall|1");
}

TEST(HookChecks, PluginHooksGetNoRemovalAndBroadCountsSkipConditionalOnes) {
  testing::DoctorHome home;
  // Without a matcher all four hooks apply to each tool call, but the asyncRewake one is not
  // counted. The remaining three raise no finding, while the four in the test above do.
  const auto hooks = nlohmann::json::parse(R"({"PreToolUse": [{"hooks": [
    {"command": "${CLAUDE_PLUGIN_ROOT}/run.sh"}, {"command": "true"}, {"command": "true"},
    {"command": "true", "asyncRewake": true}]}]})");
  ConfigChecks checks(home.environment());
  checks.checkHooks(&hooks, "claude", home.path("p/hooks/hooks.json"),
                    {{"CLAUDE_PLUGIN_ROOT", home.path("p")}});
  for (const auto& item : checks.items) EXPECT_TRUE(item.actions.empty());
  // The plugin variable is expanded from the map passed in, then the home folder is shortened to
  // ~.
  EXPECT_EQ(about(checks, "~/p/run.sh").size(), 1u);
  EXPECT_TRUE(about(checks, "broad").empty());
}

TEST(HookChecks, ChecksTheStatusLine) {
  testing::DoctorHome home;
  const std::string file = home.write(".claude/settings.json", "{}");
  ConfigChecks checks(home.environment());
  checks.checkStatusLine(nlohmann::json::parse(R"({"command": "~/bin/status.sh", "refreshInterval": 2.5})"),
                         file);
  ASSERT_EQ(checks.findings.size(), 2u);
  EXPECT_EQ(checks.findings[0].message,
            "status line runs ~/bin/status.sh, which does not exist; the status bar stays empty");
  // The rate comes from the exact interval, 60 / 2.5 = 24, while the seconds are printed whole, as
  // 2.
  EXPECT_EQ(checks.findings[1].message,
            "refreshInterval 2 s spawns the status command 24 times a minute in every open session");
  EXPECT_EQ(checks.items[0].actions[0].steps[0], Step(Step::RemoveJSONKey{file, {"statusLine"}}));
  // Five seconds is slow enough to pass, and zero or negative intervals are not turned into a
  // rate.
  for (double interval : {5.0, 0.0, -1.0}) {
    ConfigChecks quiet(home.environment());
    quiet.checkStatusLine(nlohmann::json{{"command", "true"}, {"refreshInterval", interval}}, file);
    EXPECT_TRUE(quiet.findings.empty());
  }
  ConfigChecks none(home.environment());
  // A status line object without a command produces no item at all.
  none.checkStatusLine(nlohmann::json{{"padding", 1}}, file);
  EXPECT_TRUE(none.items.empty());
}

}  // namespace
}  // namespace ostrel
