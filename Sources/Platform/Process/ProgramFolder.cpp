/*
 * Finds the running program through /proc/self/exe and looks for tools in its folder. `running`
 * keeps its first answer, while `executable`, and `tool` through it, resolve the link at each
 * call.
 */
#include "Platform/Process/ProgramFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace ostrel::ProgramFolder {

const std::optional<std::filesystem::path>& running() {
  // The initializer runs once, even when threads race to the first call, and a failure is kept
  // like a path.
  static const std::optional<std::filesystem::path> program = []() -> std::optional<std::filesystem::path> {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
  }();
  return program;
}

std::optional<std::filesystem::path> executable(std::string_view name) {
  std::error_code error;
  const auto program = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return std::nullopt;
  const auto beside = program.parent_path() / std::filesystem::path(std::string(name));
  // access alone would accept a folder, whose execute permission means it may be searched.
  if (!std::filesystem::is_regular_file(beside, error) || ::access(beside.c_str(), X_OK) != 0)
    return std::nullopt;
  return beside;
}

std::filesystem::path tool(std::string_view name, const char* variable,
                           const std::filesystem::path& fallback) {
  if (const char* configured = std::getenv(variable); configured != nullptr && *configured != '\0')
    return configured;
  if (auto beside = executable(name)) return *beside;
  return fallback;
}

}  // namespace ostrel::ProgramFolder
