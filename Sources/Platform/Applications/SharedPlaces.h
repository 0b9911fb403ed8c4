#pragma once

#include "Platform/Volumes/MountTable.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace ostrel {

class UserFiles;

// The places of a Linux home that belong to the desktop or to many programs, never to one
// application, whatever an application is called: an application named "Fonts" owns no
// ~/.local/share/fonts. The uninstaller takes none of them as an application's files, neither as
// data found by a name nor as a program's folder.
namespace SharedPlaces {

// Names (lowercased; a trailing "*" matches any end) of the entries of the home and of its base
// folders (~/.config, ~/.cache, ~/.local/share, ~/.local/state) that are shared. At the home's
// level a name counts with its leading "." ("~/.fonts", "~/.themes", "~/.gtkrc-2.0").
extern const std::array<std::string_view, 61> names;

// Whether `name` (an entry's file name) is one of `names`, case ignored, one leading "." dropped.
bool named(std::string_view name);

// The home and its base folders, as written and with links resolved: worked out once for many
// paths. Links are resolved by their text (UserFiles::resolved), nothing asked of where they
// lead, through `files` (one of their own when none is given).
struct Folders {
  std::vector<std::filesystem::path> paths;
  std::shared_ptr<const UserFiles> files;
};
Folders folders(const std::filesystem::path& home);
Folders folders(const std::filesystem::path& home, std::shared_ptr<const UserFiles> files);

// Whether `path` is a shared place of `home`: an entry of the home or of one of its base folders
// named by `names`; the home, a base folder, or a folder holding one of them ("~/.local"). Judged
// on the path as written and with its parent's links resolved.
bool is(const std::filesystem::path& path, const std::filesystem::path& home);
bool is(const std::filesystem::path& path, const Folders& folders);

// Whether `path` is a shared place or lies anywhere inside one that is an entry of the home or of
// a base folder (`names`): ~/.local/share/icons/hicolor, ~/.config/systemd/user,
// ~/.local/share/flatpak/overrides are the desktop's or every program's as much as their top is.
bool within(const std::filesystem::path& path, const Folders& folders);

// Whether `path` is a mount point or a folder holding one, as `mounts` lists them (callers read
// the table once for many paths: MountTable::current()), or a folder on another device than its
// parent folder. What lies there is another file system's, never one application's files.
// A path that leads onto a network share that does not answer is another file system's too, and
// nothing is asked of it.
bool holdsMount(const std::filesystem::path& path, const std::optional<MountTable>& mounts);
bool holdsMount(const std::filesystem::path& path, const std::optional<MountTable>& mounts, const UserFiles& files);

}  // namespace SharedPlaces
}  // namespace ostrel
