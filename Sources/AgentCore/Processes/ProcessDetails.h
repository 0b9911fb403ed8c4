#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// What the listing leaves out, fetched for the few processes a caller shows.
struct ProcessDetails {
  std::optional<std::string> executable = std::nullopt;
  std::vector<std::string> argv;
  std::optional<std::string> cwd = std::nullopt;

  bool operator==(const ProcessDetails&) const = default;
};

}  // namespace ostrel
