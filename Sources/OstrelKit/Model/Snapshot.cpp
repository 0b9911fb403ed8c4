/*
 * Derives summary figures from one snapshot's readings and converts the whole snapshot to and from
 * JSON. The temperature figures share one filter, known and finite, and build on each other: a
 * curve's sensor asks for its own group first, then falls back to the hottest value, which in turn
 * falls back to the largest known temperature. The power figures instead look up fixed keys in
 * order of preference. Timestamps are written as UTC text with milliseconds and parsed back by
 * hand.
 */
#include "OstrelKit/Model/Snapshot.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace ostrel {
namespace {

// The finite check matters to the callers: a NaN taken first as the maximum would stay, since no
// comparison with it is true, and one in a sum would spoil the average.
bool usable(const Reading& reading) {
  return reading.known && std::isfinite(reading.value);
}

template <class Filter>
std::optional<double> largestUsable(const std::vector<Reading>& readings, Filter filter) {
  std::optional<double> largest;
  for (const Reading& reading : readings) {
    if (!usable(reading) || !filter(reading)) continue;
    if (!largest || reading.value > *largest) largest = reading.value;
  }
  return largest;
}

// Unlike the temperature helpers this doesn't ask whether the reading is known or finite; with
// duplicate keys the first one wins.
std::optional<double> firstValue(const std::vector<Reading>& readings, std::string_view key) {
  for (const Reading& reading : readings) {
    if (reading.key == key) return reading.value;
  }
  return std::nullopt;
}

std::string isoTimestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto millis = duration_cast<milliseconds>(time.time_since_epoch()).count();
  std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  long remainder = static_cast<long>(millis % 1000);
  // Division truncates towards zero, so times before 1970 leave a negative remainder. For -1 ms,
  // seconds 0 and remainder -1 become -1 and 999, which prints as 23:59:59.999 of the day before
  // the epoch.
  if (remainder < 0) {
    remainder += 1000;
    seconds -= 1;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, remainder);
}

std::chrono::system_clock::time_point parseTimestamp(const nlohmann::json& json) {
  std::string text = json.get<std::string>();
  std::tm utc{};
  int millis = 0;
  int consumed = 0;
  // The %n stores how many characters were read and isn't counted in the result, hence six fields
  // from seven arguments. Year and month are held as written until they are shifted to tm's ranges
  // below.
  int fields = std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                           &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &consumed);
  if (fields != 6) throw nlohmann::json::type_error::create(302, "bad timestamp " + text, &json);
  std::string_view rest = std::string_view(text).substr(static_cast<size_t>(consumed));
  if (rest.starts_with('.')) {
    rest.remove_prefix(1);
    int digits = 0;
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
      // Digits after the third are consumed but dropped, so ".1239" gives 123 ms.
      if (digits < 3) millis = millis * 10 + (rest.front() - '0');
      ++digits;
      rest.remove_prefix(1);
    }
    // Short fractions are scaled up: ".5" becomes 500 ms, and a lone "." counts as zero.
    for (; digits < 3; ++digits) millis *= 10;
  }
  // Only a plain Z may remain, so an offset such as "+02:00" or trailing text is refused.
  if (rest != "Z") throw nlohmann::json::type_error::create(302, "bad timestamp " + text, &json);
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  // Reads the fields as UTC; mktime would apply the machine's time zone.
  std::time_t seconds = timegm(&utc);
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds) +
                                               std::chrono::milliseconds(millis));
}

}  // namespace

std::optional<double> Snapshot::cpu() const {
  return maxTemperature(SensorGroup::cpu);
}

std::optional<double> Snapshot::gpu() const {
  return maxTemperature(SensorGroup::gpu);
}

std::optional<double> Snapshot::maximumKnownTemperature() const {
  return largestUsable(temperatures, [](const Reading&) { return true; });
}

std::optional<double> Snapshot::hottest() const {
  auto cpuValue = cpu();
  auto gpuValue = gpu();
  // Other groups don't count once either is present: CPU 60, GPU 70 and storage 80 give 70.
  if (cpuValue && gpuValue) return std::max(*cpuValue, *gpuValue);
  if (cpuValue) return cpuValue;
  if (gpuValue) return gpuValue;
  return maximumKnownTemperature();
}

std::optional<double> Snapshot::maxTemperature(SensorGroup group) const {
  return largestUsable(temperatures, [group](const Reading& reading) { return reading.group == group; });
}

std::optional<double> Snapshot::averageTemperature(SensorGroup group) const {
  double sum = 0;
  int count = 0;
  for (const Reading& reading : temperatures) {
    if (!usable(reading) || reading.group != group) continue;
    sum += reading.value;
    ++count;
  }
  // Without a usable reading the division would be 0/0.
  if (count == 0) return std::nullopt;
  return sum / count;
}

std::optional<double> Snapshot::temperature(CurveSensor sensor) const {
  switch (sensor) {
    case CurveSensor::cpu:
      // Without a usable CPU reading the curve follows the GPU, or failing that the largest known
      // temperature.
      if (auto value = cpu()) return value;
      return hottest();
    case CurveSensor::gpu:
      if (auto value = gpu()) return value;
      return hottest();
    case CurveSensor::max:
      return hottest();
  }
  return hottest();
}

std::optional<double> Snapshot::systemPower() const {
  // Presence decides, not size: a PSTR reading of 0 is returned and PDTR isn't consulted.
  if (auto value = firstValue(power, "PSTR")) return value;
  return firstValue(power, "PDTR");
}

std::optional<double> Snapshot::cpuPower() const {
  // The order is the preference; the first key present wins, wherever it stands in the power list.
  for (std::string_view key : {"PCPC", "PCPT", "PC0R"}) {
    if (auto value = firstValue(power, key)) return value;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, const Snapshot& snapshot) {
  json = nlohmann::json{{"timestamp", isoTimestamp(snapshot.timestamp)},
                        {"temperatures", snapshot.temperatures},
                        {"fans", snapshot.fans},
                        {"power", snapshot.power},
                        {"voltages", snapshot.voltages},
                        {"currents", snapshot.currents}};
  if (snapshot.battery) json["battery"] = *snapshot.battery;
}

void from_json(const nlohmann::json& json, Snapshot& snapshot) {
  snapshot.timestamp = parseTimestamp(json.at("timestamp"));
  snapshot.temperatures = json.at("temperatures").get<std::vector<Reading>>();
  snapshot.fans = json.at("fans").get<std::vector<FanReading>>();
  snapshot.power = json.at("power").get<std::vector<Reading>>();
  snapshot.voltages = json.at("voltages").get<std::vector<Reading>>();
  snapshot.currents = json.at("currents").get<std::vector<Reading>>();
  // Clears a battery left from the object's earlier contents, as the key is written only when
  // there is one.
  snapshot.battery = std::nullopt;
  if (auto found = json.find("battery"); found != json.end() && !found->is_null()) {
    snapshot.battery = found->get<BatteryInfo>();
  }
}

}  // namespace ostrel
