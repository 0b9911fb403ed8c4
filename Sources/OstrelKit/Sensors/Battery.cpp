/*
 * Turns a battery's property dictionary into a BatteryInfo. read() and readHost() differ only in
 * where the dictionary comes from; both give up when there is no source or no JSON object, and
 * otherwise hand it to parse(). There the Properties helper finds each number and applies the
 * range rule its field needs, and parse() scales the results and forms the ratios.
 */
#include "OstrelKit/Sensors/Battery.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Platform/Battery/BatteryRegistry.h"
#include "Platform/Battery/HostBattery.h"

namespace ostrel::Battery {
namespace {

// Exactly 2^63, which a double can hold. The largest signed 64-bit integer, 2^63 - 1, has no exact
// double, so the range checks compare against this bound with >=.
constexpr double twoTo63 = 9223372036854775808.0;

// The registry's numbers; booleans count as numbers.
std::optional<double> finiteNumber(const nlohmann::json& value) {
  // The JSON library does not class booleans as numbers, so they must be handled before the
  // is_number() test.
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (!value.is_number()) return std::nullopt;
  double number = value.get<double>();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

// Looks numbers up in a dictionary it refers to but does not copy, so the JSON passed in must
// outlive this object. With a top value that is not an object, every lookup finds nothing.
class Properties {
 public:
  explicit Properties(const nlohmann::json& top) : top_(top) {
    if (top_.is_object()) {
      if (auto found = top_.find("BatteryData"); found != top_.end() && found->is_object()) detail_ = &*found;
    }
  }

  // The value under the key at the top level when it is a finite number, else in the detail
  // dictionary under the same condition.
  const nlohmann::json* numberValue(const char* key) const {
    for (const nlohmann::json* dictionary : {&top_, detail_}) {
      if (dictionary == nullptr || !dictionary->is_object()) continue;
      auto found = dictionary->find(key);
      // An unusable value does not end the search: with "Voltage" as text at the top and 12600 in
      // "BatteryData", the result is 12600.
      if (found != dictionary->end() && finiteNumber(*found)) return &*found;
    }
    return nullptr;
  }

  std::optional<double> number(const char* key) const {
    const nlohmann::json* value = numberValue(key);
    return value ? finiteNumber(*value) : std::nullopt;
  }

  // The number as a signed 64-bit integer when its value lies within that range.
  std::optional<std::int64_t> integer(const char* key) const {
    const nlohmann::json* value = numberValue(key);
    if (value == nullptr) return std::nullopt;
    // is_number_integer() is also true for unsigned values, so those are excluded here and get
    // their own range check below.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
      auto raw = value->get<std::uint64_t>();
      if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(raw);
    }
    // Floats and booleans arrive here. numberValue() returned only a finite number, so the
    // optional has a value; the cast below drops the fraction.
    double number = *finiteNumber(*value);
    if (number < -twoTo63 || number >= twoTo63) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }

  std::optional<std::int64_t> nonNegative(const char* key) const {
    auto value = integer(key);
    if (!value || *value < 0) return std::nullopt;
    return value;
  }

  // The number's signed 64-bit value without a range check: a value the registry stores as a
  // large unsigned number is the two's complement of a negative one. A float beyond the range
  // saturates.
  std::optional<std::int64_t> wrappedInteger(const char* key) const {
    const nlohmann::json* value = numberValue(key);
    if (value == nullptr) return std::nullopt;
    // Unsigned is tested first because the next test would accept it too. For example,
    // 18446744073709550116 is 2^64 - 1500 and becomes -1500, which parse() turns into -1.5 A.
    if (value->is_number_unsigned()) return static_cast<std::int64_t>(value->get<std::uint64_t>());
    if (value->is_number_integer()) return value->get<std::int64_t>();
    double number = *finiteNumber(*value);
    if (number >= twoTo63) return std::numeric_limits<std::int64_t>::max();
    if (number < -twoTo63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(number);
  }

 private:
  const nlohmann::json& top_;
  const nlohmann::json* detail_ = nullptr;
};

}  // namespace

BatteryInfo parse(const nlohmann::json& properties) {
  Properties registry(properties);
  BatteryInfo info;

  auto current = registry.nonNegative("CurrentCapacity");
  auto maximum = registry.integer("MaxCapacity");
  // Requiring a maximum of at least 1 rules out division by zero. With 45 of 90 the result is 50;
  // a charge above the maximum is cut to 100.
  if (current && maximum && *maximum >= 1) {
    info.percent = std::min(static_cast<double>(*current) / static_cast<double>(*maximum) * 100.0, 100.0);
  }

  // The first key with a non-negative number wins, and zero counts: it ends the search and gives a
  // health of 0.
  std::optional<std::int64_t> full = registry.nonNegative("AppleRawMaxCapacity");
  if (!full) full = registry.nonNegative("NominalChargeCapacity");
  if (!full) full = registry.nonNegative("FullChargeCapacity");
  auto design = registry.integer("DesignCapacity");
  if (full && design && *design >= 1) {
    // Health is a fraction from 0 to 1, unlike percent: 4500 of 5000 gives 0.9.
    info.health = std::min(static_cast<double>(*full) / static_cast<double>(*design), 1.0);
  }

  if (auto amperage = registry.wrappedInteger("Amperage"))
    info.amperage = static_cast<double>(*amperage) / 1000.0;
  if (auto temperature = registry.nonNegative("Temperature")) {
    info.temperature = static_cast<double>(*temperature) / 100.0;
  }
  // Zero or less is treated as no reading, so the field stays absent.
  if (auto voltage = registry.integer("Voltage"); voltage && *voltage >= 1) {
    info.voltage = static_cast<double>(*voltage) / 1000.0;
  }
  info.cycleCount = registry.nonNegative("CycleCount");
  info.charging = registry.number("IsCharging").value_or(0) != 0;
  info.externalPower = registry.number("ExternalConnected").value_or(0) != 0;
  return info;
}

std::optional<BatteryInfo> read() {
  std::shared_ptr<BatteryRegistry> registry = BatteryRegistry::current();
  if (!registry) return std::nullopt;
  std::optional<nlohmann::json> properties = registry->properties();
  if (!properties || !properties->is_object()) return std::nullopt;
  return parse(*properties);
}

std::optional<BatteryInfo> readHost() {
  const std::shared_ptr<HostBattery> host = HostBattery::find();
  if (!host) return std::nullopt;
  const std::optional<nlohmann::json> properties = host->properties();
  if (!properties || !properties->is_object()) return std::nullopt;
  return parse(*properties);
}

}  // namespace ostrel::Battery
