#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace ostrel::ChromeInspector {

// One address open in more than one page; lists use `url` as the row key.
struct Duplicate {
  std::string url;
  std::string title;  // of the first page with the address
  std::int64_t count = 0;

  bool operator==(const Duplicate&) const = default;
};

// All three keys are required.
void to_json(nlohmann::json& json, const Duplicate& duplicate);
void from_json(const nlohmann::json& json, Duplicate& duplicate);

}  // namespace ostrel::ChromeInspector
