#pragma once

#include <cstdint>
#include <string>

#include "AgentCore/Time/Date.h"

namespace ostrel::Launchd {

// The tail of a job's log: how much of it is one line repeated (digits aside).
struct LogSummary {
  int64_t size = 0;  // the whole file, in bytes
  Date modified;
  int64_t lines = 0;       // non-empty lines examined (the last 64 KiB at most)
  std::string topLine;     // an example of the most frequent shape, at most 160 characters
  double topFraction = 0;  // share of the examined lines that have that shape

  bool operator==(const LogSummary&) const = default;
};

}  // namespace ostrel::Launchd
