// Quit and restart against real processes of this user: one that ends on SIGTERM, one that
// ignores it, and one whose pid names another process by the time it would be signalled. The
// identities, the signals and the running applications are the system's own; only the clock and
// the queues are the test's.

#include "OstrelApp/Models/Pulse/SystemPulse.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/TemporaryFolder.h"
#include "Platform/Text/Utf8.h"
#include "Support/BuildPaths.h"
#include "Support/Eventually.h"
#include "Support/LanguageScope.h"
#include "Support/PulseFakes.h"
#include "Support/RealChild.h"

namespace ostrel {
namespace {

using Hog = MachinePulse::Hog;

const std::string testApp = OSTREL_TEST_APP;

// An application folder "<name>.app" in `folder` whose executable is the test program.
std::filesystem::path applicationFolder(const TemporaryFolder& folder, const std::string& name) {
  const auto bundle = std::filesystem::canonical(folder.path()) / (name + ".app");
  std::filesystem::create_directories(bundle / "Contents/MacOS");
  std::filesystem::copy_file(testApp, bundle / "Contents/MacOS" / name);
  return bundle;
}

// The system's workspace, with the completion of an opening handed back on the caller's thread
// (the fake queues run on the test's thread only).
class WaitingWorkspace : public Workspace {
 public:
  std::vector<Application> runningApplications() override {
    return Workspace::shared().runningApplications();
  }
  bool terminate(const Application& application) override {
    return Workspace::shared().terminate(application);
  }
  void openApplication(const std::filesystem::path& bundle, const std::vector<std::string>& arguments,
                       std::function<void(bool)> completion) override {
    opened.push_back(bundle);
    std::promise<bool> started;
    Workspace::shared().openApplication(bundle, arguments, [&started](bool ok) { started.set_value(ok); });
    completion(started.get_future().get());
  }
  std::vector<std::filesystem::path> opened;
};

// Whether the kernel lists SIGTERM among the signals process `pid` ignores ("SigIgn" in its status).
bool ignoresSIGTERM(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("SigIgn:")) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  }
  return false;
}

struct ProcessRig {
  testing::FakeLoop loop;
  testing::ScriptedPulse pulse;
  WaitingWorkspace workspace;
  std::unique_ptr<SystemPulse> model;

  ProcessRig() {
    model = std::make_unique<SystemPulse>(
        SystemPulse::Parts{loop, testing::FakeQueue::factory(loop), pulse.factory(), workspace});
    pulse.clock = [this] { return Date(loop.now()); };
  }

  // The program of these processes as a reading would list it: grouped from the process table,
  // with the identities of its processes.
  static Hog program(const std::vector<pid_t>& pids) {
    ProcessTable table = ProcessTable::current(ProcessTable::Options{.uid = realUserId(), .cpu = false});
    std::erase_if(table.entries, [&](const AgentProcess& process) {
      return std::find(pids.begin(), pids.end(), process.pid) == pids.end();
    });
    auto hogs = MachinePulse::group(table.entries, true, 0, std::nullopt);
    EXPECT_EQ(hogs.size(), 1u);
    Hog hog = hogs.empty() ? Hog{} : hogs.front();
    hog.quittable = true;
    std::vector<ProcessIdentity> identities;
    for (const pid_t pid : hog.pids) {
      if (auto identity = ProcessTable::identity(pid)) identities.push_back(std::move(*identity));
    }
    hog.processIdentities = std::move(identities);
    return hog;
  }

  // The program as a reading would list it: grouped from the process table, with identities.
  static Hog program(pid_t pid) {
    ProcessTable table = ProcessTable::current(ProcessTable::Options{.uid = realUserId(), .cpu = false});
    std::erase_if(table.entries, [pid](const AgentProcess& process) { return process.pid != pid; });
    auto hogs = MachinePulse::group(table.entries, true, 0, std::nullopt);
    EXPECT_EQ(hogs.size(), 1u);
    Hog hog = hogs.empty() ? Hog{} : hogs.front();
    hog.quittable = true;
    if (auto identity = ProcessTable::identity(pid)) hog.processIdentities = std::vector{*identity};
    return hog;
  }

  void read(const Hog& hog) {
    pulse.next.hogs = {hog};
    model->sampleNow();
    loop.run();
  }
};

TEST(SystemPulseOnRealProcesses, AProgramThatEndsOnSIGTERMStops) {
  testing::LanguageScope english(Language::english);
  // A folder of its own: the review looks the program up by its id, which holds the folder.
  TemporaryFolder folder("ostrel-quit");
  testing::RealChild child({testApp}, folder.path().string());
  ProcessRig rig;
  const Hog hog = ProcessRig::program(child.pid());
  rig.read(hog);
  rig.model->quit(hog);
  EXPECT_FALSE(rig.model->quitProblem());
  ASSERT_TRUE(child.waitForExit());
  rig.loop.advance(5.5);
  EXPECT_FALSE(rig.model->quitting().contains(hog.id));
  EXPECT_FALSE(rig.model->quitProblem());
  ASSERT_TRUE(rig.model->actionFeedback());
  EXPECT_TRUE(rig.model->actionFeedback()->starts_with("ostrel-test-app has stopped."))
      << *rig.model->actionFeedback();
}

TEST(SystemPulseOnRealProcesses, AProgramThatIgnoresSIGTERMIsStillRunning) {
  testing::LanguageScope english(Language::english);
  TemporaryFolder folder("ostrel-quit");
  testing::RealChild child({testApp, "--ignore-term"}, folder.path().string());
  // The program sets SIGTERM aside as its first step; a signal sent before that step would end it.
  ASSERT_TRUE(testing::eventually([&] { return ignoresSIGTERM(child.pid()); }));
  ProcessRig rig;
  const Hog hog = ProcessRig::program(child.pid());
  rig.read(hog);
  rig.model->quit(hog);
  EXPECT_FALSE(child.waitForExit(std::chrono::milliseconds(300)));
  rig.loop.advance(5.5);
  EXPECT_EQ(rig.model->quitProblem(),
            "ostrel-test-app is still running. Check any save dialogs before trying again.");
  ASSERT_TRUE(rig.model->actionFeedback());
  EXPECT_TRUE(rig.model->actionFeedback()->starts_with(
      "ostrel-test-app is still running; no improvement is confirmed."))
      << *rig.model->actionFeedback();
}

// A pid that names another process than the reading saw: the kernel hands a freed pid out again,
// and the new process differs from the recorded identity in its start time (and mostly its
// executable). The recorded identity here is the running process's with an earlier start, which
// is exactly what the check sees when a pid was reused; asking the kernel for a given pid
// (ns_last_pid) would reach into every other program's pids on the machine.
TEST(SystemPulseOnRealProcesses, AReusedPidIsNeverSignalled) {
  testing::LanguageScope english(Language::english);
  testing::RealChild next({testApp});
  Hog recorded = ProcessRig::program(next.pid());
  ASSERT_TRUE(recorded.processIdentities);
  auto& identity = recorded.processIdentities->front();
  identity.started = dateFromSeconds(secondsSince1970(identity.started) - 1);
  ProcessRig rig;
  rig.read(recorded);
  rig.model->quit(recorded);
  EXPECT_EQ(rig.model->quitProblem(),
            "ostrel-test-app changed or exited since the reading. Check again before stopping it.");
  EXPECT_FALSE(next.waitForExit(std::chrono::milliseconds(300))) << "the process now under that pid lives on";
}

// The arguments process `pid` runs with, its program first.
std::vector<std::string> argumentsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
  return arguments;
}

// Started with options (a browser's profile and debugging port), the application is opened with
// the same ones again, each as the one argument it was; nothing reads them as shell text. A folder
// whose name is no UTF-8 (shown repaired) is found, ended and opened again by its own bytes.
TEST(SystemPulseOnRealProcesses, RestartEndsAnApplicationAndOpensItAgainWithItsArguments) {
  testing::LanguageScope english(Language::english);
  TemporaryFolder folder("ostrel-restart");
  struct Case {
    std::string name;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases{
      {"Sleeper",
       {"--user-data-dir=" + (folder.path() / "a profile").string(), "--remote-debugging-port=9333",
        "$(touch " + (folder.path() / "ran").string() + ")", ""}},
      {"Caf\xE9 \xFF", {}},
  };
  for (const auto& [name, options] : cases) {
    SCOPED_TRACE(Utf8::repaired(name));
    const auto bundle = applicationFolder(folder, name);
    std::vector<std::string> started{(bundle / "Contents/MacOS" / name).string()};
    started.insert(started.end(), options.begin(), options.end());
    testing::RealChild child(started);
    ProcessRig rig;
    Hog hog = ProcessRig::program(child.pid());
    ASSERT_EQ(hog.app, Utf8::repaired(bundle.string()));
    rig.read(hog);
    hog = rig.model->current()->hogs.at(0);
    ASSERT_TRUE(hog.applicationIdentity) << "found among the running applications";
    rig.model->restart(hog);
    rig.loop.run();
    ASSERT_TRUE(child.waitForExit());
    rig.loop.advance(0.5);
    EXPECT_FALSE(rig.model->restarting());
    EXPECT_FALSE(rig.model->restartProblem());
    std::vector<Workspace::Application> reopened;
    for (int attempt = 0; attempt < 6000 && reopened.empty(); ++attempt) {  // a hang guard: a minute
      for (const auto& application : Workspace::shared().runningApplications()) {
        if (application.bundle == bundle) reopened.push_back(application);
      }
      if (reopened.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(reopened.size(), 1u) << "opened again, as a process of its own";
    EXPECT_NE(reopened[0].processIdentifier, child.pid());
    EXPECT_EQ(argumentsOf(reopened[0].processIdentifier), started);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "ran"));
    EXPECT_EQ(rig.model->actionFeedback(), "Checking the effect of the action…");
    ::kill(reopened[0].processIdentifier, SIGKILL);
  }
}

TEST(SystemPulseOnRealProcesses, RestartLeavesAnApplicationThatWillNotEnd) {
  testing::LanguageScope english(Language::english);
  TemporaryFolder folder("ostrel-restart");
  const auto bundle = applicationFolder(folder, "Stubborn");

  testing::RealChild child({(bundle / "Contents/MacOS/Stubborn").string()});
  // Like the quit test's program, it sets SIGTERM aside as its first step; asked to quit before
  // that step it would end.
  ASSERT_TRUE(testing::eventually([&] { return ignoresSIGTERM(child.pid()); }));
  ProcessRig rig;
  rig.read(ProcessRig::program(child.pid()));
  rig.model->restart(rig.model->current()->hogs.at(0));
  rig.loop.run();
  rig.loop.advance(61);
  EXPECT_EQ(rig.model->restartProblem(),
            "Stubborn is still running. Finish any save dialogs, then try again.");
  EXPECT_FALSE(child.exited()) << "asked to quit, never forced";
}

// ---- A pid handed to another program -------------------------------------------------------

// The test below runs again as the first process of a pid namespace of its own (with a user and
// a mount namespace, so an ordinary account may make one, and its own /proc), where it can hand
// a chosen pid to a new process (ns_last_pid) without touching any other program's pids.
constexpr const char* inPidNamespace = "OSTREL_TEST_IN_PID_NAMESPACE";

// Why this machine cannot run the test in a pid namespace, by the exit status of the run there.
std::optional<std::string> namespaceRefusal(int status) {
  switch (status) {
    case 77: return "this machine allows no user and pid namespace to this account (unshare)";
    case 78: return "the new user namespace cannot map this account (uid_map)";
    case 79: return "a /proc of the new pid namespace cannot be mounted";
    case 80: return "the pid namespace's ns_last_pid cannot be written";
    default: return std::nullopt;
  }
}

// Runs this one test in a new pid namespace; its exit status (or 128 + the signal that ended it).
// Everything the child needs is made before the fork: it only calls the kernel until it runs the
// test program again.
int runInPidNamespace(const std::string& test) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=" + test;
  const std::string uidMap = std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1\n";
  const std::string gidMap = std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1\n";
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
  environment.push_back(std::string(inPidNamespace) + "=1");
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};

  const auto write = [](const char* path, const std::string& text) {
    const int file = ::open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0) return false;
    const bool written = ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(file);
    return written;
  };
  const pid_t outer = ::fork();
  if (outer == 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) != 0) _exit(77);
    if (!write("/proc/self/setgroups", "deny") || !write("/proc/self/uid_map", uidMap) ||
        !write("/proc/self/gid_map", gidMap))
      _exit(78);
    const pid_t first = ::fork();  // pid 1 of the new namespace
    if (first == 0) {
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        _exit(79);
      ::execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    int status = 0;
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  int status = 0;
  while (::waitpid(outer, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Fixture's main program ends and its pid goes to another program (too small to be listed) while
// its helper runs on. Quit and Restart, from the reading the user saw or from the next one, signal
// neither the newcomer nor anything else, open nothing, and say that the app changed.
TEST(SystemPulseOnRealProcesses, APidHandedToAnotherProgramAfterTheReadingIsNeverSignalled) {
  if (!std::getenv(inPidNamespace)) {
    const int status =
        runInPidNamespace("SystemPulseOnRealProcesses.APidHandedToAnotherProgramAfterTheReadingIsNeverSignalled");
    if (const auto refusal = namespaceRefusal(status)) GTEST_SKIP() << "Not run: " << *refusal << ".";
    EXPECT_EQ(status, 0) << "the run in the pid namespace failed (its output is above)";
    return;
  }
  const int lastPid = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
  if (lastPid < 0) std::exit(80);
  testing::LanguageScope english(Language::english);
  TemporaryFolder folder("ostrel-pid");
  const auto bundle = applicationFolder(folder, "Fixture");
  std::filesystem::create_directories(bundle / "Contents/Helpers");
  std::filesystem::copy_file(testApp, bundle / "Contents/Helpers/FixtureHelper");

  auto fixture = std::make_unique<testing::RealChild>(std::vector{(bundle / "Contents/MacOS/Fixture").string()});
  testing::RealChild helper({(bundle / "Contents/Helpers/FixtureHelper").string()});
  const pid_t mainPid = fixture->pid();
  ProcessRig rig;
  rig.read(ProcessRig::program({mainPid, helper.pid()}));
  const Hog seen = rig.model->current()->hogs.at(0);
  ASSERT_EQ(seen.app, bundle.string());
  ASSERT_TRUE(seen.applicationIdentity);
  ASSERT_EQ(seen.applicationIdentity->pid, mainPid);

  ::kill(mainPid, SIGKILL);
  ASSERT_TRUE(fixture->waitForExit());
  fixture.reset();
  const std::string before = std::to_string(mainPid - 1);
  ASSERT_EQ(::write(lastPid, before.data(), before.size()), static_cast<ssize_t>(before.size()));
  ::close(lastPid);
  testing::RealChild victim({testApp});
  ASSERT_EQ(victim.pid(), mainPid) << "the kernel handed out the pid asked for";

  const std::string changed = "Fixture changed or exited since the reading. Check again before stopping it.";
  rig.model->quit(seen);
  EXPECT_EQ(rig.model->quitProblem(), changed);
  rig.model->restart(seen);
  EXPECT_EQ(rig.model->restartProblem(), changed);

  rig.read(ProcessRig::program(std::vector<pid_t>{helper.pid()}));
  const Hog later = rig.model->current()->hogs.at(0);
  EXPECT_FALSE(later.applicationIdentity) << "the newcomer is not taken for the application";
  rig.model->quit(later);
  EXPECT_EQ(rig.model->quitProblem(), changed);
  rig.model->restart(later);
  EXPECT_EQ(rig.model->restartProblem(), changed);
  rig.loop.run();
  rig.loop.advance(61);

  EXPECT_FALSE(victim.waitForExit(std::chrono::milliseconds(300))) << "the program now under that pid lives on";
  EXPECT_FALSE(helper.exited());
  EXPECT_TRUE(rig.workspace.opened.empty());
}

}  // namespace
}  // namespace ostrel
