// The sampler, the fan writer and the policy engine together on the simulated machines, as the
// helper daemon drives them: the exact SMC writes, and what the next samples see.

#include "OstrelKit/Fans/FanControlError.h"
#include "OstrelKit/Fans/FanPolicyEngine.h"
#include "OstrelKit/Fans/FanWriter.h"
#include "OstrelKit/Sensors/Sampler.h"
#include "Platform/DriverOverride.h"
#include "Platform/Machine/SimulatedMachine.h"
#include "Platform/SystemPaths.h"
#include "Support/Numbers.h"
#include "Support/SMCWrites.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <limits>

namespace ostrel {
namespace {

using testing::inf;

// Passes every call to the simulated machine and keeps each write as "KEY=hex bytes".
class RecordingDriver : public SMCDriver {
 public:
  explicit RecordingDriver(std::shared_ptr<SMCDriver> inner) : inner_(std::move(inner)) {}
  bool hasService() override { return inner_->hasService(); }
  std::int32_t open(std::uint32_t& connection) override { return inner_->open(connection); }
  void close(std::uint32_t connection) override { inner_->close(connection); }
  std::int32_t callStructMethod(std::uint32_t connection, std::uint32_t selector, const void* input,
                                std::size_t inputSize, void* output, std::size_t& outputSize) override {
    const auto* block = static_cast<const std::uint8_t*>(input);
    // Testing the size first keeps the read of byte 42 inside the block. The line is recorded
    // before the call goes on, so a write shows up here even if the machine refuses it.
    if (inputSize == 80 && block[42] == 6) writes.push_back(testing::writeLine(block));
    return inner_->callStructMethod(connection, selector, input, inputSize, output, outputSize);
  }
  std::vector<std::string> writes;

 private:
  std::shared_ptr<SMCDriver> inner_;
};

using Lines = std::vector<std::string>;

using testing::hexFloat;

class Simulated {
 public:
  // A machine of the named profile; with `fans` the profile gets that many fans.
  explicit Simulated(const char* profileName, size_t fans = 0) {
    MachineProfile profile = MachineProfile::load(MachineProfile::locate(profileName));
    // Adds fans after those the profile already has, so a count of 0, or one below the profile's
    // own, changes nothing. The added fans have no name and run from 1000 to 5000 rpm, the limits
    // the tests with 12 fans meet.
    for (size_t i = profile.fans.size(); i < fans; ++i) profile.fans.push_back({"", 1000, 5000});
    machine = std::make_shared<SimulatedMachine>(
        SimulatedMachine::Options{.device = folder / "AppleSMC.device",
                                  .profile = profile,
                                  .clock = [this] { return seconds; },
                                  .cpuTimes = [] { return std::optional<CPUTimes>(); }});
    driver = std::make_shared<RecordingDriver>(machine);
    // The overrides have to be in place before the SMC is made, since it is given no driver of its
    // own. SMC calls pass through the recorder; the other two go straight to the machine.
    smcOverride.emplace(driver);
    hidOverride.emplace(machine);
    batteryOverride.emplace(machine);
    smc = std::make_shared<SMC>();
    sampler = std::make_unique<Sampler>(smc, SamplerScope::essential, false, [this] {
      return std::chrono::system_clock::time_point(std::chrono::seconds(long(seconds)));
    });
    sampler->parts = SamplerParts{SamplerParts::temperatures, SamplerParts::fans};
    // The writer shares the sampler's discovery, so both use the same fans and keys. Its waits
    // take no real time: a wait of 500 ms just adds 0.5 to the simulated seconds.
    writer.emplace(smc, sampler->discovery(),
                   [this](std::chrono::milliseconds wait) { seconds += wait.count() / 1000.0; });
  }

  // Finds a fan by its id, not its place in the list, and throws if there is none, which fails the
  // test. The reference points into the snapshot: with a temporary snapshot it may be used only
  // within the same expression.
  const FanReading& fan(const Snapshot& snapshot, int id) {
    for (const FanReading& reading : snapshot.fans) {
      if (reading.id == id) return reading;
    }
    throw std::runtime_error("no fan " + std::to_string(id));
  }

  // Members are destroyed in reverse order: the writer, sampler and SMC go before the overrides
  // they were built under, and the folder goes last.
  testing::TemporaryFolder folder;
  SystemPaths::Scope scope{{.root = folder.path(), .home = folder / "home"}};
  double seconds = 1000;
  std::shared_ptr<SimulatedMachine> machine;
  std::shared_ptr<RecordingDriver> driver;
  std::optional<DriverOverride<SMCDriver>> smcOverride;
  std::optional<DriverOverride<HIDEventSystem>> hidOverride;
  std::optional<DriverOverride<BatteryRegistry>> batteryOverride;
  std::shared_ptr<SMC> smc;
  std::unique_ptr<Sampler> sampler;
  std::optional<FanWriter> writer;
};

// The simulated SMC, like the real one, takes writes from root only.
class FanControlOnSimulatedMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the SMC takes fan writes from root only";
  }
};

TEST_F(FanControlOnSimulatedMachine, AppleSiliconTakesAndGivesBackFans) {
  Simulated mac("apple-silicon");
  const Discovery& discovery = mac.sampler->discovery();
  EXPECT_TRUE(discovery.fanTestKey);
  EXPECT_FALSE(discovery.fanForceKey);
  ASSERT_EQ(discovery.fans.size(), 2u);
  EXPECT_EQ(discovery.fans[0], (FanDescriptor{0, "Left", true}));

  Snapshot before = mac.sampler->sample();
  EXPECT_FALSE(mac.fan(before, 0).manual);
  EXPECT_EQ(mac.fan(before, 0).max, 5779);
  EXPECT_TRUE(before.hottest()) << "the essential scope sees a temperature to watch";

  // An infinite speed asks for the maximum, and the return value is the speed after bounding: 5779
  // here, while 2500 lies within the limits and stays.
  EXPECT_EQ(mac.writer->setManual(0, inf), 5779);
  EXPECT_EQ(mac.writer->setManual(1, 2500), 2500);
  // Ftst is set once, before the first fan is taken, and not again for the second. For each fan
  // the mode is written before the target.
  EXPECT_EQ(mac.driver->writes,
            (Lines{"Ftst=01", "F0Md=01", "F0Tg=" + hexFloat(5779), "F1Md=01", "F1Tg=" + hexFloat(2500)}));

  // Lets simulated time pass, so that the fan can speed up towards its target before the sample.
  mac.seconds += 10;
  Snapshot manual = mac.sampler->sample();
  EXPECT_TRUE(mac.fan(manual, 0).manual);
  EXPECT_EQ(mac.fan(manual, 0).target, 5779);
  EXPECT_GT(mac.fan(manual, 0).rpm, mac.fan(before, 0).rpm);

  mac.driver->writes.clear();
  mac.writer->setAllAuto();
  // Ftst is cleared last, after both fans are back in automatic mode.
  EXPECT_EQ(mac.driver->writes, (Lines{"F0Md=00", "F1Md=00", "Ftst=00"}));
  Snapshot after = mac.sampler->sample();
  EXPECT_FALSE(mac.fan(after, 0).manual);
  // An automatic fan reports no target at all, not the last one written.
  EXPECT_FALSE(mac.fan(after, 0).target);
}

TEST_F(FanControlOnSimulatedMachine, AppleSiliconFanElevenUsesHexadecimalKeys) {
  Simulated mac("apple-silicon", 12);
  ASSERT_EQ(mac.sampler->discovery().fans.size(), 12u);
  EXPECT_EQ(mac.sampler->discovery().fans[10].name, "Fan 11");
  // The fan's number is one hexadecimal digit in its key: 10 gives FAMd and 11 gives FBMd. The 100
  // rpm asked for is below the minimum and is raised to 1000.
  EXPECT_EQ(mac.writer->setManual(10, 100), 1000);
  EXPECT_EQ(mac.writer->setManual(11, 4000), 4000);
  EXPECT_EQ(mac.driver->writes,
            (Lines{"Ftst=01", "FAMd=01", "FATg=" + hexFloat(1000), "FBMd=01", "FBTg=" + hexFloat(4000)}));
  Snapshot snapshot = mac.sampler->sample();
  EXPECT_TRUE(mac.fan(snapshot, 11).manual);
  EXPECT_FALSE(mac.fan(snapshot, 9).manual);
  mac.driver->writes.clear();
  mac.writer->setAuto(10);
  // Fan 11 is still manual, so giving back fan 10 alone must not clear Ftst.
  EXPECT_EQ(mac.driver->writes, (Lines{"FAMd=00"}));
  // With 12 fans the ids run from 0 to 11, so 12 is the first one refused.
  EXPECT_THROW(mac.writer->setManual(12, 3000), FanControlError);
}

TEST_F(FanControlOnSimulatedMachine, IntelForcesFansThroughTheBitmask) {
  Simulated mac("intel", 12);
  const Discovery& discovery = mac.sampler->discovery();
  EXPECT_TRUE(discovery.fanForceKey);
  EXPECT_FALSE(discovery.fanTestKey);
  EXPECT_FALSE(discovery.fans[0].hasModeKey);

  // Each fan has one bit in the mask. Fan 1 sets 0002, and fan 10 adds 0400 to it, giving 0402, so
  // taking a second fan keeps the first. The targets are 3000 × 4 = 12000, or 2ee0, and 5000 × 4 =
  // 20000, or 4e20.
  EXPECT_EQ(mac.writer->setManual(1, 3000), 3000);
  EXPECT_EQ(mac.writer->setManual(10, inf), 5000);
  // fpe2: rpm × 4, big-endian.
  EXPECT_EQ(mac.driver->writes, (Lines{"FS! =0002", "F1Tg=2ee0", "FS! =0402", "FATg=4e20"}));
  Snapshot snapshot = mac.sampler->sample();
  EXPECT_TRUE(mac.fan(snapshot, 1).manual);
  EXPECT_TRUE(mac.fan(snapshot, 10).manual);
  EXPECT_FALSE(mac.fan(snapshot, 0).manual);
  EXPECT_EQ(mac.fan(snapshot, 10).target, 5000);

  mac.driver->writes.clear();
  mac.writer->setAuto(1);
  mac.writer->setAllAuto();
  // Giving back fan 1 clears just its bit, 0402 to 0400, and leaves fan 10 forced until setAllAuto
  // clears the mask.
  EXPECT_EQ(mac.driver->writes.front(), "FS! =0400");
  EXPECT_EQ(mac.driver->writes.back(), "FS! =0000");
  EXPECT_FALSE(mac.fan(mac.sampler->sample(), 10).manual);
}

TEST_F(FanControlOnSimulatedMachine, EnginePoliciesBecomeWrites) {
  Simulated mac("intel");
  FanPolicyEngine engine(SafetyLimits::forHardware(mac.sampler->discovery().fanTestKey));
  EXPECT_EQ(engine.limits(), SafetyLimits::intel);
  engine.set(FanPolicy::fixed(inf), 0);
  engine.set(FanPolicy::curve(FanCurve::performance()), 1);
  // The engine only decides: tick returns the actions, and nothing reaches the SMC until the loop
  // below hands them to the writer.
  std::vector<FanPolicyEngine::Action> actions = engine.tick(mac.sampler->sample(), FanPolicyEngine::TimePoint{});
  ASSERT_EQ(actions.size(), 2u);
  for (const auto& action : actions) {
    const auto* manual = std::get_if<FanPolicyEngine::Action::Manual>(&action.value);
    ASSERT_NE(manual, nullptr);
    mac.writer->setManual(manual->fan, manual->rpm);
  }
  EXPECT_EQ(mac.driver->writes[0], "FS! =0001");
  EXPECT_EQ(mac.driver->writes[1], "F0Tg=5460");  // 5400 rpm, the fan's maximum
  // The second fan's bit joins the first, 0001 to 0003. Its target follows from the simulated
  // temperature, so no fixed value is expected for it.
  EXPECT_EQ(mac.driver->writes[2], "FS! =0003");
}

TEST_F(FanControlOnSimulatedMachine, FanlessMachineHasNothingToDrive) {
  Simulated mac("fanless");
  EXPECT_TRUE(mac.sampler->discovery().fans.empty());
  EXPECT_TRUE(mac.sampler->sample().fans.empty());
  EXPECT_THROW(mac.writer->setManual(0, 3000), FanControlError);
  // Unlike setManual, giving back all fans is allowed on a machine without any; it neither throws
  // nor writes.
  mac.writer->setAllAuto();
  EXPECT_TRUE(mac.driver->writes.empty());
}

}  // namespace
}  // namespace ostrel
