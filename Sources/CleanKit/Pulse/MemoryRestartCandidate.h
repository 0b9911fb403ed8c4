#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// A program worth a restart: one that grew over the last hours and kept the memory, or one that
// has run for a day or more with a large footprint. Identified by `id`, the program's id.
struct MemorySuspect {
  enum class Kind { growing, longRunning };

  std::string id;
  std::string name;
  Kind kind = Kind::growing;
  std::int64_t memoryKB = 0;                          // now
  std::optional<std::int64_t> grewKB = std::nullopt;  // from the window's lowest point (growing)
  std::optional<double> span = std::nullopt;          // seconds since that point (growing)
  std::optional<double> uptime = std::nullopt;

  // The sentence shown under the program's name, starting in lower case, in the current language.
  std::string text() const;

  bool operator==(const MemorySuspect&) const = default;
};

std::string_view rawValue(MemorySuspect::Kind kind);

// The field names as keys, `kind` as "growing" or "longRunning"; the optional fields are left out
// when absent. Decoding throws CleanKitError on a missing required key or an unknown kind.
void to_json(nlohmann::json& json, const MemorySuspect& suspect);
void from_json(const nlohmann::json& json, MemorySuspect& suspect);

}  // namespace ostrel
