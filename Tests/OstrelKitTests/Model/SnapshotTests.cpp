/*
 * Checks how a snapshot boils its sensor lists down to single figures, and how it is written as
 * JSON. Temperatures count only when known and finite; the hottest value looks at CPU and GPU
 * first and at other groups when both are missing. Power figures are picked by key in an order of
 * preference, whatever the order of the list. The last tests pin the JSON names and formats and
 * which keys must be present.
 */
#include "OstrelKit/Model/Snapshot.h"
#include "Support/Numbers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace ostrel {
namespace {

using testing::nan;

// The key doubles as the name, since these tests look at the key, group, value and known flag.
Reading known(const char* key, SensorGroup group, double value) {
  return {key, key, group, value, true};
}
Reading unknown(const char* key, SensorGroup group, double value) {
  return {key, key, group, value, false};
}

TEST(Snapshot, UnknownSensorsNeverCount) {
  Snapshot snapshot;
  // High values on purpose: if an unknown sensor were counted, it would show up in each result
  // below.
  snapshot.temperatures = {unknown("TC0X", SensorGroup::cpu, 99), unknown("TG9Z", SensorGroup::gpu, 98)};
  EXPECT_EQ(snapshot.cpu(), std::nullopt);
  EXPECT_EQ(snapshot.gpu(), std::nullopt);
  EXPECT_EQ(snapshot.hottest(), std::nullopt);
  EXPECT_EQ(snapshot.maximumKnownTemperature(), std::nullopt);
}

TEST(Snapshot, HottestFallsBackToAnyKnownGroup) {
  Snapshot snapshot;
  snapshot.temperatures = {known("TA0P", SensorGroup::ambient, 41)};
  EXPECT_EQ(snapshot.cpu(), std::nullopt);
  EXPECT_EQ(snapshot.gpu(), std::nullopt);
  EXPECT_EQ(snapshot.hottest(), 41);
  // With one ambient reading, even the CPU and GPU choices end at 41, so a curve still has a
  // temperature to follow.
  for (CurveSensor sensor : allCurveSensors) EXPECT_EQ(snapshot.temperature(sensor), 41) << rawValue(sensor);
}

TEST(Snapshot, HottestIsTheLargerOfCpuAndGpuOnly) {
  Snapshot snapshot;
  snapshot.temperatures = {known("TC0P", SensorGroup::cpu, 60), known("TC0D", SensorGroup::cpu, 72),
                           known("TG0P", SensorGroup::gpu, 75)};
  EXPECT_EQ(snapshot.cpu(), 72);
  EXPECT_EQ(snapshot.gpu(), 75);
  EXPECT_EQ(snapshot.hottest(), 75);
  // Storage at 90 raises the overall maximum but not hottest, which stays at 75 while a CPU or GPU
  // reading exists.
  snapshot.temperatures.push_back(known("TH0X", SensorGroup::storage, 90));
  EXPECT_EQ(snapshot.maximumKnownTemperature(), 90);
  EXPECT_EQ(snapshot.hottest(), 75);
  EXPECT_EQ(snapshot.temperature(CurveSensor::cpu), 72);
  EXPECT_EQ(snapshot.temperature(CurveSensor::gpu), 75);
  EXPECT_EQ(snapshot.maxTemperature(SensorGroup::storage), 90);
  EXPECT_EQ(snapshot.maxTemperature(SensorGroup::board), std::nullopt);
}

TEST(Snapshot, CurveSensorFallsBackToHottestWhenItsGroupIsMissing) {
  Snapshot snapshot;
  snapshot.temperatures = {known("TC0P", SensorGroup::cpu, 64), known("TA0P", SensorGroup::ambient, 80)};
  // The ambient 80 is passed over: the missing GPU falls back to hottest, and that is the CPU's
  // 64.
  EXPECT_EQ(snapshot.temperature(CurveSensor::gpu), 64);
  EXPECT_EQ(snapshot.temperature(CurveSensor::max), 64);
}

TEST(Snapshot, NotANumberIsIgnoredByTheAggregates) {
  Snapshot snapshot;
  // NaN and infinity are left out of both sum and count: (50 + 60) / 2 = 55. The maximum is 60,
  // not infinity.
  snapshot.temperatures = {known("TC0P", SensorGroup::cpu, 50), known("TC0D", SensorGroup::cpu, nan),
                           known("TC0E", SensorGroup::cpu, 60),
                           known("TC0F", SensorGroup::cpu, std::numeric_limits<double>::infinity())};
  EXPECT_EQ(snapshot.averageTemperature(SensorGroup::cpu), 55);
  EXPECT_EQ(snapshot.cpu(), 60);
  EXPECT_EQ(snapshot.averageTemperature(SensorGroup::gpu), std::nullopt);
}

TEST(Snapshot, SystemPowerPrefersTotalOverDcIn) {
  Snapshot snapshot;
  // These readings are marked unknown yet count, unlike temperatures: power is found by key. PSTR
  // wins though it is listed second and is smaller.
  snapshot.power = {unknown("PDTR", SensorGroup::other, 30), unknown("PSTR", SensorGroup::other, 25)};
  EXPECT_EQ(snapshot.systemPower(), 25);
  snapshot.power = {unknown("PDTR", SensorGroup::other, 30)};
  EXPECT_EQ(snapshot.systemPower(), 30);
  snapshot.power = {unknown("PCPT", SensorGroup::other, 8)};
  EXPECT_EQ(snapshot.systemPower(), std::nullopt);
}

TEST(Snapshot, CpuPowerTakesTheFirstKeyInPreferenceOrder) {
  Snapshot snapshot;
  // PC0R comes first in the list but ranks lower, and of two PCPT entries the earlier is taken, so
  // 9 and not 11.
  snapshot.power = {unknown("PC0R", SensorGroup::other, 3), unknown("PCPT", SensorGroup::other, 9),
                    unknown("PCPT", SensorGroup::other, 11)};
  EXPECT_EQ(snapshot.cpuPower(), 9);
  // Appended last and smaller, PCPC still wins because its key ranks above PCPT.
  snapshot.power.push_back(unknown("PCPC", SensorGroup::other, 7));
  EXPECT_EQ(snapshot.cpuPower(), 7);
  snapshot.power.clear();
  EXPECT_EQ(snapshot.cpuPower(), std::nullopt);
}

TEST(Snapshot, JsonLeavesOutAbsentBatteryAndRoundTrips) {
  Snapshot snapshot;
  // Milliseconds since 1970; the final 250 must appear as .250 in the text, so the fraction is not
  // cut off.
  snapshot.timestamp = std::chrono::system_clock::time_point(std::chrono::milliseconds(1772357400250));
  snapshot.temperatures = {known("TC0P", SensorGroup::cpu, 61.5)};
  snapshot.fans = {FanReading{0, "Left", 2400, 1200, 6000, std::nullopt, false}};
  snapshot.power = {unknown("PSTR", SensorGroup::other, 12)};
  nlohmann::json json = snapshot;
  EXPECT_FALSE(json.contains("battery"));
  EXPECT_FALSE(json["fans"][0].contains("target"));
  EXPECT_EQ(json["timestamp"], "2026-03-01T09:30:00.250Z");
  EXPECT_EQ(json["temperatures"][0]["group"], "CPU");

  snapshot.battery = BatteryInfo{.percent = 80, .charging = true};
  json = snapshot;
  // The absent battery fields are left out, while the flag externalPower is written even when
  // false, as reading requires it.
  EXPECT_EQ(json["battery"],
            nlohmann::json::parse(R"({"percent":80.0,"charging":true,"externalPower":false})"));

  Snapshot back = json.get<Snapshot>();
  // Compared field by field, so a failure shows which part was lost.
  EXPECT_EQ(back.timestamp, snapshot.timestamp);
  EXPECT_EQ(back.temperatures, snapshot.temperatures);
  EXPECT_EQ(back.fans, snapshot.fans);
  EXPECT_EQ(back.power, snapshot.power);
  EXPECT_EQ(back.battery, snapshot.battery);
}

TEST(Snapshot, JsonRefusesAMissingRequiredKey) {
  // Everything but currents is here, so adding an empty array below is enough to make it readable;
  // battery may stay absent.
  auto json = nlohmann::json::parse(
      R"({"timestamp":"2026-03-01T09:30:00Z","temperatures":[],"fans":[],"power":[],"voltages":[]})");
  EXPECT_THROW(json.get<Snapshot>(), nlohmann::json::exception);
  json["currents"] = nlohmann::json::array();
  EXPECT_NO_THROW(json.get<Snapshot>());
  // The sole wrong value is the group "cpu", where the written form is "CPU".
  json["temperatures"] =
      nlohmann::json::parse(R"([{"key":"T","name":"T","group":"cpu","value":1,"known":true}])");
  EXPECT_THROW(json.get<Snapshot>(), nlohmann::json::exception) << "group raw values are case-sensitive";
}

}  // namespace
}  // namespace ostrel
