#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel::Launchd {

// What `launchctl print gui/<uid>/<label>` says about one service.
struct LaunchState {
  std::optional<std::string> state;     // "running", "not running", "spawn scheduled", "waiting"
  std::optional<int64_t> runs;          // starts since it was loaded
  std::optional<std::string> lastExit;  // "0", "78: Function not implemented", "(never exited)"
  std::optional<int32_t> pid;

  bool operator==(const LaunchState&) const = default;
};

}  // namespace ostrel::Launchd
