/*
 * Feeds the process check a made-up process table and asserts which rows it groups, reports and
 * offers to end. A test fills the DoctorHome with rows, live identities, executables and canned
 * launchctl answers, builds a ConfigChecks from home.environment(), sets its servers and then
 * calls checkProcesses. Groups and the session count come back in the result, while items and
 * findings collect on the checker, so a second scenario within a test builds a second checker.
 * Tests about leftovers also supply a launchctl answer, because a parent pid of 1 alone does not
 * make a process detached.
 */
#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "Support/DoctorHome.h"
#include "Support/Unprivileged.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {
namespace {

// A cut-down launchctl reply in which pid 300 belongs to com.managed. A row with pid 300 and
// parent 1 is therefore no leftover, while an agent's process with parent 1 whose pid is missing
// here is one.
const std::string services = "gui/501 = {\n\tservices = {\n\t\t300\t0\tcom.managed\n\t}\n}\n";

// GoogleTest builds a new fixture for each test, so rows, answers and executables set in one test
// never reach the next.
class ProcessChecksTest : public ::testing::Test {
 protected:
  testing::DoctorHome home;

  // The name, agent and config file are the same for all servers made here, so only the command
  // and arguments tell two of them apart.
  static MCPServer server(const std::string& command, std::vector<std::string> args = {}) {
    MCPServer configured{"s", "claude", "~/.claude.json", command};
    configured.args = std::move(args);
    return configured;
  }

  ConfigChecks::ProcessResult run(ConfigChecks& checks) { return checks.checkProcesses(); }
  // Makes a table row and, as a side effect, the live process with the same pid that a kill step's
  // identity is later compared with. The start time is 1000 + pid seconds, so pid 101 starts at
  // 1101 and no two pids share an identity. The defaults of 1% CPU and 10240 KB (10 MB) make group
  // totals easy to add up by hand.
  ProcessRow row(int32_t pid, int32_t ppid, const std::string& args, double elapsed = 60, double cpu = 1,
                 int64_t rssKB = 10240) {
    home.live[pid] = {ProcessIdentity{pid, 501, dateFromSeconds(1000 + pid), "/exe"}, args};
    return ProcessRow{pid, ppid, cpu, rssKB, elapsed, args};
  }
};

TEST_F(ProcessChecksTest, IgnoresUnrelatedProcessesAndItself) {
  // The test's own pid carries an agent's name in its arguments and must still be skipped. Both
  // rows are built directly, without row(), so neither has an entry in home.live.
  home.rows = std::vector<ProcessRow>{ProcessRow{::getpid(), 1, 0, 1, 1, "test --claude"},
                                      ProcessRow{2, 1, 0, 1, 1, "vim x"}};
  ConfigChecks checks(home.environment());
  const auto result = run(checks);
  EXPECT_TRUE(result.groups.empty());
  EXPECT_TRUE(checks.items.empty());
  EXPECT_TRUE(home.asked.empty()) << "no launchctl call without candidates";
}

TEST_F(ProcessChecksTest, ReportsAnUnreadableProcessListAndOwnership) {
  // An unset optional stands for a list that could not be read. The check must leave a finding and
  // an item for it, or the failure would look like a machine with no agent processes.
  home.rows.reset();
  ConfigChecks broken(home.environment());
  EXPECT_TRUE(run(broken).groups.empty());
  ASSERT_EQ(broken.findings.size(), 1u);
  EXPECT_EQ(broken.findings[0].subject, "process-list");
  EXPECT_EQ(broken.items[0].name, "Process list");

  // The parent is 1, but no launchctl answer is set, so nobody can tell a leftover from a managed
  // service. The process is still grouped, counted as 0 detached, and nothing is offered to end
  // it.
  home.rows = std::vector<ProcessRow>{row(10, 1, "node /x/mcp-server.js")};
  ConfigChecks unknown(home.environment());
  unknown.servers = {server("node", {"/x/mcp-server.js"})};
  const auto result = run(unknown);
  EXPECT_EQ(result.groups.size(), 1u);
  EXPECT_EQ(result.groups[0].detached, 0);
  EXPECT_EQ(unknown.findings.at(0).subject, "process-ownership");
  for (const auto& item : unknown.items) EXPECT_TRUE(item.actions.empty());
}

TEST_F(ProcessChecksTest, FindsLeftoversAndEndsThemOnlyWithTheirIdentity) {
  home.answers["/bin/launchctl print gui/501"] = services;
  // Five rows, one session and four helpers. Of the helpers, 101 and 102 are detached, 300 also
  // has parent 1 but is in the services list, and 103 still has the session 100 as its parent.
  // That gives a count of 4 with 2 detached.
  home.rows = std::vector<ProcessRow>{
      row(100, 50, "claude --resume"), row(101, 1, "node /home/u/.npm/mcp/files/index.js", 3600),
      row(102, 1, "node /home/u/.npm/mcp/files/index.js", 86400),
      row(300, 1, "node /home/u/.npm/mcp/files/index.js"),  // a launchd service: not detached
      row(103, 100, "node /home/u/.npm/mcp/files/index.js")};
  const std::string node = home.program("node");
  // The command lines say only "claude" and "node"; this map supplies the program each pid really
  // runs.
  home.executables = {{100, home.program("claude")}, {101, node}, {102, node}, {300, node}, {103, node}};
  ConfigChecks checks(home.environment());
  checks.servers = {server("node", {"/home/u/.npm/mcp/files/index.js"})};
  const auto result = run(checks);
  EXPECT_EQ(result.sessions, 1);
  ASSERT_EQ(result.groups.size(), 2u);
  const ProcessGroup& helpers = result.groups[0];
  // The group's name keeps the program and the last three parts of the script's path, which leaves
  // out the home folder.
  EXPECT_EQ(helpers.name, "node mcp/files/index.js");
  EXPECT_EQ(helpers.count, 4);
  EXPECT_EQ(helpers.detached, 2);
  EXPECT_DOUBLE_EQ(helpers.oldest, 86400);
  const AgentItem& item = *std::find_if(checks.items.begin(), checks.items.end(), [](const AgentItem& i) {
    return i.name == "node mcp/files/index.js";
  });
  // Totals cover the whole group: 4 × 10 MB and 4 × 1% CPU. The finding below counts just the two
  // detached rows, hence its 20 MB, and takes its 24 h from the older one, 86400 s.
  EXPECT_EQ(item.detail, "4\u00D7 \u00B7 40 MB \u00B7 4% CPU \u00B7 2 detached");
  ASSERT_EQ(checks.findings.size(), 1u);
  EXPECT_EQ(checks.findings[0].severity, Severity::info);
  EXPECT_EQ(
      checks.findings[0].message,
      "2 detached processes (parent exited; not managed by launchd), oldest started 24 h ago, 20 MB total");
  ASSERT_EQ(item.actions.size(), 1u);
  EXPECT_EQ(item.actions[0].title, "End 2 leftover processes");
  EXPECT_TRUE(item.actions[0].destructive);
  // The step carries the identity as well as the pid, because the system can give a pid to another
  // process between the check and the moment the user accepts the action.
  const auto& kill = std::get<Step::Kill>(item.actions[0].steps[0].value);
  EXPECT_EQ(kill.pid, 101);
  EXPECT_EQ(kill.identity, home.live[101].identity);

  // One more, or an older one, and it is a leak.
  home.rows->push_back(row(104, 1, "node /home/u/.npm/mcp/files/index.js"));
  ConfigChecks more(home.environment());
  more.servers = checks.servers;
  run(more);
  EXPECT_EQ(more.findings.at(0).severity, Severity::warning);
}

TEST_F(ProcessChecksTest, ReportsOutdatedBusyAndManyCopies) {
  home.answers["/bin/launchctl print gui/501"] = services;
  // This path is only named, never created, so processes 200 and 201 run a program that is no
  // longer on disk.
  const std::string deleted = home.path("old/bin/helper");
  // Rows 202 and 203 sit on either side of the busy limit: 95% is reported and 89.9% is not. Row
  // 204 uses 150% but runs the agent itself, and it gets no busy finding.
  std::vector<ProcessRow> rows = {row(200, 77, deleted + " --mcp"), row(201, 1, deleted + " --mcp"),
                                  row(202, 1, "statusbar-helper", 60, 95.0),
                                  row(203, 1, "statusbar-helper", 60, 89.9),
                                  row(204, 1, "/usr/local/bin/codex exec", 60, 150.0)};
  // Ten copies of 220 MB make the 2200 MB behind the warning asserted below. Their parent 500 is
  // not 1, so they count as many copies and not as leftovers.
  for (int i = 0; i < 10; ++i)
    rows.push_back(row(400 + i, 500, "npx -y @scope/mcp-server", 60, 0, 220 * 1024));
  home.rows = rows;
  ConfigChecks checks(home.environment());
  checks.servers = {server(deleted, {"--mcp"}), server("statusbar-helper"),
                    server("npx", {"-y", "@scope/mcp-server"})};
  run(checks);
  std::vector<std::string> messages;
  // Messages are cut to 40 bytes to keep the list readable. The dash in the busy message takes
  // three bytes in UTF-8, so that text just fits. The order of the findings is part of what is
  // asserted.
  for (const auto& f : checks.findings) messages.push_back(f.subject + ": " + f.message.substr(0, 40));
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "npx @scope/mcp-server: 10 copies running (each agent session st",
                          "helper: 2 processes still running a binary that ",
                          "statusbar-helper: 2 detached processes (parent exited; not",
                          "statusbar-helper: pid 202 is using 95% CPU \u2014 a busy loop",
                          "codex exec: 1 process still running a binary that wa",
                      }));
  EXPECT_EQ(checks.findings[0].severity, Severity::warning);  // 2200 MB
  EXPECT_FALSE(checks.findings[0].fix) << "no Claude session is open";
  EXPECT_NE(checks.findings[1].message.find("(~/old/bin/helper)"), std::string::npos);
  // Collects the action titles of the items with this name and marks destructive ones with "!", so
  // one comparison covers titles, order and the destructive flag.
  const auto titles = [&](const std::string& name) {
    std::vector<std::string> result;
    for (const auto& item : checks.items) {
      if (item.name != name) continue;
      for (const auto& action : item.actions)
        result.push_back(action.title + (action.destructive ? "!" : ""));
    }
    return result;
  };
  // Only 201 is a leftover, and ending that single process is not marked destructive. The outdated
  // copies include 200, whose parent 77 is still there, and ending those is. The lone leftover
  // gets an action but no detached finding of its own.
  EXPECT_EQ(titles("helper"), (std::vector<std::string>{"End leftover process", "End outdated copies!"}));
  EXPECT_EQ(titles("statusbar-helper"),
            (std::vector<std::string>{"End 2 leftover processes!", "End pid 202!"}));
  EXPECT_TRUE(titles("codex exec").empty()) << "an agent's own processes are never ended";
}

// A process is an agent's, or one of the servers an agent's configuration starts, by its program:
// what its command line says proves nothing. The user's own jobs that mention an agent, a vendor
// or "mcp" are never listed, let alone offered to be ended; another account's processes neither.
TEST_F(ProcessChecksTest, OnlyProgramsProveAProcessIsAnAgents) {
  home.answers["/bin/launchctl print gui/501"] = services;
  const std::string python = home.program("python3");
  const std::string claude = home.program("claude");
  const std::string tmux = home.program("tmux");
  const std::string node = home.program("node");
  // Each job has an agent's name, a vendor's name or "mcp" somewhere in its command line, and
  // 90000 s is 25 h, so a check that went by the text would report them as old leftovers. Row 202
  // is the opposite case: nothing in its text points to an agent, and it is listed because its
  // parent 201 is a listed server.
  std::vector<ProcessRow> rows = {
      // The user's jobs, detached, old, busy.
      row(10531, 1, python + " /home/u/work/openai_finetune.py", 90000, 92.0),
      row(10532, 1, python + " -u /home/u/work/train_openai_eval.py --model claude", 90000),
      row(10533, 1, python + " /home/u/anthropic/mcp_notes.py", 90000),
      row(10534, 1, "tmux new -d -s claude", 90000),
      row(10535, 77, "vim /home/u/.claude/CLAUDE.md"),
      row(10536, 77, python),  // an interpreter at its prompt is no server run by that interpreter
      // A real session of the agent and the server its configuration starts, with the server's
      // own child.
      row(200, 50, "claude --resume"),
      row(201, 200, node + " /home/u/servers/docs/index.js --stdio"),
      row(202, 201, "/usr/bin/sh -c rg --json"),
  };
  // The last field is the owner's user id. The row names an agent, has parent 1 and its program
  // below does not exist, so it would give several findings if the owner were ignored.
  rows.push_back(ProcessRow{7, 1, 0, 1024, 90000, "claude --daemon", 0u});  // root's
  home.rows = rows;
  home.executables = {{10531, python}, {10532, python}, {10533, python},      {10534, tmux},
                      {200, claude},   {201, node},     {202, "/usr/bin/sh"}, {7, home.path("gone/claude")}};
  ConfigChecks checks(home.environment());
  // The python3 server has no arguments, which tempts a match with any Python process. Neither the
  // scripts nor the bare prompt of pid 10536 may be taken for it.
  checks.servers = {server("node", {"/home/u/servers/docs/index.js", "--stdio"}), server("python3")};
  const auto result = run(checks);

  std::vector<std::string> groups;
  for (const ProcessGroup& group : result.groups)
    groups.push_back(group.name + " " + std::to_string(group.count));
  EXPECT_EQ(groups, (std::vector<std::string>{"claude 1", "node servers/docs/index.js 1", "sh 1"}));
  EXPECT_EQ(result.sessions, 1);
  // Each offered step fails the test with its own text, so a failure shows which process was
  // wrongly offered.
  for (const AgentItem& item : checks.items) {
    for (const Action& action : item.actions) {
      for (const Step& step : action.steps) ADD_FAILURE() << "offered to end " << step.display();
    }
  }
  for (const Finding& finding : checks.findings) ADD_FAILURE() << finding.subject << ": " << finding.message;

  // A server is known by its program and arguments, not by the program alone.
  home.rows = std::vector<ProcessRow>{row(201, 1, node + " /home/u/servers/other.js --stdio", 90000)};
  ConfigChecks other(home.environment());
  other.servers = checks.servers;
  EXPECT_TRUE(run(other).groups.empty());
}

// The package a launcher server starts is known by where its program lies, also once the
// launcher has gone and left it running.
TEST_F(ProcessChecksTest, FindsTheProgramALauncherServerStarted) {
  home.answers["/bin/launchctl print gui/501"] = services;
  const std::string node = home.program("node");
  const std::string script = "/home/u/.npm/_npx/4b2c/node_modules/@scope/mcp-server/dist/index.js";
  // Both scripts lie in the launcher's cache and both rows have parent 1, but 301 runs another
  // package and must stay out. Only 310 forms a group.
  home.rows = std::vector<ProcessRow>{row(310, 1, "node " + script, 90000, 1, 20480),
                                      row(301, 1, "node /home/u/.npm/_npx/9f/node_modules/other/index.js")};
  home.executables = {{310, node}, {301, node}};
  ConfigChecks checks(home.environment());
  checks.servers = {server("npx", {"-y", "@scope/mcp-server@1.2.0"})};
  const auto result = run(checks);
  ASSERT_EQ(result.groups.size(), 1u);
  EXPECT_EQ(result.groups[0].name, "node mcp-server/dist/index.js");
  const auto& actions = checks.items.back().actions;
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(std::get<Step::Kill>(actions[0].steps.at(0).value).pid, 310);
}

// A folder this account may not enter hides a program; it does not make it "deleted".
TEST_F(ProcessChecksTest, AnUnreadableProgramIsNotCalledDeleted) {
  // Root passes folder permissions, so the check itself has to run as another user, and only root
  // can start such a child.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder the test's child cannot enter";
  // This folder is closed with mode 0700 while the one above it is opened with 0755, so the child
  // reaches the folder but cannot look inside.
  const std::string hidden = home.folder.mkdir("hidden");
  const std::string program = home.folder.write("hidden/helper", "#!/bin/sh\n");
  ::chmod(hidden.c_str(), 0700);
  ::chmod(home.folder.path().c_str(), 0755);
  // The body sums up its result as text, and the assertion is made on that text outside the child.
  // A finding would add "; " and its message, so "1 group" alone proves that the process was
  // listed and nothing was said against it.
  const std::string said = testing::unprivileged([&] {
    home.answers["/bin/launchctl print gui/501"] = services;
    home.rows = std::vector<ProcessRow>{row(40, 77, program + " --stdio")};
    home.executables = {{40, program}};
    ConfigChecks checks(home.environment());
    checks.servers = {server(program, {"--stdio"})};
    const auto result = run(checks);
    std::string text = std::to_string(result.groups.size()) + " group";
    for (const Finding& finding : checks.findings) text += "; " + finding.message;
    return text;
  });
  EXPECT_EQ(said, "1 group");
}

}  // namespace
}  // namespace ostrel
