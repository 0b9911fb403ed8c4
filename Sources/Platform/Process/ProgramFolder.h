#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace ostrel {

// The folder of the running program, where the app bundle keeps the stand-ins of system tools.
namespace ProgramFolder {

// The executable file `name` beside the running program; none when there is no such file, it may
// not be executed, or the running program cannot be found.
std::optional<std::filesystem::path> executable(std::string_view name);

}  // namespace ProgramFolder
}  // namespace ostrel
