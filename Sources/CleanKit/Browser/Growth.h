#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>

namespace ostrel::ChromeInspector {

// How one page changed between an earlier and a later measurement.
struct Growth {
  double seconds = 0;          // between the two measurements
  double heapMB = 0;           // heap change in MiB (bytes / 1,048,576); negative when it shrank
  std::int64_t nodes = 0;      // change of the node count
  std::int64_t listeners = 0;  // change of the event-listener count

  bool operator==(const Growth&) const = default;
};

// All four keys are required.
void to_json(nlohmann::json& json, const Growth& growth);
void from_json(const nlohmann::json& json, Growth& growth);

}  // namespace ostrel::ChromeInspector
