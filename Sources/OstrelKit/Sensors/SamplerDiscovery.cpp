// The discovery half of Sampler: the one-time walk over the SMC's keys and its per-user cache.

#include "OstrelKit/Sensors/Sampler.h"

#include "CSMC/smc.h"
#include "CSMC/smc_hid.h"
#include "OstrelKit/Sensors/Catalog.h"
#include "OstrelKit/Support/Text.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Sysctl.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/Utf8.h"

#include <cmath>
#include <system_error>
#include <unordered_map>

namespace ostrel {
namespace {

// Sixteen is as many fans as one hexadecimal digit can number, and fan keys have room for just
// one. The cache parser's highest index, 15, must change together with this.
constexpr int maximumFans = 16;

// Integer, flag and raw-bit types are counters and switches, never measurements.
bool numberLike(FourCC type) {
  std::string text = type.description();
  return !(text.starts_with("ui") || text.starts_with("si") || text == "flag" || text == "hex_");
}

// Every group with a named temperature sensor gets at least one essential sensor, the one that
// read highest (the first on a tie), because the essential scope and the fan failsafe watch only
// those.
void promoteEssentials(std::vector<SensorDescriptor>& sensors,
                       const std::unordered_map<std::uint32_t, double>& values) {
  // Works group by group over the whole list. A group without a named temperature leaves chosen
  // null and gets nothing, and one that already has an essential sensor is left as it is.
  for (SensorGroup group : allSensorGroups) {
    SensorDescriptor* chosen = nullptr;
    double highest = 0;
    bool hasEssential = false;
    for (SensorDescriptor& sensor : sensors) {
      if (sensor.quantity != Quantity::temperature || sensor.group != group || !sensor.known) continue;
      if (sensor.essential) {
        hasEssential = true;
        break;
      }
      auto found = values.find(sensor.info.key.rawValue);
      // A sensor without a recorded value counts as 0. The null test below lets the first
      // candidate in whatever it read, so a group whose values are all 0 still gets one.
      double value = found == values.end() ? 0.0 : found->second;
      if (chosen == nullptr || value > highest) {
        chosen = &sensor;
        highest = value;
      }
    }
    if (chosen != nullptr && !hasEssential) {
      chosen->known = true;
      chosen->essential = true;
    }
  }
}

// An unreadable, non-finite or negative count means no fans, so the discovery goes on without
// them.
int fanCount(smc_handle* conn) {
  double value = 0;
  if (smc_read_double(conn, FourCC("FNum").rawValue, &value) != 0 || !std::isfinite(value) || value < 0)
    return 0;
  // Compared before the cast, because converting a double too large for int is undefined; a count
  // of 1e10 gives 16.
  return value >= maximumFans ? maximumFans : static_cast<int>(value);
}

// Opens a client just for this question and closes it again; the Sampler opens its own later when
// the answer was yes.
bool hidPresent() {
  smc_hid_handle* hid = smc_hid_open();
  bool present = hid != nullptr && smc_hid_count(hid) > 0;
  smc_hid_close(hid);
  return present;
}

}  // namespace

Discovery Sampler::discover(const SMC& smc, const std::string& model, std::optional<std::uint32_t> count,
                            std::stop_token stop) {
  smc_handle* conn = smc.conn();
  Discovery discovery;
  discovery.model = model;
  // loadDiscovery passes the count it has already read, so the key count is not asked for twice.
  discovery.keyCount = count ? *count : smc.keyCount();
  discovery.sensors.reserve(256);
  std::unordered_map<std::uint32_t, double> values;

  for (std::uint32_t index = 0; index < discovery.keyCount; ++index) {
    if (stop.stop_requested()) throw Stopped();
    std::uint32_t raw = 0;
    if (smc_key_at_index(conn, index, &raw) != 0) continue;
    // The two fan-control keys are caught by their raw value before the catalog is asked, since
    // their first letter, "F", stands for no quantity and they would be skipped.
    if (raw == FanKeys::force.rawValue) {
      discovery.fanForceKey = true;
      continue;
    }
    if (raw == FanKeys::test.rawValue) {
      discovery.fanTestKey = true;
      continue;
    }
    FourCC key(raw);
    std::string text = key.description();
    std::optional<Quantity> quantity = Catalog::quantity(text);
    if (!quantity) continue;

    smc_key_info info{};
    double value = 0;
    // A key must both describe itself and deliver a value now. One that fails at this moment is
    // left out of the discovery, and so also of a cache written from it.
    if (smc_key_info_get(conn, raw, &info) != 0 || smc_read_double(conn, raw, &value) != 0) continue;
    if (!Catalog::plausible(value, *quantity)) continue;
    FourCC type(info.type);
    if (!numberLike(type)) continue;

    Catalog::DisplayName name = Catalog::name(text, *quantity);
    SensorDescriptor sensor;
    sensor.info = {key, type, info.size, info.attributes};
    sensor.quantity = *quantity;
    sensor.name = std::move(name.name);
    sensor.group =
        *quantity == Quantity::temperature ? Catalog::temperature(text).entry.group : SensorGroup::other;
    sensor.known = name.known;
    // A key with a derived name is not essential at this point, even if its prefix matches;
    // promoteEssentials skips unnamed sensors too.
    sensor.essential = name.known && Catalog::isEssential(text);
    discovery.sensors.push_back(std::move(sensor));
    // Kept beside the sensors because a SensorDescriptor holds no value, yet promoteEssentials has
    // to compare readings.
    values.try_emplace(raw, value);
  }
  // Has to wait until the walk is over: whether a group lacks an essential sensor, and which one
  // read highest, is known only then.
  promoteEssentials(discovery.sensors, values);

  int fans = fanCount(conn);
  for (int index = 0; index < fans; ++index) {
    FanDescriptor fan;
    fan.index = index;
    std::optional<std::string> name = fanName(smc, FanDescriptor::key(index, "ID"));
    // Fans without a readable name are numbered from 1 although their index starts at 0: with two
    // fans, index 1 becomes "Fan 2". A lone fan is just "Fan".
    fan.name = name ? *name : fans == 1 ? "Fan" : "Fan " + std::to_string(index + 1);
    smc_key_info info{};
    fan.hasModeKey = smc_key_info_get(conn, fan.modeKey().rawValue, &info) == 0;
    discovery.fans.push_back(std::move(fan));
  }
  discovery.hid = hidPresent();
  return discovery;
}

Discovery Sampler::loadDiscovery(const SMC& smc, bool useCache, std::stop_token stop) {
  std::string model = machineModel();
  // Read even when a cache exists, because the count is part of the test for whether the cache
  // still fits. This is why a failing count throws here with or without a cache.
  std::uint32_t count = smc.keyCount();
  std::filesystem::path path = cachePath();
  // A cache folder that leads onto a share that may never answer (~/.cache a link to a NAS) is
  // neither read nor written: the keys are walked, as without a cache.
  if (useCache && !UserFiles::ofRun(SystemPaths::home().string()).mayAsk(path.native())) useCache = false;

  if (useCache) {
    std::optional<std::string> data = readFile(path);
    std::optional<Discovery> cached = data ? Discovery::fromCache(*data) : std::nullopt;
    if (cached && cached->version == Discovery::formatVersion && cached->model == model &&
        cached->keyCount == count) {
      for (const SensorDescriptor& sensor : cached->sensors) smc.seed(sensor.info);
      // Dereferencing the optional gives an lvalue, which return would copy; the move hands over
      // the sensor and fan lists instead.
      return std::move(*cached);
    }
  }

  // When this throws Stopped, the write below is never reached, so a partial walk cannot become a
  // cache.
  Discovery discovery = discover(smc, model, count, std::move(stop));
  if (useCache) {
    // A cache that cannot be written only costs another walk at the next start.
    std::error_code error;
    // The error code overload does not throw; if the folder is still missing, the write fails and
    // is caught below.
    std::filesystem::create_directories(path.parent_path(), error);
    try {
      AtomicFile::write(path, discovery.cacheData());
    } catch (const std::system_error&) {
    }
  }
  return discovery;
}

std::string Sampler::machineModel() {
  return sysctlString("hw.model").value_or("");
}

std::filesystem::path Sampler::cachePath() {
  // With the format version in its name, a new format uses a new file and leaves the old one
  // unread.
  return SystemPaths::own(SystemPaths::Base::cache) /
         ("discovery-v" + std::to_string(Discovery::formatVersion) + ".txt");
}

std::optional<std::string> Sampler::readFile(const std::filesystem::path& path) {
  return AtomicFile::read(path);
}

std::optional<std::string> Sampler::fanName(const SMC& smc, FourCC key) {
  smc_value value{};
  if (smc_read(smc.conn(), key.rawValue, &value) != 0 || value.size < 5) return std::nullopt;
  // Skips the first 4 bytes and counts at most 32 of the value: a size of 16 leaves up to 12 bytes
  // of name, a size of 40 leaves 28. The size check above keeps the subtraction from wrapping
  // below zero.
  std::string_view bytes(reinterpret_cast<const char*>(value.bytes) + 4,
                         std::min<std::uint32_t>(value.size, 32) - 4);
  // Without a zero byte, find returns npos and the whole range is kept.
  bytes = bytes.substr(0, bytes.find('\0'));
  std::string name(trimBlanks(Utf8::repaired(bytes)));
  if (name.empty()) return std::nullopt;
  return name;
}

void Sampler::clearCache() {
  std::error_code error;
  std::filesystem::remove(cachePath(), error);
}

}  // namespace ostrel
