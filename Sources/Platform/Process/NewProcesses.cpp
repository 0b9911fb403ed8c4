#include "Platform/Process/NewProcesses.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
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

std::optional<std::string> ownedProgram(const std::filesystem::path& proc, std::int32_t pid, uid_t user) {
  const std::filesystem::path folder = proc / std::to_string(pid);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || info.st_uid != user) return std::nullopt;
  std::array<char, 4096> target{};
  const ssize_t length = ::readlink((folder / "exe").c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
  return std::string(target.data(), static_cast<std::size_t>(length));
}

}  // namespace ostrel
