#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ostrel {

class UserFiles;

// What the system's package managers know about the files they installed: dpkg's file lists
// ("<system root>/var/lib/dpkg/info/<package>[:<arch>].list", one installed path a line) and
// snapd's packages ("<system root>/var/lib/snapd/snaps/<name>_<revision>.snap"). A list is read
// line by line, never whole: only its first 16 MiB (the largest real lists hold a few MiB), lines
// of more than 4096 bytes passed over; a FIFO or other non-regular file counts as no list.
namespace SystemPackages {

// The package that owns each of `files` (paths as the system names them, "/usr/share/..."), by
// dpkg's lists; files no list names are left out. The architecture qualifier is dropped
// ("libfoo:amd64" gives libfoo).
// Every path is looked at through `gate` (else one for the home in use): a list on a share that
// does not answer counts as none.
std::map<std::string, std::string> dpkgOwners(const std::set<std::string>& files);
std::map<std::string, std::string> dpkgOwners(const std::set<std::string>& files, const UserFiles& gate);

// What the package's own files take on disk, below the system root: the regular files its dpkg
// list names (each the larger of its size and its allocated blocks; folders and links count 0),
// or the snap's package files of every revision kept. 0 when nothing can be read.
std::int64_t dpkgSize(const std::string& package);
std::int64_t snapSize(const std::string& name);

// Whether `name` may stand as one word of a package command: Debian package names
// ([a-z0-9][a-z0-9+.-]+) and snap names ([a-z0-9-]).
bool isPackageName(const std::string& name);

// Whether `name` may stand as one word of another package manager's command (a Nix package, a
// Homebrew formula): ASCII letters, digits and "+-._@", starting with a letter or a digit, at
// most 128 characters.
bool isCommandWord(std::string_view name);

// The package of a Nix store path's folder ("<hash>-<name>-<version>", "…-gimp-with-plugins-2.10.36"
// gives "gimp-with-plugins"): the name ends before the first "-" followed by a digit, as nix reads
// it. None when the folder has no hash in front or the name is no command word.
std::optional<std::string> nixName(std::string_view storeFolder);

// The Nix profile every user's session shares, as nix names it; only the administrator changes it.
inline constexpr std::string_view nixDefaultProfile = "/nix/var/nix/profiles/default";

// The command a person types to remove a package of `manager`: "sudo apt remove <name>", "sudo
// snap remove <name>", "nix profile remove <name>", "nix-env --uninstall <name>" or "brew
// uninstall <name>". A Nix package of another profile than the user's own (`profile`, an absolute
// path as nix names it) is removed from that profile, as the administrator: "sudo nix profile
// remove --profile <profile> <name>", "sudo nix-env --profile <profile> --uninstall <name>". None
// for another manager, a name that is no command word of it, or a profile that is no plain path.
std::optional<std::string> removalCommand(std::string_view manager, const std::string& name,
                                          const std::optional<std::string>& profile = std::nullopt);

}  // namespace SystemPackages
}  // namespace ostrel
