#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace ostrel {

// The folder of the running program, where the app bundle keeps the stand-ins of system tools.
namespace ProgramFolder {

// The running program's executable file, as the kernel names it for /proc/<pid>/exe; read once,
// at the first call. None when it cannot be read.
const std::optional<std::filesystem::path>& running();

// The executable file `name` beside the running program; none when there is no such file, it may
// not be executed, or the running program cannot be found.
std::optional<std::filesystem::path> executable(std::string_view name);

// Where the stand-in of a system tool this machine lacks is found: the path in the environment
// variable `variable` when it is set and not empty, else `executable(name)`, else `fallback`.
std::filesystem::path tool(std::string_view name, const char* variable,
                           const std::filesystem::path& fallback);

}  // namespace ProgramFolder
}  // namespace ostrel
