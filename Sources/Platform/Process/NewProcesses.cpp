/*
 * Reads the owner of a process's proc folder, then its "exe" link.
 */
#include "Platform/Process/NewProcesses.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>

namespace ostrel {

std::optional<std::string> ownedProgram(const std::filesystem::path& proc, std::int32_t pid, uid_t user) {
  const std::filesystem::path folder = proc / std::to_string(pid);
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || info.st_uid != user) return std::nullopt;
  std::array<char, 4096> target{};
  const ssize_t length = ::readlink((folder / "exe").c_str(), target.data(), target.size());
  // readlink cuts a long target without saying so, so one that fills all 4096 bytes may be
  // incomplete and is refused; 4095 is the longest accepted.
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return std::nullopt;
  return std::string(target.data(), static_cast<std::size_t>(length));
}

}  // namespace ostrel
