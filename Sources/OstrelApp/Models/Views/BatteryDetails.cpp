/*
 * Turns a battery reading into the card's translated label and value pairs, and answers its search
 * and symbol. rows() and labels() spell the same labels separately, so a row added or renamed in
 * one must follow in the other, or the search misses it.
 */
#include "OstrelApp/Models/Views/BatteryDetails.h"

#include "OstrelApp/Models/Formatting/TemperatureText.h"
#include "OstrelApp/Models/Views/TextSearch.h"
#include "OstrelL10n/L10n.h"

#include <fmt/format.h>
#include <fmt/printf.h>

namespace ostrel::BatteryDetails {

namespace {
template <class T>
std::string orDash(const std::optional<T>& value, auto format) {
  return value ? format(*value) : std::string("—");
}
}  // namespace

std::vector<std::pair<std::string, std::string>> rows(const BatteryInfo& b, bool fahrenheit) {
  std::optional<double> power;
  // The product keeps the current's sign: 12 V at -1.5 A shows as "-18.0 W".
  if (b.voltage && b.amperage) power = *b.voltage * *b.amperage;
  return {
      {tr("Charge"), orDash(b.percent, [](double v) { return fmt::sprintf("%.0f%%", v); })},
      {tr("Battery health"), orDash(b.health, [](double v) { return fmt::sprintf("%.0f%%", v * 100); })},
      {tr("Cycle count"), orDash(b.cycleCount, [](std::int64_t v) { return fmt::format("{}", v); })},
      {tr("Power source"), b.externalPower ? tr("Power adapter") : tr("On battery")},
      {tr("Temperature"), tempText(b.temperature, fahrenheit)},
      {tr("Voltage"), orDash(b.voltage, [](double v) { return fmt::sprintf("%.2f V", v); })},
      {tr("Current"), orDash(b.amperage, [](double v) { return fmt::sprintf("%+.2f A", v); })},
      {tr("Power"), orDash(power, [](double v) { return fmt::sprintf("%+.1f W", v); })},
  };
}

std::vector<std::string> labels() {
  return {tr("Battery"),     tr("Charge"),  tr("Battery health"), tr("Cycle count"), tr("Power source"),
          tr("Temperature"), tr("Voltage"), tr("Current"),        tr("Power")};
}

bool matches(std::string_view query) {
  std::string q = TextSearch::trimmed(query);
  if (q.empty()) return true;
  for (const auto& label : labels()) {
    if (TextSearch::contains(label, q)) return true;
  }
  return false;
}

std::string symbol(const BatteryInfo& battery) {
  // Only the charging flag decides; the symbol does not follow the charge level.
  return battery.charging ? "battery.100.bolt" : "battery.75";
}

}  // namespace ostrel::BatteryDetails
