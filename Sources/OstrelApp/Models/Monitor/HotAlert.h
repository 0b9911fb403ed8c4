#pragma once

#include "OstrelKit/Model/Snapshot.h"
#include "OstrelKit/Sensors/Sampler.h"

#include <chrono>
#include <optional>
#include <string>

namespace ostrel {

// The high-temperature notification: posted when alerts are on, the hottest known sensor is at
// or above the threshold (60...105, else 90) and more than 300 s passed since the last one.
namespace HotAlert {

inline constexpr const char* identifier = "ostrel.hot";

struct Settings {
  bool enabled = false;
  double threshold = 90;
  bool fahrenheit = false;
};

struct Content {
  std::string title;
  std::string body;
  bool operator==(const Content&) const = default;
};

// Nothing when no notification is due.
std::optional<Content> check(const Snapshot& snapshot, const Settings& settings,
                             std::chrono::system_clock::time_point lastAlert,
                             std::chrono::system_clock::time_point now);

}  // namespace HotAlert
}  // namespace ostrel
