#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The one place that turns the system's absolute paths and the home folder into real paths.
//
// The program names its files as the platform lays them out ("/Library/LaunchDaemons/...",
// "~/Library/Caches/dev.ostrel/..."). On this machine they live below a system root ("/" by
// default) and a home folder, so a test, the simulated machine or a developer can move the whole
// world into a temporary folder:
//
//   OSTREL_SYSTEM_ROOT  root of the system paths (default "/")
//   OSTREL_HOME         the user's home folder (default $HOME, then the password database)
//   OSTREL_PROC_ROOT    the process file system (default "/proc")
//   OSTREL_SYS_ROOT     the kernel's device tree (default "/sys")
//
// A `Scope` overrides any of them inside one process (tests); the environment is read on every
// call, so a child process started with other variables sees its own world. A home taken from the
// environment comes back in normal form ("/home/u/" and "/home/u/." are "/home/u").
namespace SystemPaths {

std::filesystem::path root();
std::filesystem::path home();
// The home the process was started with ($HOME, else the password database), whatever
// OSTREL_HOME, a Scope or adoptEnvironmentHome say.
std::filesystem::path loginHome();
// Whether this process's own environment ($XDG_*, and the variables that point the tools it runs
// at their folders) speaks of `home`: only when neither a Scope nor OSTREL_HOME moved the home and
// `home` is the login's own.
bool environmentDescribes(const std::filesystem::path& home);
std::filesystem::path procRoot();
std::filesystem::path sysRoot();

// "/Library/Application Support/x" -> <root>/Library/Application Support/x. The argument must be
// absolute; a relative one is taken as if it started with "/".
std::filesystem::path system(std::string_view absolute);

// "Library/Caches/dev.ostrel" -> <home>/Library/Caches/dev.ostrel. A leading "~/" is accepted.
std::filesystem::path user(std::string_view relative);

// Linux's per-user folders of a home, as the XDG base-directory and user-directory rules place
// them. The other desktop's per-user places ("~/Library/Caches", "~/Movies", ...) are named by
// the program where it must look at both; these are where Linux programs, and this one, keep
// their files.
//
// Base folders: $XDG_CACHE_HOME, $XDG_CONFIG_HOME, $XDG_DATA_HOME and $XDG_STATE_HOME when they
// name a folder that may serve as one, else ~/.cache, ~/.config, ~/.local/share and ~/.local/state.
// A variable names such a folder only when it is absolute and the folder is neither "/", the home,
// a folder above the home, nor one the deletion guard keeps (the home's structural, sealed and
// personal folders by their conventional names and where user-dirs.dirs puts them) or a folder
// inside one, as written or reached through links and mounts; the cache and state folders must
// also be named so (a component holding "cache" or "state", case ignored, below the home for a
// folder inside it), both as written and as reached through links, and lie in no version-control
// work tree (WorkTree::holds: the folder or any folder above it holds such metadata), since the
// disk cleanup sweeps them. The value comes back in normal form (no "." or "..", no trailing
// slash). The judgement is made once per process for the variables' values and the home.
// The variables belong to the process's own home: for any other home (OSTREL_HOME, a Scope's
// home, or a home asked for by name that is not the process's own) the defaults below that home
// are used, so nothing outside the home in use is read.
enum class Base { cache, config, data, state };

// The folder of one kind below `home`, or below home() when none is given.
std::filesystem::path base(Base kind);
std::filesystem::path base(Base kind, const std::filesystem::path& home);

// This program's own folder in a base folder: "<base>/ostrel".
std::filesystem::path own(Base kind);

// The user folders named in "<config>/user-dirs.dirs" (XDG_DESKTOP_DIR="$HOME/Desktop", ...):
// localized names such as "$HOME/Vidéos" come from there; a folder the file leaves out, disables
// (points at the home itself, however spelled: "$HOME", "$HOME/", or a link to it), names in a
// form the file's rules do not allow, or places at "/" or above the home has its English default ("~/Desktop",
// "~/Documents", "~/Downloads", "~/Music", "~/Pictures", "~/Videos", "~/Public", "~/Templates").
// Paths are compared element by element, so a home spelled with a trailing slash changes nothing.
// An absolute path outside the home is taken only for the process's own home. The file is read
// only when it is a regular file, without blocking, and only its first 64 KiB.
enum class UserFolder { desktop, documents, download, music, pictures, videos, publicShare, templates };
std::filesystem::path userFolder(UserFolder kind);
std::filesystem::path userFolder(UserFolder kind, const std::filesystem::path& home);

// Expands the names of these folders at the start of a path pattern: "$XDG_CACHE_HOME",
// "$XDG_CONFIG_HOME", "$XDG_DATA_HOME", "$XDG_STATE_HOME" and the user folders' own names
// ("$XDG_DESKTOP_DIR", "$XDG_DOCUMENTS_DIR", "$XDG_DOWNLOAD_DIR", "$XDG_MUSIC_DIR",
// "$XDG_PICTURES_DIR", "$XDG_VIDEOS_DIR", "$XDG_PUBLICSHARE_DIR", "$XDG_TEMPLATES_DIR"), alone or
// before "/", against `home`. Anything else comes back unchanged.
std::string expandFolders(std::string_view pattern, const std::filesystem::path& home);

// Programs this process starts read $HOME and the XDG base variables themselves. When the home in
// use is not the process's own (OSTREL_HOME or a Scope moved it), the environment to start them
// with, as "NAME=value" entries: this process's, with HOME set to home() and $XDG_CACHE_HOME,
// $XDG_CONFIG_HOME, $XDG_DATA_HOME and $XDG_STATE_HOME left out, so that their own defaults lie
// below that home. None when the home is the process's own: they inherit the environment as it is.
std::optional<std::vector<std::string>> programEnvironment();

// For a program's start, before any other thread runs: when OSTREL_HOME names the home, sets this
// process's own HOME to it and removes the XDG base variables, so that the libraries that read them
// (the toolkit, GLib, fontconfig) keep inside the home in use too; loginHome() keeps the login's.
void adoptEnvironmentHome();

// Replaces parts of the world for the lifetime of the object (innermost scope wins). Not meant
// for concurrent use from several threads while scopes are created or destroyed.
class Scope {
public:
  struct Roots {
    std::optional<std::filesystem::path> root = std::nullopt;
    std::optional<std::filesystem::path> home = std::nullopt;
    std::optional<std::filesystem::path> proc = std::nullopt;
    std::optional<std::filesystem::path> sys = std::nullopt;
  };
  explicit Scope(Roots roots);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

private:
  Roots previous_;
};

}  // namespace SystemPaths
}  // namespace ostrel
