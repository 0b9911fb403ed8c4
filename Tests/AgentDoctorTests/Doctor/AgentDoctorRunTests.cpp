/*
 * Runs the whole diagnosis on a made-up home and checks the assembled report: its order, its
 * counts, its language and what a stop leaves of it. The fixture writes settings and one process
 * into a DoctorHome, whose environment() is what AgentDoctor::run works on. Tests change the home
 * before a run or, through a replaced callback, in the middle of one. The last test builds its own
 * home and also performs the fixes the report offers, then looks at the files and signals left
 * behind.
 */
#include "AgentDoctor/Actions/ActionRunner.h"
#include "AgentDoctor/Doctor/AgentDoctor.h"
#include "OstrelL10n/L10n.h"

#include "Support/DoctorHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace ostrel {
namespace {

class AgentDoctorRunTest : public ::testing::Test {
 protected:
  testing::DoctorHome home;
  void SetUp() override {
    // The three hook commands give the count of 3 checked below. The guarded "true || true" is
    // there to yield an item without a finding, and the refresh interval of 1 gives the status
    // line its info.
    home.write(".claude/settings.json", R"({"hooks": {
      "Stop": [{"hooks": [{"command": "missing-tool"}, {"command": "true || true"}]}],
      "PreToolUse": [{"hooks": [{"command": "x", "timeout": 9999, "async": false}]}]},
      "statusLine": {"command": "true", "refreshInterval": 1}})");
    // A disabled server is still listed as an item but not counted, hence the inventory of 0
    // servers below.
    home.write(".cursor/mcp.json", R"({"mcpServers": {"off": {"command": "x", "disabled": true}}})");
    // The row and the executable path are joined by pid 9; together they make the one session the
    // report counts.
    home.rows = std::vector<ProcessRow>{ProcessRow{9, 1, 0, 1, 1, "claude"}};
    home.executables[9] = home.program("claude");
  }
};

TEST_F(AgentDoctorRunTest, SortsFindingsAndItemsAndDerivesItemSeverities) {
  const auto report = AgentDoctor::run(home.environment());
  EXPECT_EQ(report.language, "en");
  EXPECT_FALSE(report.cancelled);
  EXPECT_EQ(report.generated, dateFromSeconds(1'750'000'000));
  ASSERT_FALSE(report.findings.empty());
  // Comparing neighbours is enough, since the order is transitive: severity first, then the
  // position of the area among equals.
  for (std::size_t i = 1; i < report.findings.size(); ++i) {
    const auto& a = report.findings[i - 1];
    const auto& b = report.findings[i];
    EXPECT_TRUE(rank(a.severity) < rank(b.severity) ||
                (a.severity == b.severity && position(a.area) <= position(b.area)));
  }
  EXPECT_EQ(report.findings[0].severity, Severity::error);
  std::vector<std::pair<Area, std::optional<Severity>>> order;
  for (const auto& item : report.items) order.emplace_back(item.area, item.severity);
  // Hooks: the PreToolUse hook ("x" missing, error, and a long time-out info) and the missing
  // program first, the guarded one last; then the disabled server; then the status line.
  ASSERT_GE(order.size(), 5u);
  EXPECT_EQ(order[0], (std::pair<Area, std::optional<Severity>>{Area::hooks, Severity::error}));
  // An item without findings has no severity and comes last within its area. The area still weighs
  // more: the disabled server stands before the status line, although only the latter has a
  // severity.
  EXPECT_EQ(order[2], (std::pair<Area, std::optional<Severity>>{Area::hooks, std::nullopt}));
  EXPECT_EQ(order[3], (std::pair<Area, std::optional<Severity>>{Area::mcp, std::nullopt}));
  EXPECT_EQ(order[4], (std::pair<Area, std::optional<Severity>>{Area::statusline, Severity::info}));
  EXPECT_EQ(report.sessions, 1);
  EXPECT_EQ(report.inventory.hooks, 3);
  EXPECT_EQ(report.inventory.mcpServers, 0);
}

TEST_F(AgentDoctorRunTest, AStopGivesAnEmptyCancelledReport) {
  // The flag is raised before the run starts, so no check has a result to give; the report still
  // carries its time and a headline of its own.
  home.stop = true;
  const auto stopped = AgentDoctor::run(home.environment());
  EXPECT_EQ(stopped.cancelled, true);
  EXPECT_TRUE(stopped.findings.empty());
  EXPECT_TRUE(stopped.items.empty());
  EXPECT_EQ(stopped.inventory, Inventory{});
  EXPECT_EQ(stopped.generated, dateFromSeconds(1'750'000'000));
  EXPECT_EQ(stopped.headline(), "check stopped");

  // A stop while the processes are listed drops what the configuration checks found.
  home.stop = false;
  auto env = home.environment();
  // The callback raises the stop and still returns the usual rows, so an empty report can only
  // come from the stop and not from a lack of processes.
  env.processes = [this] {
    home.stop = true;
    return home.rows;
  };
  EXPECT_TRUE(AgentDoctor::run(env).findings.empty());
}

TEST_F(AgentDoctorRunTest, MarksTheLanguageOfItsTexts) {
  // The override stays in force after the run, so the earlier one is saved and put back; the tests
  // that expect "en" or English headlines depend on that.
  const auto previous = L10n::override();
  L10n::setOverride(Language::simplifiedChinese);
  const auto report = AgentDoctor::run(home.environment());
  L10n::setOverride(previous);
  EXPECT_EQ(report.language, "zh-Hans");
}

// "Fix N" runs the first one-click fix of every problem item, as the app does. The user's own
// launch agent that names a CSV as its output, and the user's jobs that merely mention an agent,
// a vendor or "mcp", are reported or left out, never in it: the CSV keeps its 2,301 lines, no job
// is signalled, and nothing claims a backup that was not made.
TEST(OneClickFixes, LeaveTheUsersJobsAndTheirFilesAlone) {
  testing::DoctorHome home;
  const std::string python = home.program("python3");
  const std::string claude = home.program("claude");
  const std::string tmux = home.program("tmux");
  std::string csv = "time,value\n";
  // Of the 2,300 rows, 230 are numbered "calibrating" lines and 2,070 are the same "0.5,ok". With
  // the header that is 2,301 lines, about 90% of them one repeated line, much like the log of a
  // job in a loop.
  for (int i = 0; i < 2300; ++i) csv += i % 10 == 0 ? "calibrating " + std::to_string(i) + "\n" : "0.5,ok\n";
  const std::string measurements = home.write("work/measurements.csv", csv);
  home.write("Library/LaunchAgents/com.example.measure.plist",
             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key><string>com.example.measure"
             "</string><key>ProgramArguments</key><array><string>" +
                 python + "</string><string>" + home.path("work/measure.py") +
                 "</string></array><key>StandardOutPath</key><string>~/work/measurements.csv</string>"
                 "</dict></plist>");
  home.answers["/bin/launchctl print gui/501"] = "gui/501 = {\n\tservices = {\n\t}\n}\n";
  // Enters the process in home.live with its identity and returns the matching row, so both views
  // agree on pid, user and arguments. The start time, 1000 + pid, differs from process to process.
  const auto job = [&](int32_t pid, int32_t parent, const std::string& args, double cpu) {
    home.live[pid] = {ProcessIdentity{pid, 501, dateFromSeconds(1000 + pid), python}, args};
    return ProcessRow{pid, parent, cpu, 40960, 90000, args, 501u};
  };
  home.rows = std::vector<ProcessRow>{
      job(10530, 1, python + " /home/u/work/train_openai_eval.py", 3),
      job(10531, 1, python + " /home/u/work/openai_finetune.py", 92),
      job(10532, 1, python + " /home/u/anthropic/mcp_probe.py --claude", 1),
      job(10533, 1, "tmux new -d -s claude", 0),
      job(200, 50, "claude --resume", 5),
  };
  // The executable tells an agent from a job that mentions one: 10533 has "claude" in its
  // arguments but runs tmux, and only 200 runs claude itself.
  home.executables = {{10530, python}, {10531, python}, {10532, python}, {10533, tmux}, {200, claude}};

  const auto report = AgentDoctor::run(home.environment());
  // Without this the checks on the CSV could pass merely because the doctor never noticed the job.
  EXPECT_TRUE(std::any_of(report.findings.begin(), report.findings.end(), [](const Finding& finding) {
    return finding.subject == "com.example.measure" && finding.source == "~/work/measurements.csv";
  })) << "the job's output is reported";
  std::vector<std::string> groups;
  for (const ProcessGroup& group : report.processes) groups.push_back(group.name);
  EXPECT_EQ(groups, std::vector<std::string>{"claude"});

  for (const AgentItem& item : report.items) {
    // Items with an info or no severity are passed over, as they are not problems to fix.
    if (item.severity != Severity::error && item.severity != Severity::warning) continue;
    const auto fix = std::find_if(item.actions.begin(), item.actions.end(),
                                  [](const Action& a) { return a.kind == ActionKind::fix && a.bulk; });
    if (fix == item.actions.end()) continue;
    // The environment is made from the same home, so a signal sent by a fix would show up in
    // home.signals below.
    const ActionResult result = ActionRunner::perform(*fix, home.environment());
    for (const std::string& line : result.log) {
      EXPECT_EQ(line.find("measurements.csv"), std::string::npos) << item.name << ": " << line;
    }
  }
  std::ifstream stream(measurements);
  // The stream buffer iterators hand over each byte, newlines included; a formatted
  // istream_iterator<char> would skip whitespace and count none.
  EXPECT_EQ(std::count(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>(), '\n'), 2301);
  EXPECT_TRUE(home.signals.empty());
}

}  // namespace
}  // namespace ostrel
