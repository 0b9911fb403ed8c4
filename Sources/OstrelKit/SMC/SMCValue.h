#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OstrelKit/SMC/FourCC.h"

namespace ostrel {

// The raw value of a key, exactly as many bytes as the key's size.
struct SMCValue {
  FourCC key;
  FourCC type;
  std::vector<std::uint8_t> bytes;

  // The number the bytes stand for, when the type is a number type.
  std::optional<double> doubleValue() const;

  // "05 dc": every byte as two lower-case hexadecimal digits, separated by spaces.
  std::string hex() const;

  // The value shown to a person: a whole number as an integer ("42", "-3"), another number with
  // three decimals ("1.500"); a "ch8*" or "{fds" text up to its first zero byte, printable
  // characters only, in double quotes ("\"M1\""); anything else as "[" + hex() + "]".
  std::string display() const;

  bool operator==(const SMCValue&) const = default;
};

}  // namespace ostrel
