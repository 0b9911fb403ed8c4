#include "Platform/Machine/CPUTimes.h"

#include <charconv>
#include <string>
#include <string_view>

#include "Platform/Files/SmallFile.h"
#include "Platform/SystemPaths.h"

namespace ostrel {

// Read at each reading of the simulated machine: the start of the file in one read, with no
// stream around it. The kernel writes the "cpu " line first; the rest (a line per processor, the
// interrupts) is not needed.
std::optional<CPUTimes> CPUTimes::read() {
  constexpr std::size_t enough = 4096;
  const std::optional<std::string> text = SmallFile::head(SystemPaths::procRoot() / "stat", enough);
  if (!text) return std::nullopt;
  std::string_view rest(*text);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.starts_with("cpu ")) continue;
    line.remove_prefix(4);
    CPUTimes times;
    std::uint64_t idle = 0;
    // user nice system idle iowait irq softirq steal; the guest columns are already inside user.
    for (int column = 0; column < 8; ++column) {
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      std::uint64_t value = 0;
      const auto [next, error] = std::from_chars(line.data(), line.data() + line.size(), value);
      if (error != std::errc()) break;
      line.remove_prefix(static_cast<std::size_t>(next - line.data()));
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
