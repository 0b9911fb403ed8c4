#pragma once

#include "AgentCore/Time/Date.h"

namespace ostrel::ReferenceDate {

// The space caches keep dates as seconds since 2001-01-01 00:00:00 UTC (the platform's reference
// date), with a fraction; 978,307,200 seconds after 1970.
inline constexpr double offsetFrom1970 = 978307200.0;

inline double seconds(Date date) {
  return secondsSince1970(date) - offsetFrom1970;
}

inline Date date(double secondsSince2001) {
  return dateFromSeconds(secondsSince2001 + offsetFrom1970);
}

}  // namespace ostrel::ReferenceDate
