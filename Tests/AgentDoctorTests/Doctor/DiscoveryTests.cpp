/*
 * Checks how the configuration files of the agents become servers, items and findings, and what
 * remains when a file cannot be read. The first two tests call the TOML and JSON server readers
 * directly on text. The others lay files in a temporary home, build ConfigChecks from its
 * environment, call runAll and then read the lists it filled. An unreadable file costs what it
 * held, while the files beside it are still read.
 */
#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "Support/DoctorHome.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(Discovery, ReadsCodexServerTablesFromTheTomlSubset) {
  // The env table comes before the table of its own server, so the reader has to gather both under
  // one name, in whichever order they appear.
  const auto servers = ConfigChecks::tomlServers(
      "# comment\n"
      "[mcp_servers.foo.env]\n"
      "PORT = 8080\n"
      "KEY = \"v\" # trailing\n"
      "[mcp_servers.foo]\n"
      "command = \"C:\\\"x\"\n"
      "args = [\"a\", 'b', 3]\n"
      "#args = [\"ignored\"]\n"
      "enabled = false\n"
      "bearer_token = \"tok\"\n"
      "[mcp_servers.\"dotted.name\"]\n"
      "url = 'https://x'\n"
      "[other]\n"
      "command = \"never\"\n",
      "~/.codex/config.toml");
  ASSERT_EQ(servers.size(), 2u);
  const MCPServer& foo = servers[0];
  EXPECT_EQ(foo.name, "foo");
  EXPECT_EQ(foo.agent, "codex");
  EXPECT_EQ(foo.command, "C:\\");
  // The number 3 is dropped and the strings beside it stay; the commented-out args line does not
  // replace them.
  EXPECT_EQ(foo.args, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(foo.disabled);
  // The bare 8080 is kept as text, and the comment after the quoted value is cut off.
  EXPECT_EQ(foo.env, (std::map<std::string, std::string>{{"KEY", "v"}, {"PORT", "8080"}}));
  EXPECT_EQ(foo.headers.at("bearer_token"), "tok");
  // A dot inside quotes belongs to the name and does not start a subtable.
  EXPECT_EQ(servers[1].name, "dotted.name");
  EXPECT_EQ(servers[1].url, "https://x");
  // The [other] table ends the server before it; otherwise its command would be credited to
  // dotted.name.
  EXPECT_FALSE(servers[1].command);
}

TEST(Discovery, ReadsJsonServerListsEntryByEntry) {
  const auto list = nlohmann::json::parse(R"({
    "b": {"command": "npx", "args": ["-y", 3], "env": {"PORT": 8080, "ON": true, "S": "x"}, "disabled": false, "enabled": false},
    "a": {"url": null, "httpUrl": "https://h"},
    "c": {"httpUrl": "https://h"},
    "skipped": "just a string"})");
  const auto servers = ConfigChecks::jsonServers(&list, "cursor", "~/.cursor/mcp.json");
  // The entry that is a plain string is dropped. The rest come out as a, b, c although b is
  // written first, because nlohmann::json keeps object keys sorted.
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_EQ(servers[0].name, "a");
  // The url key is present, though null, so httpUrl is not used in its place; server c, which has
  // no url key, does take it.
  EXPECT_FALSE(servers[0].url);
  EXPECT_EQ(servers[1].name, "b");
  // One element that is not a string discards the whole list here, whereas the TOML reader above
  // drops only that element.
  EXPECT_TRUE(servers[1].args.empty());
  // Values that are not strings become text: true turns into "1" and 8080 into "8080".
  EXPECT_EQ(servers[1].env, (std::map<std::string, std::string>{{"ON", "1"}, {"PORT", "8080"}, {"S", "x"}}));
  // Either switch is enough: "enabled": false disables the server even beside "disabled": false.
  EXPECT_TRUE(servers[1].disabled);
  EXPECT_EQ(servers[2].url, "https://h");
  // The list is passed by pointer so that a file without one can be given as null, which yields no
  // servers.
  EXPECT_TRUE(ConfigChecks::jsonServers(nullptr, "x", "y").empty());
}

TEST(Discovery, ReportsBrokenSettingsAndTakesTheRestFromTheOtherFile) {
  testing::DoctorHome home;
  // This is valid JSON, but settings have to be an object, so it is reported like a syntax error.
  home.write(".claude/settings.json", "[1, 2]");
  home.write(".claude/settings.local.json",
             R"({"statusLine": {"command": "true"}, "enabledPlugins": {"x@y": true}})");
  // Project /q is a number and is passed over in silence; /p gives its server but also a finding,
  // since no such directory exists.
  home.write(".claude.json", R"({"mcpServers": {"top": {"url": "https://t"}},
    "projects": {"/p": {"mcpServers": {"inner": {"url": "https://i"}}}, "/q": 5}})");
  home.write(".cursor/mcp.json", "{broken");
  home.write(".codex/hooks.json", "nope");
  ConfigChecks checks(home.environment());
  checks.runAll();
  EXPECT_EQ(checks.inventory.agents, (std::vector<std::string>{"claude", "codex", "cursor"}));
  ASSERT_EQ(checks.findings.size(), 4u);
  EXPECT_EQ(checks.findings[0].subject, "settings.json");
  EXPECT_EQ(checks.findings[0].message, "settings file is not valid JSON; Claude Code ignores all of it");
  EXPECT_EQ(checks.findings[0].fix, "fix the syntax in ~/.claude/settings.json");
  EXPECT_EQ(checks.findings[1].subject, "hooks.json");
  EXPECT_EQ(checks.findings[2].message,
            "~/.cursor/mcp.json is not valid JSON; its MCP servers were not checked");
  EXPECT_EQ(checks.findings[3].message, "configured for a project directory that no longer exists");
  ASSERT_EQ(checks.servers.size(), 2u);
  EXPECT_EQ(checks.servers[1].project, "/p");
  EXPECT_EQ(checks.inventory.mcpServers, 2);
  EXPECT_TRUE(std::any_of(checks.items.begin(), checks.items.end(),
                          [](const AgentItem& item) { return item.area == Area::statusline; }));
  // The current item must be cleared by the end of the run, so that nothing added later is
  // attached to the last one checked.
  EXPECT_FALSE(checks.currentItem);
}

// Settings nested 400,000 deep once overflowed the stack when the two settings files were merged;
// such a file is judged like any other that is not JSON, and the rest is still read.
TEST(Discovery, TakesSettingsNestedTooDeepForBrokenOnes) {
  testing::DoctorHome home;
  // The 800,000 brackets are balanced, so the text is well-formed JSON and only its depth can make
  // it fail.
  const std::string deep = std::string(400'000, '[') + std::string(400'000, ']');
  home.write(".claude/settings.json", R"({"permissions": )" + deep + "}");
  home.write(".claude/settings.local.json", R"({"statusLine": {"command": "true"}})");
  home.write(".claude.json", R"({"mcpServers": {"top": {"url": "https://t"}}, "x": )" + deep + "}");
  home.write(".cursor/mcp.json", R"({"mcpServers": {"c": {"url": "https://c"}}})");
  ConfigChecks checks(home.environment());
  checks.runAll();
  ASSERT_FALSE(checks.findings.empty());
  EXPECT_EQ(checks.findings[0].subject, "settings.json");
  EXPECT_EQ(checks.findings[0].message, "settings file is not valid JSON; Claude Code ignores all of it");
  // The whole of .claude.json is given up, including "top", which stands before the deep value;
  // only Cursor's server is left.
  ASSERT_EQ(checks.servers.size(), 1u);
  EXPECT_EQ(checks.servers[0].name, "c");
  EXPECT_TRUE(std::any_of(checks.items.begin(), checks.items.end(),
                          [](const AgentItem& item) { return item.area == Area::statusline; }));
}

TEST(Discovery, AStopBeforeTheRunAddsNothing) {
  testing::DoctorHome home;
  // The folder would be enough to list claude as an agent, so the empty inventory shows that the
  // stop took effect.
  home.folder.mkdir("home/.claude");
  home.stop = true;
  ConfigChecks checks(home.environment());
  checks.runAll();
  EXPECT_TRUE(checks.inventory.agents.empty());
  EXPECT_TRUE(checks.items.empty());
}

// A file an agent accepts that this check does not read is named, with why, rather than passed
// over: Cursor and Gemini accept comments and trailing commas.
TEST(Discovery, SaysWhyAServerListWasNotRead) {
  struct Case {
    const char* name;
    std::string text;
    std::string why;
  };
  // Each text breaks one rule and has a reason of its own. The array and the 300 nested levels are
  // well-formed JSON, and \xe9 followed by a quote is a lone Latin-1 byte, which is not valid
  // UTF-8.
  const Case cases[] = {
      {"a comment", "{\n  // mine\n  \"mcpServers\": {}\n}",
       "this check cannot read ~/.gemini/settings.json: "
       "it holds comments or trailing commas"},
      {"a trailing comma", "{\"mcpServers\": {\"a\": {\"command\": \"x\"},}}",
       "this check cannot read ~/.gemini/settings.json: it holds comments or trailing commas"},
      {"not UTF-8", "{\"mcpServers\": {\"caf\xe9\": {}}}", "~/.gemini/settings.json is not UTF-8 text"},
      {"too deep", "{\"a\": " + std::string(300, '[') + std::string(300, ']') + "}",
       "~/.gemini/settings.json is nested too deeply to read"},
      {"an array", "[]", "~/.gemini/settings.json is not a JSON object"},
      {"broken", "{\"mcpServers\": ", "~/.gemini/settings.json is not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::DoctorHome home;
    home.write(".gemini/settings.json", c.text);
    // Cursor's file is unreadable in each case too, so the test also shows that one failure does
    // not hide the other, and that Cursor's comes first.
    home.write(".cursor/mcp.json", "{\"mcpServers\": {}, }");
    ConfigChecks checks(home.environment());
    checks.runAll();
    std::vector<std::string> messages;
    for (const Finding& finding : checks.findings) messages.push_back(finding.message);
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "this check cannot read ~/.cursor/mcp.json: it holds comments or trailing commas; its "
                  "MCP servers were not checked",
                  c.why + "; its MCP servers and hooks were not checked"}));
    for (const Finding& finding : checks.findings) EXPECT_EQ(finding.severity, Severity::warning);
  }
}

}  // namespace
}  // namespace ostrel
