#pragma once

#include "Platform/Applications/SharedPlaces.h"
#include "Platform/Volumes/MountTable.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class UserFiles;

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
// JetBrains Toolbox's "<data>/JetBrains/Toolbox/apps" (one folder per IDE), pipx's
// "~/.local/pipx/venvs" and "<data>/pipx/venvs" (one virtual environment per package), uv's
// "<data>/uv/tools" (one virtual environment per tool) and the
// itch app's "~/.itch/apps" and "<config>/itch/apps" (its default now; one folder per game).
std::vector<std::filesystem::path> toolTrees(const std::filesystem::path& home);

// Folders games are installed in, one folder each just below them, their programs at any depth
// inside ("Game/game/bin/start.sh"): Heroic's "~/Games/Heroic", then "~/Games" (Lutris's and the
// user's own), and "~/GOG Games" (GOG's installers' and minigalaxy's: "<Name>/start.sh"). Unlike a tool's tree's, a game's folder must be named after it; the launchers' own
// folders among them (Heroic's "Prefixes", which holds every game's Windows prefix, and
// "~/Games/Heroic" itself) are no game's.
std::vector<std::filesystem::path> gameTrees(const std::filesystem::path& home);

// How many folders up from a program started through an entry that gives "%k" an unpacked
// tarball's own entry is looked for (`Finder::unpacked`).
inline constexpr int tarballDepth = 3;
// pipx's trees among them.
std::vector<std::filesystem::path> pipxTrees(const std::filesystem::path& home);
// uv's tree of tools among them.
std::filesystem::path uvToolTree(const std::filesystem::path& home);
// JetBrains Toolbox's tree of IDEs among them.
std::filesystem::path toolboxApps(const std::filesystem::path& home);

// The names of the folders a JetBrains IDE installed in `ide` keeps its settings, caches and data
// in ("IntelliJIdea2024.1": "<config>/JetBrains/<name>", "<cache>/JetBrains/<name>",
// "<data>/JetBrains/<name>"), as the "dataDirectoryName" of its install's product-info.json says:
// the one at the folder's top, else those one or two folders below it (Toolbox's older
// "<IDE>/ch-0/<build>" layout), links to folders not followed. Only plain names ("a/b", "." and
// ".." are none); sorted, each once; empty when no install says one. Read through `files`.
std::vector<std::string> jetBrainsDataNames(const std::filesystem::path& ide, const UserFiles& files);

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
  // Every path is looked at through `files` (which must outlive the Finder), else through one of
  // its own: nothing on a share that does not answer is asked, and such a folder is no program's.
  Finder(const std::filesystem::path& home, std::set<std::filesystem::path> programs);
  Finder(const std::filesystem::path& home, std::set<std::filesystem::path> programs, const UserFiles& files);

  // The folder that would be `program`'s own installation by where the program lies: the folder of
  // a tool's tree (`toolTrees`) or a game tree (`gameTrees`, none in a launcher's own folder) it
  // lies in, whatever its name and depth there; else its folder, or the folder above
  // the folders of a program's layout it lies in ("bin", "bin64", "Binaries", a platform's
  // "x64", "Linux", "x86_64": "Game/bin/x64/game", "Game/Binaries/Linux/Game"), lying directly in
  // one of `installFolders` (not a shared place of ~/.local). None otherwise; its name is not
  // judged here.
  std::optional<std::filesystem::path> placed(const std::filesystem::path& program) const;

  // For a program an entry that gives "%k" starts (a tarball's entry, which finds its program
  // beside its own file): the folder the tarball was unpacked to, known by the tarball's own entry
  // in it. That is the nearest folder above the program, at most `tarballDepth` up and below the
  // home (never the home itself), that holds a desktop entry, a regular file, whose Exec gives
  // "%k". None otherwise; its name is not judged here.
  std::optional<std::filesystem::path> unpacked(const std::filesystem::path& program) const;

  // Whether `folder`, where `programs` are placed (`placed`), is their own installation: all of
  // them are executable regular files (links not followed); it is named after them (`namedAfter`
  // with `names`: their file names, their entries' names and IDs) unless it is a tool's tree's
  // folder; it is no version-control work tree, lies in none (`WorkTree::holds`, up to the home)
  // and holds none at any depth (`WorkTree::within`), which needs all of it to be readable; it is no
  // shared place (SharedPlaces::is), no place the deletion guard keeps (the structural, sealed and
  // personal folders of Platform/Files/GuardedPlaces.h) and no user folder (user-dirs.dirs), nor
  // holds one or lies in a sealed or personal one, nor holds a mount; and it holds none of the
  // Finder's programs but `programs` (and the files they run on that `programs` names too).
  bool owns(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& programs,
            const std::vector<std::string>& names) const;

  // `placed(program)` when it `owns` the program alone.
  std::optional<std::filesystem::path> own(const std::filesystem::path& program,
                                           const std::vector<std::string>& names) const;

 private:
  Finder(const std::filesystem::path& home, std::set<std::filesystem::path> programs,
         std::shared_ptr<const UserFiles> files);
  bool kept(const std::filesystem::path& folder) const;
  bool holdsAnother(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& programs) const;
  bool inToolTree(const std::filesystem::path& folder) const;

  std::shared_ptr<const UserFiles> files_;
  std::filesystem::path home_;
  std::set<std::filesystem::path> programs_;
  std::vector<std::filesystem::path> installFolders_;
  std::vector<std::filesystem::path> toolTrees_;
  std::vector<std::filesystem::path> gameTrees_;  // in `gameTrees` order, as written and resolved
  SharedPlaces::Folders shared_;
  std::optional<MountTable> mounts_;
  std::filesystem::path local_;      // ~/.local as written
  std::filesystem::path realLocal_;  // and with its links resolved
  // Guarded places by how they keep a folder: a folder may not be or hold one (`notHeld`), nor
  // also lie in one (`notNear`).
  std::vector<std::filesystem::path> notHeld_;
  std::vector<std::filesystem::path> notNear_;
};

// Whether a folder's name says where in a program's layout its programs lie rather than which
// program it is: "bin", "bin32", "bin64", "Binaries", or a platform's name ("x64", "x86_64",
// "Linux", "linux64"), in any letter case.
bool layoutFolder(std::string_view name);

// `Finder(home, otherPrograms).own(program, names)`, for one program.
std::optional<std::filesystem::path> own(const std::filesystem::path& program,
                                         const std::vector<std::string>& names,
                                         const std::filesystem::path& home,
                                         const std::set<std::filesystem::path>& otherPrograms);

}  // namespace ProgramFolder
}  // namespace ostrel
