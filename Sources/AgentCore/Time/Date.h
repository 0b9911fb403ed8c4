#pragma once

#include <chrono>

namespace ostrel {

// A moment as seconds since 1970-01-01 UTC with a fractional part. Held as a double so that any
// number read from another program's file converts without overflow.
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

inline Date dateFromSeconds(double secondsSince1970) {
  return Date(std::chrono::duration<double>(secondsSince1970));
}

// This moment by the system clock.
inline Date currentDate() {
  return Date(std::chrono::system_clock::now());
}

inline double secondsSince1970(Date date) {
  return date.time_since_epoch().count();
}

}  // namespace ostrel
