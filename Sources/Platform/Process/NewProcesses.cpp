#include "Platform/Process/NewProcesses.h"

#include <charconv>
#include <string>

namespace ostrel {

std::vector<std::int32_t> listedPids(const std::filesystem::path& proc) {
  std::vector<std::int32_t> pids;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(proc, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    std::int32_t pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ptr == name.data() + name.size())
      pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

}  // namespace ostrel
