/*
 * Exercises the checks on launchd jobs: missing programs, restart loops, failed jobs and logs that
 * repeat or grow. The fixture stages a home folder with property lists, log files with chosen
 * modification times and canned launchctl replies, all measured against a fixed clock. A test sets
 * these up first and calls run() last, because the checks read the staged state at that moment.
 * Assertions then cover the findings and the repair actions offered for each job, down to the
 * steps an action would take.
 */
#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "Support/DoctorHome.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <sys/time.h>

#include <cstdlib>
#include <fstream>

namespace ostrel {
namespace {

// The current time for the checks, in seconds since the Unix epoch. Log times are set relative to
// it, so ages do not depend on when the test runs.
constexpr double launchNow = 1'750'000'000;

class LaunchAgentChecksTest : public ::testing::Test {
 protected:
  testing::DoctorHome home;

  // The body goes into the dict as raw XML with nothing escaped, so callers must pass well-formed
  // key and value pairs. Returns the path of the written list.
  std::string agent(const std::string& label, const std::string& body) {
    return home.write("Library/LaunchAgents/" + label + ".plist",
                      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key><string>" + label +
                          "</string>" + body + "</dict></plist>");
  }
  // The key has to equal the command line the check issues, user id 501 included. A job without a
  // reply here counts as not loaded. Each entry in lines must end with its own newline, since the
  // closing brace follows directly.
  void loaded(const std::string& label, const std::string& lines) {
    home.answers["/bin/launchctl print gui/501/" + label] = "gui/501/" + label + " = {\n" + lines + "}\n";
  }
  std::string log(const std::string& name, const std::string& text, double modified) {
    const std::string file = home.write("Library/Logs/" + name, text);
    // The first entry is the access time, the second the modification time. They are set after the
    // write, which would otherwise leave the real time on the file.
    const timeval times[2] = {{static_cast<time_t>(modified), 0}, {static_cast<time_t>(modified), 0}};
    ::utimes(file.c_str(), times);
    return file;
  }
  // Builds a new ConfigChecks on each call, so a test can change the home or the replies and run
  // again without old findings.
  ConfigChecks run() {
    ConfigChecks checks(home.environment(launchNow));
    checks.checkLaunchAgents();
    return checks;
  }
  static std::vector<std::string> titles(const AgentItem& item) {
    std::vector<std::string> result;
    for (const auto& action : item.actions) result.push_back(action.title);
    return result;
  }
};

TEST_F(LaunchAgentChecksTest, ReportsAJobWhoseProgramIsGone) {
  const std::string plist =
      agent("com.gone", "<key>Program</key><string>/opt/gone/bin/tool</string><key>KeepAlive</key><true/>");
  // A bare program name is not reported as missing; only com.gone gets a finding below.
  agent("com.relative", "<key>ProgramArguments</key><array><string>node</string></array>");
  agent("com.off", "<key>Program</key><string>/opt/gone</string><key>Disabled</key><true/>");
  home.write("Library/LaunchAgents/notes.txt", "x");
  home.write("Library/LaunchAgents/b.PLIST", "x");
  loaded("com.gone",
         "\tstate = spawn scheduled\n\truns = 400\n\tlast exit code = 78: Function not implemented\n");
  auto checks = run();
  // Counts com.gone and com.relative. The disabled job, notes.txt and b.PLIST are left out.
  EXPECT_EQ(checks.inventory.launchAgents, 2);
  ASSERT_EQ(checks.findings.size(), 1u);
  EXPECT_EQ(checks.findings[0].severity, Severity::error);
  EXPECT_EQ(checks.findings[0].message,
            "program /opt/gone/bin/tool no longer exists (left behind by an upgrade or uninstall?); launchd "
            "retries it forever");
  EXPECT_EQ(checks.items[0].detail,
            "waiting to restart \u00B7 400 runs \u00B7 last exit 78: Function not implemented");
  EXPECT_EQ(titles(checks.items[0]), (std::vector<std::string>{"Remove job"}));
  // Removing the job is a fix when its program is gone, but a plain uninstall for com.relative,
  // which has no finding.
  EXPECT_EQ(checks.items[0].actions[0].kind, ActionKind::fix);
  // The job is booted out before its list goes to the trash, because launchd keeps a loaded job
  // even after its file has gone.
  EXPECT_EQ(checks.items[0].actions[0].steps,
            (std::vector<Step>{Step::Bootout{"com.gone"}, Step::Trash{plist}}));
  EXPECT_EQ(checks.items[1].detail, "not loaded or could not be read");
  EXPECT_EQ(titles(checks.items[1]), (std::vector<std::string>{"Remove job"}));
  EXPECT_EQ(checks.items[1].actions[0].kind, ActionKind::uninstall);

  // Without replies the job is no longer loaded, so launchd is not retrying it and the severity
  // drops from error to warning.
  home.answers.clear();
  EXPECT_EQ(run().findings[0].severity, Severity::warning) << "not loaded: a warning";
}

TEST_F(LaunchAgentChecksTest, TellsRestartLoopsFromFailuresAndNoisyLogs) {
  home.program("tool");
  const std::string tool = home.bin + "/tool";
  // The KeepAlive value is passed as XML, so a case can use either a plain true or a dictionary of
  // conditions.
  const auto job = [&](const std::string& label, const std::string& keepAlive,
                       const std::string& extra = "") {
    agent(label, "<key>Program</key><string>" + tool + "</string><key>KeepAlive</key>" + keepAlive + extra);
  };
  job("a.loop", "<true/>");
  loaded("a.loop", "\tstate = running\n\truns = 25\n\tlast exit code = 0\n");
  // One run below the limit: 25 runs are reported as a loop, 24 are not.
  job("b.fewer", "<true/>");
  loaded("b.fewer", "\tstate = running\n\truns = 24\n\tlast exit code = 0\n");
  job("c.conditional", "<dict><key>SuccessfulExit</key><false/></dict>");
  loaded("c.conditional", "\tstate = not running\n\truns = 40\n\tlast exit code = 1\n");
  // A job with a StartInterval is expected to start again and again, so even 500 runs are no loop.
  job("d.scheduled", "<true/>", "<key>StartInterval</key><integer>60</integer>");
  loaded("d.scheduled", "\truns = 500\n");
  // Three runs are far below the loop limit, but a job that is down with a non-zero exit is
  // reported as a failure.
  job("e.down", "<true/>");
  loaded("e.down", "\tstate = not running\n\truns = 3\n\tlast exit code = 78: Function not implemented\n");
  job("f.never", "<true/>");
  // The text in brackets is no exit code, so a job that never ran to an end is not a failure.
  loaded("f.never", "\tstate = not running\n\tlast exit code = (never exited)\n");
  auto checks = run();
  std::vector<std::pair<std::string, std::string>> found;
  // 25 characters are just enough for "restarted 25 times since " and "not running; last exit 78",
  // which tells the two kinds of finding apart.
  for (const auto& f : checks.findings) found.emplace_back(f.subject, f.message.substr(0, 25));
  EXPECT_EQ(found,
            (std::vector<std::pair<std::string, std::string>>{{"a.loop", "restarted 25 times since "},
                                                              {"c.conditional", "restarted 40 times since "},
                                                              {"e.down", "not running; last exit 78"}}));
  // a.loop is running and last exited with 0, which gives a warning; c.conditional is down after
  // exit 1, which gives an error.
  EXPECT_EQ(checks.findings[0].severity, Severity::warning);
  EXPECT_EQ(checks.findings[1].severity, Severity::error);
  EXPECT_EQ(checks.findings[1].fix, "check its log for why it exits");
  EXPECT_EQ(checks.findings[2].fix, "see its log, then: launchctl kickstart -k gui/501/e.down");
  EXPECT_EQ(titles(checks.items[0]), (std::vector<std::string>{"Stop restart loop", "Remove job"}));
  EXPECT_TRUE(checks.items[0].actions[0].summary.ends_with("run this again."))
      << "an XML list keeps its text: " << checks.items[0].actions[0].summary;
  // c.conditional is looping too, but its KeepAlive is a dictionary rather than true, and no loop
  // repair is offered for it.
  EXPECT_EQ(titles(checks.items[2]), (std::vector<std::string>{"Remove job"}));
  // Run count and exit code are left out of the detail when launchctl gave none.
  EXPECT_EQ(checks.items[5].detail, "not running");
}

// A list the KeepAlive repair cannot edit in its own text (a binary one) is written anew, and the
// repair says so before it runs.
TEST_F(LaunchAgentChecksTest, SaysWhenTheRepairWritesTheListAnew) {
  home.program("tool");
  plist_t dict = plist_new_dict();
  // The dict takes ownership of the nodes put into it, so freeing the dict at the end frees them
  // as well.
  plist_dict_set_item(dict, "Label", plist_new_string("a.binary"));
  plist_dict_set_item(dict, "Program", plist_new_string((home.bin + "/tool").c_str()));
  plist_dict_set_item(dict, "KeepAlive", plist_new_bool(1));
  char* binary = nullptr;
  uint32_t length = 0;
  plist_to_bin(dict, &binary, &length);
  // The length is passed explicitly because a binary list contains zero bytes, which would cut a C
  // string short.
  home.write("Library/LaunchAgents/a.binary.plist", std::string(binary, length));
  std::free(binary);
  plist_free(dict);
  // 30 runs lie above the limit of 25, so the loop repair and its summary are there to inspect.
  loaded("a.binary", "\tstate = running\n\truns = 30\n\tlast exit code = 0\n");
  auto checks = run();
  ASSERT_EQ(titles(checks.items.at(0)), (std::vector<std::string>{"Stop restart loop", "Remove job"}));
  EXPECT_TRUE(checks.items[0].actions[0].summary.ends_with(
      "The plist is written anew: its comments and layout are not kept."))
      << checks.items[0].actions[0].summary;
}

TEST_F(LaunchAgentChecksTest, FindsRepeatedLinesAndLogsThatNeverRotate) {
  home.program("claude");
  home.program("codex");
  std::string repeated;
  // These lines differ only in their number and count as one repeated line. With the 40 distinct
  // lines below, that makes 210 / 250 = 84%.
  for (int i = 0; i < 210; ++i) repeated += "tick " + std::to_string(i) + "\n";
  // The letter comes round again after 26 lines, but the growing run of z keeps all 40 lines
  // different.
  for (int i = 0; i < 40; ++i)
    repeated += "line " + std::string(1, static_cast<char>('a' + i % 26)) + std::string(i, 'z') + "\n";
  const std::string loop = log("loop.log", repeated, launchNow - 300);
  const std::string quiet = log("quiet.log", repeated, launchNow - 3 * 3600);
  // 100 MiB whose tail holds distinct lines; the rest is a hole, so the test writes 70 kB.
  std::string distinct;
  // The run of y takes 50 lengths in turn, so even with the numbers disregarded no form makes up
  // more than about 2% of the lines.
  for (int i = 0; distinct.size() < 70000; ++i)
    distinct += "entry " + std::to_string(i * 7919 % 100003) + " x" +
                std::string(static_cast<std::size_t>(i % 50), 'y') + "\n";
  const std::string big = log("big.log", "", launchNow - 10);
  {
    std::ofstream stream(big, std::ios::binary);
    // Starts the tail so that the file ends at exactly 104857600 bytes, which is reported as 100.0
    // MB.
    stream.seekp(static_cast<std::streamoff>(104857600 - distinct.size()));
    stream << distinct;
  }
  // Writing the tail moved the modification time, so it is set again once the stream has closed.
  const timeval recent[2] = {{static_cast<time_t>(launchNow - 10), 0},
                             {static_cast<time_t>(launchNow - 10), 0}};
  ::utimes(big.c_str(), recent);
  // No launchctl reply is staged for this job, so the loop finding below rests on the log and
  // KeepAlive alone. The log path is written with ~ to show that it is expanded.
  agent("claude.respawn", "<key>Program</key><string>" + home.bin +
                              "/claude</string><key>KeepAlive</key><true/>"
                              "<key>StandardErrorPath</key><string>~/Library/Logs/loop.log</string>");
  agent("codex.quiet", "<key>Program</key><string>" + home.bin +
                           "/codex</string>"
                           "<key>StandardOutPath</key><string>" +
                           quiet +
                           "</string>"
                           "<key>StandardErrorPath</key><string>" +
                           big + "</string>");
  auto checks = run();
  ASSERT_EQ(checks.findings.size(), 3u);
  EXPECT_EQ(checks.findings[0].severity, Severity::warning);
  EXPECT_EQ(checks.findings[0].message,
            "84% of its log is one repeated line: \"tick 0\" (0.0 MB, still being written). With KeepAlive = "
            "true this is "
            "a respawn loop: each start exits and launchd starts it again");
  // The error log is reported before the output log, although the list names the output log first.
  EXPECT_EQ(checks.findings[1].message.substr(0, 28), "log is 100.0 MB and never ro");
  // The same repeated text last written three hours ago is only information, not a warning.
  EXPECT_EQ(checks.findings[2].severity, Severity::info);
  EXPECT_NE(checks.findings[2].message.find("last written 3 h ago"), std::string::npos);
  EXPECT_EQ(titles(checks.items[0]), (std::vector<std::string>{"Stop restart loop", "Remove job"}));
  // The loop repair ends by emptying the log, named by its full path.
  EXPECT_EQ(checks.items[0].actions[0].steps.back(), Step(Step::Truncate{loop}));
  EXPECT_EQ(titles(checks.items[1]), (std::vector<std::string>{"Clear log", "Clear log", "Remove job"}));
  EXPECT_EQ(checks.items[1].actions[0].summary,
            "Copies ~/Library/Logs/big.log (100.0 MB) to the backup folder, then empties it.");
}

// A log is emptied only when it is proven a log of an agent's job: the job is one of the agents'
// own by its label and its program, and the file is named as a log or kept in a log folder. The
// user's own job writing a CSV it names as its output is reported, never offered to be emptied.
TEST_F(LaunchAgentChecksTest, OffersToEmptyOnlyTheLogsOfAnAgentsJob) {
  home.program("claude");
  const std::string python = home.program("python3");
  std::string repeated;
  // The rows differ only in their seconds, so each job's output looks like one repeated line and
  // is reported.
  for (int i = 0; i < 2301; ++i) repeated += "2026-01-01T00:00:" + std::to_string(i % 60) + ",0.5,ok\n";
  const std::string csv = home.write("work/measurements.csv", repeated);
  const std::string agentLog = home.write(".claude/logs/sync.txt", repeated);
  struct Job {
    const char* label;
    std::string program;
    std::string output;
    bool clearable;
  };
  // Each rejected job misses at least one condition: an agent's label, an agent's program, or a
  // log name or folder. The second has the label and the log folder but runs python3; the fourth
  // has label and program but writes the CSV. Only the last meets all three. The tags inside the
  // python entries close one string and open the next, which gives two program arguments.
  const Job jobs[] = {
      {"com.example.measure", python + "</string><string>/home/u/work/measure.py", csv, false},
      {"com.example.claude-measure", python + "</string><string>/home/u/work/measure.py", agentLog, false},
      {"com.example.notes", home.bin + "/claude", csv, false},
      {"com.anthropic.claude-code.sync", home.bin + "/claude", csv, false},
      {"com.anthropic.claude-code.sync2", home.bin + "/claude", agentLog, true},
  };
  for (const Job& job : jobs) {
    agent(job.label, "<key>ProgramArguments</key><array><string>" + job.program +
                         "</string></array><key>StandardOutPath</key><string>" + job.output + "</string>");
  }
  auto checks = run();
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.label);
    const auto item = std::find_if(checks.items.begin(), checks.items.end(),
                                   [&](const AgentItem& i) { return i.name == job.label; });
    ASSERT_NE(item, checks.items.end());
    EXPECT_EQ(titles(*item), job.clearable ? (std::vector<std::string>{"Clear log", "Remove job"})
                                           : (std::vector<std::string>{"Remove job"}));
    // Counts findings by item id, so each job must be reported exactly once whether or not its log
    // may be emptied.
    const auto reported = std::count_if(checks.findings.begin(), checks.findings.end(),
                                        [&](const Finding& f) { return f.item == item->id; });
    EXPECT_EQ(reported, 1) << "reported either way";
  }
}

TEST_F(LaunchAgentChecksTest, WritesAgesAndStateNames) {
  // Ages round down, so 59 seconds is 0 minutes. Hours run on past 24, as 47 h 59 min shows, and 3
  // days 23 h stays at 3 days.
  EXPECT_EQ(ConfigChecks::ago(59), "0 min ago");
  EXPECT_EQ(ConfigChecks::ago(47 * 3600 + 59 * 60), "47 h ago");
  EXPECT_EQ(ConfigChecks::ago(3 * 86400 + 23 * 3600), "3 days ago");
  // A time ahead of the clock gives a negative age rather than being raised to zero.
  EXPECT_EQ(ConfigChecks::ago(-120), "-2 min ago");
  EXPECT_EQ(ConfigChecks::stateName("spawn scheduled"), "waiting to restart");
  // A state without a wording of its own passes through unchanged.
  EXPECT_EQ(ConfigChecks::stateName("exited"), "exited");
}

}  // namespace
}  // namespace ostrel
