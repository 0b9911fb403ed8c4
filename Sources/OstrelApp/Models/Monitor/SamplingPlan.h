#pragma once

#include "OstrelApp/Models/Settings/TitleMetric.h"
#include "OstrelKit/Model/Snapshot.h"
#include "OstrelKit/Sensors/Sampler.h"

#include <optional>
#include <set>

namespace ostrel {

// What the sampler reads on one tick. Visible: everything, scope all (unnamed sensors wanted) or
// known. Hidden: only what the menu-bar title and the hot alert need — the essential cpu and gpu
// keys, widened to every known sensor when the title shows the hottest sensor or alerts are on.
struct SamplingPlan {
  SamplerScope scope = SamplerScope::essential;
  SamplerParts parts = SamplerParts::everything;
  std::optional<std::set<SensorGroup>> groups;  // nothing: every group

  static SamplingPlan make(bool visible, bool includeUnnamed, TitleMetric metric, bool alerts);
  bool operator==(const SamplingPlan&) const = default;
};

// The sampling timer's period: the stored interval through Settings::intervalValue, never below
// 2 s while nothing is visible. The leeway is a tenth of the period.
namespace SamplingPeriod {
double period(double storedInterval, bool visible);
double leeway(double period);
}  // namespace SamplingPeriod

}  // namespace ostrel
