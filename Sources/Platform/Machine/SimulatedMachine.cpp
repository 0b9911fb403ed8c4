/*
 * Presents one device file as an SMC driver, a set of HID services and a battery registry. Calls
 * that need the machine's state take mutex_ and go through withImage, which makes sure the right
 * file is open, refreshes the image, moves it on in time if asked, runs the caller's work and
 * stores a writer's changes. The static functions choose the device and profile from the
 * environment, a settings file or defaults, and shared() keeps one machine for those settings
 * under a mutex of its own. After construction, device errors are kept as text instead of being
 * thrown to the caller.
 */
#include "Platform/Machine/SimulatedMachine.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "Platform/Files/SmallFile.h"
#include "Platform/Machine/MachineDynamics.h"
#include "Platform/Machine/SMCCommands.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/JsonText.h"

namespace ostrel {
namespace {

// Seconds since the system clock's epoch mean the same in every process, which matters because the
// machine's state is shared through a file.
double realTime() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// DeviceFile uses path_ and profile_, so both must stay declared before file_ in the class. What
// its constructor throws leaves this one too.
SimulatedMachine::SimulatedMachine(Options options)
    : path_(options.device),
      profile_(std::move(options.profile)),
      clock_(options.clock ? options.clock : realTime),
      cpuTimes_(options.cpuTimes ? options.cpuTimes : CPUTimes::read),
      file_(std::make_unique<DeviceFile>(path_, profile_, options.replaceOtherProfile)) {}

SimulatedMachine::~SimulatedMachine() = default;

// ---- Keeping the state -------------------------------------------------------------------------

bool SimulatedMachine::reopenIfReplaced() {
  if (file_ && file_->stillAtPath()) return true;
  // The old stamp has to go with the old file, or a new file with an equal stamp would pass for
  // unchanged. If opening fails, file_ stays empty and the next call tries again.
  file_.reset();
  seen_.reset();
  try {
    // The false means that a device put here later from another profile is taken as it is;
    // replacing one is left to the constructor.
    file_ = std::make_unique<DeviceFile>(path_, profile_, false);
    return true;
  } catch (const std::exception& error) {
    problem_ = error.what();
    return false;
  }
}

// A reader keeps its copy (and what it made of it) while no writer has touched the file; a
// writer's copy is the file's as long as the stamp is the one it left.
bool SimulatedMachine::load() {
  // Needs an open file, so reopenIfReplaced must have succeeded first.
  std::optional<DeviceFile::Stamp> now = file_->stamp();
  if (!now) {
    problem_ = "simulated SMC " + path_.string() + " is too short";
    return false;
  }
  if (seen_ && *now == *seen_) return true;
  std::string problem;
  std::optional<DeviceImage> image = file_->read(problem);
  if (!image) {
    problem_ = "simulated SMC " + path_.string() + " is " + problem;
    seen_.reset();
    return false;
  }
  image_ = std::move(*image);
  // Uses the sequence of the image just read, not the one in `now`: a reader holds no lock, and a
  // writer may have stored a newer state between the two steps.
  seen_ = DeviceFile::Stamp{image_.header.sequence, now->length};
  // Only a writer compares against these bytes, to decide whether to store.
  if (file_->writable()) stored_ = image_.bytes();
  return true;
}

// The caller must hold mutex_. Work is skipped when the device cannot be used, so callers set
// their result to a default beforehand. False can also come after work has run, when storing its
// changes throws.
template <class Work>
bool SimulatedMachine::withImage(bool advance, Work&& work) {
  try {
    if (!reopenIfReplaced()) return false;
    std::optional<DeviceFile::Lock> lock;
    // Taken before loading and held until after the write, so that no other writer's change can
    // fall between them and be lost.
    if (file_->writable()) lock.emplace(*file_);
    if (!load()) return false;
    // Comes before the work, so that reads answer for the present and writes apply to the state as
    // it is now.
    if (advance) MachineDynamics::advance(image_, clock_(), cpuTimes_);
    work(image_);
    // Most calls change nothing (the machine moves on at most every 50 ms): the image is turned
    // into bytes only to be written.
    if (file_->writable() && !image_.sameAs(stored_)) {
      // The stamp is taken after the write, so this process's own change does not make the next
      // call read the file again.
      stored_ = file_->write(image_);
      seen_ = DeviceFile::Stamp{image_.header.sequence, stored_.size()};
    }
    problem_.clear();
    return true;
  } catch (const std::exception& error) {
    problem_ = error.what();
    // The image may be half changed by now; without a stamp the next call replaces it with the
    // file's state.
    seen_.reset();
    return false;
  }
}

std::string SimulatedMachine::profileName() {
  std::lock_guard guard(mutex_);
  std::string name;
  // The name does not depend on time, so the machine is not moved on for it.
  withImage(false, [&name](DeviceImage& image) { name = image.profileName(); });
  return name;
}

std::string SimulatedMachine::model() {
  std::lock_guard guard(mutex_);
  std::string model;
  withImage(false, [&model](DeviceImage& image) { model = image.modelName(); });
  return model;
}

bool SimulatedMachine::writesDevice() {
  std::lock_guard guard(mutex_);
  // Reopening first makes the answer hold for the file now at the path, and keeps file_ from being
  // used while empty.
  return reopenIfReplaced() && file_->writable();
}

std::string SimulatedMachine::problem() {
  std::lock_guard guard(mutex_);
  return problem_;
}

// ---- The driver --------------------------------------------------------------------------------

std::int32_t SimulatedMachine::open(std::uint32_t& connection) {
  std::lock_guard guard(mutex_);
  // Numbers count up from 1 and are not handed out again after close (short of 32-bit overflow),
  // so an old number is not mistaken for a newer connection.
  connection = nextConnection_++;
  connections_.insert(connection);
  return success;
}

void SimulatedMachine::close(std::uint32_t connection) {
  std::lock_guard guard(mutex_);
  connections_.erase(connection);
}

std::int32_t SimulatedMachine::callStructMethod(std::uint32_t connection, std::uint32_t selector,
                                                const void* input, std::size_t inputSize, void* output,
                                                std::size_t& outputSize) {
  using namespace SMCCommands;
  // The sizes must be checked before the copy below. A larger output buffer is accepted;
  // outputSize then comes back as 80.
  if (selector != blockSelector || inputSize != blockSize || outputSize < blockSize) return badArgument;
  std::uint8_t in[blockSize];
  std::memcpy(in, input, blockSize);
  // Writes need root, as on the real machine; the kernel says so before the SMC sees anything.
  if (in[offsetCommand] == commandWrite && ::geteuid() != 0) return notPrivileged;

  std::lock_guard guard(mutex_);
  if (!connections_.contains(connection)) return notOpen;
  // Filled only when answer runs, so both checks after withImage must come before the copy to the
  // caller. Being a local copy, it also lets input and output be the same buffer.
  std::uint8_t out[blockSize];
  std::int32_t status = success;
  bool usable = withImage(true, [&](DeviceImage& image) {
    // A write this process could not store would be seen by nobody: refused, not pretended.
    if (in[offsetCommand] == commandWrite && !file_->writable()) {
      status = notWritable;
      return;
    }
    answer(image, in, out);
  });
  if (!usable) return notOpen;
  if (status != success) return status;
  std::memcpy(output, out, blockSize);
  outputSize = blockSize;
  return success;
}

// ---- HID and battery ---------------------------------------------------------------------------

int SimulatedMachine::serviceCount() {
  std::lock_guard guard(mutex_);
  int count = 0;
  withImage(false, [&count](DeviceImage& image) { count = static_cast<int>(image.hid.size()); });
  return count;
}

HIDEventSystem::Property SimulatedMachine::product(int service) {
  std::lock_guard guard(mutex_);
  // This stays the answer for a service index out of range, an unusable device, or a product kind
  // other than 1 (text) and 2 (number).
  Property property = std::monostate{};
  withImage(false, [&](DeviceImage& image) {
    if (service < 0 || static_cast<std::size_t>(service) >= image.hid.size()) return;
    const DeviceImage::HIDRecord& entry = image.hid[static_cast<std::size_t>(service)];
    if (entry.productKind == 1) property = entry.productText();
    if (entry.productKind == 2) property = entry.productNumber;
  });
  return property;
}

std::optional<double> SimulatedMachine::temperature(int service) {
  std::lock_guard guard(mutex_);
  std::optional<double> value;
  // Temperatures follow load over time, so the machine is brought up to the present first.
  withImage(true, [&](DeviceImage& image) {
    if (service >= 0 && static_cast<std::size_t>(service) < image.hid.size())
      value = image.hid[static_cast<std::size_t>(service)].dynamics.value;
  });
  return value;
}

std::optional<SimulatedMachine::Heat> SimulatedMachine::heat() {
  std::lock_guard guard(mutex_);
  std::optional<Heat> heat;
  withImage(true, [&heat](DeviceImage& image) {
    if (auto hottest = MachineDynamics::hottest(image))
      heat = Heat{*hottest, image.header.autoStart, image.header.autoFull};
  });
  return heat;
}

std::optional<nlohmann::json> SimulatedMachine::properties() {
  std::string text;
  {
    // The lock covers only the copying of the text; parsing happens after it is released.
    std::lock_guard guard(mutex_);
    withImage(false, [&text](DeviceImage& image) { text = image.battery; });
  }
  if (text.empty()) return std::nullopt;
  nlohmann::json json = JsonText::parse(text);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  return json;
}

// ---- Settings ----------------------------------------------------------------------------------

namespace {

// Guards the three variables below, which shared() and lastError() use from any thread.
std::mutex sharedMutex;
std::shared_ptr<SimulatedMachine> sharedMachine;
std::string sharedKey;
std::string sharedError;

// A variable set to an empty text counts as not set, so the settings file gets its turn.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Whether this process could create the file: the nearest existing folder above it must be
// writable.
bool creatable(const std::filesystem::path& file) {
  // For /var/db/ostrel/AppleSMC.device with no ostrel folder yet, the search stops at /var/db and
  // tests that.
  std::filesystem::path folder = file.parent_path();
  std::error_code error;
  while (!folder.empty() && !std::filesystem::exists(folder, error)) {
    // The root is its own parent; without this the loop would not end if even the root could not
    // be found.
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

SimulatedMachine::Settings SimulatedMachine::settings() {
  // Stays an empty object when the file is missing or holds something else, so the lookups below
  // simply find nothing.
  nlohmann::json file = nlohmann::json::object();
  std::ifstream stream(SystemPaths::system("/Library/Preferences/dev.ostrel.simulated-smc.json"));
  if (stream) {
    nlohmann::json parsed = JsonText::parse(stream);
    if (parsed.is_object()) file = std::move(parsed);
  }
  auto fromFile = [&file](const char* key) -> std::optional<std::string> {
    auto found = file.find(key);
    if (found == file.end() || !found->is_string() || found->get<std::string>().empty()) return std::nullopt;
    return found->get<std::string>();
  };

  Settings settings;
  std::optional<std::string> profile = environment("OSTREL_SMC_PROFILE");
  settings.profileSource = "OSTREL_SMC_PROFILE";
  if (!profile) {
    profile = fromFile("profile");
    settings.profileSource =
        SystemPaths::system("/Library/Preferences/dev.ostrel.simulated-smc.json").string();
  }
  // Naming "apple-silicon" explicitly differs from getting it by default: only a chosen profile
  // may replace another profile's device.
  settings.profileChosen = profile.has_value();
  settings.profile = profile.value_or("apple-silicon");

  std::optional<std::string> device = environment("OSTREL_SMC_DEVICE");
  if (!device) device = fromFile("device");
  if (device) {
    settings.device = *device;
  } else {
    settings.device = SystemPaths::system("/var/db/ostrel/AppleSMC.device");
    std::error_code error;
    // A system device that exists is used even if this user cannot write it; the per-user file is
    // for when there is none and none can be made.
    if (!std::filesystem::exists(settings.device, error) && !creatable(settings.device)) {
      settings.device = SystemPaths::own(SystemPaths::Base::cache) / "AppleSMC.device";
      settings.fallback = true;
    }
  }
  return settings;
}

std::optional<SimulatedMachine::Refusal> SimulatedMachine::refusal(const Settings& settings) {
  if (!settings.profileChosen) return std::nullopt;
  if (!MachineProfile::isPath(settings.profile)) {
    // Checking the name first separates an unknown name from a known profile whose file does not
    // load.
    const auto names = MachineProfile::names();
    if (std::find(names.begin(), names.end(), settings.profile) == names.end())
      return Refusal{.kind = Refusal::Kind::unknownProfile};
  }
  MachineProfile wanted;
  try {
    wanted = MachineProfile::load(MachineProfile::locate(settings.profile));
  } catch (const std::exception& error) {
    return Refusal{.kind = Refusal::Kind::unreadableProfile, .reason = error.what()};
  }
  // A device this process may replace is made again from the chosen profile when it opens.
  if (creatable(settings.device)) return std::nullopt;
  const auto bytes =
      SmallFile::read(settings.device, DeviceImage::fileSize(DeviceImage::maxKeys, DeviceImage::maxFans,
                                                             DeviceImage::maxHID, DeviceImage::maxBattery));
  // A missing or damaged device is not reported here; below this point only a mismatch of profiles
  // is.
  if (!bytes) return std::nullopt;
  std::string problem;
  const auto image = DeviceImage::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), problem);
  if (!image || image->profileName() == wanted.name) return std::nullopt;
  return Refusal{.kind = Refusal::Kind::otherProfilesDevice,
                 .wanted = wanted.name,
                 .deviceProfile = image->profileName()};
}

std::shared_ptr<SimulatedMachine> SimulatedMachine::shared() {
  Settings chosen = settings();
  // The mark at the end tells a chosen profile from the same one by default, since they open the
  // device with different replacement rules.
  std::string key = chosen.device.string() + '\n' + chosen.profile + (chosen.profileChosen ? "\n!" : "");
  std::lock_guard guard(sharedMutex);
  if (sharedMachine && key == sharedKey) return sharedMachine;
  // Callers that still hold the old machine keep it alive. Dropping it here also means a failed
  // opening returns nothing instead of the machine of earlier settings.
  sharedMachine.reset();
  sharedKey = key;
  Options options;
  options.device = chosen.device;
  options.replaceOtherProfile = chosen.profileChosen;
  try {
    options.profile = MachineProfile::load(MachineProfile::locate(chosen.profile));
  } catch (const std::exception& error) {
    // An existing device file still opens without its profile; remember why creation would fail.
    sharedError = error.what();
  }
  try {
    // If this throws, sharedMachine stays empty and the next call tries again.
    sharedMachine = std::make_shared<SimulatedMachine>(std::move(options));
    sharedError.clear();
  } catch (const std::exception& error) {
    sharedError = error.what();
    sharedKey.clear();
  }
  return sharedMachine;
}

std::string SimulatedMachine::lastError() {
  std::lock_guard guard(sharedMutex);
  return sharedError;
}

}  // namespace ostrel
