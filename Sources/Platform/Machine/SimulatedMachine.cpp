#include "Platform/Machine/SimulatedMachine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

#include "Platform/Machine/SMCBytes.h"
#include "Platform/SystemPaths.h"

namespace ostrel {
namespace {

// ---- The device file ------------------------------------------------------------------------
//
// header | key records (sorted by key) | fan states | HID services | battery properties (JSON)

constexpr char fileMagic[8] = {'O', 'S', 'T', 'R', 'L', 'S', 'M', 'C'};
constexpr std::uint32_t fileVersion = 1;
constexpr std::uint32_t maxKeys = 4096;
constexpr std::uint32_t maxFans = 16;
constexpr std::uint32_t maxHID = 256;
constexpr std::uint32_t maxBattery = 1u << 20;

constexpr std::uint8_t attributeRead = 0x80;
constexpr std::uint8_t attributeWrite = 0x40;

constexpr std::uint8_t resultSuccess = 0;
constexpr std::uint8_t resultRefused = 0x82;
constexpr std::uint8_t resultKeyNotFound = 0x84;

constexpr std::size_t blockSize = 80;

enum Role : std::uint8_t {
  fixedValue,
  sensor,
  fanActual,
  fanMin,
  fanMax,
  fanTarget,
  fanMode,
  fanTest,
  forceMask
};

struct Dynamics {
  double value;
  double idle;
  double load;
  double cooling;
  double lag;
};

struct Header {
  char magic[8];
  std::uint32_t version;
  std::uint32_t keyCount;
  std::uint32_t fanCount;
  std::uint32_t hidCount;
  std::uint32_t batteryLength;
  std::uint32_t modeNeedsUnlock;
  char profile[64];
  char model[64];
  double autoStart;
  double autoFull;
  double fanRate;
  double lastStep;
  double cpuLoad;
  double lastLoadSample;
  std::uint64_t cpuBusy;
  std::uint64_t cpuTotal;
  std::uint64_t forceMask;
  std::uint32_t unlocked;
  std::uint32_t reserved;
};

struct KeyRecord {
  std::uint32_t key;
  std::uint32_t type;
  std::uint32_t size;
  std::uint8_t attributes;
  std::uint8_t role;
  std::uint8_t fan;
  std::uint8_t reserved;
  Dynamics dynamics;
  std::uint8_t bytes[32];
};

struct FanState {
  double min;
  double max;
  double actual;
  double target;  // the SMC's own under automatic control, the written one under manual control
  std::uint32_t mode;
  std::uint32_t reserved;
};

struct HIDRecord {
  char product[64];
  std::uint32_t productKind;  // 0 absent, 1 text, 2 number
  std::uint32_t reserved;
  double productNumber;
  Dynamics dynamics;
};

// The hottest temperature sensor: SMC sensor keys named "T..." and every HID service. Nothing for a
// machine without one.
std::optional<double> hottestOf(const KeyRecord* keys, std::uint32_t keyCount, const HIDRecord* hid,
                                std::uint32_t hidCount) {
  std::optional<double> hottest;
  auto take = [&](double value) {
    if (!hottest || value > *hottest) hottest = value;
  };
  for (std::uint32_t i = 0; i < keyCount; ++i) {
    if (keys[i].role == sensor && (keys[i].key >> 24) == 'T') take(keys[i].dynamics.value);
  }
  for (std::uint32_t i = 0; i < hidCount; ++i) take(hid[i].dynamics.value);
  return hottest;
}

std::size_t fileSize(std::uint32_t keys, std::uint32_t fans, std::uint32_t hid, std::uint32_t battery) {
  return sizeof(Header) + keys * sizeof(KeyRecord) + fans * sizeof(FanState) + hid * sizeof(HIDRecord) +
         battery;
}

template <std::size_t N>
void copyText(char (&target)[N], const std::string& text) {
  std::memset(target, 0, N);
  std::memcpy(target, text.data(), std::min(text.size(), N - 1));
}

template <std::size_t N>
std::string readText(const char (&source)[N]) {
  return std::string(source, strnlen(source, N));
}

std::string keyText(std::uint32_t key) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) text[static_cast<std::size_t>(i)] = static_cast<char>(key >> (24 - 8 * i));
  return text;
}

std::string fanKey(std::size_t index, const char* suffix) {
  static constexpr char digits[] = "0123456789ABCDEF";
  return std::string("F") + digits[index & 15] + suffix;
}

// The width a sensor of the type has on the real SMC.
std::uint32_t naturalSize(const std::string& type) {
  if (type == "flt " || type == "ui32" || type == "si32") return 4;
  if (type == "ui8 " || type == "si8 " || type == "flag") return 1;
  return 2;
}

Dynamics dynamicsOf(const MachineProfile::Dynamics& profile) {
  return {profile.idle, profile.idle, profile.load, profile.cooling, profile.lag};
}

KeyRecord record(const std::string& key, const std::string& type, std::uint32_t size, Role role,
                 bool writable, std::size_t fan = 0) {
  KeyRecord entry{};
  entry.key = SMCBytes::code(key);
  entry.type = SMCBytes::code(type);
  entry.size = size;
  entry.attributes = attributeRead | (writable ? attributeWrite : 0);
  entry.role = role;
  entry.fan = static_cast<std::uint8_t>(fan);
  return entry;
}

std::vector<std::uint8_t> build(const MachineProfile& profile) {
  std::vector<KeyRecord> keys;
  std::uint32_t fanSize = profile.fanType == "flt " ? 4 : 2;

  for (const auto& item : profile.sensors) {
    KeyRecord entry = record(item.key, item.type, naturalSize(item.type), sensor, false);
    entry.dynamics = dynamicsOf(item.dynamics);
    keys.push_back(entry);
  }
  for (std::size_t i = 0; i < profile.fans.size(); ++i) {
    keys.push_back(record(fanKey(i, "Ac"), profile.fanType, fanSize, fanActual, false, i));
    keys.push_back(record(fanKey(i, "Mn"), profile.fanType, fanSize, fanMin, false, i));
    keys.push_back(record(fanKey(i, "Mx"), profile.fanType, fanSize, fanMax, false, i));
    keys.push_back(record(fanKey(i, "Tg"), profile.fanType, fanSize, fanTarget, true, i));
    if (profile.modeKeys) keys.push_back(record(fanKey(i, "Md"), "ui8 ", 1, fanMode, true, i));
    if (!profile.fans[i].name.empty()) {
      // The identification record: four bytes of header, then the name, zero-padded.
      KeyRecord id = record(fanKey(i, "ID"), "{fds", 16, fixedValue, false, i);
      std::memcpy(id.bytes + 4, profile.fans[i].name.data(),
                  std::min<std::size_t>(profile.fans[i].name.size(), 12));
      keys.push_back(id);
    }
  }
  KeyRecord fanCount = record("FNum", "ui8 ", 1, fixedValue, false);
  fanCount.bytes[0] = static_cast<std::uint8_t>(profile.fans.size());
  keys.push_back(fanCount);
  if (profile.fanTest) keys.push_back(record("Ftst", "ui8 ", 1, fanTest, true));
  if (profile.forceBits) keys.push_back(record("FS! ", "ui16", 2, forceMask, true));

  for (const auto& key : profile.keys) {
    KeyRecord entry = record(key.key, key.type, key.size, fixedValue, false);
    if (key.value && !SMCBytes::encode(entry.type, entry.size, *key.value, entry.bytes)) {
      throw std::runtime_error("machine profile: key " + key.key + " cannot hold a number of type " +
                               key.type);
    }
    if (key.text && key.textOffset < entry.size) {
      std::memcpy(entry.bytes + key.textOffset, key.text->data(),
                  std::min<std::size_t>(key.text->size(), entry.size - key.textOffset));
    }
    // An empty vector's data() may be null, which memcpy must never be given, even for no bytes.
    if (!key.bytes.empty())
      std::memcpy(entry.bytes, key.bytes.data(), std::min<std::size_t>(key.bytes.size(), entry.size));
    keys.push_back(entry);
  }

  KeyRecord count = record("#KEY", "ui32", 4, fixedValue, false);
  keys.push_back(count);
  std::sort(keys.begin(), keys.end(), [](const KeyRecord& a, const KeyRecord& b) { return a.key < b.key; });
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (keys[i].key == keys[i - 1].key)
      throw std::runtime_error("machine profile: key " + keyText(keys[i].key) + " twice");
  }
  if (keys.size() > maxKeys) throw std::runtime_error("machine profile: too many keys");
  for (KeyRecord& entry : keys) {
    if (entry.key == SMCBytes::code("#KEY"))
      SMCBytes::encode(entry.type, 4, static_cast<double>(keys.size()), entry.bytes);
  }

  std::string battery = profile.battery ? profile.battery->dump() : std::string();
  if (profile.hid.size() > maxHID || battery.size() > maxBattery)
    throw std::runtime_error("machine profile: too large");

  Header header{};
  std::memcpy(header.magic, fileMagic, sizeof(fileMagic));
  header.version = fileVersion;
  header.keyCount = static_cast<std::uint32_t>(keys.size());
  header.fanCount = static_cast<std::uint32_t>(profile.fans.size());
  header.hidCount = static_cast<std::uint32_t>(profile.hid.size());
  header.batteryLength = static_cast<std::uint32_t>(battery.size());
  header.modeNeedsUnlock = profile.fanTest ? 1 : 0;
  copyText(header.profile, profile.name);
  copyText(header.model, profile.model);
  header.autoStart = profile.autoStart;
  header.autoFull = profile.autoFull;
  header.fanRate = profile.fanRate;

  std::vector<std::uint8_t> bytes(
      fileSize(header.keyCount, header.fanCount, header.hidCount, header.batteryLength));
  std::uint8_t* cursor = bytes.data();
  auto put = [&cursor](const void* data, std::size_t size) {
    std::memcpy(cursor, data, size);
    cursor += size;
  };
  put(&header, sizeof(header));
  put(keys.data(), keys.size() * sizeof(KeyRecord));
  for (const auto& fan : profile.fans) {
    FanState state{fan.min, fan.max, fan.min, fan.min, 0, 0};
    put(&state, sizeof(state));
  }
  for (const auto& service : profile.hid) {
    HIDRecord entry{};
    if (service.product.is_string()) {
      copyText(entry.product, service.product.get<std::string>());
      entry.productKind = 1;
    } else if (service.product.is_number()) {
      entry.productKind = 2;
      entry.productNumber = service.product.get<double>();
    }
    entry.dynamics = dynamicsOf(service.dynamics);
    put(&entry, sizeof(entry));
  }
  put(battery.data(), battery.size());
  return bytes;
}

[[noreturn]] void failWithErrno(const std::string& what, const std::filesystem::path& path) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// Writes the device file completely under a temporary name first, so no process ever maps a
// half-written one. Without `replace` an existing file wins (another process was faster).
void install(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, bool replace) {
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  std::filesystem::path temporary = path;
  temporary += ".new-" + std::to_string(::getpid());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) failWithErrno("cannot create", temporary);
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) {
      ::close(fd);
      ::unlink(temporary.c_str());
      failWithErrno("cannot write", temporary);
    }
    written += static_cast<std::size_t>(result);
  }
  ::fchmod(fd, 0666);  // shared by the daemon and every user's app
  ::close(fd);
  if (replace) {
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
      ::unlink(temporary.c_str());
      failWithErrno("cannot install", path);
    }
    return;
  }
  if (::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    ::unlink(temporary.c_str());
    failWithErrno("cannot install", path);
  }
  ::unlink(temporary.c_str());
}

double realTime() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::uint32_t readU32(const std::uint8_t* block, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, block + offset, sizeof(value));
  return value;
}

void writeU32(std::uint8_t* block, std::size_t offset, std::uint32_t value) {
  std::memcpy(block + offset, &value, sizeof(value));
}

// Byte offsets inside the parameter block.
enum : std::size_t {
  offsetKey = 0,
  offsetDataSize = 28,
  offsetDataType = 32,
  offsetAttributes = 36,
  offsetResult = 40,
  offsetCommand = 42,
  offsetData32 = 44,
  offsetBytes = 48,
};

}  // namespace

// ---- Access to the mapped state ------------------------------------------------------------

struct SimulatedMachine::Mapping {
  Header* header;
  KeyRecord* keys;
  FanState* fans;
  HIDRecord* hid;
  const char* battery;
};

// Holds the process's mutex and the file lock shared with every other process.
class SimulatedMachine::Locked {
 public:
  explicit Locked(SimulatedMachine& machine) : machine_(machine), guard_(machine.mutex_) {
    while (::flock(machine_.fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    auto* base = static_cast<std::uint8_t*>(machine_.base_);
    map_.header = reinterpret_cast<Header*>(base);
    map_.keys = reinterpret_cast<KeyRecord*>(base + sizeof(Header));
    map_.fans = reinterpret_cast<FanState*>(map_.keys + machine_.keyCount_);
    map_.hid = reinterpret_cast<HIDRecord*>(map_.fans + machine_.fanCount_);
    map_.battery = reinterpret_cast<const char*>(map_.hid + machine_.hidCount_);
  }
  ~Locked() { ::flock(machine_.fd_, LOCK_UN); }
  Locked(const Locked&) = delete;

  // Whether the file still has the length it was mapped with. Anyone may write the file; one that
  // was cut short would fault on the first access beyond its end, so it is not touched at all.
  bool intact() const {
    struct stat info {};
    return ::fstat(machine_.fd_, &info) == 0 && info.st_size >= static_cast<off_t>(machine_.length_);
  }
  Locked& operator=(const Locked&) = delete;

  const Mapping& operator*() const { return map_; }
  const Mapping* operator->() const { return &map_; }

  KeyRecord* find(std::uint32_t key) const {
    KeyRecord* end = map_.keys + machine_.keyCount_;
    KeyRecord* found =
        std::lower_bound(map_.keys, end, key, [](const KeyRecord& r, std::uint32_t k) { return r.key < k; });
    if (found != end && found->key == key) return found;
    // The order is ours, but the file is shared: fall back to a plain search.
    for (KeyRecord* entry = map_.keys; entry != end; ++entry) {
      if (entry->key == key) return entry;
    }
    return nullptr;
  }

  FanState* fan(const KeyRecord& entry) const {
    return entry.fan < machine_.fanCount_ ? &map_.fans[entry.fan] : nullptr;
  }

 private:
  SimulatedMachine& machine_;
  std::lock_guard<std::mutex> guard_;
  Mapping map_{};
};

SimulatedMachine::SimulatedMachine(Options options)
    : path_(options.device),
      clock_(options.clock ? options.clock : realTime),
      cpuTimes_(options.cpuTimes ? options.cpuTimes : CPUTimes::read) {
  map(options);
}

SimulatedMachine::~SimulatedMachine() {
  if (base_ != nullptr) ::munmap(base_, length_);
  if (fd_ >= 0) ::close(fd_);
}

void SimulatedMachine::map(const Options& options) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
      if (errno != ENOENT || !options.profile || attempt > 0)
        failWithErrno("cannot open simulated SMC", path_);
      install(path_, build(*options.profile), false);
      continue;
    }
    struct stat info {};
    std::string problem;
    if (::fstat(fd_, &info) != 0 || info.st_size < static_cast<off_t>(sizeof(Header))) {
      problem = "too short";
    } else {
      length_ = static_cast<std::size_t>(info.st_size);
      base_ = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
      if (base_ == MAP_FAILED) {
        base_ = nullptr;
        failWithErrno("cannot map simulated SMC", path_);
      }
      const auto* header = static_cast<const Header*>(base_);
      keyCount_ = header->keyCount;
      fanCount_ = header->fanCount;
      hidCount_ = header->hidCount;
      batteryLength_ = header->batteryLength;
      if (std::memcmp(header->magic, fileMagic, sizeof(fileMagic)) != 0 || header->version != fileVersion) {
        problem = "not a simulated SMC device of this version";
      } else if (keyCount_ > maxKeys || fanCount_ > maxFans || hidCount_ > maxHID ||
                 batteryLength_ > maxBattery ||
                 fileSize(keyCount_, fanCount_, hidCount_, batteryLength_) != length_) {
        problem = "damaged";
      } else if (options.replaceOtherProfile && options.profile &&
                 readText(header->profile) != options.profile->name) {
        problem = "made from another profile";
      }
    }
    if (problem.empty()) return;
    if (base_ != nullptr) ::munmap(base_, length_);
    base_ = nullptr;
    ::close(fd_);
    fd_ = -1;
    if (!options.profile || attempt > 0)
      throw std::runtime_error("simulated SMC " + path_.string() + " is " + problem);
    install(path_, build(*options.profile), true);
  }
}

std::string SimulatedMachine::profileName() const {
  return readText(static_cast<const Header*>(base_)->profile);
}

std::string SimulatedMachine::model() const {
  return readText(static_cast<const Header*>(base_)->model);
}

// ---- Simulation -------------------------------------------------------------------------------

void SimulatedMachine::sampleLoad(double now) {
  Header& header = *static_cast<Header*>(base_);
  if (header.lastLoadSample > 0 && now - header.lastLoadSample < 0.5 && now >= header.lastLoadSample) return;
  std::optional<CPUTimes> times = cpuTimes_();
  if (!times) return;
  if (header.cpuTotal > 0 && times->total > header.cpuTotal && times->busy >= header.cpuBusy) {
    double busy = static_cast<double>(times->busy - header.cpuBusy);
    double total = static_cast<double>(times->total - header.cpuTotal);
    header.cpuLoad = std::clamp(busy / total, 0.0, 1.0);
  }
  header.cpuBusy = times->busy;
  header.cpuTotal = times->total;
  header.lastLoadSample = now;
}

void SimulatedMachine::advance() {
  Header& header = *static_cast<Header*>(base_);
  double now = clock_();
  sampleLoad(now);
  if (!(header.lastStep > 0) || now < header.lastStep) header.lastStep = now;
  // A machine nobody asked for a long time has settled; two minutes of catching up is plenty.
  double elapsed = std::min(now - header.lastStep, 120.0);
  if (elapsed < 0.05) return;
  header.lastStep = now;
  while (elapsed > 1e-9) {
    double slice = std::min(elapsed, 0.25);
    step(slice);
    elapsed -= slice;
  }
}

void SimulatedMachine::step(double seconds) {
  auto* base = static_cast<std::uint8_t*>(base_);
  Header& header = *reinterpret_cast<Header*>(base);
  auto* keys = reinterpret_cast<KeyRecord*>(base + sizeof(Header));
  auto* fans = reinterpret_cast<FanState*>(keys + keyCount_);
  auto* hid = reinterpret_cast<HIDRecord*>(fans + fanCount_);
  double load = std::isfinite(header.cpuLoad) ? std::clamp(header.cpuLoad, 0.0, 1.0) : 0.0;

  double airflow = 0;
  for (std::uint32_t i = 0; i < fanCount_; ++i) {
    const FanState& fan = fans[i];
    if (fan.max > fan.min) airflow += std::clamp((fan.actual - fan.min) / (fan.max - fan.min), 0.0, 1.0);
  }
  if (fanCount_ > 0) airflow /= fanCount_;

  auto follow = [&](Dynamics& d) {
    double target = d.idle + (d.load - d.idle) * load - d.cooling * airflow;
    d.value = d.lag > 0 ? d.value + (target - d.value) * (1 - std::exp(-seconds / d.lag)) : target;
    if (!std::isfinite(d.value)) d.value = d.idle;
  };
  for (std::uint32_t i = 0; i < keyCount_; ++i) {
    if (keys[i].role == sensor) follow(keys[i].dynamics);
  }
  for (std::uint32_t i = 0; i < hidCount_; ++i) follow(hid[i].dynamics);

  double hottest = hottestOf(keys, keyCount_, hid, hidCount_).value_or(-1e9);
  double span = header.autoFull - header.autoStart;
  double demand = span > 0 ? std::clamp((hottest - header.autoStart) / span, 0.0, 1.0) : 0.0;
  double rate = std::isfinite(header.fanRate) && header.fanRate > 0 ? header.fanRate : 1200;
  for (std::uint32_t i = 0; i < fanCount_; ++i) {
    FanState& fan = fans[i];
    bool forced = i < 64 && ((header.forceMask >> i) & 1) != 0;
    bool manual = fan.mode == 1 || forced;
    double goal = manual ? std::clamp(fan.target, fan.min, std::max(fan.min, fan.max))
                         : fan.min + (fan.max - fan.min) * demand;
    if (!std::isfinite(goal)) goal = fan.min;
    if (!manual) fan.target = goal;
    double limit = rate * seconds;
    fan.actual += std::clamp(goal - fan.actual, -limit, limit);
    if (!std::isfinite(fan.actual)) fan.actual = fan.min;
  }
}

// ---- The driver ------------------------------------------------------------------------------

std::int32_t SimulatedMachine::open(std::uint32_t& connection) {
  std::lock_guard guard(mutex_);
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
  if (selector != blockSelector || inputSize != blockSize || outputSize < blockSize) return badArgument;
  {
    std::lock_guard guard(mutex_);
    if (!connections_.contains(connection)) return notOpen;
  }
  std::uint8_t in[blockSize];
  std::memcpy(in, input, blockSize);
  std::uint8_t out[blockSize] = {};
  const std::uint8_t command = in[offsetCommand];
  const std::uint32_t key = readU32(in, offsetKey);

  // Writes need root, as on the real machine; the kernel says so before the SMC sees anything.
  if (command == 6 && ::geteuid() != 0) return notPrivileged;

  Locked state(*this);
  if (!state.intact()) return notOpen;
  advance();
  std::uint8_t result = resultSuccess;
  KeyRecord* entry = command == 8 ? nullptr : state.find(key);
  const std::uint32_t size = entry ? std::min<std::uint32_t>(entry->size, 32) : 0;

  switch (command) {
    case 9:  // key information
      if (entry == nullptr) {
        result = resultKeyNotFound;
        break;
      }
      writeU32(out, offsetDataSize, entry->size);
      writeU32(out, offsetDataType, entry->type);
      out[offsetAttributes] = entry->attributes;
      break;

    case 5: {  // read
      if (entry == nullptr) {
        result = resultKeyNotFound;
        break;
      }
      std::uint8_t* bytes = out + offsetBytes;
      FanState* fan = state.fan(*entry);
      std::optional<double> number;
      switch (entry->role) {
        case sensor:
          number = entry->dynamics.value;
          break;
        case fanActual:
          if (fan) number = fan->actual;
          break;
        case fanMin:
          if (fan) number = fan->min;
          break;
        case fanMax:
          if (fan) number = fan->max;
          break;
        case fanTarget:
          if (fan) number = fan->target;
          break;
        case fanMode:
          if (fan) number = fan->mode;
          break;
        case fanTest:
          number = state->header->unlocked;
          break;
        case forceMask:
          number = static_cast<double>(state->header->forceMask & 0xFFFF);
          break;
        default:
          break;
      }
      if (!number || !SMCBytes::encode(entry->type, size, *number, bytes))
        std::memcpy(bytes, entry->bytes, size);
      writeU32(out, offsetKey, key);
      break;
    }

    case 6: {  // write
      if (entry == nullptr) {
        result = resultKeyNotFound;
        break;
      }
      std::optional<double> value;
      if ((entry->attributes & attributeWrite) != 0 && readU32(in, offsetDataSize) == entry->size) {
        value = SMCBytes::decode(entry->type, in + offsetBytes, size);
      }
      FanState* fan = state.fan(*entry);
      Header& header = *state->header;
      result = resultRefused;
      if (!value || !std::isfinite(*value)) break;
      switch (entry->role) {
        case fanTarget:
          // Under automatic control the SMC overwrites the target again at its next step.
          if (fan && *value >= 0) {
            fan->target = *value;
            result = resultSuccess;
          }
          break;
        case fanMode:
          if (fan && (*value == 0 || *value == 1)) {
            if (*value == 1 && header.modeNeedsUnlock != 0 && header.unlocked == 0) break;
            fan->mode = static_cast<std::uint32_t>(*value);
            result = resultSuccess;
          }
          break;
        case fanTest:
          if (*value == 0 || *value == 1) {
            header.unlocked = static_cast<std::uint32_t>(*value);
            // Locking the fans again hands every fan back to automatic control.
            if (*value == 0) {
              for (std::uint32_t i = 0; i < fanCount_; ++i) state->fans[i].mode = 0;
            }
            result = resultSuccess;
          }
          break;
        case forceMask:
          if (*value >= 0 && *value <= 65535) {
            header.forceMask = static_cast<std::uint64_t>(*value);
            result = resultSuccess;
          }
          break;
        default:
          break;
      }
      break;
    }

    case 8: {  // key at index
      std::uint32_t index = readU32(in, offsetData32);
      if (index >= keyCount_) {
        result = resultKeyNotFound;
        break;
      }
      writeU32(out, offsetKey, state->keys[index].key);
      break;
    }

    default:
      result = resultRefused;
  }
  out[offsetResult] = result;
  std::memcpy(output, out, blockSize);
  outputSize = blockSize;
  return success;
}

// ---- HID and battery ---------------------------------------------------------------------------

int SimulatedMachine::serviceCount() {
  return static_cast<int>(hidCount_);
}

HIDEventSystem::Property SimulatedMachine::product(int service) {
  if (service < 0 || static_cast<std::uint32_t>(service) >= hidCount_) return std::monostate{};
  Locked state(*this);
  if (!state.intact()) return std::monostate{};
  const HIDRecord& entry = state->hid[service];
  if (entry.productKind == 1) return readText(entry.product);
  if (entry.productKind == 2) return entry.productNumber;
  return std::monostate{};
}

std::optional<double> SimulatedMachine::temperature(int service) {
  if (service < 0 || static_cast<std::uint32_t>(service) >= hidCount_) return std::nullopt;
  Locked state(*this);
  if (!state.intact()) return std::nullopt;
  advance();
  return state->hid[service].dynamics.value;
}

std::optional<SimulatedMachine::Heat> SimulatedMachine::heat() {
  Locked state(*this);
  if (!state.intact()) return std::nullopt;
  advance();
  const auto hottest = hottestOf(state->keys, keyCount_, state->hid, hidCount_);
  if (!hottest) return std::nullopt;
  return Heat{*hottest, state->header->autoStart, state->header->autoFull};
}

std::optional<nlohmann::json> SimulatedMachine::properties() {
  if (batteryLength_ == 0) return std::nullopt;
  std::string text;
  {
    Locked state(*this);
    if (!state.intact()) return std::nullopt;
    text.assign(state->battery, batteryLength_);
  }
  nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  return json;
}

// ---- Settings ----------------------------------------------------------------------------------

namespace {

std::mutex sharedMutex;
std::shared_ptr<SimulatedMachine> sharedMachine;
std::string sharedKey;
std::string sharedError;

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Whether this process could create the file: the nearest existing folder above it must be
// writable.
bool creatable(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  std::error_code error;
  while (!folder.empty() && !std::filesystem::exists(folder, error)) {
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

SimulatedMachine::Settings SimulatedMachine::settings() {
  nlohmann::json file = nlohmann::json::object();
  std::ifstream stream(SystemPaths::system("/Library/Preferences/dev.ostrel.simulated-smc.json"));
  if (stream) {
    nlohmann::json parsed = nlohmann::json::parse(stream, nullptr, false);
    if (parsed.is_object()) file = std::move(parsed);
  }
  auto fromFile = [&file](const char* key) -> std::optional<std::string> {
    auto found = file.find(key);
    if (found == file.end() || !found->is_string() || found->get<std::string>().empty()) return std::nullopt;
    return found->get<std::string>();
  };

  Settings settings;
  std::optional<std::string> profile = environment("OSTREL_SMC_PROFILE");
  if (!profile) profile = fromFile("profile");
  settings.profileChosen = profile.has_value();
  settings.profile = profile.value_or("apple-silicon");

  std::optional<std::string> device = environment("OSTREL_SMC_DEVICE");
  if (!device) device = fromFile("device");
  if (device) {
    settings.device = *device;
  } else {
    settings.device = SystemPaths::system("/var/db/ostrel/AppleSMC.device");
    std::error_code error;
    if (!std::filesystem::exists(settings.device, error) && !creatable(settings.device)) {
      settings.device = SystemPaths::user("Library/Caches/dev.ostrel/AppleSMC.device");
      settings.fallback = true;
    }
  }
  return settings;
}

std::shared_ptr<SimulatedMachine> SimulatedMachine::shared() {
  Settings chosen = settings();
  std::string key = chosen.device.string() + '\n' + chosen.profile + (chosen.profileChosen ? "\n!" : "");
  std::lock_guard guard(sharedMutex);
  if (sharedMachine && key == sharedKey) return sharedMachine;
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
