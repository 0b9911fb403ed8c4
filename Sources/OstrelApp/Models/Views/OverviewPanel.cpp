/*
 * Works out the rows of the overview panel from a snapshot, single fan and battery readings and
 * the fan policies, as texts, colours and fractions ready to paint. Most functions are independent
 * conversions. The exception is the quick switch, which first settles which policy a fan is shown
 * with, then lets the failsafe override it, and last derives its highlights from the result, so
 * that order matters.
 */
#include "OstrelApp/Models/Views/OverviewPanel.h"

#include "OstrelApp/Models/Formatting/TemperatureText.h"
#include "OstrelApp/Models/Views/MonitorDisplay.h"
#include "OstrelKit/Fans/FanPolicyEngine.h"
#include "OstrelL10n/L10n.h"

#include <algorithm>
#include <cmath>

#include <fmt/printf.h>

namespace ostrel::OverviewPanel {

std::string machineLine(const std::string& model) {
  return model.empty() ? std::string() : tr("Simulated machine: %1$@", model);
}

std::vector<GroupRow> groupRows(const Snapshot& snapshot, bool fahrenheit) {
  std::vector<GroupRow> rows;
  for (SensorGroup group : allSensorGroups) {
    auto hottest = snapshot.maxTemperature(group);
    if (!hottest) continue;
    // Bar and colour are decided on the unconverted reading, and just the text follows the user's
    // unit. The bar is full from 100 upwards.
    rows.push_back({group, groupName(group), barFraction(*hottest / 100), temperatureColor(*hottest),
                    tempText(*hottest, fahrenheit)});
  }
  return rows;
}

FanRow fanRow(const FanReading& fan) {
  double fraction = 0;
  // An empty or reversed range, or a NaN limit, leaves the bar empty and avoids a division by
  // zero. With limits 1200 and 6000, 2400 rpm gives 1200 / 4800 = 0.25.
  if (fan.min < fan.max) {
    double share = (fan.rpm - fan.min) / (fan.max - fan.min);
    // NaN is caught first because the clamp's comparisons would not replace it with a bound.
    fraction = std::isnan(share) ? 0 : std::clamp(share, 0.0, 1.0);
  }
  return {fanName(fan.name),
          fan.manual ? Palette::orange : Palette::secondary,
          fan.manual ? Palette::orange : Palette::blue,
          fraction,
          tr("%1$@ rpm", wholeNumber(fan.rpm)),
          tr("%1$@–%2$@ rpm · %3$@", wholeNumber(fan.min), wholeNumber(fan.max),
             fan.manual ? tr("manual") : tr("auto"))};
}

FanPolicy currentPolicy(int fan, const std::map<int, FanPolicy>& policies,
                        const std::map<int, FanPolicy>& pending) {
  if (auto it = pending.find(fan); it != pending.end()) return it->second;
  if (auto it = policies.find(fan); it != policies.end()) return it->second;
  return FanPolicy::automatic();
}

namespace {
// An infinite fixed speed counts as maximum whatever the fan's own limit is.
bool isMax(const FanPolicy& policy, const FanReading& fan) {
  const auto* fixed = policy.asFixed();
  return fixed && (std::isinf(fixed->rpm) || fixed->rpm >= fan.max);
}
}  // namespace

// For a fixed speed this and isMax exclude each other: with a maximum of 6000, 6000 is maximum and
// 5999 is custom. A NaN speed is neither.
bool isCustom(const FanPolicy& policy, const FanReading& fan) {
  if (policy.asCurve()) return true;
  const auto* fixed = policy.asFixed();
  return fixed && std::isfinite(fixed->rpm) && fixed->rpm < fan.max;
}

QuickSwitch quickSwitch(const FanReading& fan, const std::map<int, FanPolicy>& policies,
                        const std::map<int, FanPolicy>& pending, bool policiesAvailable, bool helperBusy,
                        bool settingUp, bool failsafe) {
  QuickSwitch result;
  result.enabled = !helperBusy;
  // A lasting empty map lets the reference below bind to either map without a copy.
  static const std::map<int, FanPolicy> none;
  const std::map<int, FanPolicy>& waiting = settingUp ? pending : none;
  bool known = policiesAvailable || waiting.contains(fan.id);
  // The switch keeps the enabled state set above even when no policy can be highlighted.
  if (!known) return result;
  FanPolicy policy = currentPolicy(fan.id, policies, waiting);
  // This has to come before the three flags, since they are all read from the policy as replaced
  // here.
  if (failsafe && !FanPolicyEngine::fullCooling(policy, fan)) policy = FanPolicy::automatic();
  result.autoHighlighted = policy.isAuto();
  result.maxHighlighted = isMax(policy, fan);
  result.customShown = isCustom(policy, fan);
  return result;
}

BatteryRow batteryRow(const BatteryInfo& battery, bool fahrenheit) {
  BatteryRow row;
  row.symbol = battery.charging ? "battery.100.bolt" : "battery.75";
  if (battery.percent) row.charge = fmt::sprintf("%.0f%%", *battery.percent);
  if (battery.temperature) {
    row.temperature = tempText(battery.temperature, fahrenheit);
    row.temperatureColor = temperatureColor(*battery.temperature);
  }
  // Power is voltage times amperage and keeps its sign: 12 V at −1.5 A reads "-18.0 W", and a
  // positive product gets a plus.
  if (battery.voltage && battery.amperage)
    row.power = fmt::sprintf("%+.1f W", *battery.voltage * *battery.amperage);
  if (battery.health) row.health = tr("health %1$@%%", fmt::sprintf("%.0f", *battery.health * 100));
  if (battery.cycleCount) row.cycles = trCount(*battery.cycleCount, "%1$@ cycle", "%1$@ cycles");
  return row;
}

}  // namespace ostrel::OverviewPanel
