#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace ostrel::JsonNumber {

// The JSON value as an integer of type T when it is a number with exactly that value: whole and
// inside T's range. A fractional, out-of-range or non-number value gives none, never a silently
// wrapped or truncated number (a double outside the target's range has no defined conversion).
template <std::integral T>
std::optional<T> exact(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<int64_t>();
    if (number < 0 && !std::numeric_limits<T>::is_signed) return std::nullopt;
    if (number > 0 && static_cast<uint64_t>(number) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
      return std::nullopt;
    if constexpr (std::numeric_limits<T>::is_signed) {
      if (number < static_cast<int64_t>(std::numeric_limits<T>::min())) return std::nullopt;
    }
    return static_cast<T>(number);
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
    // Both bounds are exact in a double for every type up to 32 bits; for 64-bit types the
    // upper bound rounds up to 2^63 or 2^64, which the strict comparison keeps out.
    if (number < static_cast<double>(std::numeric_limits<T>::min()) ||
        number >= static_cast<double>(std::numeric_limits<T>::max()) + 1.0)
      return std::nullopt;
    return static_cast<T>(number);
  }
  return std::nullopt;
}

}  // namespace ostrel::JsonNumber
