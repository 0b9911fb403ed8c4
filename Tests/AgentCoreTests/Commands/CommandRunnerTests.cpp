#include "AgentCore/Commands/CommandRunner.h"

#include <signal.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/SystemPaths.h"
#include "Support/Eventually.h"
#include "Support/ScopedVariable.h"
#include "Support/TemporaryFolder.h"

namespace ostrel {
namespace {

using testing::TemporaryFolder;

CommandRunner::Result shell(
    const std::string& script, double timeout = 20, int64_t limit = 1 << 20, bool captureError = true,
    const std::function<bool()>& cancelled = [] { return false; }) {
  return CommandRunner::run("/bin/sh", {"-c", script}, std::nullopt, std::nullopt, timeout, limit,
                            captureError, cancelled);
}

TEST(CommandRunner, ReturnsExitCodeAndOutput) {
  const auto result = shell("echo hello; exit 7");
  EXPECT_EQ(result.status, 7);
  EXPECT_EQ(result.output, "hello\n");
  EXPECT_FALSE(result.timedOut);
  EXPECT_FALSE(result.cancelled);
  EXPECT_FALSE(result.truncated);
}

TEST(CommandRunner, RefusesInvalidTimeoutsWithoutStarting) {
  TemporaryFolder folder;
  const std::string marker = folder / "started";
  for (double timeout :
       {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    const auto result = shell("touch '" + marker + "'", timeout);
    EXPECT_EQ(result.status, -1) << timeout;
    EXPECT_EQ(result.output, "invalid timeout") << timeout;
    EXPECT_FALSE(result.timedOut || result.cancelled || result.truncated) << timeout;
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(CommandRunner, CancelledBeforeStartRunsNothing) {
  TemporaryFolder folder;
  const std::string marker = folder / "started";
  int asked = 0;
  const auto result = shell("touch '" + marker + "'", 20, 100, true, [&] { return ++asked > 0; });
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.output, "");
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(CommandRunner, CancelledDuringTheRunStopsTheProgramAndKeepsItsOutput) {
  TemporaryFolder folder;
  const std::string marker = folder / "running";
  // The check answers true once the program has shown that it runs.
  const auto result = shell("echo begun; touch '" + marker + "'; exec sleep 30", 20, 100, true,
                            [&] { return std::filesystem::exists(marker); });
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, SIGTERM);
  EXPECT_EQ(result.output, "begun\n");
}

// A program that sets SIGTERM aside is killed. It is stopped only once it has said so (a marker
// file): stopped earlier, the SIGTERM would end it before its trap is set.
TEST(CommandRunner, KillsAProgramThatIgnoresTermination) {
  TemporaryFolder folder;
  const std::string marker = folder / "ignoring";
  const auto result = shell("trap '' TERM; echo waiting; touch '" + marker + "'; exec sleep 30", 600, 100,
                            true, [&] { return std::filesystem::exists(marker); });
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.status, SIGKILL);
  EXPECT_EQ(result.output, "waiting\n");
}

// The time-out stops a program as a cancellation does.
TEST(CommandRunner, StopsAProgramThatOutlivesItsTime) {
  const auto result = shell("echo waiting; exec sleep 30", 0.2);
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(result.status, SIGTERM);
}

TEST(CommandRunner, KeepsTheLimitAndDrainsTheRestOfAFlood) {
  const auto result = shell("head -c 3145728 /dev/zero; echo done >&2", 60, 1 << 20);
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.timedOut);
  EXPECT_TRUE(result.truncated);
  EXPECT_EQ(result.output.size(), size_t{1} << 20);
}

TEST(CommandRunner, ZeroOrNegativeLimitKeepsNothing) {
  for (int64_t limit : {0, -5}) {
    const auto result = shell("echo x", 20, limit);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(result.truncated);
  }
}

TEST(CommandRunner, ReturnsWhenTheProgramExitsWhileABackgroundChildHoldsThePipe) {
  // The background sleep inherits the output pipe and outlives the time-out: a runner that read
  // until the end of the output would report a time-out instead of the parent's exit code.
  const auto result = shell("sleep 10 & echo $!; exit 3", 3);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 3);
  const pid_t grandchild = std::stoi(result.output);
  ASSERT_GT(grandchild, 1);
  ::kill(grandchild, SIGKILL);
}

// The state letter and start time of a process ("S 12345"); empty once no process has the pid.
std::string stateAndStart(pid_t pid) {
  std::ifstream stream("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stream, line)) return "";
  const auto close = line.rfind(')');
  if (close == std::string::npos) return "";
  std::istringstream fields(line.substr(close + 2));
  std::vector<std::string> values;
  for (std::string field; fields >> field;) values.push_back(field);
  // After the name: state is field 3 of the line, the start time field 22.
  return values.size() > 19 ? values[0] + " " + values[19] : "";
}

TEST(CommandRunner, AStoppedProgramTakesTheProgramsItStartedWithIt) {
  struct Case {
    const char* name;
    const char* ready;  // what the grandchild does before it says it runs
  };
  const Case cases[] = {
      {"a plain child", ""},
      {"a child that ignores SIGTERM", "trap '' TERM;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    const std::string pidFile = folder / "pid";
    pid_t grandchild = 0;
    std::string seen;  // the grandchild's state and start time while it ran
    // The grandchild writes its own pid once it is ready (its trap set), and the run is cancelled
    // only then; the shell itself waits for it.
    const std::string grandchildScript = std::string(c.ready) + " echo \\$\\$ > '" + pidFile + ".new'; mv '" +
                                         pidFile + ".new' '" + pidFile + "'; exec sleep 300";
    const auto result = shell("/bin/sh -c \"" + grandchildScript + "\" & wait", 600, 100, true, [&] {
      if (grandchild == 0) {
        std::ifstream stream(pidFile);
        if (!(stream >> grandchild)) return false;
        seen = stateAndStart(grandchild);
      }
      return true;
    });
    EXPECT_TRUE(result.cancelled);
    ASSERT_GT(grandchild, 1);
    ASSERT_FALSE(seen.empty());
    const std::string start = seen.substr(seen.find(' '));
    // Gone: no such process, a zombie waiting for its new parent, or the pid reused by another.
    const auto gone = [&] {
      const std::string now = stateAndStart(grandchild);
      return now.empty() || now[0] == 'Z' || now.substr(now.find(' ')) != start;
    };
    EXPECT_TRUE(testing::eventually(gone)) << "pid " << grandchild << " still runs";
    if (!gone()) ::kill(grandchild, SIGKILL);
  }
}

TEST(CommandRunner, RepairsInvalidUtf8AndACharacterCutByTheLimit) {
  EXPECT_EQ(shell("printf 'caf\\303\\251\\377'").output, "caf\xC3\xA9\xEF\xBF\xBD");
  const auto cut = shell("printf 'a\\344\\270\\255'", 20, 3);
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.output, "a\xEF\xBF\xBD");
}

TEST(CommandRunner, StandardErrorIsCapturedOnlyWhenAsked) {
  EXPECT_EQ(shell("echo out; echo err >&2", 20, 100, true).output, "out\nerr\n");
  EXPECT_EQ(shell("echo out; echo err >&2", 20, 100, false).output, "out\n");
}

TEST(CommandRunner, MissingExecutableGivesTheStartError) {
  const auto result = CommandRunner::run("/nonexistent/tool", {}, std::nullopt, std::nullopt, 5, 100, true);
  EXPECT_EQ(result.status, -1);
  EXPECT_EQ(result.output, "No such file or directory");
  EXPECT_FALSE(result.timedOut || result.cancelled || result.truncated);
}

// A program started while another home is in use (OSTREL_HOME, or a scope in a test) is told that
// home, and the XDG base variables of the login home do not reach it; its other variables do. A
// program given an environment of its own gets exactly that.
TEST(CommandRunner, AProgramSeesTheHomeInUseNotTheLoginHomesFolders) {
  const std::string script = "printf '%s|%s|%s|%s' \"$HOME\" \"${XDG_CACHE_HOME-unset}\" "
                             "\"${XDG_STATE_HOME-unset}\" \"$OSTREL_TEST_KEPT\"";
  testing::ScopedVariable login("HOME", "/login");
  testing::ScopedVariable cache("XDG_CACHE_HOME", "/login/cache");
  testing::ScopedVariable state("XDG_STATE_HOME", "/login/state");
  testing::ScopedVariable kept("OSTREL_TEST_KEPT", "kept");
  {
    testing::ScopedVariable moved("OSTREL_HOME", testing::ScopedVariable::unset);
    EXPECT_EQ(shell(script).output, "/login|/login/cache|/login/state|kept") << "the login home's own run";
  }
  {
    testing::ScopedVariable moved("OSTREL_HOME", "/work/other");
    EXPECT_EQ(shell(script).output, "/work/other|unset|unset|kept");
    const auto given = CommandRunner::run("/usr/bin/env", {}, std::nullopt,
                                          std::map<std::string, std::string>{{"HOME", "/given"}}, 5, 1000, false);
    EXPECT_EQ(given.output, "HOME=/given\n");
  }
  testing::ScopedVariable moved("OSTREL_HOME", testing::ScopedVariable::unset);
  const SystemPaths::Scope scope({.home = "/scoped"});
  EXPECT_EQ(shell(script).output, "/scoped|unset|unset|kept");
}

TEST(CommandRunner, PassesArgumentsDirectoryAndWholeEnvironment) {
  TemporaryFolder folder;
  const auto arguments =
      CommandRunner::run("/bin/sh", {"-c", "printf '%s|' \"$@\"", "sh", "a b", "$HOME", ""}, std::nullopt,
                         std::nullopt, 5, 100, false);
  EXPECT_EQ(arguments.output, "a b|$HOME||");
  const auto directory =
      CommandRunner::run("/bin/pwd", {}, folder.path().native(), std::nullopt, 5, 1000, false);
  EXPECT_EQ(directory.output, folder.path().native() + "\n");
  const auto environment = CommandRunner::run(
      "/usr/bin/env", {}, std::nullopt, std::map<std::string, std::string>{{"ONLY", "this"}}, 5, 1000, false);
  EXPECT_EQ(environment.output, "ONLY=this\n");
}

// The targets of this process's descriptors above standard error ("pipe:[123]", paths).
std::set<std::string> ownDescriptorTargets() {
  std::set<std::string> targets;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    if (std::stoi(entry.path().filename().native()) <= 2) continue;
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error) targets.insert(target.native());
  }
  return targets;
}

TEST(CommandRunner, ConcurrentRunsDoNotInheritEachOthersPipes) {
  // Descriptors this test process inherited itself (from the test driver) may be passed on;
  // the pipe of a run going on in another thread must not be.
  const auto inherited = ownDescriptorTargets();
  std::atomic<bool> release = false;
  std::atomic<int> asked = 0;
  std::thread holder([&] {
    shell("exec sleep 30", 20, 100, true, [&] {
      ++asked;
      return release.load();
    });
  });
  // The check is asked once before the start, then while the program runs.
  while (asked.load() < 2) std::this_thread::yield();
  // ls looks at the shell's descriptors from outside, so the listing itself opens none there.
  const std::string listing = shell("exec 2>/dev/null; ls -l /proc/$$/fd", 20, 10000, false).output;
  release = true;
  holder.join();

  std::istringstream lines(listing);
  std::string line;
  int seen = 0;
  while (std::getline(lines, line)) {
    const auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;  // the "total" line
    const int fd = std::stoi(line.substr(line.rfind(' ', arrow - 1) + 1));
    const std::string target = line.substr(arrow + 4);
    ++seen;
    if (fd == 0 || fd == 2) {
      EXPECT_EQ(target, "/dev/null");
    } else if (fd == 1) {
      EXPECT_TRUE(target.starts_with("pipe:")) << target;
    } else {
      EXPECT_TRUE(inherited.contains(target)) << "leaked descriptor " << line;
    }
  }
  EXPECT_GE(seen, 3) << listing;
}

}  // namespace
}  // namespace ostrel
