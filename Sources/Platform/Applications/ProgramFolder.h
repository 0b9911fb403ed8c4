#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Whether a program installed in the home came with a folder of its own, which then goes with it
// when it is uninstalled. The folder must be evidently that program's installation; when in doubt
// the program is its file alone.
namespace ProgramFolder {

// The folders programs are installed in directly: ~/.local/opt, ~/opt, ~/Applications, the data
// folder (~/.local/share) and the home itself.
std::vector<std::filesystem::path> installFolders(const std::filesystem::path& home);

// Whether a folder's name names one of `names` (the program's file name, its entries' names and
// IDs): compared lowercased with separators, versions and words of platform and packaging
// ("linux", "x64", "app", ...) left out, as the whole name, its first word, or its end
// ("Zeta-2.1" and "zeta", "zed.app" and "zed", "VSCode-linux-x64" and "code"). Names shorter than
// three letters or digits name nothing.
bool namedAfter(std::string_view folder, const std::vector<std::string>& names);

// The folder that is `program`'s own installation: the program's folder, or the folder above it
// when that is a "bin" folder, when all of these hold:
//   - the program is an executable regular file;
//   - the folder lies directly in one of `installFolders`;
//   - its name names the program (`namedAfter` with `names`);
//   - it is no version-control work tree and lies in none (`WorkTree::holds`, up to the home);
//   - it is no shared place (SharedPlaces::is), no place the deletion guard keeps (the structural,
//     sealed and personal folders of Platform/Files/GuardedPlaces.h) and no user folder
//     (user-dirs.dirs), nor holds one or lies in a sealed or personal one, nor holds a mount;
//   - it holds none of `otherPrograms` (the programs other entries start).
// None otherwise. Paths are taken as given: callers pass them with links resolved, the home too.
std::optional<std::filesystem::path> own(const std::filesystem::path& program,
                                         const std::vector<std::string>& names,
                                         const std::filesystem::path& home,
                                         const std::vector<std::filesystem::path>& otherPrograms);

}  // namespace ProgramFolder
}  // namespace ostrel
