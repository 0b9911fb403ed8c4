/*
 * Decides whether a sample calls for the heat notification and words it; it keeps no state, so the
 * caller must record the time of each alert it posts.
 */
#include "OstrelApp/Models/Monitor/HotAlert.h"

#include "OstrelApp/Models/Settings/Settings.h"
#include "OstrelL10n/L10n.h"

#include <fmt/printf.h>

namespace ostrel::HotAlert {

std::optional<Content> check(const Snapshot& snapshot, const Settings& settings,
                             std::chrono::system_clock::time_point lastAlert,
                             std::chrono::system_clock::time_point now) {
  if (!settings.enabled) return std::nullopt;
  auto hottest = snapshot.maximumKnownTemperature();
  if (!hottest) return std::nullopt;
  if (*hottest < ostrel::Settings::thresholdValue(settings.threshold)) return std::nullopt;
  // A gap of exactly 300 s is still too short.
  if (now - lastAlert <= std::chrono::seconds(300)) return std::nullopt;

  Content content;
  content.title = tr("Mac is running hot");
  // Only the displayed figure is converted, after the threshold was compared with the unconverted
  // reading: 90 °C is shown as 194 °F.
  double shown = settings.fahrenheit ? *hottest * 9 / 5 + 32 : *hottest;
  std::string degrees = fmt::sprintf("%.0f", shown);
  content.body = settings.fahrenheit ? tr("Hottest sensor at %1$@ °F", degrees)
                                     : tr("Hottest sensor at %1$@ °C", degrees);
  if (!snapshot.fans.empty())
    content.body += tr(", fans at %1$@ rpm", fmt::sprintf("%.0f", snapshot.fans.front().rpm));
  return content;
}

}  // namespace ostrel::HotAlert
