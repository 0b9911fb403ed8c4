#pragma once

#include <limits>

namespace ostrel::testing {

// The values a reading takes when a sensor or fan reports nothing usable.
inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();

}  // namespace ostrel::testing
