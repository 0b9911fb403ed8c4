/*
 * Splits one process's stat line into words and converts the few it keeps; the result is whole or
 * absent, never partly filled.
 */
#include "Platform/Process/ProcessStat.h"

#include "Platform/Files/AtomicFile.h"

#include <sstream>
#include <string>

namespace ostrel {

std::optional<ProcessStat> ProcessStat::read(pid_t pid, const std::filesystem::path& proc) {
  if (pid <= 0) return std::nullopt;
  const std::optional<std::string> line = AtomicFile::read(proc / std::to_string(pid) / "stat");
  if (!line) return std::nullopt;
  const auto close = line->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // After the name: state (field 3), the parent (field 4), and the start time is the 20th field
  // after the name.
  std::istringstream fields(line->substr(close + 1));
  std::string state;
  std::string parent;
  std::string field;
  if (!(fields >> state >> parent) || state.size() != 1) return std::nullopt;
  // State and parent were words 1 and 2 after the name, so these 18 reads leave the 20th, the
  // start time, in `field`.
  for (int i = 2; i < 20; ++i) {
    if (!(fields >> field)) return std::nullopt;
  }
  ProcessStat result;
  result.state = state.front();
  // stol and stoull throw on a word without digits or out of range, but accept "12x" as 12;
  // comparing `used` with the length refuses that.
  try {
    std::size_t used = 0;
    result.parent = static_cast<pid_t>(std::stol(parent, &used));
    if (used != parent.size()) return std::nullopt;
    result.startTime = std::stoull(field, &used);
    if (used != field.size()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return result;
}

}  // namespace ostrel
