#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// What the menu-bar title shows; stored under "titleMetric" by its raw value.
enum class TitleMetric { cpu, hottest, fan, cpuAndFan, power, iconOnly };

namespace TitleMetrics {
inline constexpr std::array<TitleMetric, 6> allCases{TitleMetric::cpu,   TitleMetric::hottest,
                                                     TitleMetric::fan,   TitleMetric::cpuAndFan,
                                                     TitleMetric::power, TitleMetric::iconOnly};
std::string_view rawValue(TitleMetric metric);
// Exact, case-sensitive match; nothing for any other text.
std::optional<TitleMetric> fromRaw(std::string_view raw);
// The label of the settings page, in the current language.
std::string label(TitleMetric metric);
}  // namespace TitleMetrics

}  // namespace ostrel
