/*
 * Maps each title metric to the raw text it is stored under and to its translated label, with
 * fromRaw reversing rawValue by searching allCases.
 */
#include "OstrelApp/Models/Settings/TitleMetric.h"

#include "OstrelL10n/L10n.h"

namespace ostrel::TitleMetrics {

// Changing one of these strings orphans settings already stored under it: fromRaw no longer knows
// them, and normalize replaces them with "cpu".
std::string_view rawValue(TitleMetric metric) {
  switch (metric) {
    case TitleMetric::cpu:
      return "cpu";
    case TitleMetric::hottest:
      return "hottest";
    case TitleMetric::fan:
      return "fan";
    case TitleMetric::cpuAndFan:
      return "cpuAndFan";
    case TitleMetric::power:
      return "power";
    case TitleMetric::iconOnly:
      return "iconOnly";
  }
  return "cpu";
}

std::optional<TitleMetric> fromRaw(std::string_view raw) {
  // A metric left out of allCases is never recognised here, even if rawValue has a text for it.
  for (auto metric : allCases) {
    if (rawValue(metric) == raw) return metric;
  }
  return std::nullopt;
}

std::string label(TitleMetric metric) {
  switch (metric) {
    case TitleMetric::cpu:
      return tr("CPU temperature");
    case TitleMetric::hottest:
      return tr("Hottest sensor");
    case TitleMetric::fan:
      return tr("Fan speed");
    case TitleMetric::cpuAndFan:
      return tr("CPU temperature + fan");
    case TitleMetric::power:
      return tr("System power");
    case TitleMetric::iconOnly:
      return tr("Icon only");
  }
  return {};
}

}  // namespace ostrel::TitleMetrics
