#pragma once

#include "CleanKit/Model/CleanKitError.h"
#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Enumerations whose JSON form is the case name: `names` lists the raw texts in declaration order
// (the enumerators count up from 0).
namespace ostrel::RawText {

template <class Enum, std::size_t N>
std::string_view of(Enum value, const std::array<std::string_view, N>& names) {
  const auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : std::string_view();
}

// Nothing for a text that names no case (compared exactly).
template <class Enum, std::size_t N>
std::optional<Enum> parse(std::string_view text, const std::array<std::string_view, N>& names) {
  for (std::size_t index = 0; index < N; ++index) {
    if (names[index] == text) return static_cast<Enum>(index);
  }
  return std::nullopt;
}

// Throws CleanKitError naming `what` when the value is no string or names no case.
template <class Enum, std::size_t N>
Enum read(const nlohmann::json& json, const std::array<std::string_view, N>& names, std::string_view what) {
  const std::string text = JsonRead::string(json, what);
  if (const auto value = parse<Enum>(text, names)) return *value;
  throw CleanKitError(std::string(what) + ": unknown value \"" + text + "\"");
}

}  // namespace ostrel::RawText
