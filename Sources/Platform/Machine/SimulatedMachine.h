#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "Platform/Battery/BatteryRegistry.h"
#include "Platform/HID/HIDEventSystem.h"
#include "Platform/Machine/CPUTimes.h"
#include "Platform/Machine/MachineProfile.h"
#include "Platform/SMC/SMCDriver.h"

namespace ostrel {

// The simulated machine behind the "AppleSMC" driver, the HID thermal services and the battery
// registry. Its whole state lives in one memory-mapped device file shared by every process that
// opens it, so a fan write by the root daemon is what the app reads a moment later.
//
// The driver answers the 80-byte parameter block: commands 9 (key information), 5 (read),
// 6 (write) and 8 (key at index); result byte 0x84 for a key it does not have, 0x82 for a write
// it refuses (a read-only key, a fan mode before "Ftst" unlocks it, a value out of range); and the
// kernel return 0xE00002C1 for a write from a process that is not root.
//
// Time moves the machine on each call: temperatures follow the host's real CPU load (procRoot()/
// stat) and cool with fan speed; fans under automatic control follow the hottest sensor, fans under
// manual control ("Md" 1 or a bit of "FS! ") their target, each moving a limited number of rpm per
// second.
//
// The device file is created 0666: any local user's process advances the simulation. Writes are
// refused to non-root callers at the driver, as on the real machine; the file itself is not a
// security boundary, so every value read from it is bounds-checked before use.
class SimulatedMachine final : public SMCDriver, public HIDEventSystem, public BatteryRegistry {
 public:
  struct Options {
    std::filesystem::path device;
    // Creates the device file from this profile when it is missing or unusable; with
    // `replaceOtherProfile` also when it was made from another profile.
    std::optional<MachineProfile> profile = std::nullopt;
    bool replaceOtherProfile = false;
    std::function<double()> clock = nullptr;                      // seconds; default: real time
    std::function<std::optional<CPUTimes>()> cpuTimes = nullptr;  // default: CPUTimes::read
  };

  // Opens (or creates) the device file; throws std::runtime_error with the reason when it cannot.
  explicit SimulatedMachine(Options options);
  ~SimulatedMachine() override;
  SimulatedMachine(const SimulatedMachine&) = delete;
  SimulatedMachine& operator=(const SimulatedMachine&) = delete;

  // Where the machine comes from. Each value is taken from the environment variable, else from
  // the settings file SystemPaths::system("/Library/Preferences/dev.ostrel.simulated-smc.json")
  // ({"device": "...", "profile": "..."}), else the default:
  //
  //   OSTREL_SMC_DEVICE   the device file; default SystemPaths::system("/var/db/ostrel/AppleSMC.device"),
  //                       or, when that does not exist and this user cannot create it,
  //                       SystemPaths::user("Library/Caches/dev.ostrel/AppleSMC.device")
  //   OSTREL_SMC_PROFILE  "apple-silicon" (default), "intel", "fanless" or a profile file's path
  struct Settings {
    std::filesystem::path device;
    std::string profile;
    bool profileChosen = false;  // set explicitly: an existing device of another profile is replaced
    bool fallback = false;       // the per-user device file stands in for the system one
  };
  static Settings settings();

  // The machine of the current settings, opened once and kept while the settings stay the same;
  // empty when it cannot be opened (lastError() says why).
  static std::shared_ptr<SimulatedMachine> shared();
  static std::string lastError();

  const std::filesystem::path& devicePath() const { return path_; }
  std::string profileName() const;
  std::string model() const;

  // SMCDriver
  bool hasService() override { return true; }
  std::int32_t open(std::uint32_t& connection) override;
  std::int32_t callStructMethod(std::uint32_t connection, std::uint32_t selector, const void* input,
                                std::size_t inputSize, void* output, std::size_t& outputSize) override;
  void close(std::uint32_t connection) override;

  // HIDEventSystem
  int serviceCount() override;
  Property product(int service) override;
  std::optional<double> temperature(int service) override;

  // BatteryRegistry: the profile's battery properties, nothing for a machine without one.
  std::optional<nlohmann::json> properties() override;

  // How hot the machine runs now: its hottest temperature sensor (SMC sensor keys named "T..."
  // and the HID services, as automatic fan control sees them) beside the profile's range of
  // automatic fan control. Nothing for a machine without temperature sensors or a damaged file.
  struct Heat {
    double hottest = 0;    // °C
    double autoStart = 0;  // °C where automatic control starts raising the fans
    double autoFull = 0;   // °C where it reaches their maximum
  };
  std::optional<Heat> heat();

 private:
  struct Mapping;
  class Locked;

  void map(const Options& options);
  void advance();
  void step(double seconds);
  void sampleLoad(double now);

  std::filesystem::path path_;
  std::function<double()> clock_;
  std::function<std::optional<CPUTimes>()> cpuTimes_;
  int fd_ = -1;
  void* base_ = nullptr;
  std::size_t length_ = 0;
  std::uint32_t keyCount_ = 0;
  std::uint32_t fanCount_ = 0;
  std::uint32_t hidCount_ = 0;
  std::uint32_t batteryLength_ = 0;
  std::mutex mutex_;
  std::uint32_t nextConnection_ = 1;
  std::set<std::uint32_t> connections_;
};

}  // namespace ostrel
