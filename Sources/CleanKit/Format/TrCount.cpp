/*
 * Builds a counted phrase by translating the chosen key first and filling its numbered
 * placeholders afterwards.
 */
#include "CleanKit/Format/TrCount.h"

#include "OstrelL10n/L10n.h"

#include <span>

namespace ostrel {

std::string trCount(long long count, std::string_view singular, std::string_view plural,
                    const std::vector<std::string>& further) {
  const std::string format = tr(count == 1 ? singular : plural);
  const std::string counted = std::to_string(count);
  // These views borrow from counted and further, which must both outlive the formatting; the count
  // goes first to become "%1$@".
  std::vector<std::string_view> arguments{counted};
  for (const std::string& text : further) arguments.emplace_back(text);
  return detail::formatPositional(format, std::span<const std::string_view>(arguments));
}

}  // namespace ostrel
