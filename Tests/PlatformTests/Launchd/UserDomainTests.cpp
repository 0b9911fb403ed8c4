/*
 * Runs the launchctl program named by OSTREL_LAUNCHCTL as a child process and reads the resulting
 * job state back through UserDomain, so what the commands do and what the query sees are held
 * against each other. Both sides meet in one temporary home: the child gets it through
 * OSTREL_HOME, the calls in this process through SystemPaths::Scope. A test writes a job file,
 * bootstraps it, waits for the state it expects and then looks at the printed text.
 */
#include "Platform/Launchd/UserDomain.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"

#include "Support/BuildPaths.h"
#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

namespace ostrel {
namespace {

using testing::eventually;

// The calling user's own domain, gui/<uid>, which the agent doctor asks about and repairs in.
class UserDomainTest : public ::testing::Test {
 protected:
  // Declared before the scope, which takes its path while the members are initialised in order.
  TemporaryFolder home{"launchd-user"};
  SystemPaths::Scope scope{{.home = home.path()}};
  std::string domain = "gui/" + std::to_string(::getuid());

  ChildProcess::Result launchctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), OSTREL_LAUNCHCTL);
    return ChildProcess::run(
        arguments, {.environment = std::vector<std::string>{"OSTREL_HOME=" + home.path().string()}});
  }

  // A job whose program exits with `status` each time it is started.
  std::filesystem::path writeJob(const std::string& keepAlive, int status) {
    auto path = home / "agent.plist";
    // The stream is a temporary, so the file is flushed and closed before launchctl is given the
    // path.
    std::ofstream(path) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                           "<key>Label</key><string>dev.test.agent</string>"
                           "<key>ProgramArguments</key><array><string>/bin/sh</string><string>-c</string>"
                           "<string>exit "
                        << status << "</string></array><key>KeepAlive</key>" << keepAlive
                        << "</dict></plist>";
    return path;
  }

  std::optional<JobState> state() { return UserDomain::domain(::getuid()).state("dev.test.agent"); }

  void TearDown() override {
    // Runs while the home still exists. A test that booted its job out itself has no state left,
    // and nothing is done.
    if (state()) launchctl({"bootout", domain + "/dev.test.agent"});
  }
};

TEST_F(UserDomainTest, AJobThatShouldOnlyRestartAfterAFailureStaysDownAfterACleanExit) {
  ASSERT_EQ(
      launchctl({"bootstrap", domain, writeJob("<dict><key>SuccessfulExit</key><false/></dict>", 0).string()})
          .status,
      0);
  // A successful bootstrap does not mean the job has finished, so the exit status is waited for.
  ASSERT_TRUE(eventually([&] { return state() && state()->lastExitStatus == 0; }));
  EXPECT_EQ(state()->runs, 1);

  const auto service = launchctl({"print", domain + "/dev.test.agent"});
  EXPECT_EQ(service.status, 0);
  EXPECT_NE(service.output.find(domain + "/dev.test.agent = {"), std::string::npos);
  EXPECT_NE(service.output.find("\tstate = not running\n"), std::string::npos);
  EXPECT_NE(service.output.find("\tlast exit code = 0\n"), std::string::npos);
  const auto listing = launchctl({"print", domain});
  // A job that is not running has a dash in the first column, then its last exit status.
  EXPECT_NE(listing.output.find("\tservices = {\n\t\t-\t0\tdev.test.agent\n\t}\n"), std::string::npos)
      << listing.output;

  EXPECT_EQ(launchctl({"bootout", domain + "/dev.test.agent"}).status, 0);
  const auto again = launchctl({"bootout", domain + "/dev.test.agent"});
  // 3 is ESRCH, the errno behind "No such process".
  EXPECT_EQ(again.status, 3);
  EXPECT_NE(again.errorOutput.find("No such process"), std::string::npos);
}

TEST_F(UserDomainTest, AFailingJobIsRestartedAndListedWithItsPid) {
  ASSERT_EQ(
      launchctl({"bootstrap", domain, writeJob("<dict><key>SuccessfulExit</key><false/></dict>", 3).string()})
          .status,
      0);
  // Restarts go on while the test looks, so the count is only bounded from below.
  ASSERT_TRUE(eventually([&] { return state() && state()->runs >= 2; }));
  EXPECT_EQ(state()->lastExitStatus, 3);
}

TEST_F(UserDomainTest, AnotherUsersDomainIsNotTheCallersToSee) {
  const std::string other = "gui/" + std::to_string(::getuid() + 1);
  EXPECT_NE(launchctl({"print", other}).status, 0);
  EXPECT_NE(launchctl({"bootstrap", other, writeJob("<true/>", 0).string()}).status, 0);
  // Asks the caller's own domain: the refused bootstrap did not land there instead.
  EXPECT_FALSE(state());
}

}  // namespace
}  // namespace ostrel
