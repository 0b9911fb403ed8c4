#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace ostrel::ChromeInspector {

// The workers of one site; lists use `site` as the row key.
struct SiteWorkers {
  std::string site;  // the site key of the workers' addresses (ChromeInspector::site)
  std::int64_t count = 0;
  double heapMB = 0;  // their JavaScript heap in use, summed, MiB

  bool operator==(const SiteWorkers&) const = default;
};

// All three keys are required.
void to_json(nlohmann::json& json, const SiteWorkers& workers);
void from_json(const nlohmann::json& json, SiteWorkers& workers);

}  // namespace ostrel::ChromeInspector
