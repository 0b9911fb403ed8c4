#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

// One process of the machine's process list, in the columns the process check reads.
struct ProcessRow {
  int32_t pid = 0;
  int32_t ppid = 0;  // 1 when the parent exited and the process was adopted
  double cpu = 0;    // percent, as `ps` shows it
  int64_t rssKB = 0;
  double elapsed = 0;  // seconds since it started
  std::string args;    // the full command line, trimmed

  bool operator==(const ProcessRow&) const = default;
};

}  // namespace ostrel
