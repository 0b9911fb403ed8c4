/*
 * Checks how DoctorEnvironment builds its program search path, expands home and variable
 * references, resolves program names, runs tools and reads the process table. The search path
 * depends on PATH, HOME and OSTREL_HOME of the test process itself, so scoped guards set these and
 * put them back before another case reads them. Other cases hand in Options with a home, a path or
 * callbacks instead. The last two start real shells and look up the running test program.
 */
#include "AgentDoctor/Environment/DoctorCancellation.h"
#include "AgentDoctor/Environment/DoctorEnvironment.h"

#include "Support/DoctorHome.h"
#include "Support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace ostrel {
namespace {

// Holds PATH at a value, or removes it for a null pointer, until the scope ends.
class PathVariable {
 public:
  explicit PathVariable(const char* value) {
    // The old value is copied before the change, since setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv("PATH")) previous_ = old;
    if (value)
      ::setenv("PATH", value, 1);
    else
      ::unsetenv("PATH");
  }
  ~PathVariable() {
    if (previous_)
      ::setenv("PATH", previous_->c_str(), 1);
    else
      ::unsetenv("PATH");
  }

 private:
  // Empty when PATH was not set at all, which differs from set but empty: the destructor then
  // removes the variable.
  std::optional<std::string> previous_;
};

TEST(DoctorEnvironment, BuildsTheSearchPathFromPathThenTheHomeAndSystemFolders) {
  {
    // The empty entry and the second /usr/bin are dropped. As /usr/bin keeps its first place, it
    // is not repeated among the system folders at the end.
    PathVariable path("/usr/bin::/a:/usr/bin");
    EXPECT_EQ(
        DoctorEnvironment::defaultPath("/h"),
        (std::vector<std::string>{"/usr/bin", "/a", "/h/.local/bin", "/h/.cargo/bin", "/h/.bun/bin",
                                  "/h/.npm-global/bin", "/h/.deno/bin", "/h/go/bin", "/opt/homebrew/bin",
                                  "/usr/local/bin", "/bin", "/usr/sbin", "/sbin"}));
  }
  PathVariable unset(nullptr);
  EXPECT_EQ(DoctorEnvironment::defaultPath("/h").front(), "/h/.local/bin");
  DoctorEnvironment::Options options;
  options.home = "/h";
  // A path given in the options is taken as it stands: the duplicate stays and no home or system
  // folder is added.
  options.path = std::vector<std::string>{"/x", "/x"};
  EXPECT_EQ(DoctorEnvironment(options).path, (std::vector<std::string>{"/x", "/x"}));
}

// Over another home (OSTREL_HOME) the programs of the login's own home are not looked for.
TEST(DoctorEnvironment, TheSearchPathOfAnotherHomeLeavesOutTheLoginsFolders) {
  // Under HOME=/login the first and third entries belong to the login's home and go. /loginx/bin
  // only shares the leading letters, so it stays, and /login/h/bin stays because it lies in the
  // other home.
  PathVariable path("/login/.local/bin:/usr/bin:/login:/loginx/bin:/login/h/bin");
  testing::ScopedVariable login("HOME", "/login");
  {
    testing::ScopedVariable moved("OSTREL_HOME", "/login/h");
    EXPECT_EQ(DoctorEnvironment::defaultPath("/login/h"),
              (std::vector<std::string>{"/usr/bin", "/loginx/bin", "/login/h/bin", "/login/h/.local/bin",
                                        "/login/h/.cargo/bin", "/login/h/.bun/bin", "/login/h/.npm-global/bin",
                                        "/login/h/.deno/bin", "/login/h/go/bin", "/opt/homebrew/bin",
                                        "/usr/local/bin", "/bin", "/usr/sbin", "/sbin"}));
  }
  testing::ScopedVariable moved("OSTREL_HOME", testing::ScopedVariable::unset);
  EXPECT_EQ(DoctorEnvironment::defaultPath("/login").front(), "/login/.local/bin") << "the login's own home";
}

TEST(DoctorEnvironment, ExpandsTheHomeAndWholeVariableNames) {
  DoctorEnvironment::Options options;
  options.home = "/Users/a";
  const DoctorEnvironment env(options);
  EXPECT_EQ(env.expand("~", {}), "/Users/a");
  EXPECT_EQ(env.expand("~/bin/tool", {}), "/Users/a/bin/tool");
  EXPECT_EQ(env.expand("~bob/x", {}), "~bob/x");
  // The environment's own home wins over a HOME among the given variables.
  EXPECT_EQ(env.expand("$HOME/x", {{"HOME", "/elsewhere"}}), "/Users/a/x");
  // A bare name runs on through letters and underscores, so $AB and $A_ are names without a value
  // and stay as written, while "-" ends $A.
  EXPECT_EQ(env.expand("${A}-$A-$AB-$A_", {{"A", "1"}}), "1-1-$AB-$A_");
  // A longer name that begins with HOME is another variable, not the home folder and text.
  EXPECT_EQ(env.expand("$HOMEBREW_PREFIX/bin/jq", {}), "$HOMEBREW_PREFIX/bin/jq");
  EXPECT_EQ(env.expand("${CLAUDE_PLUGIN_ROOT}/run.sh", {{"CLAUDE_PLUGIN_ROOT", "/p"}}), "/p/run.sh");
}

TEST(DoctorEnvironment, ResolvesProgramsLikeAShell) {
  testing::DoctorHome home;
  const auto env = home.environment();
  const std::string tool = home.program("tool");
  // Written as data and not through program(), so a matching name alone does not make it resolve.
  home.folder.write("bin/plain", "data");
  EXPECT_EQ(env.resolve("tool"), tool);
  EXPECT_FALSE(env.resolve("plain"));
  EXPECT_FALSE(env.resolve("bin/tool"));  // a name with "/" is not searched
  EXPECT_EQ(env.resolve(tool), tool);
}

// A relative entry of the search path ("." or "node_modules/.bin") names a folder only against the
// working folder of whoever looks: a repair would run what lies there in another folder. Programs
// are found, and run, by their full path only.
TEST(DoctorEnvironment, FindsProgramsOnlyInFoldersNamedByTheirFullPath) {
  {
    PathVariable path("/usr/bin:.:node_modules/.bin:/a");
    const auto folders = DoctorEnvironment::defaultPath("/h");
    EXPECT_EQ(std::vector<std::string>(folders.begin(), folders.begin() + 3),
              (std::vector<std::string>{"/usr/bin", "/a", "/h/.local/bin"}));
  }
  testing::DoctorHome home;
  home.program("claude");
  // This names the folder that really holds claude, so an empty result comes from refusing the
  // relative entry, not from a missing program. Options keep the path as given, so the refusal is
  // resolve's own.
  const std::string relative = std::filesystem::relative(home.bin, std::filesystem::current_path()).string();
  ASSERT_FALSE(relative.starts_with('/'));
  DoctorEnvironment::Options options;
  options.home = home.home;
  options.path = std::vector<std::string>{relative};
  EXPECT_FALSE(DoctorEnvironment(options).resolve("claude")) << "found through " << relative;
}

TEST(DoctorEnvironment, RunGivesNothingOnceStoppedAndForIncompleteRuns) {
  DoctorCancellation cancellation;
  int calls = 0;
  DoctorEnvironment::Options options;
  options.home = "/h";
  // Counting the calls shows that a stopped environment does not start the tool at all, rather
  // than dropping its output.
  options.run = [&](const std::string&, const std::vector<std::string>&) -> std::optional<std::string> {
    ++calls;
    return "out";
  };
  options.cancelled = [&] { return cancellation.isCancelled(); };
  const DoctorEnvironment env(options);
  EXPECT_EQ(env.run("/bin/x", {}), "out");
  cancellation.cancel();
  EXPECT_FALSE(env.run("/bin/x", {}));
  EXPECT_EQ(calls, 1);

  EXPECT_EQ(DoctorEnvironment::runTool("/bin/sh", {"-c", "echo hi"}, [] { return false; }), "hi\n");
  EXPECT_FALSE(DoctorEnvironment::runTool("/bin/sh", {"-c", "echo hi; exit 1"}, [] { return false; }));
  // One byte more than 1 MiB (1048576): too much output gives nothing, not a shortened text.
  EXPECT_FALSE(
      DoctorEnvironment::runTool("/bin/sh", {"-c", "head -c 1048577 /dev/zero"}, [] { return false; }));
  // Unlike runTool, executeTool still reports a failed run, with its exit status and both output
  // streams joined in one text.
  const auto failed =
      DoctorEnvironment::executeTool("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, std::nullopt);
  EXPECT_EQ(failed.status, 3);
  EXPECT_EQ(failed.output, "out\nerr\n");
  EXPECT_FALSE(DoctorEnvironment::procPath(-5));
}

TEST(DoctorEnvironment, SeesThisProcessInTheProcessTable) {
  const auto rows = DoctorEnvironment::listProcesses();
  ASSERT_TRUE(rows);
  const int32_t self = ::getpid();
  EXPECT_TRUE(
      std::any_of(rows->begin(), rows->end(), [&](const ProcessRow& row) { return row.pid == self; }));
  const auto live = DoctorEnvironment::liveProcess(self);
  ASSERT_TRUE(live && live->identity);
  EXPECT_EQ(live->identity->pid, self);
  // The arguments hold the test program's name, so renaming that program breaks this line.
  EXPECT_NE(live->args.find("AgentDoctorTests"), std::string::npos);
  EXPECT_FALSE(DoctorEnvironment::liveProcess(0));
}

}  // namespace
}  // namespace ostrel
