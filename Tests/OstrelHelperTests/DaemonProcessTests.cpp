#include "OstrelKit/Helper/HelperConstants.h"
#include "OstrelKit/Helper/HelperProtocol.h"
#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Machine/DeviceImage.h"
#include "Platform/Machine/MachineProfile.h"
#include "Platform/Machine/SMCBytes.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/TemporaryFolder.h"
#include "Platform/Xpc/LocalSocket.h"
#include "Platform/Xpc/MessageFrame.h"

#include "Support/BuildPaths.h"
#include "Support/Eventually.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <system_error>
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

  ChildProcess::Options options(std::vector<std::string> environment = {}) {
    environment.push_back("OSTREL_SYSTEM_ROOT=" + root.path().string());
    environment.push_back("PATH=/usr/bin:/bin");
    return {.timeout = std::chrono::seconds(60), .environment = environment};
  }

  std::filesystem::path socket = root / "var/run/dev.ostrel.helper.sock";

  // Nobody holds the daemons' lock.
  bool lockIsFree() {
    FileDescriptor lock(::open((root / "var/run/dev.ostrel.helper.lock").c_str(), O_RDWR | O_CLOEXEC));
    return !lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
  }

  // Stops the daemon that holds the lock with SIGTERM.
  void stopDaemon() {
    std::ifstream lock(root / "var/run/dev.ostrel.helper.lock");
    pid_t holder = 0;
    lock >> holder;
    ASSERT_GT(holder, 0);
    ::kill(holder, SIGTERM);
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

  stopDaemon();
  EXPECT_EQ(first.get().status, 0);
  EXPECT_FALSE(std::filesystem::exists(socket)) << "a daemon that stops takes its socket with it";
}

// A device whose "#KEY" says 2^32 - 1 keys would send the daemon's start over four billion key
// indices (hours, holding the lock, without a socket, deaf to SIGTERM). It is a damaged device:
// the daemon puts a fresh machine of its profile in its place and serves until told to stop; with
// no profile to make one from, it says why and leaves at once. Neither leaves socket or lock.
TEST_F(DaemonProcess, ADeviceWhoseKeyCountLiesIsDamaged) {
  auto device = root / "var/db/ostrel/AppleSMC.device";
  auto lie = [&] {
    DeviceImage image = DeviceImage::build(MachineProfile::load(MachineProfile::locate("apple-silicon")));
    std::memset(image.find(SMCBytes::code("#KEY"))->bytes, 0xFF, 4);
    std::filesystem::create_directories(device.parent_path());
    auto bytes = image.bytes();
    std::ofstream(device, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return image.keys.size();
  };

  std::size_t keys = lie();
  auto missingProfile = root / "no-such-profile.json";
  auto refused =
      ChildProcess::run({executable.string()}, options({"OSTREL_SMC_PROFILE=" + missingProfile.string()}));
  EXPECT_FALSE(refused.timedOut);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.errorOutput.find(
                "cannot open SMC: AppleSMC service not found: simulated SMC " + device.string() +
                " is damaged: #KEY says 4294967295 keys, the table holds " + std::to_string(keys)),
            std::string::npos)
      << refused.errorOutput;
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_TRUE(lockIsFree());

  lie();
  auto served =
      std::async(std::launch::async, [&] { return ChildProcess::run({executable.string()}, options()); });
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(socket); }));
  stopDaemon();
  auto result = served.get();
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.errorOutput.ends_with(" ostrel-helper: signal 15; fans returned to auto\n"))
      << result.errorOutput;
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_TRUE(lockIsFree());
}

// Connections held open up to the daemon's descriptor limit (here 64) never leave a new caller
// accepted but unidentifiable: the daemon keeps descriptors for identifying callers and closes
// the connections idle longest to keep them, so another user's caller is still answered.
TEST_F(DaemonProcess, ACallerIsAnsweredWhenConnectionsHoldEveryDescriptor) {
  std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
  auto probe = root / "probe";
  std::filesystem::copy_file(OSTREL_XPC_PROBE, probe);
  CodeSigning::sign(probe, SigningKey::load(OSTREL_SIGNING_KEY_FILE),
                    std::string(HelperConstants::cliIdentifier));
  auto served = std::async(std::launch::async, [&] {
    return ChildProcess::run({"prlimit", "--nofile=64:64", executable.string()}, options());
  });
  ASSERT_TRUE(testing::eventually([&] { return std::filesystem::exists(socket); }));

  // More idle callers than the daemon has descriptors, each answered once (or refused) in turn.
  const std::string versionRequest = R"({"id":1,"call":"versionWithReply:"})";
  std::vector<FileDescriptor> idle;
  for (int i = 0; i < 80; ++i) {
    idle.push_back(LocalSocket::connect(socket));
    if (MessageFrame::write(idle.back().get(), versionRequest)) MessageFrame::read(idle.back().get());
  }
  auto caller = ChildProcess::run(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", probe.string(), socket.string(),
       versionRequest},
      {.timeout = std::chrono::seconds(30), .environment = std::vector<std::string>{"PATH=/usr/bin:/bin"}});
  EXPECT_EQ(caller.status, 0) << "the caller was refused";
  EXPECT_EQ(HelperProtocol::decodeReply(caller.output).text, HelperConstants::version());

  idle.clear();
  stopDaemon();
  auto result = served.get();
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.errorOutput.find("(out of descriptors)"), std::string::npos)
      << "the descriptors never ran out:\n"
      << result.errorOutput;
  EXPECT_EQ(result.errorOutput.find("could not be identified"), std::string::npos) << result.errorOutput;
}

}  // namespace
}  // namespace ostrel
