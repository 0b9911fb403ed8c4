/*
 * Tries three places in order. Only the copy beside the program is checked to be an executable
 * file; the configured path and the fallback are returned as given, whether or not they exist.
 */
#include "Platform/Process/ToolPath.h"

#include <unistd.h>

#include <cstdlib>

namespace ostrel {

std::filesystem::path toolPath(std::string_view name, const char* variable,
                               const std::filesystem::path& fallback) {
  if (const char* configured = std::getenv(variable); configured && *configured) return configured;
  std::error_code error;
  const auto self = std::filesystem::canonical("/proc/self/exe", error);
  if (!error) {
    const auto beside = self.parent_path() / name;
    if (std::filesystem::is_regular_file(beside, error) && ::access(beside.c_str(), X_OK) == 0) return beside;
  }
  return fallback;
}

}  // namespace ostrel
