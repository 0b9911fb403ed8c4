#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace ostrel::benchmarks {

// The processor time of a process so far (utime + stime), in seconds.
inline double cpuSeconds(pid_t pid) {
  std::ifstream stream("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stream, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stoull(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A line of /proc/<pid>/<file> as a number: "VmRSS:  8340 kB" of status -> 8340, "Pss:  3399 kB" of
// smaps_rollup -> 3399, "rchar: 1024" of io -> 1024; -1 when there is no such line.
inline long procValue(pid_t pid, const std::string& file, const std::string& name) {
  std::ifstream stream("/proc/" + std::to_string(pid) + "/" + file);
  for (std::string line; std::getline(stream, line);) {
    if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

}  // namespace ostrel::benchmarks
