#include "CleanKit/Format/AgeFormat.h"

#include "OstrelL10n/L10n.h"

#include <algorithm>

namespace ostrel::AgeFormat {

std::string span(Date date, Date now) {
  const double seconds = std::chrono::duration<double>(now - date).count();
  // A date in the future (however far) or no number at all reads as the shortest age; only a
  // count that fits is converted.
  if (!(seconds >= 60)) return tr("%1$@m", "1");
  if (seconds < 3600) return tr("%1$@m", std::to_string(static_cast<long long>(seconds / 60)));
  if (seconds < 86400) return tr("%1$@h", std::to_string(static_cast<long long>(seconds / 3600)));
  // Ages beyond the range of a 64-bit count of days do not occur; saturate rather than overflow.
  const double dayCount = std::min(seconds / 86400, 9.0e15);
  const auto days = static_cast<long long>(dayCount);
  if (days <= 59) return tr("%1$@d", std::to_string(days));
  if (days <= 729) return tr("%1$@mo", std::to_string(days / 30));
  return tr("%1$@y", std::to_string(days / 365));
}

std::string string(std::optional<Date> date, Date now) {
  if (!date) return {};
  return tr("%1$@ ago", span(*date, now));
}

}  // namespace ostrel::AgeFormat
