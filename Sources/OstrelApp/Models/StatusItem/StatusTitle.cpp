/*
 * Turns a sensor sample into the status item's title, tooltip and tray icon text. text builds on
 * bare, which picks the chosen metric or a fallback, and adds the failsafe note and the leading
 * space. iconText works from a finished title and not from the sample, so it relies on how the
 * titles are written. Writer keeps the last title and tooltip, so one instance has to live across
 * samples for its comparison to mean anything.
 */
#include "OstrelApp/Models/StatusItem/StatusTitle.h"

#include "OstrelL10n/L10n.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel::StatusTitle {
namespace {

std::string temperature(std::optional<double> celsius, bool fahrenheit) {
  if (!celsius) return "—";
  // 52 °C becomes 125.6 and shows as "126°", since the format rounds to a whole degree.
  double value = fahrenheit ? *celsius * 9 / 5 + 32 : *celsius;
  return fmt::sprintf("%.0f°", value);
}

// A fan speed as a whole number with the fraction dropped; a speed that is not finite, or out of
// range, shows as "—" rather than an undefined conversion.
std::string wholeRpm(double rpm) {
  // long long ends just above 9.22e18, so the bound keeps the cast below in range.
  if (!std::isfinite(rpm) || std::fabs(rpm) >= 9.2e18) return "—";
  return std::to_string(static_cast<long long>(rpm));
}

std::string shortSpeed(double rpm) {
  // 2345 shows as "2.3k", while 999.6 stays below the limit and shows as "999".
  if (rpm >= 1000) return fmt::sprintf("%.1fk", rpm / 1000);
  return wholeRpm(rpm);
}

// Empty when the sample has no fans, which makes bare fall back to a temperature.
std::optional<double> fastestFan(const Snapshot& snapshot) {
  std::optional<double> best;
  for (const auto& fan : snapshot.fans) {
    if (!best || fan.rpm > *best) best = fan.rpm;
  }
  return best;
}

std::string bare(const Snapshot& snapshot, TitleMetric metric, bool fahrenheit) {
  // Without a CPU reading the hottest known temperature stands in, and "—" appears when that is
  // missing too.
  auto cpuOrHottest = [&] {
    auto cpu = snapshot.cpu();
    return temperature(cpu ? cpu : snapshot.maximumKnownTemperature(), fahrenheit);
  };
  auto fan = fastestFan(snapshot);
  switch (metric) {
    case TitleMetric::cpu:
      return cpuOrHottest();
    case TitleMetric::hottest:
      return temperature(snapshot.maximumKnownTemperature(), fahrenheit);
    case TitleMetric::fan:
      if (!fan) return temperature(snapshot.maximumKnownTemperature(), fahrenheit);
      return wholeRpm(*fan) + " rpm";
    case TitleMetric::cpuAndFan:
      if (!fan) return cpuOrHottest();
      return cpuOrHottest() + " · " + shortSpeed(*fan);
    case TitleMetric::power:
      // A sample without a power reading shows the hottest temperature instead of an empty title.
      if (auto watts = snapshot.systemPower()) return fmt::sprintf("%.0f W", *watts);
      return temperature(snapshot.maximumKnownTemperature(), fahrenheit);
    case TitleMetric::iconOnly:
      return "";
  }
  return "";
}

}  // namespace

std::string text(const Snapshot& snapshot, TitleMetric metric, bool fahrenheit, bool failsafe) {
  std::string title = bare(snapshot, metric, fahrenheit);
  // Emptiness has to be tested before the leading space goes on, or iconOnly would get a separator
  // with nothing before it.
  if (failsafe) title = title.empty() ? tr("Failsafe") : title + " · " + tr("Failsafe");
  return title.empty() ? title : " " + title;
}

std::string iconText(const std::string& title) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto start = std::find_if(title.begin(), title.end(), digit);
  if (start == title.end()) return "";
  // The dot counts as part of the number, so a short speed such as 2.3 stays whole.
  auto end = std::find_if(start, title.end(), [&](char c) { return !digit(c) && c != '.'; });
  std::string number(start, end);
  // Reached when the temperature is missing: " — · 2.3k" has the speed as its first number, and
  // the k must stay with it.
  if (end != title.end() && *end == 'k') return number + "k";
  // Up to three digits fit as they are; "2400" goes on to become "2.4k".
  if (number.size() <= 3 || number.find('.') != std::string::npos) return number;
  // Thousands and more: in thousands with one decimal, as the title's short speed writes them.
  return shortSpeed(std::stod(number));
}

std::string tooltip(const Snapshot& snapshot, bool fahrenheit, const std::optional<std::string>& hold) {
  std::string tip = "CPU " + temperature(snapshot.cpu(), fahrenheit) + " · GPU " + temperature(snapshot.gpu(), fahrenheit);
  return hold ? tip + "\n" + *hold : tip;
}

Writer::Update Writer::update(const Snapshot& snapshot, TitleMetric metric, bool fahrenheit,
                              const std::optional<std::string>& hold) {
  Update result;
  std::string title = text(snapshot, metric, fahrenheit, hold.has_value());
  // A new Writer also holds an empty title, so the second test makes the first update set one even
  // when it is empty. As long as the title stays empty, as with iconOnly and no hold, every update
  // sets it again.
  if (title != lastTitle_ || lastTitle_.empty()) {
    lastTitle_ = title;
    result.title = title;
  }
  std::string tip = tooltip(snapshot, fahrenheit, hold);
  // A tooltip starts with "CPU ", so it differs from the initial empty string and the first update
  // sets it.
  if (tip != lastTooltip_) {
    lastTooltip_ = tip;
    result.tooltip = tip;
  }
  return result;
}

}  // namespace ostrel::StatusTitle
