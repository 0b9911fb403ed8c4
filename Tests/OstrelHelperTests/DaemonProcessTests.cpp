#include "OstrelKit/Helper/HelperConstants.h"
#include "OstrelKit/Helper/HelperProtocol.h"
#include "Platform/CodeSigning/CodeSigning.h"
#include "Platform/CodeSigning/SigningKey.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Machine/DeviceImage.h"
#include "Platform/Machine/MachineProfile.h"
#include "Platform/Machine/SMCBytes.h"
#include "Platform/Process/ChildProcess.h"
#include "Platform/TemporaryFolder.h"
#include "Platform/Xpc/LocalSocket.h"
#include "Platform/Xpc/MessageFrame.h"
#include "Platform/Xpc/PeerIdentity.h"

#include "OstrelHelperTests/CliProbe.h"
#include "OstrelHelperTests/CraftedDevice.h"
#include "Support/BuildPaths.h"
#include "Support/CallerProcess.h"
#include "Support/Eventually.h"
#include "Support/HostileCallers.h"
#include "Support/HugeProgram.h"
#include "Support/PrivateMountsVerdict.h"
#include "Support/ProgramMount.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <variant>

namespace ostrel {
namespace {

// Starts `words` (a program and its arguments) with the environment given and its standard error
// written to `errors`, as a child that ends with the process that started it: its pid, or -1. The
// child makes only system calls (the test has threads).
pid_t startWithErrorsTo(const std::vector<std::string>& words, const std::vector<std::string>& environment,
                        const std::filesystem::path& errors) {
  std::vector<std::string> arguments = words;
  std::vector<std::string> variables = environment;
  std::vector<char*> argv;
  std::vector<char*> envp;
  for (auto& word : arguments) argv.push_back(word.data());
  for (auto& variable : variables) envp.push_back(variable.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const std::string path = errors.string();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0 || ::prctl(PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0) != 0 ||
        ::getppid() != parent)
      ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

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

  // The daemon's command line and environment for startWithErrorsTo.
  std::vector<std::string> directCommand() const { return {executable.string()}; }
  std::vector<std::string> directEnvironment() const {
    return {"OSTREL_SYSTEM_ROOT=" + root.path().string(), "PATH=/usr/bin:/bin"};
  }

  // The daemon's command line, after `wrapper` (such as prlimit): a daemon whose test ends without
  // stopping it (killed, or failed past its end) gets SIGTERM when the thread that started it goes.
  std::vector<std::string> daemonCommand(std::vector<std::string> wrapper = {}) {
    wrapper.insert(wrapper.begin(), {"setpriv", "--pdeathsig", "TERM"});
    wrapper.push_back(executable.string());
    return wrapper;
  }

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

  std::future<ChildProcess::Result> served;  // the daemon served in the background, if any

  // Serves the daemon in the background, after `wrapper` (see daemonCommand), with a hang guard of
  // `guard`; whether its socket appeared. A daemon the test leaves running (a failed assertion) is
  // stopped when the test ends, rather than at its hang guard.
  bool serve(std::chrono::minutes guard, std::vector<std::string> wrapper = {},
             std::vector<std::string> environment = {}) {
    auto daemonOptions = options(std::move(environment));
    daemonOptions.timeout = guard;
    served = std::async(std::launch::async, [command = daemonCommand(std::move(wrapper)), daemonOptions] {
      return ChildProcess::run(command, daemonOptions);
    });
    return testing::eventually([&] { return std::filesystem::exists(socket); });
  }

  // Stops the daemon served in the background and says how it ended.
  ChildProcess::Result stopServing() {
    stopDaemon();
    return served.get();
  }

  void TearDown() override {
    if (served.valid() && served.wait_for(std::chrono::seconds(0)) != std::future_status::ready) stopDaemon();
  }

  // A calling program of our own (the client's, signed as the app) beside the daemon's root,
  // which others than root may reach.
  std::filesystem::path callerProgram(const std::string& name = "call") {
    std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
    const auto caller = root / name;
    std::filesystem::copy_file(OSTREL_HELPER_CALL, caller);
    return caller;
  }

  // How each of `calls` calls from `program` (a copy of the small socket probe, see cliProbe; root's,
  // or uid 65533's) ended, its time set anew before each, so that the daemon checks the program for
  // each call: "answered", or "not answered: " and what the probe said.
  std::string askFreshProbe(const std::filesystem::path& program, bool asRoot, int calls) {
    std::string lines;
    for (int call = 0; call < calls; ++call) {
      const timespec times[2] = {{0, UTIME_OMIT}, {call + 1, 0}};
      if (::utimensat(AT_FDCWD, program.c_str(), times, 0) != 0) return lines + "not answered: no new time\n";
      std::vector<std::string> words{program.string(), socket.string(), R"({"id":1,"call":"versionWithReply:"})"};
      if (!asRoot) words.insert(words.begin(), {"setpriv", "--reuid=65533", "--regid=65533", "--clear-groups"});
      const auto result = ChildProcess::run(
          words, {.timeout = std::chrono::minutes(2), .environment = std::vector<std::string>{"PATH=/usr/bin:/bin"}});
      const bool answered =
          result.status == 0 && HelperProtocol::decodeReply(result.output).text == HelperConstants::version();
      lines += answered ? "answered\n" : "not answered: " + result.output + result.errorOutput + "\n";
    }
    return lines;
  }

  // The lines of a caller's calls, root's or uid 65533's, each a version or the client's error.
  // Each call waits up to a minute, a hang guard in place of the application's 3 s: how long a
  // caller waits on a loaded machine is measured by AdmissionBenchmarks, never asserted here.
  std::string ask(const std::filesystem::path& caller, bool asRoot, int calls) {
    std::vector<std::string> command{caller.string(), socket.string(), std::to_string(calls), "60"};
    if (!asRoot) command.insert(command.begin(), {"setpriv", "--reuid=65533", "--regid=65533", "--clear-groups"});
    return ChildProcess::run(command, {.timeout = std::chrono::minutes(10),
                                       .environment = std::vector<std::string>{"PATH=/usr/bin:/bin"}})
        .output;
  }

  // The daemon verifies a program's signature once per file: the callers' program is made known
  // to it before a flood (on a slow machine a first call may end at its deadline while the daemon
  // reads the program), so what a counted call waits for is its turn.
  bool known(const std::filesystem::path& caller, bool asRoot) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (ask(caller, asRoot, 1) == answer()) return true;
    }
    return false;
  }

  static std::string answer() { return HelperConstants::version() + "\n"; }

  // How many of the lines are the daemon's answer.
  static int answered(const std::string& lines) {
    const std::string expected = answer();
    int count = 0;
    for (std::size_t at = lines.find(expected); at != std::string::npos; at = lines.find(expected, at + 1)) ++count;
    return count;
  }
};

TEST_F(DaemonProcess, RefusesToRunWithoutRoot) {
  auto result = ChildProcess::run(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", executable.string()}, options());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(
      result.errorOutput.ends_with(" ostrel-helper: must run as root (installed from Ostrel's Fans page)\n"))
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
  ASSERT_TRUE(serve(std::chrono::minutes(15)));
  auto result = stopServing();
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.errorOutput.ends_with(" ostrel-helper: signal 15; fans returned to auto\n"))
      << result.errorOutput;
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_TRUE(lockIsFree());
}

// Whether every fan of the device is under the SMC's own control.
bool fansOnAuto(const std::filesystem::path& device) {
  std::ifstream in(device, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string problem;
  auto image = DeviceImage::parse(bytes, problem);
  if (!image) return false;
  return std::all_of(image->fans.begin(), image->fans.end(), [](const DeviceImage::FanState& fan) { return fan.mode == 0; });
}

// The failsafe held between the resume point and the ceiling outlives the daemon: stopped
// (SIGTERM) or killed (SIGKILL) and started again, the daemon keeps every fan on automatic control
// and never sets the user's saved policy (every fan at its minimum) while the cool-down has not
// passed. Each new daemon is watched over two of its ticks, each of which saves the hold again.
TEST_F(DaemonProcess, TheFailsafeHeldBetweenResumeAndCeilingOutlivesStopsAndKills) {
  const auto device = root / "var/db/ostrel/AppleSMC.device";
  const auto hold = root / "Library/Application Support/dev.ostrel/failsafe-hold.json";
  const auto policies = root / "Library/Application Support/dev.ostrel/fan-policies.json";
  std::filesystem::create_directories(policies.parent_path());
  std::ofstream(policies) << R"({"0":{"fixed":{"rpm":0}},"1":{"fixed":{"rpm":0}}})";
  const std::vector<std::string> environment{"OSTREL_SMC_PROFILE=" + std::string(OSTREL_FIXTURES) +
                                             "/profiles/overheating.json"};
  auto inode = [&]() -> ino_t {
    struct stat status {};
    return ::stat(hold.c_str(), &status) == 0 ? status.st_ino : 0;
  };
  // Waits for `writes` more saves of the hold (each a new file renamed into place), checking the
  // fans at each.
  auto watch = [&](int writes) {
    for (int write = 0; write < writes; ++write) {
      const ino_t before = inode();
      ASSERT_TRUE(testing::eventually([&] { return inode() != before && inode() != 0; }, std::chrono::minutes(2)));
      ASSERT_TRUE(fansOnAuto(device)) << "write " << write;
    }
  };

  // At 120 °C the daemon starts in the failsafe; the machine then cools to 105 °C, under the
  // 110 °C ceiling but above the 100 °C resume point.
  ASSERT_TRUE(serve(std::chrono::minutes(15), {}, environment));
  ASSERT_TRUE(testing::eventually([&] { return inode() != 0; }));
  craftDeviceFile(device, [](DeviceImage& image) {
    for (auto& key : image.keys) {
      if ((key.key >> 24) == 'T') key.dynamics = {105, 105, 105, 0, key.dynamics.lag};
    }
    for (auto& hid : image.hid) hid.dynamics = {105, 105, 105, 0, hid.dynamics.lag};
  });
  ASSERT_NO_FATAL_FAILURE(watch(2));

  for (int signal : {SIGTERM, SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
    std::ifstream lock(root / "var/run/dev.ostrel.helper.lock");
    pid_t holder = 0;
    lock >> holder;
    ASSERT_GT(holder, 0);
    ASSERT_EQ(::kill(holder, signal), 0);
    auto ended = served.get();
    if (signal == SIGTERM) {
      EXPECT_TRUE(ended.errorOutput.ends_with(" ostrel-helper: signal 15; fans returned to auto\n")) << ended.errorOutput;
    }
    EXPECT_TRUE(fansOnAuto(device));
    std::filesystem::remove(socket);
    ASSERT_TRUE(serve(std::chrono::minutes(15), {}, environment));
    ASSERT_NO_FATAL_FAILURE(watch(3));
  }
  auto last = stopServing();
  EXPECT_NE(last.errorOutput.find("failsafe carried over: fans on auto, policies suspended until below 100 °C for 60 s"),
            std::string::npos)
      << last.errorOutput;
  EXPECT_EQ(last.errorOutput.find("resuming"), std::string::npos) << last.errorOutput;
}

// Connections held open up to the daemon's descriptor limit (here 64) never leave a new caller
// accepted but unidentifiable: the daemon keeps descriptors for identifying callers and closes
// the connections idle longest to keep them, so another user's caller is still answered.
TEST_F(DaemonProcess, ACallerIsAnsweredWhenConnectionsHoldEveryDescriptor) {
  const auto probe = testing::cliProbe(root.path());
  ASSERT_TRUE(serve(std::chrono::minutes(15), {"prlimit", "--nofile=64:64"}));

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
  auto result = stopServing();
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.errorOutput.find("(out of descriptors)"), std::string::npos)
      << "the descriptors never ran out:\n"
      << result.errorOutput;
  EXPECT_EQ(result.errorOutput.find("could not be identified"), std::string::npos) << result.errorOutput;
}

// A caller whose program's file system stops answering the daemon (a FUSE mount of ours that holds
// every request of the daemon's, as a hostile server does) holds a thread of the daemon's checks in
// the kernel, where not even the end of a process ends the wait. Told to stop meanwhile, the daemon
// acts at once all the same: the fans go back to automatic control, the log says so, it lets go of
// its socket and its lock, and its process ends (the check waits in a child process of its own).
TEST_F(DaemonProcess, StopsAtOnceWhileACheckWaitsOnAFileSystemThatNeverAnswers) {
  const auto probe = testing::cliProbe(root.path());
  const auto log = root / "daemon.log";
  const auto mountPoint = root / "mnt";
  std::filesystem::create_directories(mountPoint);
  // Made before the child forks: it makes only system calls besides the mount's own thread.
  const auto daemonWords = directCommand();
  const auto daemonEnvironment = directEnvironment();
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    auto made = testing::ProgramMount::mount(mountPoint.string(), probe, {.owner = 65534});
    if (const auto* reason = std::get_if<std::string>(&made)) return "skip: " + *reason;
    testing::ProgramMount& mount = *std::get<0>(made);
    const pid_t daemon = startWithErrorsTo(daemonWords, daemonEnvironment, log);
    if (daemon < 0) return "the daemon did not start";
    mount.stall(daemon);
    std::string failures;
    if (!testing::eventually([&] { return std::filesystem::exists(socket); })) failures += "no socket; ";
    const auto policy = ChildProcess::run(
        {probe.string(), socket.string(),
         R"({"id":2,"call":"setPolicyWithFan:policy:reply:","fan":0,"policy":"{\"fixed\":{\"rpm\":3000}}"})"},
        {.timeout = std::chrono::minutes(1)});
    if (policy.status != 0) failures += "root's policy was not set: " + policy.output + "; ";

    testing::CallerProcess stalled(
        {mount.program().string(), socket.string(), R"({"id":1,"call":"versionWithReply:"})"}, 65534);
    if (!mount.waitUntilHolding(std::chrono::minutes(1)))
      failures += "the caller's check never opened its program; ";
    ::kill(daemon, SIGTERM);
    const auto logged = [&] {
      std::ifstream text(log);
      return std::string(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
    };
    if (!testing::eventually(
            [&] { return logged().ends_with(" ostrel-helper: signal 15; fans returned to auto\n"); },
            std::chrono::minutes(1)))
      failures += "the daemon did not stop: " + logged() + "; ";
    if (std::filesystem::exists(socket)) failures += "its socket is still there; ";
    if (!testing::eventually([&] { return lockIsFree(); })) failures += "its lock is still held; ";

    // Its process ends while the check still waits: that check runs in a child of its own.
    int status = 0;
    if (!testing::eventually([&] { return ::waitpid(daemon, &status, WNOHANG) == daemon; }, std::chrono::minutes(1)))
      failures += "the daemon's process did not end; ";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      failures += "the daemon did not end with 0; ";
    mount.release();
    if (::waitpid(daemon, &status, 0) == daemon && (!WIFEXITED(status) || WEXITSTATUS(status) != 0))
      failures += "the daemon did not end with 0; ";
    return failures;
  });
  testing::expectOutcome(outcome);
}

// The application's program served slowly (a FUSE mount of ours that holds the daemon's reading
// halfway through the file, as an NFS home, a USB 2 disk or a busy disk may keep it waiting): the
// daemon reads it once, however its caller gives up and tries again. The first caller hangs up
// while the reading is held (as the application gives up at its deadline); the program's check
// runs to its end once the mount answers again, and the next call, a new process running the same
// file, is admitted without its program being read again. The reading is held rather than paced,
// so that a loaded machine cannot make it outlast the daemon's limit on a check; the program is the
// small socket probe rather than a caller built on the whole library (tens of megabytes in a
// sanitizer build, whose reading alone may outlast that limit on a loaded machine).
TEST_F(DaemonProcess, ASlowCheckIsMadeOnceAndAdmitsTheNextCall) {
  const auto caller = testing::cliProbe(root.path());
  const std::string versionRequest = R"({"id":1,"call":"versionWithReply:"})";
  const auto log = root / "daemon.log";
  const auto mountPoint = root / "mnt";
  std::filesystem::create_directories(mountPoint);
  const auto daemonWords = directCommand();
  const auto daemonEnvironment = directEnvironment();
  const auto size = std::filesystem::file_size(caller);
  const auto outcome = testing::inPrivateMounts([&]() -> std::string {
    auto made = testing::ProgramMount::mount(mountPoint.string(), caller, {.name = "call", .owner = 65533});
    if (const auto* reason = std::get_if<std::string>(&made)) return "skip: " + *reason;
    testing::ProgramMount& mount = *std::get<0>(made);
    const pid_t daemon = startWithErrorsTo(daemonWords, daemonEnvironment, log);
    if (daemon < 0) return "the daemon did not start";
    mount.slow(daemon, std::chrono::microseconds(0));
    mount.holdFrom(size / 2);
    std::string failures;
    if (!testing::eventually([&] { return std::filesystem::exists(socket); })) failures += "no socket; ";
    auto asUser = [&](std::vector<std::string> words) {
      words.insert(words.begin(), {"setpriv", "--reuid=65533", "--regid=65533", "--clear-groups"});
      return ChildProcess::run(words, {.timeout = std::chrono::minutes(2),
                                       .environment = std::vector<std::string>{"PATH=/usr/bin:/bin"}});
    };
    {
      testing::CallerProcess first({mount.program().string(), socket.string(), versionRequest}, 65533);
      if (!mount.holdingFrom(std::chrono::minutes(1))) failures += "the daemon never read half the program; ";
    }
    mount.letGo();
    const auto second = asUser({mount.program().string(), socket.string(), versionRequest});
    if (second.status != 0 || HelperProtocol::decodeReply(second.output).text != HelperConstants::version())
      failures += "the second call was not admitted (" + std::to_string(second.status) + "): " + second.output +
                  second.errorOutput + "; ";
    const auto served = mount.served();
    if (served < size || served > size + size / 4)
      failures += "the daemon read " + std::to_string(served) + " bytes of a program of " + std::to_string(size) + "; ";
    ::kill(daemon, SIGTERM);
    int status = 0;
    ::waitpid(daemon, &status, 0);
    return failures;
  });
  testing::expectOutcome(outcome);
}

// A signed caller of one user (not dumpable, so admitted) that holds every connection it can, up to
// `most`, and replaces each one closed at once, until it is killed. It counts the connections it
// had to replace, and the times connecting found the daemon's queue of connections not yet taken
// full, in memory shared with the test.
class Crowd {
 public:
  Crowd(const std::filesystem::path& socket, uid_t uid, std::size_t most = 200) {
    void* shared = ::mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    counts_ = new (shared) Counts;
    // The child only makes system calls: other threads of this process may hold the allocator's
    // lock at the fork, so what it holds is allocated here.
    std::vector<pollfd> held;
    held.reserve(most);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // It ends with the test however the test ends (set after the change of user, which clears it).
      const rlimit descriptors{most + 64, most + 64};
      if (::setrlimit(RLIMIT_NOFILE, &descriptors) != 0 || ::setgroups(0, nullptr) != 0 ||
          ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0 ||
          ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 ||
          ::getppid() != test)
        ::_exit(2);
      crowd(address, held, most, *counts_);
    }
  }
  ~Crowd() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (counts_ != nullptr) ::munmap(counts_, sizeof(Counts));
  }
  Crowd(const Crowd&) = delete;
  Crowd& operator=(const Crowd&) = delete;

  // Waits until it has had `count` connections closed by the daemon (and replaced them).
  bool replacedAtLeast(long count) {
    return testing::eventually([&] { return replaced() >= count; });
  }
  // Waits until it has found the daemon's queue full `count` times.
  bool foundFullAtLeast(long count) {
    return testing::eventually([&] { return foundFull() >= count; });
  }
  long replaced() const { return counts_ != nullptr ? counts_->replaced.load() : 0; }
  long foundFull() const { return counts_ != nullptr ? counts_->full.load() : 0; }

 private:
  struct Counts {
    std::atomic<long> replaced{0};
    std::atomic<long> full{0};
  };

  [[noreturn]] static void crowd(const sockaddr_un& address, std::vector<pollfd>& held, std::size_t most,
                                 Counts& counts) {
    for (;;) {
      while (held.size() < most) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
          if (errno == EAGAIN) ++counts.full;
          ::close(fd);
          break;  // the daemon's queue is full (or the daemon is not there yet)
        }
        held.push_back({fd, POLLIN, 0});
      }
      ::poll(held.data(), held.size(), 10);
      for (std::size_t at = 0; at < held.size();) {
        char byte = 0;
        if (held[at].revents != 0 && ::recv(held[at].fd, &byte, 1, MSG_DONTWAIT) == 0) {
          ::close(held[at].fd);
          held[at] = held.back();  // the order does not matter, and this costs no shift
          held.pop_back();
          ++counts.replaced;
          continue;
        }
        held[at].revents = 0;
        ++at;
      }
    }
  }

  pid_t pid_ = -1;
  Counts* counts_ = nullptr;
};

// One user's signed caller that holds every connection the daemon's descriptors allow (64 here)
// and replaces each one closed at once cannot keep others from being answered: its connections
// beyond its share are refused, and those closed to make room are its own, as the user holding the
// most. Another user's caller and root's are answered at every call.
TEST_F(DaemonProcess, OneUsersCallerHoldingEveryConnectionCrowdsOutNobody) {
  const auto probe = testing::cliProbe(root.path());
  Crowd crowd(socket, 65534);
  // The daemon serves twenty callers through the crowd: a hang guard of twenty minutes (a loaded
  // machine takes minutes; a test that fails early stops the daemon at once).
  ASSERT_TRUE(serve(std::chrono::minutes(20), {"prlimit", "--nofile=64:64"}));
  if (!crowd.replacedAtLeast(100)) {
    FAIL() << "the crowd never filled the daemon's descriptors:\n" << stopServing().errorOutput.substr(0, 4000);
  }

  const std::string versionRequest = R"({"id":1,"call":"versionWithReply:"})";
  std::string calls;  // how each call ended
  auto call = [&](const std::string& who, const ChildProcess::Result& result) {
    bool answered =
        result.status == 0 && HelperProtocol::decodeReply(result.output).text == HelperConstants::version();
    calls += who + (answered ? " answered\n"
                             : " not answered (" + std::to_string(result.status) + "): " + result.output +
                                   result.errorOutput + "\n");
  };
  for (int round = 0; round < 10; ++round) {
    call("uid 65533", ChildProcess::run({"setpriv", "--reuid=65533", "--regid=65533", "--clear-groups",
                                         probe.string(), socket.string(), versionRequest},
                                        {.timeout = std::chrono::seconds(120),
                                         .environment = std::vector<std::string>{"PATH=/usr/bin:/bin"}}));
    call("root", ChildProcess::run({probe.string(), socket.string(), versionRequest},
                                   {.timeout = std::chrono::seconds(120)}));
  }
  EXPECT_EQ(calls.find("not answered"), std::string::npos) << calls;

  auto result = stopServing();
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.errorOutput.find("more lines of uid 65534 left out"), std::string::npos)
      << result.errorOutput.substr(0, 4000);
}

// One user's signed caller that keeps the daemon's queue of connections not yet taken full,
// replacing each connection closed at once, keeps nobody else waiting: a connection of a user over
// its share is closed on its credentials alone, before anything of its process is read, and each
// wake-up of the daemon takes the whole (short) queue. Fresh calls of root and of another user,
// each on a connection of its own and made as the application makes them (HelperClient, its
// deadline covering connecting, here a hang guard of a minute: see ask), are answered at least
// 95 % of the time each.
//
// The calls are counted, not timed, and the run as a whole has a bound of minutes, so a slow
// machine slows the test; it fails only when the crowd keeps fresh callers out.
TEST_F(DaemonProcess, ACallerKeepingTheQueueFullKeepsNobodyWaiting) {
  const auto caller = callerProgram();
  ASSERT_TRUE(serve(std::chrono::minutes(15)));  // a hang guard

  ASSERT_TRUE(known(caller, false));
  ASSERT_TRUE(known(caller, true));

  constexpr int calls = 40;
  std::string user;
  std::string system;
  {
    // The crowd runs only while the fresh calls are made: its share (64) and more than a queue of
    // the kernel's longest (4,096) can hold.
    Crowd crowd(socket, 65534, 4500);
    ASSERT_TRUE(crowd.foundFullAtLeast(1) && crowd.replacedAtLeast(100))
        << "the crowd never kept the daemon's queue full";
    const long replacedBefore = crowd.replaced();
    user = ask(caller, false, calls);
    system = ask(caller, true, calls);
    // Whether the queue was full at a given moment is the machine's timing; that the crowd went on
    // reconnecting through the calls is not.
    EXPECT_GT(crowd.replaced(), replacedBefore) << "the crowd went on reconnecting while the calls were made";
  }
  EXPECT_GE(answered(user), calls * 95 / 100) << "uid 65533's calls:\n" << user;
  EXPECT_GE(answered(system), calls * 95 / 100) << "root's calls:\n" << system;

  auto result = stopServing();
  EXPECT_EQ(result.status, 0) << result.errorOutput.substr(0, 4000);
}

// A caller's program costs the daemon little, whatever the program. One user runs, again and
// again, callers from programs grown by a hole, each ending in a well-formed signature block:
// another team's of 16 GiB, ours of 2 GiB (past the bound) and two of ours of 1 GiB, at the bound
// (read whole, as their block claims our team, and found forged). Their times change before each
// run, so that no check of them is remembered.
// Meanwhile fresh calls of root and of another user, made as the application makes them
// (HelperClient), are answered at least 95 % of the time each: the first two programs are refused
// from their block and their size, and the others are read on threads of their own. As in
// ACallerKeepingTheQueueFullKeepsNobodyWaiting, the calls are counted, not timed.
TEST_F(DaemonProcess, CallersFromHugeProgramsKeepNobodyWaiting) {
  const auto caller = callerProgram();
  const uid_t intruder = 65532;
  const auto ours = SigningKey::load(OSTREL_SIGNING_KEY_FILE);
  const auto other = SigningKey::generate();
  const std::vector<testing::Intruder::Program> programs{
      {root / "foreign", true}, {root / "oversized", true}, {root / "forged", true}, {root / "forged-too", true}};
  testing::writeHugeProgram(programs[0].path, OSTREL_XPC_PROBE, std::uint64_t{16} << 30, other, "dev.ostrel.cli");
  testing::writeHugeProgram(programs[1].path, OSTREL_XPC_PROBE, 2 * largestCheckedProgram, ours, "dev.ostrel.cli");
  testing::writeHugeProgram(programs[2].path, OSTREL_XPC_PROBE, largestCheckedProgram, ours, "dev.ostrel.cli");
  testing::writeHugeProgram(programs[3].path, OSTREL_XPC_PROBE, largestCheckedProgram, ours, "dev.ostrel.cli");
  for (const auto& program : programs) ASSERT_EQ(::chown(program.path.c_str(), intruder, intruder), 0);

  ASSERT_TRUE(serve(std::chrono::minutes(15)));  // a hang guard

  // The callers' own program is made known to the daemon first, as in the test above.
  ASSERT_TRUE(known(caller, false));
  ASSERT_TRUE(known(caller, true));

  constexpr int calls = 40;
  std::string user;
  std::string system;
  {
    testing::Intruder intruding(programs, socket, intruder);
    ASSERT_TRUE(testing::eventually([&] { return intruding.begun() >= 4; })) << "the intruder never ran";
    const long endedBefore = intruding.ended();
    user = ask(caller, false, calls);
    system = ask(caller, true, calls);
    // Its callers wait for their checks one at a time, the gigabytes among them: they end, if not
    // all while the calls were made.
    EXPECT_TRUE(testing::eventually([&] { return intruding.ended() > endedBefore; }, std::chrono::minutes(5)))
        << "the intruder's callers were never checked";
  }
  EXPECT_GE(answered(user), calls * 95 / 100) << "uid 65533's calls:\n" << user;
  EXPECT_GE(answered(system), calls * 95 / 100) << "root's calls:\n" << system;

  auto result = stopServing();
  EXPECT_EQ(result.status, 0) << result.errorOutput.substr(0, 4000);
}

// The race that took the daemon's check past its bound. Two users each start callers from a
// program of 64 MiB claiming our team, hand the connections over, and flip their programs between
// 64 MiB and 8 TiB while the daemon checks them (SizeFlipper). A check reads no more than the size
// it measured when the caller connected, so each costs at most 64 MiB and is refused as changed.
// Meanwhile root's calls from a program the daemon knows (warm, made as the application makes them,
// HelperClient) and from one it must check for each call (fresh: the small socket probe, since a
// check of the client built on the whole library, tens of megabytes in a sanitizer build, could
// outlast the daemon's limit on a check on a loaded machine) are all answered; a check that read
// past its bound would keep them waiting for hours, past the calls' hang guard. The race runs
// while the counted calls are made; the benchmark AdmissionBenchmarks runs it for a minute and
// measures the calls with the application's 3 s deadline.
TEST_F(DaemonProcess, ProgramsFlippedInSizeWhileCheckedKeepNobodyWaiting) {
  const auto warm = callerProgram();
  const auto fresh = testing::cliProbe(root.path());
  const auto block =
      testing::signatureBlock(SigningKey::load(OSTREL_SIGNING_KEY_FILE), "dev.ostrel.cli", root / "block");
  const std::vector<std::pair<uid_t, std::filesystem::path>> users{{65531, root / "flipped-65531"},
                                                                   {65530, root / "flipped-65530"}};
  for (const auto& [uid, program] : users) {
    std::filesystem::copy_file(OSTREL_HAND_OVER, program);
    ASSERT_EQ(::chown(program.c_str(), uid, uid), 0);
  }

  ASSERT_TRUE(serve(std::chrono::minutes(15)));  // a hang guard
  ASSERT_TRUE(known(warm, true));

  constexpr int calls = 20;
  std::string warmCalls;
  std::string freshCalls;
  {
    testing::SizeFlipper first(users[0].second, block, socket, users[0].first);
    testing::SizeFlipper second(users[1].second, block, socket, users[1].first);
    ASSERT_TRUE(testing::eventually([&] { return first.flips() > 0 && second.flips() > 0; }))
        << "the users never raced: " << first.callers() << " and " << second.callers() << " callers";
    const long flipsBefore = first.flips() + second.flips();
    warmCalls = ask(warm, true, calls);
    freshCalls = askFreshProbe(fresh, true, calls);
    EXPECT_GT(first.flips() + second.flips(), flipsBefore) << "the users went on racing while the calls were made";
  }
  EXPECT_EQ(answered(warmCalls), calls) << "root's warm calls:\n" << warmCalls;
  EXPECT_EQ(freshCalls.find("not answered"), std::string::npos) << "root's fresh calls:\n" << freshCalls;

  auto result = stopServing();
  EXPECT_EQ(result.status, 0) << result.errorOutput.substr(0, 4000);
}

// Eight users flood the daemon with callers from programs of 1 GiB claiming our team, two loops
// each, the programs' times set anew before each run, so that every caller costs a check that reads
// a whole gigabyte (and finds it forged). The checks take turns a slice at a time after root's:
// root's calls from a program the daemon knows (warm) and from one it must check for each call
// (fresh) and another user's fresh callers are all answered, within hang guards of minutes. The
// order of the turns is ProgramChecks' (see its tests); the benchmark AdmissionBenchmarks measures
// for 40 s how many calls the application's 3 s deadline lets through, and the other user's waits.
// The fresh callers are copies of the small socket probe: a check of the caller built on the whole
// library (tens of megabytes in a sanitizer build) for each of twenty calls made the test's length
// follow the machine's load, and could outlast the daemon's limit on a check.
TEST_F(DaemonProcess, EightUsersFloodingHugeProgramsStarveNobody) {
  const auto warm = callerProgram();
  const auto probe = testing::cliProbe(root.path());
  const auto fresh = root / "fresh-probe";
  std::filesystem::copy_file(probe, fresh);
  const auto ours = SigningKey::load(OSTREL_SIGNING_KEY_FILE);
  std::vector<std::pair<uid_t, std::vector<testing::Intruder::Program>>> flooders;
  for (uid_t uid = 65520; uid < 65528; ++uid) {
    std::vector<testing::Intruder::Program> programs;
    for (const char* name : {"a", "b"}) {
      const auto path = root / ("flood-" + std::to_string(uid) + name);
      testing::writeHugeProgram(path, OSTREL_XPC_PROBE, largestCheckedProgram, ours, "dev.ostrel.cli");
      ASSERT_EQ(::chown(path.c_str(), uid, uid), 0);
      programs.push_back({path, true});
    }
    flooders.emplace_back(uid, std::move(programs));
  }

  ASSERT_TRUE(serve(std::chrono::minutes(20)));  // a hang guard
  ASSERT_TRUE(known(warm, true));

  constexpr int calls = 20;
  std::string warmCalls;
  std::string freshCalls;
  std::string otherCalls;
  {
    std::vector<std::unique_ptr<testing::Intruder>> flooding;
    for (const auto& [uid, programs] : flooders)
      flooding.push_back(std::make_unique<testing::Intruder>(programs, socket, uid));
    ASSERT_TRUE(testing::eventually([&] {
      return std::all_of(flooding.begin(), flooding.end(), [](const auto& intruder) { return intruder->begun() >= 2; });
    })) << "the flood never began";
    warmCalls = ask(warm, true, calls);
    freshCalls = askFreshProbe(fresh, true, calls);
    otherCalls = askFreshProbe(probe, false, calls);
    // The flooders share the threads too: each has its checks end, one after another.
    EXPECT_TRUE(testing::eventually(
        [&] {
          return std::all_of(flooding.begin(), flooding.end(),
                             [](const auto& intruder) { return intruder->ended() >= 1; });
        },
        std::chrono::minutes(5)))
        << "a flooder's check never ended";
  }
  EXPECT_EQ(answered(warmCalls), calls) << "root's warm calls:\n" << warmCalls;
  EXPECT_EQ(freshCalls.find("not answered"), std::string::npos) << "root's fresh calls:\n" << freshCalls;
  EXPECT_EQ(otherCalls.find("not answered"), std::string::npos) << "uid 65533's fresh calls:\n" << otherCalls;

  auto result = stopServing();
  EXPECT_EQ(result.status, 0) << result.errorOutput.substr(0, 4000);
}

}  // namespace
}  // namespace ostrel
