#include "Platform/Machine/CPUTimes.h"

#include <fstream>
#include <sstream>
#include <string>

#include "Platform/SystemPaths.h"

namespace ostrel {

std::optional<CPUTimes> CPUTimes::read() {
  std::ifstream file(SystemPaths::procRoot() / "stat");
  std::string line;
  while (std::getline(file, line)) {
    if (!line.starts_with("cpu ")) continue;
    std::istringstream fields(line.substr(4));
    CPUTimes times;
    std::uint64_t value = 0;
    std::uint64_t idle = 0;
    // user nice system idle iowait irq softirq steal; the guest columns are already inside user.
    for (int column = 0; column < 8 && fields >> value; ++column) {
      times.total += value;
      if (column == 3 || column == 4) idle += value;  // idle, iowait
    }
    if (times.total == 0) return std::nullopt;
    times.busy = times.total - idle;
    return times;
  }
  return std::nullopt;
}

}  // namespace ostrel
