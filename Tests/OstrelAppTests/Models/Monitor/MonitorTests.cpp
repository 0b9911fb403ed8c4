#include "OstrelApp/Models/Monitor/Monitor.h"

#include "OstrelApp/Models/Monitor/LibrarySampler.h"
#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelKit/Helper/HelperInstaller.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Support/FakeSMCDriver.h"
#include "Support/LanguageScope.h"
#include "Support/MonitorFakes.h"
#include "Support/Samples.h"
#include "Support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <map>
#include <stop_token>
#include <thread>

namespace ostrel {
namespace {

using testing::code;
using testing::FakeHelperLink;
using testing::FakeHelperSystem;
using testing::FakeLoop;
using testing::FakeNotifier;
using testing::FakeSampler;
using testing::FakeSMCDriver;

class MonitorTest : public ::testing::Test {
 protected:
  MonitorTest() : defaults("dev.ostrel.app"), helper(loop) { Settings::registerDefaults(defaults); }

  Monitor& start(bool startMonitoring = true) {
    Monitor::Parts parts{loop,
                         defaults,
                         [this](std::stop_token stop) -> std::unique_ptr<SamplerSource> {
                           ++samplersMade;
                           samplerStop = stop;
                           if (samplerError) throw std::runtime_error(*samplerError);
                           auto sampler = std::make_unique<FakeSampler>([this] {
                             Snapshot s = testing::sample(cpu, 48, fans);
                             s.timestamp = loop.now();
                             return s;
                           });
                           sampler_ = sampler.get();
                           return sampler;
                         },
                         helper,
                         system,
                         notifier,
                         bundleIdentifier};
    monitor = std::make_unique<Monitor>(parts, startMonitoring);
    loop.run();
    return *monitor;
  }

  testing::TempHome home;
  UserDefaults defaults;
  FakeLoop loop;
  FakeHelperLink helper;
  FakeHelperSystem system;
  FakeNotifier notifier;
  std::optional<std::string> bundleIdentifier = std::string("dev.ostrel.app");
  std::optional<std::string> samplerError;
  double cpu = 55;
  std::vector<double> fans{2000};
  int samplersMade = 0;
  std::stop_token samplerStop;  // the one the last sampler was made with
  FakeSampler* sampler_ = nullptr;
  std::unique_ptr<Monitor> monitor;
};

// ---- Sampling ---------------------------------------------------------------------------------

TEST_F(MonitorTest, HiddenSamplesFeedTheTitleButPublishNothing) {
  std::vector<double> titles;
  Monitor& m = start(false);
  m.onUpdate = [&](const Snapshot& s) { titles.push_back(*s.cpu()); };
  m.reschedule();
  m.sampleNow();
  loop.advance(4.1);
  EXPECT_EQ(loop.samplerPeriod(), 2);
  EXPECT_GE(titles.size(), 3u);
  EXPECT_FALSE(m.snapshot().has_value());
  EXPECT_TRUE(m.history().empty());
  ASSERT_TRUE(m.latest().has_value());
  EXPECT_EQ(m.model(), "Simulated14,2");
  EXPECT_EQ(sampler_->plans.back().scope, SamplerScope::essential);
}

TEST_F(MonitorTest, BecomingVisiblePublishesAtOnceAndSamplesFully) {
  defaults.set("interval", 0.5);
  Monitor& m = start();
  loop.advance(4);
  int publications = 0;
  m.subscribe([&] { ++publications; });
  m.popoverOpen = true;
  m.visibilityChanged();
  // Before any new tick: the buffer and the latest sample are published.
  EXPECT_TRUE(m.snapshot().has_value());
  EXPECT_FALSE(m.history().empty());
  EXPECT_GE(publications, 1);
  EXPECT_EQ(loop.samplerPeriod(), 0.5);
  loop.run();
  EXPECT_EQ(sampler_->plans.back().scope, SamplerScope::known);
  EXPECT_EQ(sampler_->plans.back().parts, SamplerParts::everything);
  EXPECT_TRUE(m.panelVisible());

  m.popoverOpen = false;
  m.visibilityChanged();
  EXPECT_EQ(loop.samplerPeriod(), 2);
  cpu = 70;
  loop.advance(4);
  EXPECT_EQ(m.snapshot()->cpu(), 55);  // stays at the last published value
  EXPECT_EQ(m.latest()->cpu(), 70);
}

TEST_F(MonitorTest, UnnamedSensorsWidenOnlyVisibleSampling) {
  Monitor& m = start();
  m.windowOpen = true;
  m.visibilityChanged();
  m.showUnnamedSensors(true);
  loop.run();
  EXPECT_EQ(sampler_->plans.back().scope, SamplerScope::all);
}

TEST_F(MonitorTest, SamplerFailureIsShownAndRetriedOnlyBySampleNow) {
  samplerError = "cannot open the SMC device";
  Monitor& m = start();
  loop.advance(6);
  EXPECT_EQ(m.lastError(), "cannot open the SMC device");
  EXPECT_EQ(samplersMade, 1);
  // The banner can be dismissed; that no sample will come stays known.
  m.setLastError(std::nullopt);
  EXPECT_EQ(m.samplerProblem(), "cannot open the SMC device");
  samplerError.reset();
  m.sampleNow();
  loop.run();
  EXPECT_EQ(samplersMade, 2);
  EXPECT_FALSE(m.lastError().has_value());
  EXPECT_FALSE(m.samplerProblem().has_value());
  EXPECT_TRUE(m.latest().has_value());
}

// Making the sampler walks every sensor key on the sampling queue; the queue can only end (and the
// app quit) once that walk does, so the monitor going asks it to stop.
TEST_F(MonitorTest, TheSamplerIsMadeWithAStopThatTheMonitorGoingRequests) {
  start();
  ASSERT_EQ(samplersMade, 1);
  EXPECT_FALSE(samplerStop.stop_requested());
  monitor.reset();
  EXPECT_TRUE(samplerStop.stop_requested());
}

// The real sampler over an SMC whose key count says 2^32 - 1 keys (a walk of hours): once asked
// to stop it ends, so the sampling queue it runs on can end.
TEST(LibrarySampler, StopsMakingItselfWhenAsked) {
  testing::TempHome home;
  auto driver = std::make_shared<FakeSMCDriver>();
  driver->add(code("#KEY"), code("ui32"), {0xFF, 0xFF, 0xFF, 0xFF});
  DriverOverride<SMCDriver> installed(driver);
  std::stop_source stopping;
  auto making =
      std::async(std::launch::async, [&] { return LibrarySampler::factory()(stopping.get_token()); });
  stopping.request_stop();
  ASSERT_EQ(making.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_THROW(making.get(), Sampler::Stopped);
}

// A sampler knows the machine it was made on; when the machine's profile is changed under it (a
// new daemon on another profile), the monitor makes a new one and shows the new machine's fans,
// model and failsafe limits, not the old fans' names and ranges.
TEST_F(MonitorTest, AChangedMachineGetsASamplerOfItsOwn) {
  struct Machine {
    std::string model;
    std::vector<FanReading> fans;
    SafetyLimits limits;
  };
  Machine machine{"Simulated14,2",
                  {{0, "Left", 2400, 1200, 6000, std::nullopt, false},
                   {1, "Right", 2500, 1200, 6000, std::nullopt, false}},
                  SafetyLimits::appleSilicon};
  std::vector<FakeSampler*> made;
  Monitor::Parts parts{loop,
                       defaults,
                       [&](std::stop_token) -> std::unique_ptr<SamplerSource> {
                         // What the sampler's discovery found: it reads these fans for its life.
                         auto sampler = std::make_unique<FakeSampler>([this, known = machine] {
                           Snapshot s = testing::sample(cpu);
                           s.fans = known.fans;
                           s.timestamp = loop.now();
                           return s;
                         });
                         sampler->modelName = machine.model;
                         sampler->limits = machine.limits;
                         made.push_back(sampler.get());
                         return sampler;
                       },
                       helper,
                       system,
                       notifier,
                       bundleIdentifier};
  Monitor m(parts, true);
  m.windowOpen = true;
  m.visibilityChanged();
  loop.advance(4);
  ASSERT_EQ(made.size(), 1u);
  ASSERT_TRUE(m.snapshot());
  EXPECT_EQ(m.snapshot()->fans, machine.fans);

  loop.advance(4);
  EXPECT_EQ(made.size(), 1u) << "the same machine keeps its sampler";

  machine = {"Simulated9,1", {{0, "Exhaust", 1800, 1000, 5200, std::nullopt, false}}, SafetyLimits::intel};
  made.back()->changed = true;
  loop.advance(4);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(m.snapshot()->fans, machine.fans);
  EXPECT_EQ(m.latest()->fans, machine.fans);
  EXPECT_EQ(m.model(), "Simulated9,1");
  EXPECT_EQ(m.safetyLimits(), SafetyLimits::intel);
}

// The real sampler tells a machine whose keys changed under it (another profile) from the one
// it walked; an SMC that cannot be read for a moment is no change.
TEST(LibrarySampler, TellsWhenTheMachineChangedUnderIt) {
  testing::TempHome home;
  auto driver = std::make_shared<FakeSMCDriver>();
  driver->add(code("#KEY"), code("ui32"), {0, 0, 0, 2});
  driver->add(code("FNum"), code("ui8 "), {0});
  DriverOverride<SMCDriver> installed(driver);
  auto sampler = LibrarySampler::factory()(std::stop_token{});
  EXPECT_FALSE(sampler->machineChanged());

  driver->kernelReturn = FakeSMCDriver::notPrivileged;
  EXPECT_FALSE(sampler->machineChanged());
  driver->kernelReturn = FakeSMCDriver::success;

  driver->add(code("#KEY"), code("ui32"), {0, 0, 0, 3});
  driver->add(code("FNum"), code("ui8 "), {1});
  driver->add(code("F0Ac"), code("flt "), {0, 0, 0, 0});
  EXPECT_TRUE(sampler->machineChanged());
}

TEST_F(MonitorTest, HotAlertGoesThroughTheNotifierOnlyWithABundleIdentifier) {
  defaults.set("alertsEnabled", true);
  cpu = 95;
  start();
  ASSERT_EQ(notifier.posted.size(), 1u);
  EXPECT_EQ(notifier.posted[0].identifier, "ostrel.hot");
  EXPECT_EQ(notifier.posted[0].body, "Hottest sensor at 95 °C, fans at 2000 rpm");
  loop.advance(60);
  EXPECT_EQ(notifier.posted.size(), 1u);
}

TEST_F(MonitorTest, NoBundleIdentifierNoNotification) {
  bundleIdentifier.reset();
  defaults.set("alertsEnabled", true);
  cpu = 95;
  start();
  EXPECT_TRUE(notifier.posted.empty());
}

// ---- Helper state -----------------------------------------------------------------------------

struct StateCase {
  const char* name;
  bool serviceManager;
  HelperSystem::ServiceStatus status;
  bool installed;
  bool refuses;
  HelperState expected;
};

class MonitorHelperState : public MonitorTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(MonitorHelperState, FollowsTheTableWhenTheHelperDoesNotAnswer) {
  system.serviceManager = GetParam().serviceManager;
  system.status = GetParam().status;
  system.installed = GetParam().installed;
  system.refuses = GetParam().refuses;
  Monitor& m = start();
  EXPECT_EQ(m.helperState(), GetParam().expected);
  EXPECT_FALSE(m.policiesAvailable());
}

using Status = HelperSystem::ServiceStatus;
INSTANTIATE_TEST_SUITE_P(
    Table, MonitorHelperState,
    ::testing::Values(
        StateCase{"PasswordRouteInstalled", false, Status::enabled, true, false, HelperState::notRunning},
        StateCase{"PasswordRouteAbsent", false, Status::enabled, false, false, HelperState::notInstalled},
        StateCase{"EnabledRefused", true, Status::enabled, false, true, HelperState::needsApproval},
        StateCase{"EnabledNotRunning", true, Status::enabled, false, false, HelperState::notRunning},
        StateCase{"RequiresApproval", true, Status::requiresApproval, false, false,
                  HelperState::needsApproval},
        StateCase{"NotFoundInstalled", true, Status::notFound, true, false, HelperState::notRunning},
        StateCase{"NotRegistered", true, Status::notRegistered, false, false, HelperState::notInstalled}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitorTest, RunningHelperReportsItsPolicies) {
  helper.running = true;
  helper.stored[0] = FanPolicy::fixed(3000);
  Monitor& m = start();
  EXPECT_EQ(m.helperState(), HelperState::running);
  EXPECT_TRUE(m.policiesAvailable());
  EXPECT_EQ(m.policies().at(0), FanPolicy::fixed(3000));
}

// The helper's failsafe is kept while the helper says it holds: one hold from its first reading on
// (its progress read afresh each time), gone once the helper no longer says so or no longer answers.
TEST_F(MonitorTest, TheFailsafeIsKeptWhileTheHelperSaysItHolds) {
  helper.running = true;
  helper.failsafe = HelperLink::Failsafe{.ceiling = 110, .resumeBelow = 100, .coolDown = 60, .cooled = 0};
  Monitor& m = start();
  const auto firstRead = loop.now();
  ASSERT_TRUE(m.failsafe().has_value());
  EXPECT_EQ(*m.failsafe(), (FailsafeHold{firstRead, 110, 100, 60, 0}));

  loop.advance(5);
  helper.failsafe->cooled = 4.5;
  m.refreshHelper();
  loop.run();
  EXPECT_EQ(*m.failsafe(), (FailsafeHold{firstRead, 110, 100, 60, 4.5}));

  // A change asked meanwhile reads the hold back with the policies.
  m.setPolicy(FanPolicy::fixed(2000), 0);
  loop.run();
  EXPECT_EQ(m.policies().at(0), FanPolicy::fixed(2000));
  EXPECT_TRUE(m.failsafe().has_value());

  helper.failsafe.reset();
  m.refreshHelper();
  loop.run();
  EXPECT_FALSE(m.failsafe().has_value());

  // A new hold starts when it is read, and an unanswering helper says nothing of any.
  loop.advance(5);
  helper.failsafe = HelperLink::Failsafe{.ceiling = 110, .resumeBelow = 100, .coolDown = 60, .cooled = 0};
  m.refreshHelper();
  loop.run();
  ASSERT_TRUE(m.failsafe().has_value());
  EXPECT_EQ(m.failsafe()->since, loop.now());
  helper.policiesFail = true;
  m.refreshHelper();
  loop.run();
  EXPECT_FALSE(m.failsafe().has_value());
}

// The daemon's word that its failsafe began or ended is acted on at once, with no view open to ask;
// while the hold lasts its cool-down is read every second, so its count goes up second by second.
TEST_F(MonitorTest, TheDaemonsWordOfAHoldIsReadAtOnceAndTheCoolDownEverySecond) {
  helper.running = true;
  Monitor& m = start();
  ASSERT_TRUE(helper.holdChanged);
  ASSERT_FALSE(m.failsafe().has_value());

  helper.failsafe = HelperLink::Failsafe{.ceiling = 110, .resumeBelow = 100, .coolDown = 60, .cooled = 0};
  helper.holdChanged();
  loop.run();
  ASSERT_TRUE(m.failsafe().has_value());

  for (double cooled : {1.0, 2.0, 3.0}) {
    helper.failsafe->cooled = cooled;
    loop.advance(1.0);
    EXPECT_EQ(m.failsafe()->cooled, cooled);
  }
  helper.failsafe.reset();
  helper.holdChanged();
  loop.run();
  EXPECT_FALSE(m.failsafe().has_value());

  // No hold, no reading each second.
  const int calls = helper.versionCalls;
  loop.advance(5.0);
  EXPECT_EQ(helper.versionCalls, calls);
}

// A policy the helper did not take while it answers at once after (it closed the connection on a
// message larger than it reads) is an error, not a change waiting for the helper: it is not sent
// again and again.
TEST_F(MonitorTest, APolicyTheRunningHelperDidNotTakeIsNotSentAgain) {
  helper.running = true;
  Monitor& m = start();
  helper.failures[0] = "helper unavailable: the helper closed the connection";
  m.setPolicy(FanPolicy::fixed(2000), 0);
  loop.run();
  loop.advance(30.0);
  EXPECT_EQ(helper.sent, (std::vector<int>{0}));
  EXPECT_TRUE(m.pendingPolicies().empty());
  EXPECT_TRUE(m.lastError().has_value());
  EXPECT_FALSE(m.applyingPolicies());
}

// The check of the app's own signature (which decides the service-manager route) reads the whole
// program: it runs on a worker, never on the thread that makes the monitor, and the helper's state
// waits for its answer.
TEST_F(MonitorTest, TheOwnSignatureIsCheckedOnAWorkerAndTheHelperStateFollowsIt) {
  system.serviceManager = true;
  system.status = Status::requiresApproval;
  loop.holdWorkers = true;
  loop.workersOnThreads = true;
  Monitor& m = start();
  EXPECT_TRUE(system.signatureAskedOn.empty());
  EXPECT_EQ(m.helperState(), HelperState::unknown);  // the helper did not answer; the route is not known yet

  loop.holdWorkers = false;
  loop.run();
  ASSERT_FALSE(system.signatureAskedOn.empty());
  for (const auto& thread : system.signatureAskedOn) EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(m.helperState(), HelperState::needsApproval);  // the service manager's answer, not the password route's
}

TEST_F(MonitorTest, ARunningHelperIsReportedOnlyOnceTheSignatureIsKnown) {
  system.serviceManager = true;
  system.status = Status::enabled;
  helper.running = true;
  helper.answeredVersion = "1/0.9.0";
  loop.holdWorkers = true;
  Monitor& m = start();
  EXPECT_EQ(m.helperState(), HelperState::unknown);
  EXPECT_EQ(system.registers, 0);
  loop.holdWorkers = false;
  loop.run();
  EXPECT_EQ(m.helperState(), HelperState::outdated);
  EXPECT_EQ(system.registers, 1);  // restarted through the service manager the check chose
}

// A helper that runs but refuses this copy of the app says why; setting up installs nothing (the
// helper is there and would refuse a reinstall's app all the same), and once it answers the reason
// is gone.
TEST_F(MonitorTest, ARefusedCopyOfTheAppKeepsTheHelpersReasonAndInstallsNothing) {
  helper.refusing = "runs with LD_PRELOAD set";
  Monitor& m = start();
  EXPECT_EQ(m.helperState(), HelperState::refused);
  EXPECT_EQ(m.helperRefusal(), "runs with LD_PRELOAD set");
  m.beginSetup();
  loop.run();
  EXPECT_TRUE(system.installedFrom.empty());
  EXPECT_FALSE(m.settingUp());
  EXPECT_EQ(m.helperState(), HelperState::refused);

  helper.refusing.reset();
  helper.running = true;
  m.refreshHelper();
  loop.run();
  EXPECT_EQ(m.helperState(), HelperState::running);
  EXPECT_EQ(m.helperRefusal(), std::nullopt);
}

TEST_F(MonitorTest, ARefreshWhileAnotherRunsDoesNothing) {
  helper.hold = true;
  Monitor& m = start();
  EXPECT_EQ(helper.versionCalls, 1);
  m.refreshHelper();
  EXPECT_EQ(helper.versionCalls, 1);
  helper.hold = false;
  helper.release();
  loop.run();
  m.refreshHelper();
  loop.run();
  EXPECT_EQ(helper.versionCalls, 2);
}

TEST_F(MonitorTest, AnAnswerFromBeforeAPolicyChangeIsDropped) {
  helper.running = true;
  Monitor& m = start();
  ASSERT_EQ(m.helperState(), HelperState::running);
  helper.hold = true;
  m.refreshHelper();  // its version answer is held
  helper.hold = false;
  helper.answeredVersion = "1/0.9.0";
  m.setPolicy(FanPolicy::fixed(2500), 0);  // a new revision
  loop.run();
  helper.release();
  loop.run();
  EXPECT_EQ(m.helperState(), HelperState::running);  // the stale "outdated" never landed
}

// ---- Policies ---------------------------------------------------------------------------------

TEST_F(MonitorTest, FixedSpeedsMustBeZeroOrMoreOrInfinite) {
  helper.running = true;
  Monitor& m = start();
  for (double bad : {-1.0, -std::numeric_limits<double>::infinity(), std::nan("")}) {
    m.setLastError(std::nullopt);
    m.setPolicy(FanPolicy::fixed(bad), 0);
    loop.run();
    EXPECT_EQ(m.lastError(), "Invalid fan speed") << "shown as a sentence";
  }
  EXPECT_TRUE(helper.sent.empty());
  m.setPolicy(FanPolicy::fixed(std::numeric_limits<double>::infinity()), -1);
  loop.run();
  EXPECT_EQ(helper.sent, std::vector<int>{-1});
}

// A setting sent while the helper has gone is not an error of its own (the helper's state says
// that the helper is down, once and in the user's language): it waits, and reaches the helper
// once it answers again.
TEST_F(MonitorTest, ASettingTheStoppedHelperMissedWaitsForItsReturn) {
  helper.running = true;
  system.installed = true;
  Monitor& m = start();
  ASSERT_EQ(m.helperState(), HelperState::running);

  helper.running = false;
  m.setPolicy(FanPolicy::fixed(3000), 1);
  loop.run();
  EXPECT_FALSE(m.lastError().has_value()) << *m.lastError();
  EXPECT_EQ(m.helperState(), HelperState::notRunning);
  EXPECT_EQ(m.pendingPolicies(), (std::map<int, FanPolicy>{{1, FanPolicy::fixed(3000)}}));
  EXPECT_TRUE(system.installedFrom.empty()) << "no password asked for a helper that is installed";

  helper.running = true;
  m.refreshHelper();
  loop.run();
  EXPECT_EQ(m.helperState(), HelperState::running);
  EXPECT_EQ(helper.stored.at(1), FanPolicy::fixed(3000));
  EXPECT_TRUE(m.pendingPolicies().empty());
  EXPECT_FALSE(m.lastError().has_value());
}

TEST_F(MonitorTest, OneFailingPolicyDoesNotStopTheOthers) {
  helper.running = true;
  Monitor& m = start();
  m.setLastError("earlier");
  m.setPolicy(FanPolicy::automatic(), 0);
  loop.run();
  EXPECT_FALSE(m.lastError().has_value());

  system.installed = true;
  helper.running = false;
  m.refreshHelper();
  loop.run();
  m.setPolicy(FanPolicy::fixed(1), 2);
  m.setPolicy(FanPolicy::fixed(2), 0);
  m.setPolicy(FanPolicy::fixed(3), 1);  // all pending; setup waits for the helper
  helper.running = true;
  helper.failures[1] = "invalid fan speed for fan 1\nthe fan helper is installed with the administrator's password only";
  helper.sent.clear();
  loop.advance(1.5);
  EXPECT_EQ(helper.sent, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(m.lastError(), "Invalid fan speed for fan 1\nThe fan helper is installed with the administrator's password only")
      << "each line a sentence";
  EXPECT_TRUE(m.pendingPolicies().empty());
}

TEST_F(MonitorTest, NotInstalledHelperKeepsPoliciesPendingAndInstallsOnce) {
  Monitor& m = start();
  ASSERT_EQ(m.helperState(), HelperState::notInstalled);
  loop.holdWorkers = true;  // the install waits
  m.setPolicy(FanPolicy::fixed(3000), 1);
  loop.run();
  EXPECT_TRUE(m.settingUp());
  EXPECT_TRUE(m.installingHelper());
  m.setPolicy(FanPolicy::automatic(), 0);  // refused while the install runs
  EXPECT_EQ(m.pendingPolicies().size(), 1u);

  loop.holdWorkers = false;
  loop.advance(3);  // installed; waiting for the helper to answer
  EXPECT_TRUE(m.settingUp());
  m.setPolicy(FanPolicy::automatic(), 0);
  m.setPolicy(FanPolicy::fixed(3500), 1);  // replaces the earlier pending one
  EXPECT_EQ(m.pendingPolicies().size(), 2u);
  helper.running = true;
  loop.advance(1.5);
  EXPECT_EQ(system.installedFrom.size(), 1u);
  EXPECT_EQ(helper.resets, 1);
  EXPECT_EQ(helper.sent, (std::vector<int>{0, 1}));
  EXPECT_EQ(helper.stored.at(1), FanPolicy::fixed(3500));
  EXPECT_EQ(m.helperState(), HelperState::running);
  EXPECT_FALSE(m.settingUp());
}

// Where no password prompt could be shown, the problem is said until the helper answers (an
// administrator installed it meanwhile), and not after.
TEST_F(MonitorTest, NoPasswordPromptIsSaidOnlyUntilTheHelperAnswers) {
  Monitor& m = start();
  loop.run();
  system.installError = std::string(HelperInstaller::noPasswordPrompt);
  m.beginSetup();
  loop.run();
  ASSERT_TRUE(m.lastError().has_value());
  m.refreshHelper();
  loop.run();
  EXPECT_TRUE(m.lastError().has_value()) << "the helper does not answer yet";

  system.installed = true;
  helper.running = true;
  m.refreshHelper();
  loop.run();
  EXPECT_EQ(m.helperState(), HelperState::running);
  EXPECT_EQ(m.lastError(), std::nullopt);
}

TEST_F(MonitorTest, ADismissedPromptShowsNothingButOtherFailuresAreShown) {
  Monitor& m = start();
  system.installError = "cancelled by user";
  m.beginSetup();
  loop.run();
  EXPECT_FALSE(m.lastError().has_value());
  EXPECT_FALSE(m.settingUp());

  system.installError = "privileged install failed: the copy was cancelled by a full disk";
  m.beginSetup();
  loop.run();
  EXPECT_EQ(m.lastError(), "privileged install failed: the copy was cancelled by a full disk");
  EXPECT_FALSE(m.settingUp());

  // Where no password prompt can be shown at all, the user reads why and what to do, not pkexec's
  // words, in the language chosen.
  system.installError = std::string(HelperInstaller::noPasswordPrompt);
  for (auto [language, opening] :
       {std::pair{Language::english, "Installing or removing the fan helper needs an administrator’s password, "
                                     "but this system has no password prompt (polkit) running. Install polkit"},
        std::pair{Language::simplifiedChinese, "安装或移除风扇辅助程序需要管理员密码，但本系统没有运行密码提示（polkit）。"}}) {
    testing::LanguageScope scope(language);
    m.beginSetup();
    loop.run();
    ASSERT_TRUE(m.lastError().has_value());
    EXPECT_TRUE(m.lastError()->starts_with(opening)) << *m.lastError();
    EXPECT_FALSE(m.settingUp());
  }
}

TEST_F(MonitorTest, MissingHelperExecutableStopsSetup) {
  system.helperPath.reset();
  Monitor& m = start();
  m.beginSetup();
  loop.run();
  EXPECT_EQ(m.lastError(), "ostrel-helper not found in Ostrel’s application folder");
  EXPECT_FALSE(m.settingUp());
}

TEST_F(MonitorTest, TheWaitLimitStartsWhenThePasswordPromptIsAnswered) {
  Monitor& m = start();
  loop.holdWorkers = true;
  m.beginSetup();
  loop.run();
  loop.advance(700);  // the prompt stands open for over ten minutes
  loop.holdWorkers = false;
  loop.run();  // the install succeeds, the helper does not answer yet
  loop.advance(30);
  EXPECT_TRUE(m.settingUp());
  EXPECT_FALSE(m.lastError().has_value());
  loop.advance(572);
  EXPECT_FALSE(m.settingUp());
  EXPECT_EQ(m.lastError(),
            "The fan helper did not respond. Your settings have not been applied. Retry setup when ready.");
  EXPECT_EQ(loop.activeMainTimers(), 0u);
}

TEST_F(MonitorTest, RegisteredJobIsAwaitedWithoutPassword) {
  system.serviceManager = true;
  system.status = Status::enabled;
  Monitor& m = start();
  m.beginSetup();
  loop.advance(3);
  EXPECT_TRUE(m.settingUp());
  EXPECT_TRUE(system.installedFrom.empty());
  helper.running = true;
  loop.advance(1.5);
  EXPECT_FALSE(m.settingUp());
  EXPECT_EQ(m.helperState(), HelperState::running);
}

TEST_F(MonitorTest, OutdatedRegisteredHelperIsRestartedOncePerRun) {
  system.serviceManager = true;
  system.status = Status::enabled;
  helper.running = true;
  helper.answeredVersion = "1/0.9.0";
  Monitor& m = start();
  EXPECT_EQ(m.helperState(), HelperState::outdated);
  EXPECT_TRUE(m.installingHelper());
  EXPECT_EQ(system.unregisters, 1);
  EXPECT_EQ(system.registers, 1);
  loop.advance(2.5);
  EXPECT_FALSE(m.installingHelper());
  EXPECT_EQ(m.helperState(), HelperState::outdated);
  m.refreshHelper();
  loop.advance(3);
  EXPECT_EQ(system.registers, 1);
  // Policies still reach an outdated helper.
  m.setPolicy(FanPolicy::fixed(2000), 0);
  loop.run();
  EXPECT_EQ(helper.sent, std::vector<int>{0});
}

TEST_F(MonitorTest, RestartFailureIsShownWithItsPrefix) {
  system.serviceManager = true;
  system.status = Status::enabled;
  system.unregisterError = "Operation not permitted";
  helper.running = true;
  helper.answeredVersion = "1/0.9.0";
  Monitor& m = start();
  EXPECT_EQ(m.lastError(), "Helper update: Operation not permitted");
  EXPECT_EQ(system.registers, 0);
}

// ---- Uninstall --------------------------------------------------------------------------------

TEST_F(MonitorTest, UninstallIsRefusedDuringSetupAndClearsPoliciesOnSuccess) {
  system.installed = true;
  helper.running = true;
  helper.stored[0] = FanPolicy::fixed(3000);
  Monitor& m = start();
  ASSERT_FALSE(m.policies().empty());

  loop.holdWorkers = true;
  helper.running = false;
  m.refreshHelper();
  loop.run();
  m.setPolicy(FanPolicy::automatic(), 0);  // pending, starts setup
  loop.run();
  ASSERT_TRUE(m.settingUp());
  m.uninstallHelper();
  EXPECT_FALSE(m.uninstallingHelper());

  loop.holdWorkers = false;
  system.installError = "cancelled by user";
  loop.run();
  ASSERT_FALSE(m.settingUp());
  bool finished = false;
  m.uninstallHelper([this] { system.uninstall(); }, [&] { finished = true; });
  EXPECT_TRUE(m.pendingPolicies().empty());
  loop.run();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(m.policies().empty());
  EXPECT_EQ(m.helperState(), HelperState::notInstalled);
}

TEST_F(MonitorTest, FailedUninstallKeepsPoliciesAndShowsTheReason) {
  system.installed = true;
  helper.running = true;
  helper.stored[1] = FanPolicy::automatic();
  Monitor& m = start();
  system.uninstallError = "privileged uninstall failed: denied";
  m.uninstallHelper();
  loop.run();
  EXPECT_EQ(m.lastError(), "privileged uninstall failed: denied");
  EXPECT_FALSE(m.policies().empty());

  system.uninstallError = std::string(HelperInstaller::noPasswordPrompt);
  m.uninstallHelper();
  loop.run();
  ASSERT_TRUE(m.lastError().has_value());
  EXPECT_NE(m.lastError()->find("no password prompt (polkit) running. Install polkit"), std::string::npos)
      << *m.lastError();
}

// A password the prompt did not accept, or an uninstall whose prompt was dismissed, is told in our
// own sentence in the window's language, naming what did not happen: never pkexec's English.
TEST_F(MonitorTest, ARefusedOrDismissedPasswordIsToldInOurWordsNamingWhatDidNotHappen) {
  system.installed = true;
  helper.running = true;
  Monitor& m = start();
  struct Row {
    bool uninstalling;
    std::string failure;
    const char* english;
    const char* chinese;
  };
  const Row rows[] = {
      {false, std::string(HelperInstaller::passwordRefused),
       "The administrator’s password was not accepted: the fan helper was not installed.",
       "管理员密码未被接受：风扇辅助程序未安装。"},
      {true, std::string(HelperInstaller::passwordRefused),
       "The administrator’s password was not accepted: the fan helper was not uninstalled.",
       "管理员密码未被接受：风扇辅助程序未卸载。"},
      {true, "cancelled by user", "The fan helper was not uninstalled: the administrator’s password was not given.",
       "风扇辅助程序未卸载：未提供管理员密码。"},
  };
  for (const Row& row : rows) {
    for (Language language : {Language::english, Language::simplifiedChinese}) {
      SCOPED_TRACE(row.english);
      testing::LanguageScope scope(language);
      m.setLastError(std::nullopt);
      if (row.uninstalling) {
        system.uninstallError = row.failure;
        m.uninstallHelper();
      } else {
        helper.running = false;
        system.installed = false;
        system.installError = row.failure;
        m.beginSetup();
      }
      loop.run();
      EXPECT_EQ(m.lastError(), language == Language::english ? row.english : row.chinese);
      helper.running = true;
      system.installed = true;
    }
  }
}

}  // namespace
}  // namespace ostrel
