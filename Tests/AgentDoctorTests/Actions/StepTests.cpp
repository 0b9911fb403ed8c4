/*
 * Pins down the text a repair step shows the user and the JSON form of steps and actions. Display
 * lines are compared literally, so a change of wording, quoting or masking shows up here. The JSON
 * tests send values out and back, then give the decoder objects it has to refuse. The tests share
 * no state and can run in any order.
 */
#include "AgentDoctor/Actions/Action.h"
#include "AgentDoctor/DoctorError.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(Step, DisplaysOneMaskedLinePerCase) {
  struct Case {
    Step step;
    std::string line;
  };
  // Four bullets take the place of the whole ten-letter token, so the line does not tell how long
  // the value was.
  const std::string M = "\u2022\u2022\u2022\u2022";
  // A tool is shown by its base name, words with a space are quoted, and a working folder becomes
  // a cd prefix. The kill line gives only the pid, the 200-character hook command is cut to 60,
  // and an empty key path leaves two spaces.
  const Case cases[] = {
      {Step::Run{"/usr/local/bin/claude", {"mcp", "remove", "my server"}, "/tmp/my dir"},
       "cd '/tmp/my dir' && claude mcp remove 'my server'"},
      {Step::Run{"/usr/local/bin/claude", {}}, "claude"},
      {Step::Run{"/bin/tool", {"--token", "abcdefghij"}}, "tool --token " + M},
      {Step::Unlink{"/Users/a/.local/bin/tool"}, "rm /Users/a/.local/bin/tool   # symlink only"},
      {Step::Trash{"/Users/a/my skill"}, "move '/Users/a/my skill' to the Trash"},
      {Step::Kill{4242, "node --token abcdefghij"}, "kill -TERM 4242"},
      {Step::RemoveJSONKey{"/Users/a/.claude.json", {"mcpServers", "docs"}},
       "remove mcpServers.docs from /Users/a/.claude.json (backed up first)"},
      {Step::RemoveJSONKey{"/Users/a/.claude.json", {}},
       "remove  from /Users/a/.claude.json (backed up first)"},
      {Step::RemoveHook{"/Users/a/.claude/settings.json", "PreToolUse", 0, 1, std::string(200, 'x')},
       "remove PreToolUse hook \"" + std::string(60, 'x') +
           "\" from /Users/a/.claude/settings.json (backed up first)"},
      {Step::KeepAliveOnFailure{"/Users/a/Library/LaunchAgents/x.plist", "x"},
       "set KeepAlive = { SuccessfulExit = false } in /Users/a/Library/LaunchAgents/x.plist and reload it"},
      {Step::Bootout{"com.example.agent"}, "launchctl bootout gui/$UID/com.example.agent"},
      {Step::RemoveHook{"/Users/a/.claude/settings.json", "PreToolUse", 0, 1, "guard.sh", "Write"},
       "remove PreToolUse [Write] hook \"guard.sh\" from /Users/a/.claude/settings.json (backed up first)"},
      {Step::Truncate{"/Users/a/Library/Logs/x.log"},
       ": > /Users/a/Library/Logs/x.log   # copied to the backup folder first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.step.display(), c.line);
  }
}

TEST(Step, RoundTripsThroughJsonAndRefusesAmbiguousObjects) {
  // Optional fields occur both set and left out, and the start time has a half second, so a
  // decoder that dropped or rounded one would fail the comparison.
  const std::vector<Step> steps = {
      Step::Run{"/bin/x", {"a"}, std::nullopt},
      Step::Run{"/bin/x", {"a"}, "/tmp"},
      Step::Kill{7, "node x", ProcessIdentity{7, 501, dateFromSeconds(1000.5), "/usr/bin/node"}},
      Step::RemoveHook{"/f", "Stop", 2, 3, "cmd"},
      Step::RemoveHook{"/f", "PreToolUse", 2, 3, "cmd", "Bash", std::string(64, 'a')},
      Step::RemoveJSONKey{"/f", {"a", "b"}, std::string(64, 'b')},
      Step::KeepAliveOnFailure{"/p.plist", "x", std::string(64, 'c')},
      Step::Truncate{"/l"},
  };
  for (const Step& step : steps) {
    const nlohmann::json json = step;
    EXPECT_EQ(json.get<Step>(), step);
  }
  // An unset folder is left out of the object when written, while null is accepted when read, as
  // the parse of "cwd": null below shows.
  EXPECT_FALSE(nlohmann::json(Step(Step::Run{"/bin/x", {}}))["run"].contains("cwd"));
  const Step withoutFolder = Step::Run{"/bin/x", {}};
  const Step withFolder = Step::Run{"/bin/x", {}, "/tmp"};
  // If equality ignored the folder, the round trips above could lose it unnoticed.
  EXPECT_NE(withoutFolder, withFolder);

  const Step plain = Step::Run{"/t", {}};
  EXPECT_EQ(nlohmann::json::parse(R"({"run": {"tool": "/t", "args": [], "cwd": null}})").get<Step>(), plain);
  EXPECT_EQ(nlohmann::json::parse(R"({"trash": {"path": "/p"}, "note": 1})").get<Step>(),
            Step(Step::Trash{"/p"}));
  // These hold two, none and none of the known step keys. The extra "note" above was harmless
  // because only known keys are counted.
  for (const char* text :
       {R"({"run": {"tool": "/t", "args": []}, "trash": {"path": "/p"}})", "{}", R"({"x": 1})"}) {
    SCOPED_TRACE(text);
    try {
      nlohmann::json::parse(text).get<Step>();
      ADD_FAILURE() << "decoded";
    } catch (const DoctorError& error) {
      EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
  }
  // The pid is 2^32, which would wrap to 0 in 32 bits, and a signal to pid 0 goes to the caller's
  // whole process group.
  EXPECT_THROW(nlohmann::json::parse(R"({"kill": {"pid": 4294967296, "args": ""}})").get<Step>(),
               nlohmann::json::exception);
  EXPECT_THROW(nlohmann::json::parse(R"({"unlink": {}})").get<Step>(), nlohmann::json::exception);
}

TEST(Action, RequiresEveryKeyAndAKnownKind) {
  const Action action{"item|fix|0",  ActionKind::fix,        "Clear log",
                      "Empties it.", {Step::Truncate{"/l"}}, false};
  const nlohmann::json json = action;
  EXPECT_EQ(json["bulk"], false);
  EXPECT_EQ(json.get<Action>(), action);
  for (const char* key : {"bulk", "destructive", "steps"}) {
    SCOPED_TRACE(key);
    // A new copy for each pass, so that exactly one key is missing at a time.
    auto without = json;
    without.erase(key);
    EXPECT_ANY_THROW(without.get<Action>());
  }
  auto unknown = json;
  unknown["kind"] = "Fix";
  EXPECT_ANY_THROW(unknown.get<Action>());
}

}  // namespace
}  // namespace ostrel
