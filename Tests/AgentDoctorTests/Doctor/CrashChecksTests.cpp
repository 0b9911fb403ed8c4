/*
 * Follows a crash report from its file to a finding: names are reduced to a comparable form, a
 * folder is filtered by age, parent and extension, and repeated crashes are tied to the hook or
 * server that starts the program. The fixture writes reports with a chosen modification time,
 * measured from a fixed clock. The last test fills crashKeys by hand and calls checkCrashes
 * directly, so it needs no configuration files.
 */
#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "Support/DoctorHome.h"

#include <gtest/gtest.h>

#include <sys/time.h>

namespace ostrel {
namespace {

constexpr double now = 1'750'000'000;

class CrashChecksTest : public ::testing::Test {
 protected:
  testing::DoctorHome home;

  void report(const std::string& name, const std::string& body, double modified = now - 60) {
    const std::string file = home.write("Library/Logs/DiagnosticReports/" + name, body);
    // A newly written file bears the real clock's time, which has no relation to the fixed now;
    // the age limits can be tested only after this.
    const timeval times[2] = {{static_cast<time_t>(modified), 0}, {static_cast<time_t>(modified), 0}};
    ::utimes(file.c_str(), times);
  }
  static std::string crash(const std::string& procName, const std::string& parent,
                           const std::string& extra = "") {
    // A report is two JSON documents, a header line and a body. The \/ is JSON's escaped slash and
    // decodes to a plain one. The extra text lands just before the closing brace, so it has to
    // begin with a comma.
    return R"({"app_name":"x"}
{"procName":")" +
           procName + R"(","procPath":"\/opt\/bin\/)" + procName + R"(","parentProc":")" + parent + "\"" +
           extra + "}";
  }
};

TEST_F(CrashChecksTest, NamesProgramsAsCrashReportsDo) {
  // The name is lowered and ends before the first dot or digit, so Node22.4 becomes node. Where
  // that would leave nothing, as for .hidden or 7z, the whole name is kept.
  EXPECT_EQ(ConfigChecks::crashName("/opt/homebrew/bin/Node22.4"), "node");
  EXPECT_EQ(ConfigChecks::crashName("deno"), "deno");
  EXPECT_EQ(ConfigChecks::crashName(".hidden"), ".hidden");
  EXPECT_EQ(ConfigChecks::crashName("7z"), "7z");
  EXPECT_EQ(ConfigChecks::crashName("node-20"), "node-");
  EXPECT_EQ(ConfigChecks::crashName("tool\u0663x"), "tool");  // an Arabic-Indic digit counts too
  EXPECT_EQ(ConfigChecks::agentParent("Claude"), "claude");
  EXPECT_EQ(ConfigChecks::agentParent("cursor-agent"), "cursor");
  EXPECT_FALSE(ConfigChecks::agentParent("Finder"));

  const std::string script = home.program("hook.js", "#!/usr/bin/env -S deno run\n");
  ConfigChecks checks(home.environment());
  // A script can crash under its own name or its interpreter's, so both are returned; env and its
  // -S option are skipped to reach deno.
  EXPECT_EQ(checks.crashNames("hook.js", {}), (std::set<std::string>{"hook", "deno"}));
  home.program("b", "#!/bin/bash -e\n");
  EXPECT_EQ(checks.crashNames("b", {}), (std::set<std::string>{"b", "bash"}));
  // A command that cannot be resolved gives no names, so no crash can be tied to it.
  EXPECT_TRUE(checks.crashNames("$UNSET/x", {}).empty());
  EXPECT_TRUE(checks.crashNames("not-there", {}).empty());
}

TEST_F(CrashChecksTest, ReadsRecentReportsOfAgentStartedProcesses) {
  report("a.ips", crash("Tool", "claude",
                        R"(,"termination":{"indicator":"Abort trap: 6"},"asi":{"libc":["abort() called"]})"));
  // Seven days are 604,800 seconds: a report exactly that old still counts, one second more is too
  // old.
  report("b.ips", crash("Tool", "claude"), now - 604800);
  report("old.ips", crash("Tool", "claude"), now - 604801);
  // The next three fail on one point each: the parent is no agent, the extension is not .ips, the
  // file lies in a subfolder.
  report("finder.ips", crash("Tool", "Finder"));
  report("c.crash", crash("Tool", "claude"));
  report("sub/d.ips", crash("Tool", "claude"));
  const auto crashes = ConfigChecks::agentCrashes(*home.environment(now).files,
                                                  home.path("Library/Logs/DiagnosticReports"),
                                                  dateFromSeconds(now - 604800), [] { return false; });
  ASSERT_EQ(crashes.size(), 2u);
  // The order of the two results is not part of the check, so a.ips is looked up by name.
  const auto& first = crashes[0].file.ends_with("a.ips") ? crashes[0] : crashes[1];
  EXPECT_EQ(first.procPath, "/opt/bin/Tool");
  EXPECT_EQ(first.reason, "Abort trap: 6; abort() called");
}

TEST_F(CrashChecksTest, TiesRepeatedCrashesToTheItemThatStartsTheProgram) {
  for (const char* name : {"t1.ips", "t2.ips"}) report(name, crash("Tool", "claude"));
  for (const char* name : {"n1.ips", "n2.ips", "n3.ips"}) report(name, crash("node", "codex"));
  for (const char* name : {"o1.ips", "o2.ips"}) report(name, crash("other", "Gemini"));
  // A single crash is not a repeated one, so four programs crash but only three findings are
  // expected.
  report("single.ips", crash("lonely", "claude"));
  ConfigChecks checks(home.environment(now));
  // Program names are in the reduced form, so "tool" matches the reports' "Tool". Two codex
  // entries claim node, which leaves that crash without a single owner. The last entry knows
  // "other" but belongs to a different agent, so it must not match.
  checks.crashKeys = {
      CrashKey{"hook-item", Area::hooks, "claude", "Stop", "~/.claude/settings.json", {"tool"}},
      CrashKey{"hook-2", Area::hooks, "codex", "PreToolUse", "~/.codex/hooks.json", {"node"}},
      CrashKey{"server", Area::mcp, "codex", "files", "~/.codex/config.toml", {"node", "files"}},
      CrashKey{"elsewhere", Area::mcp, "gemini-other", "x", std::nullopt, {"other"}}};
  checks.checkCrashes();
  ASSERT_EQ(checks.findings.size(), 3u);
  const Finding& shared = checks.findings[0];
  EXPECT_EQ(shared.area, Area::hooks);
  EXPECT_EQ(shared.message,
            "node started by codex crashed 3 times in the last 7 days; it is one of: PreToolUse, files");
  // With two candidates the message names both, and the finding is attached to neither.
  EXPECT_FALSE(shared.item);
  const auto byItem = std::find_if(checks.findings.begin(), checks.findings.end(),
                                   [](const Finding& f) { return f.item == "hook-item"; });
  ASSERT_NE(byItem, checks.findings.end());
  EXPECT_EQ(byItem->message, "its program (Tool) crashed 2 times in the last 7 days");
  EXPECT_EQ(byItem->subject, "Stop");
  // Both reports have the same modification time; the tie goes to t2.ips, the later name.
  EXPECT_EQ(byItem->fix, "see the newest report: ~/Library/Logs/DiagnosticReports/t2.ips");
  const auto loose = std::find_if(checks.findings.begin(), checks.findings.end(),
                                  [](const Finding& f) { return f.area == Area::processes; });
  ASSERT_NE(loose, checks.findings.end());
  EXPECT_EQ(loose->message, "other started by gemini crashed 2 times in the last 7 days");
  EXPECT_EQ(loose->source, "/opt/bin/other");
}

}  // namespace
}  // namespace ostrel
