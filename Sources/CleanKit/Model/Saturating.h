#pragma once

#include <cstdint>
#include <limits>

namespace ostrel {

// a + b, held at the 64-bit limits instead of overflowing: byte totals never wrap around.
inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

// -a, held at the 64-bit limit: the most negative number has no opposite.
inline std::int64_t saturatingNegate(std::int64_t a) {
  return a == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -a;
}

}  // namespace ostrel
