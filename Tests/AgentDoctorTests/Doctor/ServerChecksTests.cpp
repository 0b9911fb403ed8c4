/*
 * Checks what checkServer makes of one configured MCP server: its inventory item, the action that
 * removes it, and the findings about its command, package and credentials. The tests build an
 * MCPServer by hand, pass it to a ConfigChecks made from a DoctorHome, and compare items and
 * findings by position. Both lists grow with each call, so the order of the calls fixes the
 * indexes used in the assertions. Programs placed with home.program() decide which commands and
 * removal tools are found, so they are created before the environment is taken.
 */
#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "Support/DoctorHome.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Four bullets, the mask for the rest of a credential. The first four characters stay visible in
// front of it, so a user can tell which value is meant.
const std::string M = "\u2022\u2022\u2022\u2022";

TEST(ServerChecks, ADisabledServerGetsItsItemAndRemovalButNoFindings) {
  testing::DoctorHome home;
  ConfigChecks checks(home.environment());
  // The command does not exist and the key is in plain text, so an enabled server like this would
  // get findings. Being disabled must silence both.
  MCPServer server{"off", "cursor", "~/.cursor/mcp.json", "missing-tool"};
  server.env = {{"API_KEY", "abcdefghijkl"}};
  server.disabled = true;
  checks.checkServer(server);
  ASSERT_EQ(checks.items.size(), 1u);
  EXPECT_FALSE(checks.items[0].enabled);
  EXPECT_TRUE(checks.findings.empty());
  // This removal edits the JSON file by key path and needs no tool from the agent.
  EXPECT_EQ(checks.items[0].actions.at(0).steps[0],
            Step(Step::RemoveJSONKey{home.path(".cursor/mcp.json"), {"mcpServers", "off"}}));
  // The item being worked on must be cleared after the call, even on the path of a disabled
  // server, or later findings could be tied to it.
  EXPECT_FALSE(checks.currentItem);
}

TEST(ServerChecks, OffersEachAgentsOwnWayToRemoveAServer) {
  testing::DoctorHome home;
  // Gives the servers a command that resolves, so a missing command adds no finding to the count
  // at the end.
  home.program("true");
  const std::string project = home.folder.mkdir("home/code/app");
  MCPServer local{"files", "claude", "~/.claude.json", "true"};
  local.project = project;
  // Copied after the project is set, so the two differ only in the project folder, which does not
  // exist for this one.
  MCPServer gone = local;
  gone.project = home.path("code/deleted");
  const MCPServer user{"docs", "claude", "~/.claude.json", "true"};
  const MCPServer codex{"c", "codex", "~/.codex/config.toml", "true"};
  const MCPServer plugin{"p", "claude", "~/.claude/plugins/cache/x/.mcp.json", "true"};

  ConfigChecks without(home.environment());
  // No claude or codex program exists yet, so these four have no removal to offer. The server of
  // the gone project is left out because its removal edits the file and calls no tool.
  for (const auto& server : {local, user, codex, plugin}) without.checkServer(server);
  for (const auto& item : without.items) EXPECT_TRUE(item.actions.empty()) << item.name;

  const std::string claude = home.program("claude");
  const std::string codexTool = home.program("codex");
  ConfigChecks checks(home.environment());
  for (const auto& server : {local, gone, user, codex, plugin}) checks.checkServer(server);
  ASSERT_EQ(checks.items.size(), 5u);
  EXPECT_EQ(checks.items[0].name, "files (~/code/app)");
  // The local scope depends on the folder the command runs in, so the step carries the project as
  // its working directory. The user scope below needs none.
  EXPECT_EQ(checks.items[0].actions.at(0).steps[0],
            Step(Step::Run{claude, {"mcp", "remove", "files", "-s", "local"}, project}));
  // A command cannot be run in a folder that is gone, so the entry is cut out of the file instead,
  // under the project's own path as the key.
  EXPECT_EQ(checks.items[1].actions.at(0).steps[0],
            Step(Step::RemoveJSONKey{home.path(".claude.json"),
                                     {"projects", *gone.project, "mcpServers", "files"}}));
  EXPECT_EQ(checks.items[2].actions.at(0).steps[0],
            Step(Step::Run{claude, {"mcp", "remove", "docs", "-s", "user"}}));
  EXPECT_EQ(checks.items[3].actions.at(0).steps[0], Step(Step::Run{codexTool, {"mcp", "remove", "c"}}));
  // The plugin brings this server along, so there is no removal for it even with both tools
  // present.
  EXPECT_TRUE(checks.items[4].actions.empty());
  ASSERT_EQ(checks.findings.size(), 1u) << "only the gone project is reported";
  EXPECT_EQ(checks.findings[0].message, "configured for a project directory that no longer exists");
  EXPECT_EQ(checks.findings[0].severity, Severity::info);
}

TEST(ServerChecks, ReportsMissingCommandsLaunchersAndPlainTextCredentials) {
  testing::DoctorHome home;
  home.program("npx");
  home.program("npm");
  ConfigChecks checks(home.environment());
  // Only the first argument that is not an option names the package. The later x@latest belongs to
  // the started server and must not appear in the message.
  MCPServer latest{"l", "gemini", "~/.gemini/settings.json", "npx", {"-y", "some-server@latest", "x@latest"}};
  // Five names that sound secret, of which one is reported. A ${...} reference, a path, a plain
  // word such as true and a very short value are not taken for credentials.
  latest.env = {{"API_TOKEN", "${API_TOKEN}"},
                {"SECRET_PATH", "~/keys/file"},
                {"AUTH", "true"},
                {"TOKEN", "short"},
                {"OPENAI_API_KEY", "sk-abcdefghijklmnop"}};
  // X-Trace has a harmless name and is reported for its Bearer value; Accept has neither a telling
  // name nor such a value.
  latest.headers = {
      {"Authorization", "Bearer abcdefghijklmnop"}, {"X-Trace", "Bearer zyxwvutsrqpon"}, {"Accept", "json"}};
  checks.checkServer(latest);
  MCPServer exec{"e", "gemini", "~/.gemini/settings.json", "npm", {"exec", "pkg@latest"}};
  checks.checkServer(exec);
  // npm run starts a script of the project and fetches no package, so the same @latest suffix that
  // counts after exec is ignored here.
  MCPServer run{"r", "gemini", "~/.gemini/settings.json", "npm", {"run", "x@latest"}};
  checks.checkServer(run);
  // The last --api-key has no value after it. The check must not read past the end of the list,
  // and the option is shown as it stands.
  MCPServer argument{"a",
                     "gemini",
                     "~/.gemini/settings.json",
                     "/opt/missing/server",
                     {"--api-key", "abcdefghijklmnop", "--session", "qwertyuiopasdf", "--api-key"}};
  checks.checkServer(argument);
  MCPServer nothing{"n", "gemini", "~/.gemini/settings.json"};
  checks.checkServer(nothing);
  // A url without a command is a complete server, so this one adds no finding, unlike the empty
  // one before it.
  MCPServer remote{"u", "gemini", "~/.gemini/settings.json"};
  remote.url = "https://mcp.example/x";
  checks.checkServer(remote);

  std::vector<std::string> messages;
  for (const auto& finding : checks.findings) messages.push_back(finding.message);
  EXPECT_EQ(
      messages,
      (std::vector<std::string>{
          "npx resolves some-server@latest from the registry on every start: slower startups, and the "
          "code can change under you",
          "credential stored in plain text in the config (env OPENAI_API_KEY=sk-a" + M +
              ", header Authorization, header X-Trace)",
          "npm resolves pkg@latest from the registry on every start: slower startups, and the code can "
          "change under you",
          "server command /opt/missing/server does not exist; the server fails to start in every session",
          "credential stored in plain text in the config (argument --api-key, argument --session); "
          "credential arguments may also appear in process listings",
          "server has neither a command nor a url"}));
  // Every value the check flags is masked wherever the item shows it.
  const AgentItem& shown = checks.items[3];
  EXPECT_EQ(shown.detail, "/opt/missing/server --api-key abcd" + M + " --session qwer" + M + " --api-key");
  // With no command to show, the item's detail is the url. Index 5 is the sixth checkServer call.
  EXPECT_EQ(checks.items[5].detail, "https://mcp.example/x");
}

}  // namespace
}  // namespace ostrel
