#pragma once

#include "CleanKit/Model/IsoDate.h"

#include <optional>
#include <string>

namespace ostrel::AgeFormat {

// A short age in the current language: minutes below an hour (at least 1, so a date in the
// future reads as 1 minute), hours below a day, days up to 59, months (30 days) up to 729 days,
// then years (365 days).
std::string span(Date date, Date now);

// The span followed by "ago"; the empty text when there is no date.
std::string string(std::optional<Date> date, Date now);

}  // namespace ostrel::AgeFormat
