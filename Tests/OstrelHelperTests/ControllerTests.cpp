#include "CSMC/smc_handle.h"
#include "OstrelHelper/Controller.h"
#include "OstrelHelper/Daemon.h"
#include "OstrelHelper/HelperLog.h"
#include "OstrelHelper/SelfUpdateCheck.h"
#include "OstrelHelper/SelfUpdateNotes.h"
#include "OstrelHelper/Service.h"
#include "OstrelKit/Fans/FailsafeStore.h"
#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Fans/PolicyCoding.h"
#include "OstrelKit/Fans/PolicyStore.h"
#include "OstrelKit/Helper/HelperConstants.h"
#include "OstrelHelperTests/CraftedDevice.h"
#include "OstrelKit/SMC/SMC.h"
#include "Platform/DriverOverride.h"
#include "Platform/Machine/DeviceImage.h"
#include "Platform/Machine/SimulatedMachine.h"
#include "Platform/SystemPaths.h"
#include "Platform/TemporaryFolder.h"
#include "Support/BuildPaths.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include "Platform/FileDescriptor.h"

#include <optional>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

TEST(Controller, NextTargetHoldsADeadBandAndLimitsDecreasesByTheTimeThatPassed) {
  struct Case {
    double rpm;
    std::optional<double> written;
    std::chrono::nanoseconds elapsed;
    std::optional<double> target;
  };
  for (const auto& [rpm, written, elapsed, target] : {
           Case{2000, std::nullopt, 0s, 2000},  // first write in full
           Case{2000, 3000, 2s, 2600},
           Case{2000, 2600, 2s, 2200},
           Case{2000, 2200, 2s, 2000},
           Case{2000, 3000, 1s, 2800},
           Case{2000, 3000, 100ms, std::nullopt},  // 20 rpm: too soon for a step
           Case{2000, 3000, 0s, std::nullopt},
           Case{2000, 3000, -5s, std::nullopt},  // a clock that went back gives nothing
           Case{2000, 3000, 60s, 2000},
           Case{2960, 3000, 100ms, std::nullopt},  // within the dead band
           Case{3020, 3000, 2s, std::nullopt},
           Case{2951, 3000, 2s, std::nullopt},
           Case{2950, 3000, 2s, 2950},
           Case{3100, 3000, 0s, 3100},  // increases are not limited
           Case{6000, 1200, 0s, 6000},
       }) {
    SCOPED_TRACE(std::to_string(rpm) + " after " + std::to_string(written.value_or(-1)));
    EXPECT_EQ(Controller::nextTarget(rpm, written, elapsed), target);
  }
}

TEST(HelperLog, LineIsLocalTimeTagAndMessage) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  auto time = std::chrono::system_clock::from_time_t(1769868309);  // 2026-01-31 14:05:09 UTC
  EXPECT_EQ(HelperLog::line(time, "started; 2 fan(s), 9 control sensors; fans set to auto"),
            "2026-01-31 14:05:09 ostrel-helper: started; 2 fan(s), 9 control sensors; fans set to auto\n");
}

TEST(Daemon, ArgumentsTakeTheFirstSourceWithAValue) {
  auto plain = Daemon::parse({"/x/helper", "--source", "/Applications/a", "--source", "/b"});
  EXPECT_EQ(plain.installed, "/x/helper");
  EXPECT_EQ(plain.source, "/Applications/a");
  EXPECT_FALSE(plain.printVersion);
  EXPECT_EQ(Daemon::parse({"/x/helper", "--source"}).source, std::nullopt);
  EXPECT_TRUE(Daemon::parse({"/x/helper", "--source", "/a", "--print-version"}).printVersion);
}

TEST(Daemon, PrintsTheBareVersionWithoutTouchingAnything) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(Daemon::run({"ostrel-helper", "--print-version"}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1.1.13\n");
}

TEST(SelfUpdateNotes, SaysEachRejectionOnceAndCurrentOnceAfterIt) {
  using namespace HelperSelfUpdate;
  SelfUpdateNotes notes("/Applications/O.app/h");
  EXPECT_EQ(notes.note(Unchanged{}), std::nullopt);
  EXPECT_EQ(notes.note(Rejected{"/Applications/O.app/h is version 1.1.13, not newer than 1.1.13"}),
            "self-update skipped: /Applications/O.app/h is version 1.1.13, not newer than 1.1.13");
  EXPECT_EQ(notes.note(Rejected{"/Applications/O.app/h is version 1.1.13, not newer than 1.1.13"}),
            std::nullopt);
  EXPECT_EQ(notes.note(Rejected{"could not stage /Applications/O.app/h"}),
            "self-update skipped: could not stage /Applications/O.app/h");
  EXPECT_EQ(notes.note(Unchanged{}), "self-update: /Applications/O.app/h is current");
  EXPECT_EQ(notes.note(Unchanged{}), std::nullopt);
  EXPECT_EQ(notes.note(Updated{"1.2"}), "updated itself to 1.2 from /Applications/O.app/h");
}

// A candidate is read only when it changed since it was judged, or when its last judgement may
// turn out otherwise: an app copy that stays the same costs the daemon nothing every 30 s.
TEST(SelfUpdateCheck, JudgesTheCandidateOnlyWhenThatCanChangeAnything) {
  using namespace HelperSelfUpdate;
  TemporaryFolder folder("self-update-check");
  auto source = folder / "ostrel-helper";
  auto replace = [&](const std::string& text) {
    std::filesystem::remove(source);
    std::ofstream(source) << text;
  };
  replace("1");
  int judged = 0;
  Outcome next = Unchanged{};
  SelfUpdateCheck check(source, [&] {
    ++judged;
    return next;
  });
  check.run();
  check.run();
  EXPECT_EQ(judged, 1);

  next = Rejected{source.string() + " is version 1.1.9, not newer than 1.1.13"};
  replace("2");
  EXPECT_EQ(check.run().note,
            "self-update skipped: " + source.string() + " is version 1.1.9, not newer than 1.1.13");
  check.run();
  EXPECT_EQ(judged, 2);

  next = Rejected{"could not stage " + source.string(), true};
  replace("3");
  check.run();
  check.run();
  EXPECT_EQ(judged, 4) << "a transient rejection is tried again";

  next = Updated{"2.0"};
  auto updated = check.run();
  EXPECT_TRUE(updated.updated);
  EXPECT_EQ(updated.note, "updated itself to 2.0 from " + source.string());

  std::filesystem::remove(source);
  next = Rejected{source.string() + " is not usable right now", true};
  check.run();
  check.run();
  EXPECT_EQ(judged, 7) << "a missing candidate is looked for at every check";
}

// A controller over a fresh simulated Apple-silicon-like machine (two fans, "Ftst") in a
// temporary system root. Writing to the SMC needs root.
class ControllerTest : public ::testing::Test {
 protected:
  TemporaryFolder root{"controller"};
  SystemPaths::Scope scope{{.root = root.path()}};
  std::vector<std::string> lines;
  std::mutex linesMutex;
  HelperLog::Capture capture{[this](const std::string& line) {
    std::lock_guard lock(linesMutex);
    lines.push_back(line);
  }};
  std::unique_ptr<Controller> controller;
  std::shared_ptr<SMC> smc;
  // The controllers' clock, which only the test moves.
  std::shared_ptr<std::atomic<std::int64_t>> elapsed = std::make_shared<std::atomic<std::int64_t>>(0);

  Controller::Clock clock() const {
    return [elapsed = elapsed] { return FanPolicyEngine::TimePoint(std::chrono::nanoseconds(elapsed->load())); };
  }
  void advance(std::chrono::nanoseconds by) { *elapsed += by.count(); }

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the SMC takes fan writes from root only";
    controller = std::make_unique<Controller>(FanWriter::Sleeper{}, std::stop_token{}, clock());
    smc = std::make_shared<SMC>();
  }

  double value(const char* key) { return smc->readDouble(FourCC(key)); }
  void onQueue(std::function<void()> work) { controller->queue().sync(std::move(work)); }
  std::vector<std::string> logged() {
    std::lock_guard lock(linesMutex);
    return lines;
  }
};

TEST_F(ControllerTest, StartsWithEveryFanOnAutoAndRestoresOnlyListedFans) {
  std::filesystem::create_directories(PolicyStore::path().parent_path());
  std::ofstream(PolicyStore::path())
      << R"({"0":{"fixed":{"rpm":"inf"}},"5":{"fixed":{"rpm":2000}},"1":{"auto":{}}})";
  controller->start();
  EXPECT_EQ(value("F0Md"), 0);
  EXPECT_EQ(value("F1Md"), 0);
  EXPECT_EQ(controller->engine().policies(), (FanPolicyMap{{0, FanPolicy::fixed(INFINITY)}}));
  auto log = logged();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].starts_with("started; 2 fan(s), ")) << log[0];
  EXPECT_TRUE(log[0].ends_with(" control sensors; fans set to auto")) << log[0];
  EXPECT_EQ(log[1], "fan 0: restored fixed max");

  onQueue([&] { controller->tick(); });
  EXPECT_EQ(value("Ftst"), 1);
  EXPECT_EQ(value("F0Md"), 1);
  EXPECT_EQ(value("F0Tg"), 5779);  // the fan's maximum

  controller->shutdown("signal 15");
  EXPECT_EQ(value("F0Md"), 0);
  EXPECT_EQ(value("Ftst"), 0);
  EXPECT_EQ(logged().back(), "signal 15; fans returned to auto");
}

TEST_F(ControllerTest, ADamagedPolicyFileIsLoggedAndKeptAside) {
  std::filesystem::create_directories(PolicyStore::path().parent_path());
  std::ofstream(PolicyStore::path()) << R"({"0":{"fixed":{"rpm":2000}},"1":{"fixed":)";
  controller->start();
  auto log = logged();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[1].starts_with("policy file damaged: " + PolicyStore::path().string() + ": ")) << log[1];
  EXPECT_TRUE(log[1].ends_with("; kept as " + PolicyStore::path().string() + ".damaged")) << log[1];
  EXPECT_FALSE(controller->engine().isActive());
  controller->shutdown("test over");
}

TEST_F(ControllerTest, SetPolicyForEveryFanSavesAndTheLastAutoHandsEverythingBack) {
  onQueue([&] { controller->setPolicy(FanPolicy::fixed(3000), -1); });
  EXPECT_EQ(PolicyStore::load(PolicyStore::path()),
            (FanPolicyMap{{0, FanPolicy::fixed(3000)}, {1, FanPolicy::fixed(3000)}}));
  auto log = logged();
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
            (std::vector<std::string>{"fan 0: fixed 3000 rpm", "fan 1: fixed 3000 rpm"}));
  onQueue([&] { controller->tick(); });
  EXPECT_EQ(value("F0Tg"), 3000);
  EXPECT_EQ(value("F1Tg"), 3000);

  onQueue([&] { controller->setPolicy(FanPolicy::automatic(), -1); });
  EXPECT_EQ(value("F0Md"), 0);
  EXPECT_EQ(value("F1Md"), 0);
  EXPECT_EQ(value("Ftst"), 0);
  EXPECT_TRUE(PolicyStore::load(PolicyStore::path()).empty());
}

TEST_F(ControllerTest, RefusedPoliciesChangeNothing) {
  struct Case {
    FanPolicy policy;
    int fan;
    std::string text;
  };
  for (const auto& [policy, fan, text] : {Case{FanPolicy::fixed(2000), 5, "no fan with id 5"},
                                          Case{FanPolicy::fixed(-1), 0, "invalid fan speed"},
                                          Case{FanPolicy::fixed(NAN), 0, "invalid fan speed"},
                                          Case{FanPolicy::curve(FanCurve({}, CurveSensor::cpu)), 0,
                                               FanControlError::badCurve("empty").what()}}) {
    try {
      onQueue([&, policy = policy, fan = fan] { controller->setPolicy(policy, fan); });
      ADD_FAILURE() << text;
    } catch (const FanControlError& error) {
      EXPECT_EQ(error.what(), text);
    }
  }
  EXPECT_FALSE(controller->engine().isActive());
  EXPECT_FALSE(std::filesystem::exists(PolicyStore::path()));
}

TEST_F(ControllerTest, FailedSaveIsReportedAndUndone) {
  onQueue([&] { controller->setPolicy(FanPolicy::fixed(2500), 0); });
  // The policy folder turns into a file: nothing can be saved any more.
  auto folder = PolicyStore::path().parent_path();
  std::filesystem::remove_all(folder);
  std::ofstream(folder) << "in the way";
  try {
    onQueue([&] { controller->setPolicy(FanPolicy::fixed(4000), 1); });
    ADD_FAILURE() << "a failed save must be reported";
  } catch (const FanControlError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("could not save policies: ")) << error.what();
  }
  EXPECT_EQ(controller->engine().policies(), (FanPolicyMap{{0, FanPolicy::fixed(2500)}}));
  EXPECT_TRUE(logged().back().starts_with("could not save policies: "));
}

// A machine whose every temperature stays at 120 °C: the failsafe trips on the second tick.
class OverheatingControllerTest : public ControllerTest {
 protected:
  void SetUp() override {
    ::setenv("OSTREL_SMC_PROFILE", (std::string(OSTREL_FIXTURES) + "/profiles/overheating.json").c_str(), 1);
    ControllerTest::SetUp();
  }
  void TearDown() override { ::unsetenv("OSTREL_SMC_PROFILE"); }

  // Every fan asked for 0 rpm on the overheating machine, then hot for the trigger time: the
  // failsafe fires.
  void fireTheFailsafe() {
    onQueue([&] {
      controller->setPolicy(FanPolicy::fixed(0), -1);
      controller->tick();
    });
    advance(2s);
    onQueue([&] { controller->tick(); });
    ASSERT_TRUE(logged().back().starts_with("FAILSAFE: 120.0 °C")) << logged().back();
  }
};

TEST_F(OverheatingControllerTest, FailsafeHandsTheFansBackAndHoldsOnlyFullCooling) {
  // Each policy is applied at once, without counting toward the failsafe.
  onQueue([&] {
    controller->setPolicy(FanPolicy::fixed(INFINITY), 0);
    controller->setPolicy(FanPolicy::fixed(2000), 1);
  });
  EXPECT_EQ(value("F1Md"), 1);
  EXPECT_EQ(value("F1Tg"), 2000);

  onQueue([&] { controller->tick(); });
  EXPECT_EQ(value("F1Md"), 1) << "hot for less than the trigger time";
  advance(2s);
  onQueue([&] { controller->tick(); });
  auto log = logged();
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(
      log.back().starts_with("FAILSAFE: 120.0 °C ≥ 110 °C; fans on auto, policies suspended until below "
                             "100 °C for 60 s"))
      << log.back();
  EXPECT_EQ(value("F1Md"), 0);  // back under automatic control
  EXPECT_EQ(value("F0Md"), 1);  // the fan the user runs flat out stays at its maximum
  EXPECT_EQ(value("F0Tg"), 5779);
}

// A caller that hands every fan back to automatic control and then asks for their minimum, again
// and again, never lowers a fan once the failsafe has fired: the fans stay under the SMC's own
// control, and the log says each request was held back.
TEST_F(OverheatingControllerTest, TogglingEveryFanBetweenAutoAndItsMinimumNeverUndoesTheFailsafe) {
  fireTheFailsafe();
  if (HasFatalFailure()) return;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    onQueue([&] {
      controller->setPolicy(FanPolicy::automatic(), -1);
      controller->setPolicy(FanPolicy::fixed(0), -1);
    });
    EXPECT_EQ(value("F0Md"), 0);
    EXPECT_EQ(value("F1Md"), 0);
    EXPECT_EQ(value("Ftst"), 0);
    auto log = logged();
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
              (std::vector<std::string>{"fan 0: fixed 0 rpm held back: the failsafe holds the fans until "
                                        "below 100 °C for 60 s",
                                        "fan 1: fixed 0 rpm held back: the failsafe holds the fans until "
                                        "below 100 °C for 60 s"}));
    onQueue([&] { controller->tick(); });
    EXPECT_EQ(value("F0Md"), 0);
    EXPECT_EQ(value("F1Md"), 0);
  }
  const auto log = logged();
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& line) { return line.starts_with("FAILSAFE"); }),
            1);
}

// Another root writer locks the fans again (which hands every fan back to the SMC) or sets its
// own target: the next tick sees it on the SMC and writes the policy again, and later policies
// are applied and answered truthfully.
TEST_F(ControllerTest, WhatAnotherWriterUndoesIsWrittenAgainAtTheNextTick) {
  onQueue([&] { controller->setPolicy(FanPolicy::fixed(3000), 0); });
  EXPECT_EQ(value("F0Md"), 1);
  smc->write(FourCC("Ftst"), 0.0);
  EXPECT_EQ(value("F0Md"), 0);

  onQueue([&] { controller->tick(); });
  EXPECT_EQ(value("Ftst"), 1);
  EXPECT_EQ(value("F0Md"), 1);
  EXPECT_EQ(value("F0Tg"), 3000);
  EXPECT_EQ(logged().back(), "fan 0: the SMC no longer holds 3000 rpm; writing it again");

  smc->write(FourCC("F0Tg"), 4000.0);
  onQueue([&] { controller->tick(); });
  EXPECT_EQ(value("F0Tg"), 3000);

  smc->write(FourCC("Ftst"), 0.0);
  onQueue([&] { controller->setPolicy(FanPolicy::fixed(2500), 0); });
  EXPECT_EQ(value("F0Md"), 1);
  EXPECT_EQ(value("F0Tg"), 2500);
}

// The simulated machine behind a firmware that refuses every mode write for fan 0.
class RefusingFanZero : public SMCDriver {
 public:
  explicit RefusingFanZero(std::shared_ptr<SMCDriver> machine) : machine_(std::move(machine)) {}
  bool hasService() override { return true; }
  std::int32_t open(std::uint32_t& connection) override { return machine_->open(connection); }
  void close(std::uint32_t connection) override { machine_->close(connection); }
  std::int32_t callStructMethod(std::uint32_t connection, std::uint32_t selector, const void* input,
                                std::size_t inputSize, void* output, std::size_t& outputSize) override {
    smc_param_block in{};
    std::memcpy(&in, input, sizeof in);
    if (in.command == SMC_CMD_WRITE && in.key == FourCC("F0Md").rawValue) {
      smc_param_block out{};
      out.result = 0x82;
      std::memcpy(output, &out, sizeof out);
      outputSize = sizeof out;
      return success;
    }
    return machine_->callStructMethod(connection, selector, input, inputSize, output, outputSize);
  }

 private:
  std::shared_ptr<SMCDriver> machine_;
};

// A policy that cannot reach its fan is refused with the SMC's reason, logged, and undone (nothing
// saved, the fan handed back); its retries hold the control queue for one second at most.
TEST_F(ControllerTest, APolicyThatCannotReachItsFanIsRefusedAndUndone) {
  DriverOverride<SMCDriver> refusing(std::make_shared<RefusingFanZero>(SMCDriver::current()));
  std::vector<std::chrono::milliseconds> waits;
  Controller refused([&waits](std::chrono::milliseconds wait) { waits.push_back(wait); });
  try {
    refused.queue().sync([&] { refused.setPolicy(FanPolicy::fixed(3000), 0); });
    ADD_FAILURE() << "answered with success";
  } catch (const FanControlError& error) {
    EXPECT_STREQ(error.what(), "fan 0: write failed: SMC rejected request for 'F0Md'");
  }
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(10, std::chrono::milliseconds(100)));
  EXPECT_FALSE(refused.engine().isActive());
  EXPECT_FALSE(std::filesystem::exists(PolicyStore::path()));
  EXPECT_EQ(value("Ftst"), 0);
  EXPECT_EQ(logged().back(), "fan 0: fixed 3000 rpm not applied");

  refused.queue().sync([&] { refused.setPolicy(FanPolicy::fixed(3000), 1); });
  EXPECT_EQ(value("F1Md"), 1) << "other fans are not held up";
}

// Replaces the simulated machine's device file with a copy changed by `craft`.
void craftDevice(const std::function<void(DeviceImage&)>& craft) {
  craftDeviceFile(SimulatedMachine::settings().device, craft);
}

// A policy the machine cannot carry is refused, never acknowledged, and changes nothing: a fan
// whose limits read as no numbers is never driven, and a fan count of 255 lists fans the SMC has
// no keys for.
TEST_F(ControllerTest, APolicyTheMachineCannotCarryIsRefused) {
  struct Case {
    const char* name;
    std::function<void(DeviceImage&)> craft;
    int fan;
    std::string refusal;
  };
  for (const auto& [name, craft, fan, refusal] : {
           Case{"limits that are no numbers",
                [](DeviceImage& image) { image.fans[0].min = image.fans[0].max = NAN; }, 0,
                "fan 0: write failed: no usable maximum speed (max nan)"},
           Case{"a fan count of 255",
                [](DeviceImage& image) { image.find(FourCC("FNum").rawValue)->bytes[0] = 255; }, 10,
                "fan 10: write failed: SMC key 'FAMn' not found"},
       }) {
    SCOPED_TRACE(name);
    craftDevice(craft);
    Controller crafted;
    try {
      crafted.queue().sync([&, fan = fan] { crafted.setPolicy(FanPolicy::fixed(3000), fan); });
      ADD_FAILURE() << "answered with success";
    } catch (const FanControlError& error) {
      EXPECT_EQ(error.what(), refusal);
    }
    EXPECT_FALSE(crafted.engine().isActive());
    EXPECT_FALSE(std::filesystem::exists(PolicyStore::path()));
    EXPECT_EQ(value("F0Md"), 0);
    EXPECT_EQ(logged().back(), "fan " + std::to_string(fan) + ": fixed 3000 rpm not applied");
  }
}

// Every temperature of the machine at `celsius` from now on.
void setHeat(double celsius) {
  craftDevice([celsius](DeviceImage& image) {
    for (auto& key : image.keys) {
      if ((key.key >> 24) != 'T') continue;
      key.dynamics = {celsius, celsius, celsius, 0, key.dynamics.lag};
    }
    for (auto& hid : image.hid) hid.dynamics = {celsius, celsius, celsius, 0, hid.dynamics.lag};
  });
}

// The fans of the overheating machine after its failsafe fired, then at 95 °C, under the 100 °C
// resume point.
class HeldControllerTest : public OverheatingControllerTest {
 protected:
  void SetUp() override {
    OverheatingControllerTest::SetUp();
    if (IsSkipped()) return;
    fireTheFailsafe();
    if (HasFatalFailure()) return;
    setHeat(95);
  }

  bool fansOnAuto() { return value("F0Md") == 0 && value("F1Md") == 0 && value("Ftst") == 0; }
};

// A burst of requests under the resume point counts nothing toward the cool-down: each is answered
// and held back, and the policies resume only once the machine has been cool for 60 s by the clock.
TEST_F(HeldControllerTest, RequestsUnderTheResumePointLeaveTheHoldUntilTheCoolDownHasPassed) {
  onQueue([&] { controller->tick(); });  // the first cool reading
  for (int request = 0; request < 31; ++request) {
    onQueue([&] {
      controller->setPolicy(request % 2 ? FanPolicy::automatic() : FanPolicy::fixed(0), -1);
      controller->setPolicy(FanPolicy::fixed(0), -1);
    });
    advance(10ms);
  }
  EXPECT_TRUE(fansOnAuto());
  EXPECT_TRUE(controller->engine().suspended());
  for (int tick = 1; tick < 30; ++tick) {
    SCOPED_TRACE("tick " + std::to_string(tick));
    advance(2s);
    onQueue([&] {
      controller->tick();
      controller->setPolicy(FanPolicy::fixed(0), 1);
    });
    ASSERT_TRUE(fansOnAuto());
  }
  advance(2s);
  onQueue([&] { controller->tick(); });
  EXPECT_TRUE(logged().back().starts_with("cooled to 95.0 °C; resuming fan policies") ||
              logged().end()[-2].starts_with("cooled to 95.0 °C; resuming fan policies"))
      << logged().back();
  EXPECT_EQ(value("F0Md"), 1);
  EXPECT_EQ(value("F0Tg"), 1200);
}

// A daemon that starts again while the failsafe holds (after an update, a crash, a stop) holds
// the fans for the rest of the cool-down the one before had left, whatever policies it restores.
TEST_F(HeldControllerTest, AControllerStartedAgainHoldsForTheRestOfTheCoolDown) {
  onQueue([&] { controller->tick(); });
  advance(20s);
  onQueue([&] { controller->tick(); });
  controller.reset();  // gone without a word, as a daemon killed

  Controller again(FanWriter::Sleeper{}, std::stop_token{}, clock());
  again.start();
  auto log = logged();
  EXPECT_EQ(log.end()[-3], "failsafe carried over: fans on auto, policies suspended until below 100 °C for 60 s (20 s passed)");
  EXPECT_EQ(log.end()[-2], "fan 0: restored fixed 0 rpm");
  EXPECT_TRUE(again.engine().suspended());
  for (int tick = 0; tick < 20; ++tick) {
    SCOPED_TRACE("tick " + std::to_string(tick));
    again.queue().sync([&] { again.tick(); });
    ASSERT_TRUE(fansOnAuto());
    advance(2s);
  }
  again.queue().sync([&] { again.tick(); });
  EXPECT_EQ(logged().back(), "cooled to 95.0 °C; resuming fan policies");
  EXPECT_EQ(value("F0Md"), 1);
  EXPECT_FALSE(std::filesystem::exists(FailsafeStore::path()));
  again.shutdown("test over");
}

// A hold root cannot trust is a hold from now: a full cool-down.
TEST_F(HeldControllerTest, AHoldFileRootCannotTrustHoldsFromNow) {
  auto path = FailsafeStore::path();
  std::filesystem::permissions(path, std::filesystem::perms(0666));
  controller.reset();
  Controller again(FanWriter::Sleeper{}, std::stop_token{}, clock());
  again.start();
  EXPECT_EQ(logged().end()[-3], "FAILSAFE: " + path.string() +
                                    " is writable by others; fans on auto, policies suspended until below 100 °C for 60 s");
  for (int tick = 0; tick <= 29; ++tick) {
    again.queue().sync([&] { again.tick(); });
    ASSERT_TRUE(fansOnAuto()) << tick;
    advance(2s);
  }
  again.queue().sync([&] { again.tick(); });
  EXPECT_EQ(logged().back(), "cooled to 95.0 °C; resuming fan policies");
  again.shutdown("test over");
}

// A daemon that starts on a machine at or over the ceiling, or where it cannot read a temperature,
// starts in the failsafe rather than with the saved policies.
TEST_F(ControllerTest, StartingHotOrBlindStartsInTheFailsafe) {
  struct Case {
    double heat;
    std::string line;
  };
  for (const auto& [heat, line] : {Case{110, "FAILSAFE: 110.0 °C ≥ 110 °C at start; fans on auto, policies suspended until "
                                             "below 100 °C for 60 s"},
                                   Case{NAN, "FAILSAFE: no temperature readable at start; fans on auto, policies "
                                             "suspended until below 100 °C for 60 s"}}) {
    SCOPED_TRACE(line);
    std::filesystem::remove(FailsafeStore::path());
    PolicyStore::save({{0, FanPolicy::fixed(2000)}, {1, FanPolicy::fixed(2000)}}, PolicyStore::path());
    setHeat(heat);
    Controller started(FanWriter::Sleeper{}, std::stop_token{}, clock());
    started.start();
    EXPECT_EQ(logged().end()[-3], line);
    EXPECT_TRUE(started.engine().suspended());
    EXPECT_TRUE(FailsafeStore::load(FailsafeStore::path()).hold);
    for (int tick = 0; tick < 5; ++tick) {
      started.queue().sync([&] { started.tick(); });
      advance(2s);
      EXPECT_EQ(value("F0Md"), 0);
      EXPECT_EQ(value("F1Md"), 0);
    }
    started.shutdown("test over");
  }
}

// A fan is lowered no faster than 400 rpm per 2 s of the clock, however many requests ask.
TEST_F(ControllerTest, LowersAFanNoFasterThanTheClockAllows) {
  onQueue([&] { controller->setPolicy(FanPolicy::fixed(5000), 0); });
  EXPECT_EQ(value("F0Tg"), 5000);
  for (int request = 0; request < 40; ++request) {
    onQueue([&] {
      controller->setPolicy(FanPolicy::fixed(request % 2 ? 1200 : 1300), 0);
      controller->tick();
    });
  }
  EXPECT_EQ(value("F0Tg"), 5000);
  advance(1s);
  onQueue([&] { controller->setPolicy(FanPolicy::fixed(1200), 0); });
  EXPECT_EQ(value("F0Tg"), 4800);
  advance(2s);
  onQueue([&] { controller->tick(); });
  EXPECT_EQ(value("F0Tg"), 4400);
  advance(20s);
  onQueue([&] { controller->tick(); });
  EXPECT_EQ(value("F0Tg"), 1200);
}

// One account's flood of curve requests of 1,400 points each leaves root's log small enough that an
// earlier failsafe line stays in it: a curve's line says how many points it has, and the account's
// policy lines are counted once it has had ten in a minute. Listed point by point, the 150 curves
// (about 17 KB a line) would fill the log and its older copy past their 1 MiB each.
TEST(ControllerLog, ACallersFloodOfCurvesLeavesTheFailsafeLineInRootsLog) {
  if (::geteuid() != 0) GTEST_SKIP() << "the SMC takes fan writes from root only";
  ::setenv("OSTREL_SMC_PROFILE", (std::string(OSTREL_FIXTURES) + "/profiles/overheating.json").c_str(), 1);
  TemporaryFolder root{"controller-log"};
  SystemPaths::Scope scope{{.root = root.path()}};
  auto log = root / "dev.ostrel.helper.log";
  auto text = [&](const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  };
  auto elapsed = std::make_shared<std::atomic<std::int64_t>>(0);
  {
    FileDescriptor saved(::dup(STDERR_FILENO));
    FileDescriptor file(::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file);
    ::dup2(file.get(), STDERR_FILENO);
    Controller controller(FanWriter::Sleeper{}, std::stop_token{},
                          [elapsed] { return FanPolicyEngine::TimePoint(std::chrono::nanoseconds(elapsed->load())); });
    controller.queue().sync([&] {
      controller.setPolicy(FanPolicy::fixed(0), -1);
      controller.tick();
      *elapsed += std::chrono::nanoseconds(2s).count();
      controller.tick();
    });

    nlohmann::json points = nlohmann::json::array();
    for (int point = 0; point < 1400; ++point) points.push_back({{"temperature", 20 + point * 0.05}, {"rpm", 1200 + point}});
    const std::string curve = nlohmann::json{{"curve", {{"_0", {{"points", points}, {"sensor", "cpu"}}}}}}.dump();
    Service service(controller);
    for (int request = 0; request < 150; ++request) {
      std::promise<HelperProtocol::Reply> replied;
      service.handle({.id = 1, .call = HelperProtocol::Call::setPolicy, .fan = -1, .policy = curve},
                     [&](HelperProtocol::Reply reply) { replied.set_value(std::move(reply)); }, 1000);
      ASSERT_EQ(replied.get_future().get().text, std::nullopt) << request;
    }
    *elapsed += std::chrono::nanoseconds(61s).count();
    controller.queue().sync([&] { controller.tick(); });
    controller.shutdown("test over");
    ::dup2(saved.get(), STDERR_FILENO);
  }
  ::unsetenv("OSTREL_SMC_PROFILE");
  const std::string written = text(log);
  EXPECT_NE(written.find("ostrel-helper: FAILSAFE: 120.0 °C ≥ 110 °C"), std::string::npos) << written;
  EXPECT_NE(written.find("ostrel-helper: fan 0: curve of 1400 points (cpu)\n"), std::string::npos) << written;
  EXPECT_NE(written.find("ostrel-helper: 590 more policy lines of uid 1000 left out\n"), std::string::npos) << written;
  EXPECT_LT(written.size(), 8192u) << written;
}

class ServiceTest : public ControllerTest {
 protected:
  // Sends one request through the service and waits for its one reply. The service lives as long
  // as the test, as the daemon's does: work it queues may still run after the reply.
  HelperProtocol::Reply ask(HelperProtocol::Request request) {
    if (!service) service.emplace(*controller);
    auto promise = std::make_shared<std::promise<HelperProtocol::Reply>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    service->handle(request, [promise, calls](HelperProtocol::Reply reply) {
      if (calls->fetch_add(1) == 0) promise->set_value(std::move(reply));
    });
    auto reply = promise->get_future().get();
    // Let what the request queued after its reply run. The reply comes from inside the request's
    // job, so a first pass through the queue may still come before that job's own posts; the
    // second comes after them.
    onQueue([] {});
    onQueue([] {});
    EXPECT_EQ(calls->load(), 1);
    EXPECT_EQ(reply.id, request.id);
    return reply;
  }
  HelperProtocol::Reply setPolicy(int64_t fan, std::string policy) {
    return ask({.id = 9, .call = HelperProtocol::Call::setPolicy, .fan = fan, .policy = std::move(policy)});
  }
  void TearDown() override {
    if (controller) onQueue([] {});  // nothing the service queued is left to run
    service.reset();
    ControllerTest::TearDown();
  }

  std::optional<Service> service;
};

TEST_F(ServiceTest, AnswersVersionAndPolicies) {
  EXPECT_EQ(ask({.id = 1, .call = HelperProtocol::Call::version}).text, HelperConstants::version());
  EXPECT_EQ(ask({.id = 2, .call = HelperProtocol::Call::policies}).text, "{}");
  EXPECT_EQ(setPolicy(0, R"({"fixed":{"rpm":"inf"}})").text, std::nullopt);
  EXPECT_EQ(
      PolicyCoding::decodePolicies(*ask({.id = 3, .call = HelperProtocol::Call::policies}).text).at("0"),
      FanPolicy::fixed(INFINITY));
}

TEST_F(ServiceTest, RefusesBadPoliciesWithTheirTexts) {
  EXPECT_EQ(setPolicy(0, R"({"fixed":{"rpm":-5}})").text, "invalid rpm");
  EXPECT_EQ(setPolicy(0, R"({"fixed":{"rpm":"nan"}})").text, "invalid rpm");
  EXPECT_EQ(setPolicy(0, R"({"auto":{},"fixed":{"rpm":1}})").text,
            "Invalid number of keys found, expected one.");
  EXPECT_TRUE(setPolicy(0, "not json").text.has_value());
  EXPECT_EQ(setPolicy(7, R"({"fixed":{"rpm":2000}})").text, "no fan with id 7");
  EXPECT_EQ(setPolicy(int64_t(1) << 40, R"({"fixed":{"rpm":2000}})").text, "no fan with id 1099511627776");
  EXPECT_FALSE(controller->engine().isActive());
}

// The policies' reply says while the failsafe holds, with its thresholds and how much of the
// cool-down has passed, and says nothing once the policies have resumed.
TEST_F(ServiceTest, ThePoliciesReplySaysWhileTheFailsafeHolds) {
  auto policies = [&] { return ask({.id = 4, .call = HelperProtocol::Call::policies}); };
  EXPECT_EQ(policies().failsafe, std::nullopt);
  EXPECT_EQ(setPolicy(-1, R"({"fixed":{"rpm":0}})").text, std::nullopt);
  setHeat(120);
  onQueue([&] { controller->tick(); });
  advance(2s);
  onQueue([&] { controller->tick(); });
  auto held = policies();
  EXPECT_EQ(held.failsafe, (HelperProtocol::Failsafe{.ceiling = 110, .resumeBelow = 100, .coolDown = 60, .cooled = 0}));
  EXPECT_EQ(PolicyCoding::decodePolicies(*held.text).size(), 2u) << "the policies wait, as they were";

  setHeat(95);
  onQueue([&] { controller->tick(); });
  advance(10s);
  EXPECT_EQ(policies().failsafe->cooled, 10);
  advance(50s);
  onQueue([&] { controller->tick(); });
  EXPECT_EQ(policies().failsafe, std::nullopt);
}

TEST_F(ServiceTest, NewSpeedIsWrittenBeforeTheReply) {
  EXPECT_EQ(setPolicy(1, R"({"fixed":{"rpm":2400}})").text, std::nullopt);
  // No timer tick has run (the controller was never started): applying the policy wrote it.
  EXPECT_EQ(value("F1Md"), 1);
  EXPECT_EQ(value("F1Tg"), 2400);
}

}  // namespace
}  // namespace ostrel
