/*
 * Exercises the simulated SMC through the same 80-byte struct calls a driver's client would make,
 * along with its HID, battery, settings and profile side. Each opener works on a device file, and
 * reads move the machine on by the clock and CPU counters, which the Machine helper lets a test
 * set by hand. Several tests put a root writer beside an ordinary user's process to check who may
 * write, what a reader sees and how both follow a shortened or replaced file. Tests that need root
 * skip themselves without it.
 */
#include "Platform/Machine/SimulatedMachine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>

#include "Platform/Machine/DeviceImage.h"
#include "Platform/Machine/SMCBytes.h"
#include "Platform/Sysctl.h"
#include "Platform/SystemPaths.h"
#include "Support/BuildPaths.h"
#include "Support/TemporaryFolder.h"
#include "Support/Unprivileged.h"

namespace ostrel {
namespace {

using Block = std::array<std::uint8_t, 80>;

// Copies the bytes out rather than casting, as an offset in a byte block promises no alignment.
// The value is in the host's byte order.
std::uint32_t u32(const Block& block, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, block.data() + offset, 4);
  return value;
}

float floatAt(const Block& block, std::size_t offset) {
  float value = 0;
  std::memcpy(&value, block.data() + offset, 4);  // little-endian, as the SMC stores "flt "
  return value;
}

MachineProfile fixtureProfile(const char* name) {
  return MachineProfile::load(std::filesystem::path(OSTREL_FIXTURES) / "profiles" /
                              (std::string(name) + ".json"));
}

// A simulated machine on a device file in a temporary folder, with a clock and CPU counters the
// test moves by hand.
struct Machine {
  // Order matters: opening the machine in the constructor's initialiser list uses the folder,
  // clock and counters, so they are declared before it. The connection comes after it and is
  // filled in only in the constructor's body, or its initialiser would set it back to 0.
  testing::TemporaryFolder folder;
  double now = 1000;
  CPUTimes times{0, 1000};
  std::shared_ptr<SimulatedMachine> machine;
  std::uint32_t connection = 0;

  explicit Machine(const char* profile) : machine(open(fixtureProfile(profile))) {
    machine->open(connection);
  }

  std::shared_ptr<SimulatedMachine> open(std::optional<MachineProfile> profile, bool replace = false) {
    // Each call makes another opener of the same device file. The callbacks hold this Machine's
    // address, so openers share its time and load, and must not be asked anything after it is
    // gone.
    return std::make_shared<SimulatedMachine>(SimulatedMachine::Options{
        .device = folder / "AppleSMC.device",
        .profile = std::move(profile),
        .replaceOtherProfile = replace,
        .clock = [this] { return now; },
        .cpuTimes = [this] { return std::optional<CPUTimes>(times); },
    });
  }

  Block call(std::uint8_t command, const char* key, std::uint32_t size = 0,
             std::vector<std::uint8_t> bytes = {}, std::uint32_t index = 0, SimulatedMachine* on = nullptr) {
    // The request has the key at 0, the data size at 28, the command at 42, the index at 44 and
    // the data at 48, which leaves room for 32 bytes. Commands used here are 5 to read, 6 to
    // write, 8 for the key at an index and 9 for key information.
    Block in{};
    std::uint32_t code = SMCBytes::code(key);
    std::memcpy(in.data() + 0, &code, 4);
    std::memcpy(in.data() + 28, &size, 4);
    in[42] = command;
    std::memcpy(in.data() + 44, &index, 4);
    std::copy(bytes.begin(), bytes.end(), in.begin() + 48);
    Block out{};
    std::size_t outSize = out.size();
    // Sends this Machine's connection number even when another opener is given, so that opener
    // must have been handed the same number.
    std::int32_t status =
        (on ? on : machine.get())->callStructMethod(connection, 2, in.data(), in.size(), out.data(), outSize);
    // This status is that of the call itself. A key that is missing or refuses a write still gives
    // 0 here and puts its own result at byte 40 of the answer.
    EXPECT_EQ(status, 0) << key;
    EXPECT_EQ(outSize, 80u);
    return out;
  }

  double readFloat(const char* key) { return floatAt(call(5, key, 4), 48); }

  void writeByte(const char* key, std::uint8_t value, std::uint8_t expectedResult = 0) {
    EXPECT_EQ(call(6, key, 1, {value})[40], expectedResult) << key;
  }

  void writeFloat(const char* key, float value) {
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    EXPECT_EQ(call(6, key, 4, bytes)[40], 0) << key;
  }

  // Moves time on by whole CPU-busy (load 1) or idle (load 0) seconds, one sample at a time.
  void run(double seconds, double load) {
    // Two steps a second, each adding 100 ticks: run(1, 1) adds 1 second, 200 total and 200 busy
    // ticks. Time short of half a second is dropped.
    for (int i = 0; i < static_cast<int>(seconds * 2); ++i) {
      now += 0.5;
      times.total += 100;
      times.busy += static_cast<std::uint64_t>(100 * load);
      // The value is not needed; the read is what makes the machine take in the new time and
      // counters.
      readFloat("Tp01");
    }
  }
};

TEST(SimulatedMachine, AnswersKeyInformationAtTheBlockOffsets) {
  if (::geteuid() != 0) GTEST_SKIP() << "writes need root";
  Machine smc("unlock-machine");
  Block info = smc.call(9, "F0Tg");
  EXPECT_EQ(info[40], 0);
  EXPECT_EQ(u32(info, 28), 4u);
  EXPECT_EQ(u32(info, 32), SMCBytes::code("flt "));
  // 0x80 marks a key as readable and 0x40 as writable; the actual speed below has only the first.
  EXPECT_EQ(info[36], 0xC0) << "readable and writable";
  EXPECT_EQ(smc.call(9, "F0Ac")[36], 0x80);

  Block text = smc.call(5, "RPlt", 8);
  // Made from a C string, so the zeros that fill up the 8 bytes are left out.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data() + 48)), "j000");
  EXPECT_EQ(smc.call(9, "NOPE")[40], 0x84);
  EXPECT_EQ(smc.call(5, "NOPE", 4)[40], 0x84);
  EXPECT_EQ(smc.call(6, "Tp01", 4, {0, 0, 0, 0})[40], 0x82) << "a sensor is read-only";
}

TEST(SimulatedMachine, ListsItsKeysInOrderWithTheirCount) {
  Machine smc("unlock-machine");
  // The count has its highest byte first, unlike the "flt " values, so it is put together byte by
  // byte.
  Block count = smc.call(5, "#KEY", 4);
  std::uint32_t keys = (std::uint32_t{count[48]} << 24) | (std::uint32_t{count[49]} << 16) |
                       (std::uint32_t{count[50]} << 8) | count[51];
  // Tp01 PSTR RPlt, fan 0's Ac Mn Mx Tg Md ID, FNum, Ftst, #KEY
  EXPECT_EQ(keys, 12u);
  // Keys are ordered by their code as a number, and '#' comes before letters and digits in ASCII.
  EXPECT_EQ(u32(smc.call(8, "", 0, {}, 0), 0), SMCBytes::code("#KEY"));
  std::uint32_t previous = 0;
  for (std::uint32_t i = 0; i < keys; ++i) {
    std::uint32_t key = u32(smc.call(8, "", 0, {}, i), 0);
    // Strictly greater, so a key listed twice would fail as well as one out of order.
    EXPECT_GT(key, previous);
    previous = key;
  }
  // The last valid index is the count less one.
  EXPECT_EQ(smc.call(8, "", 0, {}, keys)[40], 0x84);
  Block id = smc.call(5, "F0ID", 16);
  // The name starts 4 bytes into the 16-byte value: 48 + 4 = 52.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(id.data() + 52)), "Left");
  EXPECT_EQ(smc.call(5, "FNum", 1)[48], 1);
}

TEST(SimulatedMachine, RefusesBadCallsAtTheKernelLevel) {
  Machine smc("unlock-machine");
  Block in{}, out{};
  std::size_t size = 80;
  // Each call breaks one thing only: first the selector, then the input size, then the connection.
  EXPECT_EQ(smc.machine->callStructMethod(smc.connection, 3, in.data(), 80, out.data(), size),
            SMCDriver::badArgument);
  EXPECT_EQ(smc.machine->callStructMethod(smc.connection, 2, in.data(), 79, out.data(), size),
            SMCDriver::badArgument);
  EXPECT_EQ(smc.machine->callStructMethod(smc.connection + 1, 2, in.data(), 80, out.data(), size),
            SMCDriver::notOpen);
  // After closing, the number that worked before is refused like one never given out.
  smc.machine->close(smc.connection);
  EXPECT_EQ(smc.machine->callStructMethod(smc.connection, 2, in.data(), 80, out.data(), size),
            SMCDriver::notOpen);
}

TEST(SimulatedMachine, ManualModeNeedsTheUnlockKeyAndFansMoveGradually) {
  if (::geteuid() != 0) GTEST_SKIP() << "writes need root";
  Machine smc("unlock-machine");
  // Must come before the unlock: the same write gives 0x82 while "Ftst" is 0 and succeeds once it
  // is 1.
  smc.writeByte("F0Md", 1, 0x82);
  smc.writeByte("Ftst", 1);
  smc.writeByte("F0Md", 1);
  smc.writeFloat("F0Tg", 4000);
  EXPECT_EQ(smc.call(5, "F0Md", 1)[48], 1);
  EXPECT_FLOAT_EQ(smc.readFloat("F0Tg"), 4000);

  smc.run(1, 0);
  EXPECT_NEAR(smc.readFloat("F0Ac"), 2000, 1) << "1000 rpm per second from the minimum";
  // Two more seconds would be enough to reach 4000; the other two show that the fan stops at its
  // target.
  smc.run(4, 0);
  EXPECT_FLOAT_EQ(smc.readFloat("F0Ac"), 4000);

  // Locking again hands the fan back to automatic control, which idles it at the minimum.
  smc.writeByte("Ftst", 0);
  EXPECT_EQ(smc.call(5, "F0Md", 1)[48], 0);
  // Long enough to lose the 3000 rpm down to the minimum gradually.
  smc.run(5, 0);
  EXPECT_FLOAT_EQ(smc.readFloat("F0Ac"), 1000);
}

TEST(SimulatedMachine, TemperaturesFollowTheLoadAndCoolWithTheFans) {
  Machine smc("unlock-machine");
  smc.run(1, 0);
  EXPECT_FLOAT_EQ(smc.readFloat("Tp01"), 40);
  EXPECT_FLOAT_EQ(smc.readFloat("PSTR"), 5);
  smc.run(1, 1);
  // Power follows the load at once, within the single busy second.
  EXPECT_FLOAT_EQ(smc.readFloat("PSTR"), 45);
  // At 91 °C (the HID sensor) automatic control wants the maximum; as the fan speeds up the
  // sensors cool by up to 10 °C, which brings the fan down a little: the loop settles in between.
  smc.run(20, 1);
  double settled = smc.readFloat("Tp01");
  // Temperature and fan speed depend on each other, so the settled values are given as ranges, not
  // exact numbers.
  EXPECT_LT(settled, 90);
  EXPECT_GT(settled, 80);
  double fan = smc.readFloat("F0Ac");
  EXPECT_GT(fan, 4000);
  EXPECT_LT(fan, 5000);
  EXPECT_NEAR(smc.readFloat("F0Tg"), fan, 1) << "under automatic control the target is the SMC's own";
}

// A reading of many keys at one moment moves the machine on and stores it once: the image is
// turned into bytes for that one write, not to find out at every key that nothing else changed.
TEST(SimulatedMachine, AWriterMakesTheFilesBytesOnlyToWriteThem) {
  Machine smc("unlock-machine");
  // Only an opener that may write stores anything; for a plain reader the count below would mean
  // nothing.
  ASSERT_TRUE(smc.machine->writesDevice());
  smc.run(1, 0);
  // Time and load go on without a read, so the next read has a whole busy second to take in.
  smc.now += 1;
  smc.times.total += 100;
  smc.times.busy += 100;
  // The counter belongs to the class and has run before, so only the difference is used.
  const std::uint64_t before = DeviceImage::conversions();
  const double hot = smc.readFloat("Tp01");
  // The clock stands still from here, so these reads, through keys and through the HID sensor,
  // find nothing to move on or store.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(smc.readFloat("Tp01"), hot);
    smc.readFloat("F0Ac");
    smc.machine->temperature(0);
  }
  EXPECT_EQ(DeviceImage::conversions() - before, 1u);
  // What was written is the machine moved on: another opener at the same moment reads the same.
  auto second = smc.open(std::nullopt);
  std::uint32_t other = 0;
  second->open(other);
  ASSERT_EQ(other, smc.connection) << "the calls below name the first opener's connection";
  EXPECT_EQ(smc.readFloat("Tp01"), hot);
  // An exact comparison of floats is right here: the second opener reads the stored bytes, it does
  // not compute the value again.
  EXPECT_EQ(floatAt(smc.call(5, "Tp01", 4, {}, 0, second.get()), 48), hot);
  EXPECT_GT(hot, 40) << "a second under load warmed it";
}

TEST(SimulatedMachine, HeatIsTheHottestSensorBesideTheAutomaticFanRange) {
  Machine smc("unlock-machine");
  smc.run(1, 0);
  auto heat = smc.machine->heat();
  ASSERT_TRUE(heat);
  // The hottest sensor is looked for among the HID services too, not only among the keys.
  EXPECT_DOUBLE_EQ(heat->hottest, 41) << "the HID sensor idles a degree above Tp01";
  EXPECT_DOUBLE_EQ(heat->autoStart, 50);
  EXPECT_DOUBLE_EQ(heat->autoFull, 90);
  smc.run(1, 1);
  EXPECT_GT(smc.machine->heat()->hottest, 85) << "under load, less what the fans already cool";
  // 91 is what the HID sensor would reach under full load without any cooling.
  EXPECT_LE(smc.machine->heat()->hottest, 91);
}

TEST(SimulatedMachine, ForceBitsPutIntelFansUnderManualControl) {
  if (::geteuid() != 0) GTEST_SKIP() << "writes need root";
  Machine smc("force-machine");
  EXPECT_EQ(smc.call(9, "F0Md")[40], 0x84) << "no mode keys on this machine";
  EXPECT_EQ(u32(smc.call(9, "F1Tg"), 32), SMCBytes::code("fpe2"));
  EXPECT_EQ(smc.call(9, "F1ID")[40], 0x84) << "a fan without a name has no identification key";
  // An "fpe2" value has two binary places, so 6000 is stored as 24000, which is 0x5DC0, highest
  // byte first.
  EXPECT_EQ(smc.call(6, "F1Tg", 2, {0x5D, 0xC0})[40], 0) << "6000 rpm";
  // Each bit of "FS! " stands for a fan: 0x0002 is bit 1, so fan 1 goes manual and fan 0 stays
  // automatic.
  EXPECT_EQ(smc.call(6, "FS! ", 2, {0x00, 0x02})[40], 0);
  smc.run(2, 0);
  Block actual = smc.call(5, "F1Ac", 2);
  // Two seconds at 500 rpm add 1000 to the 2000 it started from. Dividing by 4 takes off the two
  // binary places.
  EXPECT_EQ((actual[48] << 8 | actual[49]) / 4, 3000) << "500 rpm per second towards 6000";
  Block other = smc.call(5, "F0Ac", 2);
  EXPECT_EQ((other[48] << 8 | other[49]) / 4, 2000);
  EXPECT_EQ(smc.call(6, "FS! ", 3, {0x00, 0x02, 0x00})[40], 0x82) << "wrong size";
}

TEST(SimulatedMachine, OneDeviceFileIsSharedByEveryOpener) {
  if (::geteuid() != 0) GTEST_SKIP() << "writes need root";
  Machine smc("unlock-machine");
  // Given no profile, the second opener must take the machine from the file.
  auto second = smc.open(std::nullopt);
  std::uint32_t other = 0;
  second->open(other);
  smc.writeByte("Ftst", 1);
  Block seen{};
  Block in{};
  std::uint32_t key = SMCBytes::code("Ftst");
  std::memcpy(in.data(), &key, 4);
  // The low byte of the data size; the request is little-endian and the rest is already 0.
  in[28] = 1;
  in[42] = 5;
  std::size_t size = 80;
  // The block is built by hand because the second opener has a connection number of its own.
  ASSERT_EQ(second->callStructMethod(other, 2, in.data(), 80, seen.data(), size), 0);
  EXPECT_EQ(seen[48], 1);
  EXPECT_EQ(second->model(), "Test1,1");
}

TEST(SimulatedMachine, ReplacesADeviceOfAnotherProfileOnlyWhenAskedTo) {
  Machine smc("unlock-machine");
  // Without leave to replace, the machine already in the file wins over the profile asked for.
  EXPECT_EQ(smc.open(fixtureProfile("force-machine"))->profileName(), "unlock-machine");
  EXPECT_EQ(smc.open(fixtureProfile("force-machine"), true)->profileName(), "force-machine");
  // This opener was made before the replacement and is not opened again.
  EXPECT_EQ(smc.machine->profileName(), "force-machine") << "an opener follows the file at its path";
}

TEST(SimulatedMachine, DamagedDeviceIsRebuiltOrRefused) {
  testing::TemporaryFolder folder;
  std::filesystem::path device = folder / "AppleSMC.device";
  std::ofstream(device) << "OSTRLSMC but not really";
  // With no profile there is nothing to build a new device from, so damage cannot be put right and
  // is thrown. The same goes for the missing file at the end.
  EXPECT_THROW(SimulatedMachine({.device = device}), std::runtime_error);
  SimulatedMachine rebuilt({.device = device, .profile = fixtureProfile("unlock-machine")});
  EXPECT_EQ(rebuilt.model(), "Test1,1");
  EXPECT_THROW(SimulatedMachine({.device = folder / "missing.device"}), std::runtime_error);
}

TEST(SimulatedMachine, FileCutShortByAnotherProcessIsNotTouched) {
  Machine smc("unlock-machine");
  // Cuts the file while the machine has it open, as a process outside could.
  std::filesystem::resize_file(smc.folder / "AppleSMC.device", 100);
  Block in{}, out{};
  in[42] = 9;
  std::size_t size = 80;
  EXPECT_EQ(smc.machine->callStructMethod(smc.connection, 2, in.data(), 80, out.data(), size),
            SMCDriver::notOpen);
  // The HID and battery side gives empty answers where the struct call gives an error.
  EXPECT_EQ(smc.machine->temperature(0), std::nullopt);
  EXPECT_EQ(smc.machine->properties(), std::nullopt);
}

std::string statusText(std::int32_t status) {
  char text[16];
  // Through unsigned, so a negative status prints as its eight hex digits, such as e00002c1. With
  // the closing zero that takes 9 of the 16 characters.
  std::snprintf(text, sizeof text, "%08x", static_cast<std::uint32_t>(status));
  return text;
}

// What an opener of the device (in another process) sees of fan 0's target: "<status> <rpm>".
std::string targetSeenBy(SimulatedMachine& machine, std::uint32_t connection) {
  // Builds its request itself, since it runs in a process where the Machine helper's connection
  // does not apply.
  Block in{}, out{};
  std::uint32_t key = SMCBytes::code("F0Tg");
  std::memcpy(in.data(), &key, 4);
  in[28] = 4;
  in[42] = 5;
  std::size_t size = 80;
  std::int32_t status = machine.callStructMethod(connection, 2, in.data(), 80, out.data(), size);
  if (status != 0) return statusText(status);
  return "ok " + std::to_string(static_cast<int>(floatAt(out, 48)));
}

// An ordinary user's process reads the device the daemon (root) writes. It can neither write nor
// shorten the file; when root cuts the file short under it, it is refused, not killed (the file is
// never touched in place); when the file is replaced, it follows the new one and sees root's
// writes there.
TEST(SimulatedMachine, ReadersSurviveAShortenedDeviceAndFollowAReplacedOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and an ordinary user";
  Machine daemon("unlock-machine");
  // The ordinary user must be able to enter the folder; otherwise the refusals below would come
  // from the folder, not from the device.
  std::filesystem::permissions(daemon.folder.path(), std::filesystem::perms(0755));
  std::filesystem::path device = daemon.folder / "AppleSMC.device";
  struct stat info {};
  ASSERT_EQ(::stat(device.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_mode & 0777, 0644u) << "writable by root alone";
  daemon.writeByte("Ftst", 1);
  daemon.writeByte("F0Md", 1);
  daemon.writeFloat("F0Tg", 3000);

  // Filled in by the child at step 0 and kept there for the later steps. This process's own copies
  // stay empty.
  std::shared_ptr<SimulatedMachine> reader;
  std::uint32_t connection = 0;
  testing::UnprivilegedChild user([&](int step) -> std::string {
    // The reader must be open before the file is cut and replaced, as the test is about an opener
    // already at work.
    if (step == 0) {
      reader = std::make_shared<SimulatedMachine>(SimulatedMachine::Options{.device = device});
      reader->open(connection);
      std::string seen = targetSeenBy(*reader, connection);
      int fd = ::open(device.c_str(), O_WRONLY);
      std::string opened = fd < 0 ? std::strerror(errno) : "opened";
      std::string truncated = ::truncate(device.c_str(), 10) != 0 ? std::strerror(errno) : "cut";
      Block in{}, out{};
      in[42] = 6;
      std::size_t size = 80;
      // A reader's write fails as a whole call, with a status, rather than with a key's result
      // byte.
      std::string written =
          statusText(reader->callStructMethod(connection, 2, in.data(), 80, out.data(), size));
      return seen + "; " + opened + "; " + truncated + "; " + written +
             (reader->writesDevice() ? "; writer" : "; reader");
    }
    std::string seen = targetSeenBy(*reader, connection);
    return seen + " " + reader->problem();
  });
  // The target comes from the daemon's file; the status e00002c1 means not privileged.
  EXPECT_EQ(user.step(0), "ok 3000; Permission denied; Permission denied; e00002c1; reader");

  // Shorter than the device needs to be, while both processes have it open.
  std::filesystem::resize_file(device, 100);
  // The reader gets the status for not open, and the reason is kept for problem() to tell.
  EXPECT_EQ(user.step(1), "e00002cd simulated SMC " + device.string() + " is too short");
  Block in{}, out{};
  in[42] = 5;
  std::size_t size = 80;
  EXPECT_EQ(daemon.machine->callStructMethod(daemon.connection, 2, in.data(), 80, out.data(), size),
            SMCDriver::notOpen)
      << "the daemon is refused too, and lives";

  // A fresh device is renamed over the old one: both follow it, and what the daemon writes there
  // is what the reader sees.
  SimulatedMachine({.device = daemon.folder / "fresh.device", .profile = fixtureProfile("unlock-machine")});
  std::filesystem::rename(daemon.folder / "fresh.device", device);
  // The fresh device starts locked and automatic, so the daemon has to unlock it and take manual
  // control again.
  daemon.writeByte("Ftst", 1);
  daemon.writeByte("F0Md", 1);
  daemon.writeFloat("F0Tg", 4500);
  // Nothing after the space: once the new file is followed, the earlier complaint is gone.
  EXPECT_EQ(user.step(2), "ok 4500 ");
}

// A reader cannot store anything, yet its machine lives: it moves its own copy on with time (and
// the host's load), and the device file stays exactly as the writer left it.
TEST(SimulatedMachine, ReadersMoveTheirOwnCopyOnAndLeaveTheFileAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and an ordinary user";
  Machine daemon("unlock-machine");
  std::filesystem::permissions(daemon.folder.path(), std::filesystem::perms(0755));
  std::filesystem::path device = daemon.folder / "AppleSMC.device";
  auto bytes = [&] {
    std::ifstream stream(device, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  };
  std::string before = bytes();

  // The child changes its own copies of these, so the daemon's clock stands still throughout.
  double now = daemon.now;
  CPUTimes times{0, 1000};
  std::shared_ptr<SimulatedMachine> reader;
  std::uint32_t connection = 0;
  testing::UnprivilegedChild user([&](int step) {
    if (step == 0) {
      reader = std::make_shared<SimulatedMachine>(SimulatedMachine::Options{
          .device = device,
          .clock = [&now] { return now; },
          .cpuTimes = [&times] { return std::optional<CPUTimes>(times); },
      });
      reader->open(connection);
    }
    // Busy for `step` seconds, sampled twice a second.
    for (int i = 0; i < step * 2; ++i) {
      now += 0.5;
      times.total += 100;
      times.busy += 100;
      // Asking for the temperature is what moves the reader's copy on.
      reader->temperature(0);
    }
    return std::to_string(static_cast<int>(*reader->temperature(0)));
  });
  int idle = std::stoi(user.step(0));
  int busy = std::stoi(user.step(20));
  EXPECT_GT(busy, idle + 20) << "the HID sensor heats up under load";
  // Compares every byte of the file, after the reader has lived through the busy seconds.
  EXPECT_EQ(bytes(), before);
}

// A device any other user could write (world-writable, as older builds made it, or another
// user's) is not used by root as it stands: root puts the same machine, in a file of its own
// (0644), in its place, and whoever still holds the old file holds nothing the daemon uses.
TEST(SimulatedMachine, RootTakesOverADeviceOthersCouldWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  Machine smc("unlock-machine");
  // Marks the machine: one built anew from the profile would have 0 here, so the last check can
  // tell a copy from a rebuild.
  smc.writeByte("Ftst", 1);
  std::filesystem::path device = smc.folder / "AppleSMC.device";
  // First root's own file that anyone may write, then a file with proper permissions that belongs
  // to someone else. Either is enough for a takeover.
  for (const auto& [mode, owner] : {std::pair{0666, 0}, std::pair{0644, 65534}}) {
    SCOPED_TRACE(owner);
    ASSERT_EQ(::chmod(device.c_str(), static_cast<mode_t>(mode)), 0);
    ASSERT_EQ(::chown(device.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(owner)), 0);
    struct stat old {};
    ASSERT_EQ(::stat(device.c_str(), &old), 0);
    auto opened = smc.open(std::nullopt);
    struct stat now {};
    ASSERT_EQ(::stat(device.c_str(), &now), 0);
    // Another inode means another file. Correcting the mode and owner in place would leave the old
    // one usable through descriptors already open.
    EXPECT_NE(now.st_ino, old.st_ino);
    EXPECT_EQ(now.st_uid, 0u);
    EXPECT_EQ(now.st_mode & 0777, 0644u);
    // Read through the first opener, which therefore has followed the new file.
    EXPECT_EQ(smc.call(5, "Ftst", 1)[48], 1) << "the same machine";
  }
}

// A damaged device in root's folder cannot be replaced by an ordinary user's process: what it
// says is what is wrong with the device (the lying key count), not that it may not write there.
// Root replaces it.
TEST(SimulatedMachine, AReaderThatCannotReplaceADamagedDeviceNamesTheDamage) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and an ordinary user";
  testing::TemporaryFolder folder;
  std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
  std::filesystem::path device = folder / "AppleSMC.device";
  DeviceImage image = DeviceImage::build(fixtureProfile("unlock-machine"));
  // Four bytes of 0xFF make the count 4294967295, while the table keeps its real length.
  std::memset(image.find(SMCBytes::code("#KEY"))->bytes, 0xFF, 4);
  auto bytes = image.bytes();
  std::ofstream(device, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  // The user may read the device but not write to root's folder, so the profile given is of no use
  // for a rebuild.
  std::string said = testing::unprivileged([&] {
    try {
      SimulatedMachine({.device = device, .profile = fixtureProfile("unlock-machine")});
      return std::string("opened");
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
  });
  EXPECT_EQ(said, "simulated SMC " + device.string() +
                      " is damaged: #KEY says 4294967295 keys, the table holds " +
                      std::to_string(image.keys.size()));
  // The same options succeed as root, so it is the right to write that makes the difference.
  SimulatedMachine rebuilt({.device = device, .profile = fixtureProfile("unlock-machine")});
  EXPECT_EQ(rebuilt.model(), "Test1,1");
}

// Writers serialise on a lock file only writers can open, so a reader that locks the device file
// itself holds nobody up.
TEST(SimulatedMachine, AReaderCannotHoldTheWritersUp) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and an ordinary user";
  Machine daemon("unlock-machine");
  std::filesystem::permissions(daemon.folder.path(), std::filesystem::perms(0755));
  std::filesystem::path device = daemon.folder / "AppleSMC.device";
  // A write before the child looks, so that the lock file is there: a missing one would give a
  // different error from the one expected.
  daemon.writeByte("Ftst", 0);
  int held = -1;
  testing::UnprivilegedChild user([&](int) {
    // The descriptor is kept open in the child, and the lock with it, while the daemon writes
    // below.
    held = ::open(device.c_str(), O_RDONLY);
    std::string lock = ::flock(held, LOCK_EX) == 0 ? "locked" : std::strerror(errno);
    std::filesystem::path lockFile = device;
    lockFile += ".lock";
    return lock + "; " + (::open(lockFile.c_str(), O_RDONLY) < 0 ? std::strerror(errno) : "opened");
  });
  EXPECT_EQ(user.step(0), "locked; Permission denied");
  // On another thread, so that writers held up by the lock show as a wait that runs out.
  auto writes = std::async(std::launch::async, [&] {
    daemon.writeByte("Ftst", 1);
    daemon.run(1, 0);
  });
  // Thirty seconds is a limit, not a delay: the wait ends as soon as the writes are done.
  EXPECT_EQ(writes.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(SimulatedMachine, HIDServicesAndBatteryComeFromTheProfile) {
  Machine smc("unlock-machine");
  ASSERT_EQ(smc.machine->serviceCount(), 2);
  // A product is text or a number. std::get throws if the profile's value came through as the
  // other kind.
  EXPECT_EQ(std::get<std::string>(smc.machine->product(0)), "PMU tdie1");
  EXPECT_EQ(std::get<double>(smc.machine->product(1)), 7.0);
  EXPECT_EQ(smc.machine->temperature(1), 30.0);
  // An index equal to the count is past the last service and gives an empty answer.
  EXPECT_EQ(smc.machine->temperature(2), std::nullopt);
  auto battery = smc.machine->properties();
  ASSERT_TRUE(battery);
  EXPECT_EQ((*battery)["CurrentCapacity"], 50);

  // A profile without HID services or a battery: none of the first and no properties, rather than
  // an empty set of them.
  Machine force("force-machine");
  EXPECT_EQ(force.machine->serviceCount(), 0);
  EXPECT_EQ(force.machine->properties(), std::nullopt);
}

TEST(SimulatedMachine, SettingsChooseProfileAndDevice) {
  testing::TemporaryFolder root;
  // Both environment variables are cleared next, as one set by whoever runs the tests would win
  // over the defaults.
  SystemPaths::Scope scope({.root = root.path(), .home = root / "home"});
  ::unsetenv("OSTREL_SMC_DEVICE");
  ::unsetenv("OSTREL_SMC_PROFILE");
  SimulatedMachine::Settings defaults = SimulatedMachine::settings();
  EXPECT_EQ(defaults.device, root / "var/db/ostrel/AppleSMC.device");
  EXPECT_EQ(defaults.profile, "apple-silicon");
  // Tells a default from a choice: the name is filled in either way.
  EXPECT_FALSE(defaults.profileChosen);

  std::filesystem::create_directories(root / "Library/Preferences");
  std::ofstream(root / "Library/Preferences/dev.ostrel.simulated-smc.json") << R"({"profile": "intel"})";
  // The preferences file wins over the default, and the environment set below wins over the
  // preferences file.
  EXPECT_EQ(SimulatedMachine::settings().profile, "intel");
  EXPECT_TRUE(SimulatedMachine::settings().profileChosen);

  ::setenv("OSTREL_SMC_PROFILE", "fanless", 1);
  ::setenv("OSTREL_SMC_DEVICE", (root / "elsewhere.device").c_str(), 1);
  EXPECT_EQ(SimulatedMachine::settings().profile, "fanless");
  EXPECT_EQ(SimulatedMachine::settings().device, root / "elsewhere.device");

  // Opens the machine the current settings name, so it must come after the variables are set.
  auto machine = SimulatedMachine::shared();
  ASSERT_TRUE(machine) << SimulatedMachine::lastError();
  EXPECT_EQ(machine->profileName(), "fanless");
  EXPECT_TRUE(std::filesystem::exists(root / "elsewhere.device"));
  EXPECT_EQ(SimulatedMachine::shared(), machine) << "kept while the settings stay the same";
  // The model comes from the shared machine's profile. A name the machine does not answer for
  // gives nothing.
  EXPECT_EQ(sysctlString("hw.model"), "Mac14,2");
  EXPECT_EQ(sysctlString("hw.ncpu"), std::nullopt);
  ::unsetenv("OSTREL_SMC_DEVICE");
  ::unsetenv("OSTREL_SMC_PROFILE");
}

TEST(SimulatedMachine, DefaultDeviceFallsBackToTheHomeWhenTheSystemFolderIsClosed) {
  testing::TemporaryFolder root;
  // Without write permission the system's device folder cannot be created below this root, except
  // by root itself.
  std::filesystem::permissions(root.path(),
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  SystemPaths::Scope scope({.root = root.path(), .home = "/tmp/ostrel-home"});
  auto fallsBack = [] {
    // Both parts count: the settings must say that they fell back, and name the device under the
    // home.
    SimulatedMachine::Settings settings = SimulatedMachine::settings();
    return settings.fallback &&
           settings.device == "/tmp/ostrel-home/.cache/ostrel/AppleSMC.device";
  };
  bool result = false;
  if (::geteuid() != 0) {
    result = fallsBack();
  } else {
    // Root may create the system folder anywhere: ask as an ordinary user, as the app runs.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it does not unwind into the test and delete the temporary
    // folder the parent is still using.
    if (child == 0) {
      // The group goes first: once the user is no longer root, changing the group would be
      // refused. Exit status 2 is kept for this failure, so it is not taken for a wrong answer.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      ::_exit(fallsBack() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "could not drop root";
    result = WEXITSTATUS(status) == 0;
  }
  // Write permission is given back so that the folder can be cleaned up.
  std::filesystem::permissions(root.path(), std::filesystem::perms::owner_all);
  EXPECT_TRUE(result);
}

// A chosen profile the machine would pass over is told, as facts: a name no profile folder holds,
// a path that holds no profile, and a device made from another profile that this process may not
// replace (as the system's device is for a user: asked without root, which may replace anything).
TEST(SimulatedMachine, AChosenProfileThatWouldBePassedOverIsRefused) {
  testing::TemporaryFolder root;
  ::chmod(root.path().c_str(), 0755);
  SystemPaths::Scope scope({.root = root.path(), .home = root / "home"});
  const auto device = root / "var/db/ostrel/AppleSMC.device";
  // Leaves a device made from "apple-silicon" behind for the choices below to agree or clash with.
  SimulatedMachine(
      {.device = device, .profile = MachineProfile::load(MachineProfile::locate("apple-silicon"))});
  // Valid JSON without the contents of a profile, so the path is found and the loading fails.
  std::ofstream(root / "empty.json") << "{}";
  using Kind = SimulatedMachine::Refusal::Kind;
  const auto refusal = [&](const std::string& profile, bool chosen = true) {
    return SimulatedMachine::refusal({.device = device, .profile = profile, .profileChosen = chosen});
  };
  EXPECT_FALSE(refusal("bogus", false)) << "the default is never refused";
  EXPECT_FALSE(refusal("intel")) << "this process replaces the device with the machine chosen";
  ASSERT_TRUE(refusal("bogus"));
  EXPECT_EQ(refusal("bogus")->kind, Kind::unknownProfile);
  // Names are compared with their case: "intel" is accepted above, "Intel" is unknown.
  EXPECT_EQ(refusal("Intel")->kind, Kind::unknownProfile);
  const auto unreadable = refusal((root / "empty.json").string());
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->kind, Kind::unreadableProfile);
  EXPECT_NE(unreadable->reason.find("machine profile"), std::string::npos) << unreadable->reason;

  // Root's device cannot be replaced by this user, so "intel", which was fine above, is now
  // refused. Choosing the profile the device already has needs no replacement.
  const std::string asUser = testing::unprivileged([&] {
    std::string text;
    for (const char* profile : {"intel", "apple-silicon"}) {
      const auto found = refusal(profile);
      text += found ? found->wanted + " over " + found->deviceProfile : "none";
      // A refusal of the expected kind ends in a semicolon and anything else in a line break, so
      // the one string below checks the kind as well.
      text += found && found->kind == Kind::otherProfilesDevice ? "; " : "\n";
    }
    return text;
  });
  EXPECT_EQ(asUser, "intel over apple-silicon; none\n");
}

TEST(MachineProfile, ShippedProfilesLoad) {
  for (const char* name : {"apple-silicon", "intel", "fanless"}) {
    MachineProfile profile = MachineProfile::load(MachineProfile::locate(name));
    EXPECT_EQ(profile.name, name);
    // A new folder for each profile: in a shared one the next profile would meet the device of the
    // one before.
    testing::TemporaryFolder folder;
    EXPECT_NO_THROW(SimulatedMachine({.device = folder / "d", .profile = profile})) << name;
  }
  EXPECT_THROW(MachineProfile::locate("no-such-machine"), std::runtime_error);
  const auto names = MachineProfile::names();
  for (const char* name : {"apple-silicon", "intel", "fanless"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Fails over the sensor, whose key is a single character where a key has four.
  EXPECT_THROW(
      MachineProfile::parse(nlohmann::json::parse(R"({"name":"x","model":"y","sensors":[{"key":"T"}]})")),
      std::runtime_error);
}

TEST(CPUTimes, ReadsTheAggregateLine) {
  SystemPaths::Scope scope({.proc = std::filesystem::path(OSTREL_FIXTURES) / "proc/busy"});
  auto times = CPUTimes::read();
  ASSERT_TRUE(times);
  EXPECT_EQ(times->total, 4705u + 356 + 584 + 3699 + 23 + 23);
  // Idle time, 3699, and I/O wait, the first 23, are left out: 5668 of 9390 are busy.
  EXPECT_EQ(times->busy, 4705u + 356 + 584 + 23);
  // Set over the first scope, which is still in force, so the fixture's counters must no longer be
  // found.
  SystemPaths::Scope missing({.proc = "/nonexistent"});
  EXPECT_EQ(CPUTimes::read(), std::nullopt);
}

}  // namespace
}  // namespace ostrel
