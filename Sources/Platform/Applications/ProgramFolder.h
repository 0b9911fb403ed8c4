#pragma once

#include "Platform/Applications/SharedPlaces.h"
#include "Platform/Volumes/MountTable.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Whether a program installed in the home came with a folder of its own, which then goes with it
// when it is uninstalled. The folder must be evidently that program's installation; when in doubt
// the program is its file alone.
namespace ProgramFolder {

// The folders programs are installed in directly: ~/.local/opt, ~/opt, ~/Applications and the
// data folder (~/.local/share). ~/.local holds installations too ("~/.local/zed.app"), beside
// its own shared folders (`localShared`). The home itself is none: a folder there named like a
// program is as likely the user's own.
std::vector<std::filesystem::path> installFolders(const std::filesystem::path& home);

// The entries of ~/.local that are shared by many programs (bin, lib, share, state, opt, ...),
// never one program's installation.
bool localShared(std::string_view name);

// Folders of tools that install each application into a folder of its own just below them:
// JetBrains Toolbox's "<data>/JetBrains/Toolbox/apps" (one folder per IDE) and pipx's
// "~/.local/pipx/venvs" and "<data>/pipx/venvs" (one virtual environment per package).
std::vector<std::filesystem::path> toolTrees(const std::filesystem::path& home);

// Whether a word of a name (lowercased, ASCII letters and digits) tells a version ("2", "v4") or
// a platform or release channel ("linux", "x64", "amd64", "stable") rather than which program it
// is.
bool versionOrPlatformWord(std::string_view word);
// Whether it is one of the platform and release words ("x86", "64", "linux", "stable").
bool platformWord(std::string_view word);

// Whether a folder's name names one of `names` (the program's file name, its entries' names and
// IDs): compared lowercased with separators, versions and words of platform and packaging
// ("linux", "x64", "app", ...) left out, as the whole name, its first word, or its end
// ("Zeta-2.1" and "zeta", "zed.app" and "zed", "VSCode-linux-x64" and "code"). Names shorter than
// three letters or digits name nothing.
bool namedAfter(std::string_view folder, const std::vector<std::string>& names);

// Finds the programs' own folders of one home, knowing every program its entries start. What it
// needs of the home (its shared and guarded places, the mounts) is read once, so that each
// program costs the same however many there are.
class Finder {
 public:
  // `programs`: every program the home's entries start, and every file they run on (the
  // interpreters their first lines name); paths with links resolved, the home too.
  Finder(const std::filesystem::path& home, std::set<std::filesystem::path> programs);

  // The folder that is `program`'s own installation, when all of these hold:
  //   - the program is an executable regular file;
  //   - the folder is the program's folder, or the folder above it when that is a "bin" folder,
  //     lying directly in one of `installFolders` (not a shared place of ~/.local) and named
  //     after the program (`namedAfter` with `names`); or it is the folder of a tool's tree
  //     (`toolTrees`) the program lies in, whatever its name;
  //   - it is no version-control work tree, lies in none (`WorkTree::holds`, up to the home) and
  //     holds none at any depth (`WorkTree::within`), which needs all of it to be readable;
  //   - it is no shared place (SharedPlaces::is), no place the deletion guard keeps (the
  //     structural, sealed and personal folders of Platform/Files/GuardedPlaces.h) and no user
  //     folder (user-dirs.dirs), nor holds one or lies in a sealed or personal one, nor holds a
  //     mount;
  //   - it holds none of the other `programs`.
  // None otherwise.
  std::optional<std::filesystem::path> own(const std::filesystem::path& program,
                                           const std::vector<std::string>& names) const;

 private:
  bool kept(const std::filesystem::path& folder) const;
  bool holdsAnother(const std::filesystem::path& folder, const std::filesystem::path& program) const;

  std::filesystem::path home_;
  std::set<std::filesystem::path> programs_;
  std::vector<std::filesystem::path> installFolders_;
  std::vector<std::filesystem::path> toolTrees_;
  SharedPlaces::Folders shared_;
  std::optional<MountTable> mounts_;
  // Guarded places by how they keep a folder: a folder may not be or hold one (`notHeld`), nor
  // also lie in one (`notNear`).
  std::vector<std::filesystem::path> notHeld_;
  std::vector<std::filesystem::path> notNear_;
};

// How long after the install a file in a program's folder may still have been written by it: a
// file changed later than that is the user's or the program's data.
inline constexpr std::chrono::seconds installWindow = std::chrono::hours(1);

// What was written into a program's install folder after the program was installed (a world,
// saves, a settings file the user edited, logs), which the folder is not taken whole with. The
// install's time is the earliest change time of the files there: unpacking or copying sets it for
// every file it writes, whatever modification times an archive kept, and nothing sets it back. A
// file whose modification or change time is more than `installWindow` after it was written later;
// the program files `programs` never are (a program that updated itself is still the install). A
// folder inside that cannot be read counts as written later: what it holds is not known. Each
// part is given whole: the topmost folder below `folder` that holds nothing else, or the file
// itself. Sorted; empty when nothing was written later or `folder` is no folder it can read.
std::vector<std::filesystem::path> writtenLater(const std::filesystem::path& folder,
                                                const std::vector<std::filesystem::path>& programs);

// `Finder(home, otherPrograms).own(program, names)`, for one program.
std::optional<std::filesystem::path> own(const std::filesystem::path& program,
                                         const std::vector<std::string>& names,
                                         const std::filesystem::path& home,
                                         const std::set<std::filesystem::path>& otherPrograms);

}  // namespace ProgramFolder
}  // namespace ostrel
