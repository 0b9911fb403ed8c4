#pragma once

#include "OstrelKit/Model/Snapshot.h"
#include "OstrelKit/SMC/SMC.h"
#include "OstrelKit/Sensors/Discovery.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

struct smc_hid_handle;
struct smc_hid_reading;

// What one sample reads, as option bits: temperatures 1, fans 2, power 4, electrical (voltage and
// current) 8, battery 16; everything 31.
struct SamplerParts {
  int rawValue = 0;

  constexpr SamplerParts() = default;
  constexpr explicit SamplerParts(int raw) : rawValue(raw) {}
  constexpr SamplerParts(std::initializer_list<SamplerParts> members) {
    for (SamplerParts member : members) rawValue |= member.rawValue;
  }

  static const SamplerParts temperatures;
  static const SamplerParts fans;
  static const SamplerParts power;
  static const SamplerParts electrical;
  static const SamplerParts battery;
  static const SamplerParts everything;

  constexpr bool contains(SamplerParts other) const { return (rawValue & other.rawValue) == other.rawValue; }
  constexpr void insert(SamplerParts other) { rawValue |= other.rawValue; }
  constexpr void remove(SamplerParts other) { rawValue &= ~other.rawValue; }
  constexpr SamplerParts operator|(SamplerParts other) const {
    return SamplerParts(rawValue | other.rawValue);
  }
  constexpr SamplerParts operator&(SamplerParts other) const {
    return SamplerParts(rawValue & other.rawValue);
  }
  constexpr bool operator==(const SamplerParts&) const = default;
};

inline constexpr SamplerParts SamplerParts::temperatures{1};
inline constexpr SamplerParts SamplerParts::fans{2};
inline constexpr SamplerParts SamplerParts::power{4};
inline constexpr SamplerParts SamplerParts::electrical{8};
inline constexpr SamplerParts SamplerParts::battery{16};
inline constexpr SamplerParts SamplerParts::everything{31};

// Which discovered sensors a sample reads: the essential ones, the ones the catalog names, or all.
enum class SamplerScope { essential, known, all };

// Turns the machine's discovered sensors into one Snapshot per sample(). It owns the SMC
// connection, the discovery and the HID client for its life. The owner tunes scope, parts, groups
// and fanLimitRefresh between samples; they take effect at the next one.
//
// Not safe for concurrent use: one owner calls it from one serial queue.
class Sampler {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Thrown by the discovery walk once its stop token asks it to stop (the app quits, the daemon
  // was told to stop): a walk over a machine with many keys must not hold its owner up.
  class Stopped : public std::runtime_error {
   public:
    Stopped() : std::runtime_error("sensor discovery stopped") {}
  };

  // Uses the given connection or opens one, then loads the discovery (from the per-user cache
  // when useCache is true). Throws SMCError when the SMC cannot be opened or its key count read,
  // Stopped when `stop` asks the discovery to stop. The clock stamps samples and times the
  // fan-limit refresh (the system clock when empty).
  Sampler(std::shared_ptr<SMC> smc, SamplerScope scope, bool useCache, Clock clock = {},
          std::stop_token stop = {});
  ~Sampler();
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;

  // One reading of the machine; never fails. Unreadable sensors and fans are left out;
  // temperatures outside (1, 130) °C are dropped; HID readings (never in the essential scope)
  // follow the SMC temperatures, keyed "hid:" + name, a repeated name shown as "name 2", "name 3".
  //
  // Fan limits are re-read when more than fanLimitRefresh seconds have passed. A limit that
  // cannot be read keeps its last good value, is 0 when there never was one, and is tried
  // again at the next sample rather than after the refresh interval.
  Snapshot sample();

  const std::vector<FanDescriptor>& fans() const { return discovery_.fans; }
  // The next sample re-reads every fan's minimum and maximum.
  void invalidateFanLimits();

  const std::shared_ptr<SMC>& smc() const { return smc_; }
  const Discovery& discovery() const { return discovery_; }

  SamplerScope scope;
  SamplerParts parts = SamplerParts::everything;
  // Admits SMC temperatures of these groups only; an empty set admits none, absent admits all.
  // Never filters power, voltage, current or HID readings.
  std::optional<std::set<SensorGroup>> groups;
  double fanLimitRefresh = 30;  // seconds

  // --- Discovery ---

  // Walks the SMC's keys (count of them, or keyCount() when absent) into a Discovery: usable
  // number-typed temperature, power, voltage and current sensors with catalog names and groups,
  // one essential sensor promoted in every group that has a named temperature but no essential
  // one, the fans from "FNum" (at most 16), the "FS! " and "Ftst" flags and HID presence. Only the
  // key count can fail (SMCError); an unreadable key is left out. The walk asks `stop` before
  // every key and throws Stopped once it is requested.
  static Discovery discover(const SMC& smc, const std::string& model,
                            std::optional<std::uint32_t> count = std::nullopt, std::stop_token stop = {});
  // The cached discovery when useCache is set and the cache matches this model and key count
  // (seeding the access layer's key-info cache from it); otherwise a fresh walk, written back
  // atomically to the cache when useCache is set (a failed write is ignored). A cache that leads
  // onto a network or FUSE share is not used (UserFiles). Throws SMCError
  // when the key count cannot be read, Stopped when the walk is stopped (nothing is cached then).
  static Discovery loadDiscovery(const SMC& smc, bool useCache, std::stop_token stop = {});
  // The machine model ("hw.model"); empty when unknown.
  static std::string machineModel();
  // <cache>/ostrel/discovery-v2.txt (SystemPaths::own(Base::cache), e.g. ~/.cache/ostrel)
  static std::filesystem::path cachePath();
  // The whole file; absent only when it cannot be opened.
  static std::optional<std::string> readFile(const std::filesystem::path& path);
  // The fan name in an identification key: the bytes after the first 4, up to a zero byte, as
  // UTF-8, trimmed of spaces and tabs. Absent when unreadable, shorter than 5 bytes or blank.
  static std::optional<std::string> fanName(const SMC& smc, FourCC key);
  // Removes the cache file; failures are ignored.
  static void clearCache();

 private:
  std::vector<FanReading> readFans();
  void readHID(std::vector<Reading>& temperatures);

  std::shared_ptr<SMC> smc_;
  Discovery discovery_;
  Clock clock_;
  smc_hid_handle* hid_ = nullptr;
  std::vector<smc_hid_reading> hidBuffer_;
  std::map<int, std::pair<double, double>> fanLimits_;
  std::optional<std::chrono::system_clock::time_point> fanLimitsRead_;  // absent: never (or invalidated)
};

}  // namespace ostrel
