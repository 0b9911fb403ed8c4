/*
 * Drives FanWriter against a simulated SMC and compares the exact writes, in order, that taking a
 * fan and giving it back produce. Machine stores what is written, so later reads see it, and
 * refuses chosen keys; Fixture installs it as the driver and records the waits a writer asks for
 * instead of sleeping. The simulated machines differ in how a fan is taken: mode keys behind an
 * "Ftst" unlock, mode keys alone, a shared bitmask in "FS! ", or nothing but a target. A Fixture
 * has to outlive its writers, since their wait callback points back into it.
 */
#include "OstrelKit/Fans/FanWriter.h"

#include "OstrelKit/Fans/FanControlError.h"
#include "Support/FakeSMCDriver.h"
#include "Support/Numbers.h"
#include "Support/SMCWrites.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>

namespace ostrel {
namespace {

using testing::code;
using testing::FakeSMCDriver;
using testing::hexFloat;

using testing::inf;

std::vector<std::uint8_t> flt(float value) {
  std::vector<std::uint8_t> bytes(4);
  std::memcpy(bytes.data(), &value, 4);  // the SMC's floats are little-endian, as this host
  return bytes;
}

// High byte first, unlike the floats above. Callers multiply an fpe2 speed by 4 because the format
// has two fraction bits: 2000 rpm is stored as 8000, or 1f40.
std::vector<std::uint8_t> be16(unsigned value) {
  return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)};
}

// The fake SMC, with writes that stick (so a read-modify-write sees its own result) and keys
// whose writes the firmware refuses.
class Machine : public FakeSMCDriver {
 public:
  // Looked up on each write, so a test can change the set halfway through.
  std::set<std::uint32_t> refused;

  std::int32_t callStructMethod(std::uint32_t connection, std::uint32_t selector, const void* input,
                                std::size_t inputSize, void* output, std::size_t& outputSize) override {
    smc_param_block in{};
    std::memcpy(&in, input, sizeof in);
    if (in.command == SMC_CMD_WRITE && refused.contains(in.key)) {
      // A refused write is recorded as well, which lets tests count attempts and not just
      // successes.
      writes.push_back(in);
      smc_param_block out{};
      // The call itself succeeds and only the result inside the block reports the refusal, so the
      // writer sees a firmware error, not a failed call.
      out.result = 0x82;
      std::memcpy(output, &out, sizeof out);
      outputSize = sizeof out;
      return success;
    }
    std::int32_t status =
        FakeSMCDriver::callStructMethod(connection, selector, input, inputSize, output, outputSize);
    // Bytes are stored only after the base fake has accepted the write; otherwise a later read
    // would show a value the SMC never took.
    if (in.command == SMC_CMD_WRITE && status == success && writeResult == 0) {
      keys[in.key].bytes.assign(in.bytes, in.bytes + in.dataSize);
    }
    return status;
  }

  // Every write as "KEY=hex bytes", in order.
  std::vector<std::string> written() const {
    std::vector<std::string> lines;
    for (const smc_param_block& block : writes)
      lines.push_back(testing::writeLine(reinterpret_cast<const std::uint8_t*>(&block)));
    return lines;
  }
};

using Lines = std::vector<std::string>;

// The machine is declared before the override that is initialised from it, and members are built
// in that order. Swapping the two would install an empty pointer.
struct Fixture {
  std::shared_ptr<Machine> machine = std::make_shared<Machine>();
  DriverOverride<SMCDriver> installed{machine};
  std::vector<std::chrono::milliseconds> waits;

  std::shared_ptr<SMC> smc() { return std::make_shared<SMC>(); }
  FanWriter writer(const Discovery& discovery) {
    // The callback captures this fixture and returns at once, so fifty retries cost the test no
    // real time.
    return FanWriter(smc(), discovery, [this](std::chrono::milliseconds wait) { waits.push_back(wait); });
  }
};

// Apple-silicon-like: "Ftst", float speeds, mode keys; fans 0 and 10.
void appleSilicon(Fixture& f, double mode0 = 0) {
  f.machine->add(code("Ftst"), code("ui8 "), {0});
  // A key has room for one character of fan id, written in hexadecimal: fan 10 is "FA".
  for (const char* fan : {"F0", "FA"}) {
    std::string prefix(fan);
    f.machine->add(FourCC(prefix + "Md").rawValue, code("ui8 "),
                   {static_cast<std::uint8_t>(prefix == "F0" ? mode0 : 0)});
    f.machine->add(FourCC(prefix + "Mn").rawValue, code("flt "), flt(1200));
    f.machine->add(FourCC(prefix + "Mx").rawValue, code("flt "), flt(5800));
    f.machine->add(FourCC(prefix + "Tg").rawValue, code("flt "), flt(0));
  }
}

Discovery appleDiscovery() {
  Discovery discovery;
  discovery.fanTestKey = true;
  discovery.fans = {{0, "Left", true}, {10, "Fan 11", true}};
  return discovery;
}

// Intel-like: "FS! " as a 16-bit bitmask, fixed-point speeds, no mode keys.
void intelForceBits(Fixture& f, unsigned mask) {
  // Bit n of the mask belongs to fan n, so a mask of 1 starts with fan 0 already forced.
  f.machine->add(code("FS! "), code("ui16"), be16(mask));
  for (const char* fan : {"F0", "F1"}) {
    std::string prefix(fan);
    f.machine->add(FourCC(prefix + "Mn").rawValue, code("fpe2"), be16(2000 * 4));
    f.machine->add(FourCC(prefix + "Mx").rawValue, code("fpe2"), be16(6000 * 4));
    f.machine->add(FourCC(prefix + "Tg").rawValue, code("fpe2"), be16(0));
  }
}

Discovery intelDiscovery() {
  Discovery discovery;
  discovery.fanForceKey = true;
  discovery.fans = {{0, "Fan 1", false}, {1, "Fan 2", false}};
  return discovery;
}

TEST(FanWriter, AppleSiliconUnlocksOnceAndLocksOnGivingBack) {
  Fixture f;
  appleSilicon(f);
  FanWriter writer = f.writer(appleDiscovery());
  // setManual returns the speed it really wrote, kept within the fan's limits: infinity becomes
  // 5800, and 100 is raised to 1200 below.
  EXPECT_EQ(writer.setManual(0, inf), 5800);
  EXPECT_TRUE(writer.unlocked());
  EXPECT_EQ(writer.setManual(10, 100), 1200);
  // "Ftst" comes first and only once, as the second fan finds the machine already unlocked. Each
  // fan's mode is written before its target.
  EXPECT_EQ(f.machine->written(),
            (Lines{"Ftst=01", "F0Md=01", "F0Tg=" + hexFloat(5800), "FAMd=01", "FATg=" + hexFloat(1200)}));

  f.machine->writes.clear();
  writer.setAllAuto();
  EXPECT_FALSE(writer.unlocked());
  // The lock returns last, after both fans have left manual mode.
  EXPECT_EQ(f.machine->written(), (Lines{"F0Md=00", "FAMd=00", "Ftst=00"}));

  f.machine->writes.clear();
  EXPECT_EQ(writer.setManual(10, 3000), 3000);
  // Locking made the writer forget its unlock, so the next take starts with "Ftst" again.
  EXPECT_EQ(f.machine->written(), (Lines{"Ftst=01", "FAMd=01", "FATg=" + hexFloat(3000)}));
  EXPECT_TRUE(f.waits.empty());
}

TEST(FanWriter, AppleSiliconGivesBackModeZeroWhateverItFound) {
  Fixture f;
  appleSilicon(f, 2);
  FanWriter writer = f.writer(appleDiscovery());
  // The mode found is remembered, but on this kind of machine giving back writes 0 and not the 2
  // seen here.
  EXPECT_EQ(writer.originalMode().at(0), 2);
  writer.setAuto(0);
  EXPECT_EQ(f.machine->written(), (Lines{"F0Md=00"}));  // "Ftst" is left as it is
}

TEST(FanWriter, AppleSiliconRetriesARefusedModeFiftyTimes) {
  Fixture f;
  appleSilicon(f);
  f.machine->refused.insert(code("F0Md"));
  FanWriter writer = f.writer(appleDiscovery());
  try {
    writer.setManual(0, 3000);
    FAIL() << "the mode write succeeded";
  } catch (const SMCError& error) {
    EXPECT_EQ(error, SMCError::firmware("F0Md"));
  }
  // Fifty attempts have 49 gaps between them; there is no wait after the last failure.
  EXPECT_EQ(f.waits, std::vector<std::chrono::milliseconds>(49, std::chrono::milliseconds(100)));
  Lines written = f.machine->written();
  // One unlock and fifty mode writes make 51. No target is written for a fan whose mode was
  // refused.
  ASSERT_EQ(written.size(), 51u);
  EXPECT_EQ(written.front(), "Ftst=01");
  EXPECT_EQ(written.back(), "F0Md=01");
  EXPECT_TRUE(writer.unlocked());
}

// Another root process may lock the fans again (or change a mode or a target) behind the
// writer's back: the writer unlocks again whenever "Ftst" no longer reads 1, and holds() sees what
// the SMC holds now.
TEST(FanWriter, FollowsWhatTheSMCHoldsNotWhatItWrote) {
  Fixture f;
  appleSilicon(f);
  FanWriter writer = f.writer(appleDiscovery());
  writer.setManual(0, 3000);
  EXPECT_TRUE(writer.holds(0, 3000));
  EXPECT_FALSE(writer.holds(0, 2000));
  EXPECT_FALSE(writer.holds(10, 0)) << "fan 10 was never taken";

  // Changing the fake's bytes directly plays the other process: nothing is added to the recorded
  // writes.
  f.machine->keys[code("Ftst")].bytes = {0};
  EXPECT_FALSE(writer.holds(0, 3000));
  f.machine->writes.clear();
  writer.setManual(0, 3000);
  // The full sequence is repeated, including the unlock, although this writer had already unlocked
  // once.
  EXPECT_EQ(f.machine->written(), (Lines{"Ftst=01", "F0Md=01", "F0Tg=" + hexFloat(3000)}));
  EXPECT_TRUE(writer.holds(0, 3000));

  f.machine->keys[code("F0Md")].bytes = {0};
  EXPECT_FALSE(writer.holds(0, 3000));
  f.machine->keys[code("F0Md")].bytes = {1};
  f.machine->keys.erase(code("F0Tg"));
  EXPECT_FALSE(writer.holds(0, 3000)) << "a target that cannot be read is not held";

  Fixture intel;
  intelForceBits(intel, 0);
  FanWriter forcing = intel.writer(intelDiscovery());
  // Without mode keys, holding a fan depends on its bit in "FS! "; clearing the mask below loses
  // the fan even though its target still reads 3000.
  forcing.setManual(1, 3000);
  EXPECT_TRUE(forcing.holds(1, 3000));
  intel.machine->keys[code("FS! ")].bytes = be16(0);
  EXPECT_FALSE(forcing.holds(1, 3000));
}

// The daemon gives each tick a budget of waits, so a mode the SMC keeps refusing holds its queue
// for a moment, not for 50 attempts.
TEST(FanWriter, ModeRetriesStopAtTheirBudget) {
  Fixture f;
  appleSilicon(f);
  f.machine->refused.insert(code("F0Md"));
  FanWriter writer = f.writer(appleDiscovery());
  writer.limitRetryWaits(std::chrono::milliseconds(350));
  EXPECT_THROW(writer.setManual(0, 3000), SMCError);
  // Three waits of 100 ms fit into 350 ms and a fourth would need 400. The 50 ms left over cannot
  // pay for a wait in the next call either.
  EXPECT_EQ(f.waits, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(100)));
  f.waits.clear();
  EXPECT_THROW(writer.setManual(0, 3000), SMCError);
  EXPECT_TRUE(f.waits.empty()) << "the budget is spent until it is given again";
  writer.limitRetryWaits(std::chrono::milliseconds(200));
  EXPECT_THROW(writer.setManual(0, 3000), SMCError);
  EXPECT_EQ(f.waits.size(), 2u);
}

TEST(FanWriter, IntelModeKeysGoBackToTheModeFound) {
  Fixture f;
  f.machine->add(code("F0Md"), code("ui8 "), {1});  // found in manual mode: goes back to automatic
  f.machine->add(code("F1Md"), code("ui8 "), {3});
  f.machine->add(code("F0Mn"), code("fpe2"), be16(1000 * 4));
  f.machine->add(code("F0Mx"), code("fpe2"), be16(6000 * 4));
  f.machine->add(code("F0Tg"), code("fpe2"), be16(0));
  f.machine->refused.insert(code("F0Tg"));
  Discovery discovery;
  discovery.fans = {{0, "Fan 1", true}, {1, "Fan 2", true}};
  FanWriter writer = f.writer(discovery);

  EXPECT_THROW(writer.setManual(0, 2500), SMCError);  // the target write is refused, once
  // The target 2500 rpm is 10000 in fpe2, or 2710. The mode was written before the target failed,
  // so the fan is left in manual mode until it is given back.
  EXPECT_EQ(f.machine->written(), (Lines{"F0Md=01", "F0Tg=2710"}));
  f.machine->writes.clear();
  // Replaces the whole set: the target may be written again, and now the mode is refused.
  f.machine->refused = {code("F0Md")};
  writer.setAllAuto();  // a refused fan does not stop the next one
  // Fan 1 was never taken but still gets back the 3 found at the start. It has no limit keys here,
  // so giving back must not need them.
  EXPECT_EQ(f.machine->written(), (Lines{"F0Md=00", "F1Md=03"}));
  // A refused mode is tried just once here; the retries belong to machines with the "Ftst" key.
  EXPECT_TRUE(f.waits.empty());
}

TEST(FanWriter, IntelForceBitsSetAndClearOneFan) {
  Fixture f;
  intelForceBits(f, 1);
  FanWriter writer = f.writer(intelDiscovery());
  EXPECT_EQ(writer.setManual(1, 3000), 3000);
  // Bit 1 is added to the mask already there, 1 | 2 = 3, so fan 0 stays forced. The target 3000
  // rpm is 12000 in fpe2, or 2ee0.
  EXPECT_EQ(f.machine->written(), (Lines{"FS! =0003", "F1Tg=2ee0"}));
  f.machine->writes.clear();
  writer.setAuto(1);
  EXPECT_EQ(f.machine->written(), (Lines{"FS! =0001"}));
  f.machine->writes.clear();
  writer.setAllAuto();
  // There is one write per fan, each clearing its own bit: the first takes the mask from 1 to 0,
  // the second writes 0 again.
  EXPECT_EQ(f.machine->written(), (Lines{"FS! =0000", "FS! =0000"}));
}

TEST(FanWriter, ForceBitsThatAreNoNumberAreRefused) {
  Fixture f;
  intelForceBits(f, 0);
  // Replaces the integer mask with a NaN float, which cannot be converted to bits.
  f.machine->add(code("FS! "), code("flt "), flt(std::numeric_limits<float>::quiet_NaN()));
  FanWriter writer = f.writer(intelDiscovery());
  try {
    writer.setManual(0, 3000);
    FAIL() << "a NaN bitmask was used";
  } catch (const FanControlError& error) {
    EXPECT_STREQ(error.what(), "SMC key 'FS! ' holds no fan bitmask");
  }
  // The mask is checked before anything is written, so not even the target has changed. Giving
  // back, below, skips the unusable mask without throwing.
  EXPECT_TRUE(f.machine->written().empty());
  writer.setAllAuto();
  EXPECT_TRUE(f.machine->written().empty());
}

TEST(FanWriter, WithoutModeKeysOrForceBitsOnlyTheTargetIsWritten) {
  Fixture f;
  intelForceBits(f, 0);
  Discovery discovery = intelDiscovery();
  discovery.fanForceKey = false;
  FanWriter writer = f.writer(discovery);
  // 9000 is cut to the maximum of 6000, which is 24000 in fpe2, or 5dc0.
  EXPECT_EQ(writer.setManual(0, 9000), 6000);
  EXPECT_EQ(f.machine->written(), (Lines{"F0Tg=5dc0"}));
  writer.setAuto(0);
  // Still the one earlier write: with no mode and no bit to restore, giving back has nothing to
  // send.
  EXPECT_EQ(f.machine->written().size(), 1u);
}

TEST(FanWriter, UnknownFanTouchesNothing) {
  Fixture f;
  appleSilicon(f);
  FanWriter writer = f.writer(appleDiscovery());
  // Drops whatever building the writer sent, so the check at the end covers the refused calls
  // alone and rules out reads as well as writes.
  f.machine->commands.clear();
  try {
    writer.setManual(1, 3000);
    FAIL() << "fan 1 exists";
  } catch (const FanControlError& error) {
    EXPECT_EQ(error.kind(), FanControlError::Kind::noSuchFan);
    EXPECT_STREQ(error.what(), "no fan with id 1");
  }
  EXPECT_THROW(writer.setAuto(16), FanControlError);
  EXPECT_THROW(writer.limits(-1), FanControlError);
  EXPECT_TRUE(f.machine->commands.empty());
  EXPECT_FALSE(writer.unlocked());
}

TEST(FanWriter, LimitsAreReadAfreshAndFailuresPassThrough) {
  Fixture f;
  appleSilicon(f);
  FanWriter writer = f.writer(appleDiscovery());
  EXPECT_EQ(writer.limits(10).max, 5800);
  // The same writer must see the new maximum, so limits cannot be kept from its construction.
  f.machine->add(code("FAMx"), code("flt "), flt(6100));
  EXPECT_EQ(writer.limits(10).max, 6100);
  Fixture g;
  appleSilicon(g);
  g.machine->keys.erase(code("F0Mn"));
  FanWriter blind = g.writer(appleDiscovery());
  EXPECT_THROW(blind.setManual(0, 3000), SMCError);
  // Limits are read before the unlock, so a fan whose minimum is unreadable fails with "Ftst" and
  // its mode untouched.
  EXPECT_TRUE(g.machine->written().empty());
}

}  // namespace
}  // namespace ostrel
