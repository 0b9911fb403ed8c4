#include "Platform/Process/ChildProcess.h"
#include "Platform/TemporaryFolder.h"

#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace ostrel {
namespace {

// The daemon run directly, as a child, in a temporary system root.
class DaemonProcess : public ::testing::Test {
 protected:
  TemporaryFolder root{"daemon-process"};
  std::filesystem::path executable = root / "dev.ostrel.helper";

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the root daemon";
    std::filesystem::copy_file(OSTREL_HELPER, executable);
  }

  ChildProcess::Options options() {
    return {.timeout = std::chrono::seconds(60),
            .environment =
                std::vector<std::string>{"OSTREL_SYSTEM_ROOT=" + root.path().string(), "PATH=/usr/bin:/bin"}};
  }
};

TEST_F(DaemonProcess, RefusesToRunWithoutRoot) {
  auto result = ChildProcess::run(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", executable.string()}, options());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.errorOutput.ends_with(
      " ostrel-helper: must run as root (installed by `ostrel helper install`)\n"))
      << result.errorOutput;
  auto version = ChildProcess::run(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", executable.string(), "--print-version"},
      options());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, "1.1.13\n");
}

TEST_F(DaemonProcess, ReplacedExecutableEndsTheDaemonWithTheFansOnAuto) {
  auto run =
      std::async(std::launch::async, [&] { return ChildProcess::run({executable.string()}, options()); });
  // Serving once its socket is there; then a new copy is renamed over its executable.
  auto socket = root / "var/run/dev.ostrel.helper.sock";
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(socket); }));
  auto replacement = root / "replacement";
  std::filesystem::copy_file(OSTREL_HELPER, replacement);
  std::filesystem::rename(replacement, executable);

  auto result = run.get();
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(
      result.errorOutput.ends_with(" ostrel-helper: executable replaced (update); fans returned to auto\n"))
      << result.errorOutput;
}

// Exactly one daemon: a second one started beside a running one leaves at once, says why, and
// touches neither the socket nor the fans of the first.
TEST_F(DaemonProcess, ASecondDaemonLeavesTheFirstAlone) {
  auto first =
      std::async(std::launch::async, [&] { return ChildProcess::run({executable.string()}, options()); });
  auto socket = root / "var/run/dev.ostrel.helper.sock";
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(socket); }));
  struct stat before {};
  ASSERT_EQ(::stat(socket.c_str(), &before), 0);

  auto second = ChildProcess::run({executable.string()}, options());
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.errorOutput.find(" ostrel-helper: another ostrel-helper is running (pid "),
            std::string::npos)
      << second.errorOutput;
  EXPECT_TRUE(second.errorOutput.ends_with("); exiting\n")) << second.errorOutput;
  EXPECT_EQ(second.errorOutput.find("fans"), std::string::npos) << "it never touched the fans";
  struct stat after {};
  ASSERT_EQ(::stat(socket.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the first one's socket is still the one served";

  std::ifstream lock(root / "var/run/dev.ostrel.helper.lock");
  pid_t holder = 0;
  lock >> holder;
  ASSERT_GT(holder, 0);
  ::kill(holder, SIGTERM);
  EXPECT_EQ(first.get().status, 0);
  EXPECT_FALSE(std::filesystem::exists(socket)) << "a daemon that stops takes its socket with it";
}

}  // namespace
}  // namespace ostrel
