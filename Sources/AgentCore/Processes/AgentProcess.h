#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// One running process as the process table saw it.
struct AgentProcess {
  int32_t pid = 0;
  int32_t ppid = 0;
  uint32_t uid = 0;  // effective user id
  std::string name;  // the kernel's short command name (at most 15 bytes for programs)
  std::optional<std::string> executable = std::nullopt;
  // The executable was taken from the first argument because its own path was unreadable.
  bool executableFromArgv = false;
  std::vector<std::string> argv;
  std::optional<std::string> cwd = std::nullopt;
  // Percent of one core summed over the threads (may exceed 100); 0 when not measured. On this
  // system it is the average over the process's life, as `ps` shows it (see ProcessTable).
  double cpu = 0;
  int64_t rssKB = 0;
  int64_t footprintKB = 0;
  double elapsed = 0;  // seconds since the process started, never negative

  // The arguments joined with single spaces; the short name when there are none.
  std::string args() const;

  bool operator==(const AgentProcess&) const = default;
};

}  // namespace ostrel
