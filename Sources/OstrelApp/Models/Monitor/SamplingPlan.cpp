/*
 * Decides what a sampling tick reads and how long the timer waits between ticks. Visibility
 * outranks the title metric and the alert switch; while hidden, those two choose between the
 * essential cpu and gpu keys and every known sensor. No state is kept between calls.
 */
#include "OstrelApp/Models/Monitor/SamplingPlan.h"

#include "OstrelApp/Models/Settings/Settings.h"

#include <algorithm>

namespace ostrel {

SamplingPlan SamplingPlan::make(bool visible, bool includeUnnamed, TitleMetric metric, bool alerts) {
  if (visible) {
    return {includeUnnamed ? SamplerScope::all : SamplerScope::known, SamplerParts::everything, std::nullopt};
  }
  const SamplerParts base = SamplerParts::temperatures | SamplerParts::fans;
  const std::set<SensorGroup> cpuAndGpu{SensorGroup::cpu, SensorGroup::gpu};
  switch (metric) {
    case TitleMetric::hottest:
      return {SamplerScope::known, base, std::nullopt};
    case TitleMetric::power:
      // Alerts widen the scope and drop the group filter, yet power is still read because the
      // title shows it.
      if (alerts) return {SamplerScope::known, base | SamplerParts::power, std::nullopt};
      return {SamplerScope::essential, base | SamplerParts::power, cpuAndGpu};
    case TitleMetric::cpu:
    case TitleMetric::fan:
    case TitleMetric::cpuAndFan:
    case TitleMetric::iconOnly:
      if (alerts) return {SamplerScope::known, base, std::nullopt};
      return {SamplerScope::essential, base, cpuAndGpu};
  }
  return {SamplerScope::essential, base, cpuAndGpu};
}

namespace SamplingPeriod {

double period(double storedInterval, bool visible) {
  double value = Settings::intervalValue(storedInterval);
  // An interval value of 1 s becomes 2 s while hidden; 5 s stays 5 s.
  return visible ? value : std::max(value, 2.0);
}

double leeway(double period) {
  return period / 10;
}

}  // namespace SamplingPeriod
}  // namespace ostrel
