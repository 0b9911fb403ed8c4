/*
 * Reads the sensors a discovery lists and gathers their values into one timestamped Snapshot. The
 * constructor fixes what can be read: the SMC connection, the sensor and fan lists, and the HID
 * client with a buffer sized for it. A sample walks the sensor list, filtering by scope, parts and
 * groups, then adds HID readings, fans and battery data. The battery comes last because it may
 * reuse a temperature read earlier in the same sample. Fan limits are kept from one sample to the
 * next, as they are read less often than speeds.
 */
#include "OstrelKit/Sensors/Sampler.h"

#include "CSMC/smc.h"
#include "CSMC/smc_hid.h"
#include "OstrelKit/Sensors/Battery.h"
#include "OstrelKit/Sensors/Catalog.h"
#include "OstrelKit/Support/Text.h"
#include "Platform/Text/Utf8.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace ostrel {
namespace {

bool readDouble(smc_handle* conn, FourCC key, double& value) {
  return smc_read_double(conn, key.rawValue, &value) == 0;
}

}  // namespace

Sampler::Sampler(std::shared_ptr<SMC> smc, SamplerScope scope, bool useCache, Clock clock,
                 std::stop_token stop)
    : scope(scope), smc_(smc ? std::move(smc) : std::make_shared<SMC>()), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
  // The discovery must come before the HID client, because its hid flag decides whether one is
  // opened. If it throws, no client is open yet, which matters because the destructor does not run
  // for an object whose constructor failed.
  discovery_ = loadDiscovery(*smc_, useCache, std::move(stop));
  if (discovery_.hid) hid_ = smc_hid_open();
  // The sensor count is fixed here: sensors that appear later are not read.
  hidBuffer_.assign(static_cast<size_t>(std::max(smc_hid_count(hid_), 0)), smc_hid_reading{});
}

Sampler::~Sampler() {
  smc_hid_close(hid_);
}

// The limits already read stay in fanLimits_ as a fallback; dropping the time alone makes the next
// readFans ask for them again.
void Sampler::invalidateFanLimits() {
  fanLimitsRead_.reset();
}

Snapshot Sampler::sample() {
  smc_handle* conn = smc_->conn();
  Snapshot snapshot;
  snapshot.temperatures.reserve(64);

  for (const SensorDescriptor& sensor : discovery_.sensors) {
    // Tested before the SMC is asked, so a sensor outside the scope costs no read.
    if ((scope == SamplerScope::essential && !sensor.essential) ||
        (scope == SamplerScope::known && !sensor.known)) {
      continue;
    }
    std::vector<Reading>* list = nullptr;
    switch (sensor.quantity) {
      case Quantity::temperature:
        if (!parts.contains(SamplerParts::temperatures) || (groups && !groups->contains(sensor.group)))
          continue;
        list = &snapshot.temperatures;
        break;
      case Quantity::power:
        if (!parts.contains(SamplerParts::power)) continue;
        list = &snapshot.power;
        break;
      case Quantity::voltage:
        if (!parts.contains(SamplerParts::electrical)) continue;
        list = &snapshot.voltages;
        break;
      case Quantity::current:
        if (!parts.contains(SamplerParts::electrical)) continue;
        list = &snapshot.currents;
        break;
    }
    double value = 0;
    if (!readDouble(conn, sensor.info.key, value)) continue;
    // Discovery checked plausibility once, but a sensor can return nonsense later, so the value is
    // tested again here. Both bounds are exclusive: 1.0 and 130.0 are dropped.
    if (sensor.quantity == Quantity::temperature && !(std::isfinite(value) && value > 1.0 && value < 130.0))
      continue;
    list->push_back({sensor.info.key.description(), sensor.name, sensor.group, value, sensor.known});
  }

  if (parts.contains(SamplerParts::temperatures) && scope != SamplerScope::essential)
    readHID(snapshot.temperatures);
  if (parts.contains(SamplerParts::fans)) snapshot.fans = readFans();

  if (parts.contains(SamplerParts::battery)) {
    snapshot.battery = Battery::read();
    // The battery's own temperature wins. Otherwise the "TB0T" reading of this sample is reused,
    // and the key is read directly when the list lacks it, for example because temperatures are
    // switched off or the scope or groups left it out.
    if (snapshot.battery && !snapshot.battery->temperature) {
      for (const Reading& reading : snapshot.temperatures) {
        if (reading.key == "TB0T") {
          snapshot.battery->temperature = reading.value;
          break;
        }
      }
      double value = 0;
      if (!snapshot.battery->temperature && readDouble(conn, "TB0T", value))
        snapshot.battery->temperature = value;
    }
  }

  snapshot.timestamp = clock_();
  return snapshot;
}

void Sampler::readHID(std::vector<Reading>& temperatures) {
  if (hid_ == nullptr || hidBuffer_.empty()) return;
  int count = smc_hid_read(hid_, hidBuffer_.data(), static_cast<int>(hidBuffer_.size()));
  std::unordered_map<std::string, int> seen;
  // Bounded by the buffer as well as by the returned count; a negative count skips the loop.
  for (int i = 0; i < count && i < static_cast<int>(hidBuffer_.size()); ++i) {
    const smc_hid_reading& record = hidBuffer_[static_cast<size_t>(i)];
    // strnlen stops at the array's end, so a name that fills it without a zero byte is not read
    // past.
    std::string base =
        Utf8::repaired(std::string_view(record.name, strnlen(record.name, sizeof record.name)));
    // Counted by the repaired name, so equal names get different keys: a second "X" becomes "hid:X
    // 2". The group is still looked up by the name without its number.
    int occurrence = ++seen[base];
    std::string shown = occurrence == 1 ? base : base + " " + std::to_string(occurrence);
    temperatures.push_back({"hid:" + shown, shown, Catalog::hidGroup(base), record.celsius, true});
  }
}

std::vector<FanReading> Sampler::readFans() {
  std::vector<FanReading> readings;
  if (discovery_.fans.empty()) return readings;
  smc_handle* conn = smc_->conn();

  auto now = clock_();
  // Due when the limits were never read, were invalidated, or are older than the interval. With
  // the default of 30, an age of exactly 30 seconds does not yet trigger a read.
  if (!fanLimitsRead_ || std::chrono::duration<double>(now - *fanLimitsRead_).count() > fanLimitRefresh) {
    bool complete = true;
    for (const FanDescriptor& fan : discovery_.fans) {
      // A failed read must not turn a known limit into 0: bounded by a maximum of 0, every
      // speed would count as full cooling and every target would be the fan's minimum.
      auto& [min, max] = fanLimits_.try_emplace(fan.index, 0.0, 0.0).first->second;
      double value = 0;
      if (readDouble(conn, fan.minKey(), value)) {
        min = value;
      } else {
        complete = false;
      }
      if (readDouble(conn, fan.maxKey(), value)) {
        max = value;
      } else {
        complete = false;
      }
    }
    // One failed limit leaves the time unset, so the limits of all fans are read again at the next
    // sample.
    if (complete) {
      fanLimitsRead_ = clock_();
    } else {
      fanLimitsRead_.reset();
    }
  }

  std::optional<std::uint64_t> mask;
  double forced = 0;
  if (discovery_.fanForceKey && smc_read_double(conn, FanKeys::force.rawValue, &forced) == 0)
    mask = integerBits(forced);

  readings.reserve(discovery_.fans.size());
  for (const FanDescriptor& fan : discovery_.fans) {
    double rpm = 0;
    if (!readDouble(conn, fan.actualKey(), rpm)) continue;
    double mode = 0;
    bool manual = fan.hasModeKey && readDouble(conn, fan.modeKey(), mode) && mode == 1.0;
    // Bit n of the mask belongs to fan n: a mask of 2 marks fan 1 as manual. The index check
    // matters because shifting a 64-bit value by 64 or more is undefined. A mode key that already
    // says manual is not overruled by a clear bit.
    if (!manual && mask && fan.index >= 0 && fan.index < 64) manual = (*mask >> fan.index) & 1;

    auto limits = fanLimits_.find(fan.index);
    FanReading reading;
    reading.id = fan.index;
    reading.name = fan.name;
    reading.rpm = (std::isnan(rpm) || rpm < 0) ? 0 : rpm;
    if (limits != fanLimits_.end()) {
      reading.min = limits->second.first;
      reading.max = limits->second.second;
    }
    double target = 0;
    // The target is read for manual fans only; otherwise, or when the read fails, the reading
    // keeps its default target.
    if (manual && readDouble(conn, fan.targetKey(), target)) reading.target = target;
    reading.manual = manual;
    readings.push_back(std::move(reading));
  }
  return readings;
}

}  // namespace ostrel
