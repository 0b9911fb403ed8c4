#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// One process of the machine's process list, in the columns the process check reads.
struct ProcessRow {
  int32_t pid = 0;
  int32_t ppid = 0;  // 1 when the parent exited and the process was adopted
  double cpu = 0;    // percent, as `ps` shows it
  int64_t rssKB = 0;
  double elapsed = 0;  // seconds since it started
  std::string args;    // the full command line, trimmed
  // The process's effective user, where the listing knows it (`ps` text does not say).
  std::optional<uint32_t> uid = std::nullopt;
  // The arguments as the process holds them, where the listing has them; empty otherwise (the
  // words of `args` then stand in for them).
  std::vector<std::string> argv = {};

  bool operator==(const ProcessRow&) const = default;
};

}  // namespace ostrel
