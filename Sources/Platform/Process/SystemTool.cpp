/*
 * Walks the search path folder by folder, then tries the running executable's own folder. A find
 * on the path returns the bare name, leaving the search to whoever starts it.
 */
#include "Platform/Process/SystemTool.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace ostrel::SystemTool {
namespace {

bool executable(const std::filesystem::path& path) {
  return ::access(path.c_str(), X_OK) == 0 && !std::filesystem::is_directory(path);
}

}  // namespace

std::string command(std::string_view name) {
  const std::string tool(name);
  const char* path = std::getenv("PATH");
  const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  // The bound is inclusive so that an empty last entry counts: "/bin:" has size 5, and start 5
  // yields "", taken as the current folder.
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = folders.substr(start, end - start);
    if (executable(std::filesystem::path(folder.empty() ? "." : folder) / tool)) return tool;
    start = end + 1;
  }
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && executable(self.parent_path() / tool)) return (self.parent_path() / tool).string();
  return tool;
}

}  // namespace ostrel::SystemTool
