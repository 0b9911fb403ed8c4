#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "Support/DoctorHome.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace ostrel {
namespace {

const std::string services = "gui/501 = {\n\tservices = {\n\t\t300\t0\tcom.managed\n\t}\n}\n";

class ProcessChecksTest : public ::testing::Test {
 protected:
  testing::DoctorHome home;

  ConfigChecks::ProcessResult run(ConfigChecks& checks) { return checks.checkProcesses(); }
  ProcessRow row(int32_t pid, int32_t ppid, const std::string& args, double elapsed = 60, double cpu = 1,
                 int64_t rssKB = 10240) {
    home.live[pid] = {ProcessIdentity{pid, 501, dateFromSeconds(1000 + pid), "/exe"}, args};
    return ProcessRow{pid, ppid, cpu, rssKB, elapsed, args};
  }
};

TEST_F(ProcessChecksTest, IgnoresUnrelatedProcessesAndItself) {
  home.rows = std::vector<ProcessRow>{ProcessRow{::getpid(), 1, 0, 1, 1, "test --claude"},
                                      ProcessRow{2, 1, 0, 1, 1, "vim x"}};
  ConfigChecks checks(home.environment());
  const auto result = run(checks);
  EXPECT_TRUE(result.groups.empty());
  EXPECT_TRUE(checks.items.empty());
  EXPECT_TRUE(home.asked.empty()) << "no launchctl call without candidates";
}

TEST_F(ProcessChecksTest, ReportsAnUnreadableProcessListAndOwnership) {
  home.rows.reset();
  ConfigChecks broken(home.environment());
  EXPECT_TRUE(run(broken).groups.empty());
  ASSERT_EQ(broken.findings.size(), 1u);
  EXPECT_EQ(broken.findings[0].subject, "process-list");
  EXPECT_EQ(broken.items[0].name, "Process list");

  home.rows = std::vector<ProcessRow>{row(10, 1, "node /x/mcp-server.js")};
  ConfigChecks unknown(home.environment());
  const auto result = run(unknown);
  EXPECT_EQ(result.groups.size(), 1u);
  EXPECT_EQ(result.groups[0].detached, 0);
  EXPECT_EQ(unknown.findings.at(0).subject, "process-ownership");
  for (const auto& item : unknown.items) EXPECT_TRUE(item.actions.empty());
}

TEST_F(ProcessChecksTest, FindsLeftoversAndEndsThemOnlyWithTheirIdentity) {
  home.answers["/bin/launchctl print gui/501"] = services;
  home.rows = std::vector<ProcessRow>{
      row(100, 50, "claude --resume"), row(101, 1, "node /home/u/.npm/mcp/files/index.js", 3600),
      row(102, 1, "node /home/u/.npm/mcp/files/index.js", 86400),
      row(300, 1, "node /home/u/.npm/mcp/files/index.js"),  // a launchd service: not detached
      row(103, 100, "node /home/u/.npm/mcp/files/index.js")};
  const std::string node = home.program("node");
  home.executables = {{101, node}, {102, node}, {300, node}, {103, node}};
  ConfigChecks checks(home.environment());
  const auto result = run(checks);
  EXPECT_EQ(result.sessions, 1);
  ASSERT_EQ(result.groups.size(), 2u);
  const ProcessGroup& helpers = result.groups[0];
  EXPECT_EQ(helpers.name, "node mcp/files/index.js");
  EXPECT_EQ(helpers.count, 4);
  EXPECT_EQ(helpers.detached, 2);
  EXPECT_DOUBLE_EQ(helpers.oldest, 86400);
  const AgentItem& item = *std::find_if(checks.items.begin(), checks.items.end(), [](const AgentItem& i) {
    return i.name == "node mcp/files/index.js";
  });
  EXPECT_EQ(item.detail, "4\u00D7 \u00B7 40 MB \u00B7 4% CPU \u00B7 2 detached");
  ASSERT_EQ(checks.findings.size(), 1u);
  EXPECT_EQ(checks.findings[0].severity, Severity::info);
  EXPECT_EQ(
      checks.findings[0].message,
      "2 detached processes (parent exited; not managed by launchd), oldest started 24 h ago, 20 MB total");
  ASSERT_EQ(item.actions.size(), 1u);
  EXPECT_EQ(item.actions[0].title, "End 2 leftover processes");
  EXPECT_TRUE(item.actions[0].destructive);
  const auto& kill = std::get<Step::Kill>(item.actions[0].steps[0].value);
  EXPECT_EQ(kill.pid, 101);
  EXPECT_EQ(kill.identity, home.live[101].identity);

  // One more, or an older one, and it is a leak.
  home.rows->push_back(row(104, 1, "node /home/u/.npm/mcp/files/index.js"));
  ConfigChecks more(home.environment());
  run(more);
  EXPECT_EQ(more.findings.at(0).severity, Severity::warning);
}

TEST_F(ProcessChecksTest, ReportsOutdatedBusyAndManyCopies) {
  home.answers["/bin/launchctl print gui/501"] = services;
  const std::string deleted = home.path("old/bin/helper");
  std::vector<ProcessRow> rows = {row(200, 77, deleted + " --mcp"), row(201, 1, deleted + " --mcp"),
                                  row(202, 1, "statusbar-helper", 60, 95.0),
                                  row(203, 1, "statusbar-helper", 60, 89.9),
                                  row(204, 1, "/usr/local/bin/codex exec", 60, 150.0)};
  for (int i = 0; i < 10; ++i)
    rows.push_back(row(400 + i, 500, "npx -y @scope/mcp-server", 60, 0, 220 * 1024));
  home.rows = rows;
  ConfigChecks checks(home.environment());
  run(checks);
  std::vector<std::string> messages;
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
  const auto titles = [&](const std::string& name) {
    std::vector<std::string> result;
    for (const auto& item : checks.items) {
      if (item.name != name) continue;
      for (const auto& action : item.actions)
        result.push_back(action.title + (action.destructive ? "!" : ""));
    }
    return result;
  };
  EXPECT_EQ(titles("helper"), (std::vector<std::string>{"End leftover process", "End outdated copies!"}));
  EXPECT_EQ(titles("statusbar-helper"),
            (std::vector<std::string>{"End 2 leftover processes!", "End pid 202!"}));
  EXPECT_TRUE(titles("codex exec").empty()) << "an agent's own processes are never ended";
}

}  // namespace
}  // namespace ostrel
