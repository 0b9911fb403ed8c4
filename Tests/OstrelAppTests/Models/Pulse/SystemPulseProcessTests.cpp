// Quit and restart against real processes of this user: one that ends on SIGTERM, one that
// ignores it, and one whose pid names another process by the time it would be signalled. The
// identities, the signals and the running applications are the system's own; only the clock and
// the queues are the test's.

#include "OstrelApp/Models/Pulse/SystemPulse.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "Platform/TemporaryFolder.h"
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
  void openApplication(const std::filesystem::path& bundle, std::function<void(bool)> completion) override {
    std::promise<bool> opened;
    Workspace::shared().openApplication(bundle, [&opened](bool ok) { opened.set_value(ok); });
    completion(opened.get_future().get());
  }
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

TEST(SystemPulseOnRealProcesses, RestartEndsAnApplicationAndOpensItAgain) {
  testing::LanguageScope english(Language::english);
  TemporaryFolder folder("ostrel-restart");
  const auto bundle = applicationFolder(folder, "Sleeper");
  const std::string executable = (bundle / "Contents/MacOS/Sleeper").string();

  testing::RealChild child({executable});
  ProcessRig rig;
  Hog hog = ProcessRig::program(child.pid());
  ASSERT_EQ(hog.app, bundle.string());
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
  EXPECT_EQ(rig.model->actionFeedback(), "Checking the effect of the action…");
  ::kill(reopened[0].processIdentifier, SIGKILL);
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

}  // namespace
}  // namespace ostrel
