#include "Platform/Process/AdministratorPrompt.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/ShellQuote.h"
#include "Platform/SystemPaths.h"
#include "Process/PrivateSystemBus.h"
#include "Support/ScopedVariable.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>

namespace ostrel {
namespace {

TEST(ChildProcess, CollectsOutputErrorAndStatus) {
  auto result = ChildProcess::run({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(result.output, "out\n");
  EXPECT_EQ(result.errorOutput, "err\n");
  EXPECT_EQ(result.status, 3);
  EXPECT_FALSE(result.timedOut);
}

TEST(ChildProcess, KillsAChildThatOutlivesItsTime) {
  // The child closes its pipes and keeps running, so only the time-out can end the wait.
  auto result = ChildProcess::run({"/bin/sh", "-c", "exec sleep 30 >/dev/null 2>&1"},
                                  {.timeout = std::chrono::milliseconds(100)});
  EXPECT_TRUE(result.timedOut);
  // A child ended by a signal is reported the way a shell does it, as 128 plus the signal number:
  // SIGKILL is 9, so 137.
  EXPECT_EQ(result.status, 128 + 9);
}

TEST(ChildProcess, PassesTheGivenEnvironmentOnly) {
  // The program is named by its full path and prints its whole environment, so any variable
  // inherited from the test would show up as an extra line.
  auto result = ChildProcess::run({"/usr/bin/env"}, {.environment = std::vector<std::string>{"ONLY=this"}});
  EXPECT_EQ(result.output, "ONLY=this\n");
}

TEST(ChildProcess, MissingProgramThrows) {
  EXPECT_THROW(ChildProcess::run({"/nonexistent/program"}), std::system_error);
  // An empty command has no program to start and is reported in the same way as a missing one.
  EXPECT_THROW(ChildProcess::run({}), std::system_error);
}

TEST(ShellQuote, QuotesEveryValueAsOneWord) {
  struct Case {
    const char* value;
    const char* quoted;
  };
  // A single quote cannot stand inside single quotes, so it's becomes 'it', an escaped quote and
  // 's', which the shell joins into one word. The empty value still needs its pair of quotes, or
  // the word would vanish from the command.
  for (auto [value, quoted] : {Case{"plain", "'plain'"}, Case{"", "''"}, Case{"it's", "'it'\\''s'"},
                               Case{"a b;$(rm -rf /)`x`", "'a b;$(rm -rf /)`x`'"}}) {
    EXPECT_EQ(shellQuote(value), quoted) << value;
    auto echoed = ChildProcess::run({"/bin/sh", "-c", "printf %s " + shellQuote(value)});
    EXPECT_EQ(echoed.output, value);
  }
}

TEST(AdministratorPrompt, AsksThroughPkexecOnlyWhenNotRoot) {
  std::vector<std::string> command{"/bin/sh", "-c", "true"};
  EXPECT_EQ(AdministratorPrompt::privilegedArgv(command, true), command);
  EXPECT_EQ(AdministratorPrompt::privilegedArgv(command, false),
            (std::vector<std::string>{"pkexec", "/bin/sh", "-c", "true"}));
}

TEST(AdministratorPrompt, ThePasswordPromptNeedsPkexecAndPolkitsAuthorityOnTheSystemBus) {
  testing::TemporaryFolder folder;
  const std::string root = folder.mkdir("root");
  const SystemPaths::Scope scope({.root = root, .home = folder.mkdir("home")});
  const std::string pkexec = folder.write("bin/pkexec", "#!/bin/sh\nexit 0\n");
  ::chmod(pkexec.c_str(), 0755);
  // A bus address in the environment is not where pkexec asks.
  const testing::ScopedVariable elsewhere("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + root + "/elsewhere");
  // Left empty at first, so that the same folder can be checked before and after a bus exists.
  std::optional<testing::PrivateSystemBus> bus;
  {
    // This PATH lasts only for the block: the bus below finds dbus-daemon by searching PATH, and
    // would not start if just the temporary folder were on it.
    const testing::ScopedVariable path("PATH", folder.path().string() + "/bin");
    EXPECT_FALSE(AdministratorPrompt::canPrompt()) << "no system bus";
  }
  bus.emplace(root);
  const testing::ScopedVariable path("PATH", folder.path().string() + "/bin");
  EXPECT_FALSE(AdministratorPrompt::canPrompt()) << "no authority on the bus";
  // Owning the name is enough here; no authority has to stand behind it.
  ASSERT_TRUE(bus->own("org.freedesktop.PolicyKit1"));
  EXPECT_TRUE(AdministratorPrompt::canPrompt());
  // With the bus and the name still in place, the missing program alone must turn the answer to
  // false.
  std::filesystem::remove(pkexec);
  EXPECT_FALSE(AdministratorPrompt::canPrompt()) << "no pkexec";
}

// Through the password prompt root works on this system itself (pkexec starts the command with
// a clean environment), so a command asked for while this process works on another system root
// would act on the wrong system: nobody is asked and nothing runs.
TEST(AdministratorPrompt, NothingGoesThroughThePromptForAnotherSystemRoot) {
  testing::TemporaryFolder folder;
  const std::string ran = (folder.path() / "ran").string();
  const std::string pkexec = folder.write("bin/pkexec", "#!/bin/sh\necho \"$@\" > '" + ran + "'\n");
  ::chmod(pkexec.c_str(), 0755);
  const testing::ScopedVariable path("PATH", folder.path().string() + "/bin");
  // The route is fixed for the whole test, which therefore needs no check for root as the one
  // below does.
  const AdministratorPrompt::Scope prompt(AdministratorPrompt::Route::prompt);
  {
    const SystemPaths::Scope elsewhere({.root = folder.mkdir("root")});
    const auto result = AdministratorPrompt::run({"/bin/true"});
    EXPECT_TRUE(result.otherSystemRoot);
    EXPECT_TRUE(result.noPrompt);
    EXPECT_FALSE(std::filesystem::exists(ran));
  }
  const SystemPaths::Scope here({.root = "/"});
  const auto result = AdministratorPrompt::run({"/bin/true"});
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.otherSystemRoot);
  EXPECT_TRUE(std::filesystem::exists(ran)) << "asked through pkexec";
}

TEST(AdministratorPrompt, RunsDirectlyAsRoot) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: otherwise the command would go through a password prompt";
  auto result = AdministratorPrompt::run({"/bin/sh", "-c", "echo failed >&2; exit 4"});
  EXPECT_EQ(result.status, 4);
  // The command's own failure must not be taken for a prompt that the user dismissed.
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(result.errorOutput, "failed\n");
}

}  // namespace
}  // namespace ostrel
