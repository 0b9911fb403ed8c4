#pragma once

#include "AgentCore/Time/Date.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// Internet date-time texts in UTC with whole seconds, "2026-03-01T09:30:00Z": the form of every
// date in the cleaning records' JSON and of the removal log's time stamps.
namespace IsoDate {

// Fractions of a second are dropped (rounded toward the past).
std::string format(Date date);

// Accepts "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a "+hh:mm"/"-hh:mm" offset, optionally with a
// fraction of a second before the zone (kept to the microsecond). Anything else gives nothing.
std::optional<Date> parse(std::string_view text);

// Whole seconds since 1970 as a date, and back (toward the past).
Date fromSeconds(long long seconds);
long long seconds(Date date);

}  // namespace IsoDate
}  // namespace ostrel
