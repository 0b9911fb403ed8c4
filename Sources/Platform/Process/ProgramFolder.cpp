#include "Platform/Process/ProgramFolder.h"

#include <unistd.h>

#include <system_error>

namespace ostrel::ProgramFolder {

std::optional<std::filesystem::path> executable(std::string_view name) {
  std::error_code error;
  const auto program = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return std::nullopt;
  const auto beside = program.parent_path() / std::filesystem::path(std::string(name));
  if (!std::filesystem::is_regular_file(beside, error) || ::access(beside.c_str(), X_OK) != 0)
    return std::nullopt;
  return beside;
}

}  // namespace ostrel::ProgramFolder
