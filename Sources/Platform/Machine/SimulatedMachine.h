#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Battery/BatteryRegistry.h"
#include "Platform/HID/HIDEventSystem.h"
#include "Platform/Machine/CPUTimes.h"
#include "Platform/Machine/DeviceFile.h"
#include "Platform/Machine/DeviceImage.h"
#include "Platform/Machine/MachineProfile.h"
#include "Platform/SMC/SMCDriver.h"

namespace ostrel {

// The simulated machine behind the "AppleSMC" driver, the HID thermal services and the battery
// registry. Its whole state lives in one device file (DeviceFile) shared by every process that
// opens it, so a fan write by the root daemon is what the app reads a moment later.
//
// The driver answers the 80-byte parameter block (SMCCommands): commands 9, 5, 6 and 8; result
// byte 0x84 for a key it does not have, 0x82 for a write it refuses; the kernel return 0xE00002C1
// for a write from a process that is not root, and 0xE00002E2 for a write from a root process
// that may only read this device file.
//
// Time moves the machine on each call (MachineDynamics). Only writers of the device file (root,
// for the system's device) move the shared state on and store it. Every other process reads the
// shared state and moves a private copy of it on to the present for its own answers; it drops
// that copy for the file's state whenever a writer has changed the file. So the app sees a living
// machine whether or not the daemon is sampling, and never changes what the daemon sees.
//
// Each call first checks that the file at the device's path is still the one open, and opens the
// new one when it was replaced (recreating a removed one from the profile when this process may).
// A device that cannot be used (cut short, damaged, gone) answers every call with the kernel
// return 0xE00002CD; problem() says why.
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
  //                       "AppleSMC.device" in SystemPaths::own(Base::cache) (~/.cache/ostrel)
  //   OSTREL_SMC_PROFILE  "apple-silicon" (default), "intel", "fanless" or a profile file's path
  struct Settings {
    std::filesystem::path device = {};
    std::string profile = {};
    bool profileChosen = false;  // set explicitly: an existing device of another profile is replaced
    std::string profileSource = {};  // where it was chosen: "OSTREL_SMC_PROFILE" or the settings file
    bool fallback = false;       // the per-user device file stands in for the system one
  };
  static Settings settings();

  // Why the settings cannot give the machine they name, as facts for the caller's words; nothing
  // when they can. A profile chosen by a name no profile folder holds, or by a path that holds no
  // profile, would be passed over for the device as it is; so would a chosen profile when the
  // device file was made from another one and this process may not replace it (its folder is not
  // writable here, as the system's device is for anyone but root). Reads the device file only
  // without waiting, and only a regular one.
  struct Refusal {
    enum class Kind { unknownProfile, unreadableProfile, otherProfilesDevice };
    Kind kind = Kind::unknownProfile;
    std::string reason = {};         // unreadableProfile: why the file is no profile
    std::string wanted = {};         // otherProfilesDevice: the chosen profile's name
    std::string deviceProfile = {};  // otherProfilesDevice: the profile the device was made from
  };
  static std::optional<Refusal> refusal(const Settings& settings);

  // The machine of the current settings, opened once and kept while the settings stay the same;
  // empty when it cannot be opened (lastError() says why).
  static std::shared_ptr<SimulatedMachine> shared();
  static std::string lastError();

  const std::filesystem::path& devicePath() const { return path_; }
  // Of the device at the path now; empty when it cannot be read.
  std::string profileName();
  std::string model();
  // This process writes the device file (and so moves the shared machine on).
  bool writesDevice();
  // Why the device could not be used at the last call; empty when it could.
  std::string problem();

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
  // Brings the image up to date (and, with `advance`, up to the present) and runs work on it,
  // all under the process's lock (and a writer's under the writers' lock); a writer stores what
  // changed. False when the device cannot be used.
  template <class Work>
  bool withImage(bool advance, Work&& work);
  bool reopenIfReplaced();
  bool load();

  std::filesystem::path path_;
  std::optional<MachineProfile> profile_;
  std::function<double()> clock_;
  std::function<std::optional<CPUTimes>()> cpuTimes_;
  std::mutex mutex_;
  std::unique_ptr<DeviceFile> file_;
  DeviceImage image_;
  std::optional<DeviceFile::Stamp> seen_;  // the file's stamp when image_ was read or written
  std::vector<std::uint8_t> stored_;       // what a writer last read or wrote
  std::string problem_;
  std::uint32_t nextConnection_ = 1;
  std::set<std::uint32_t> connections_;
};

}  // namespace ostrel
