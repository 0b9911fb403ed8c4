#pragma once

#include "CleanKit/Uninstaller/InstalledApp.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

class UserFiles;

// The image that shows a Linux application on the Apps page: what its desktop entry's Icon key
// names (a Flatpak without one: its ID).
//   - An absolute path counts when it is a regular image file (.png, .svg, .xpm) of at most 4 MiB;
//     any other path ("../x", "a/b") counts as no icon.
//   - A name is looked for as the icon themes lay icons out ("<theme>/<size>x<size>/apps/<name>.png",
//     "<theme>/scalable/apps/<name>.svg"), in `theme` and then "hicolor", in these folders in order:
//     the Flatpak deployment's own "export/share/icons", the data folder's "icons" and ~/.icons,
//     the user's and the system's Flatpak exports, the system's "/usr/local/share/icons" and
//     "/usr/share/icons", then "/usr/share/pixmaps" (<name>.png, .svg, .xpm). Sizes from 64 up,
//     then scalable, then smaller ones.
// None for the other desktop's bundles (their icon is their Info.plist's) and when nothing exists.
// Every file and folder is looked at through `files`, the gate of the reading: one that leads onto
// a share it keeps away holds no icon.
// The file of the icon `name` in the icon themes' `context` folder ("apps", "mimetypes", "places"),
// looked for as appIconFile() looks for a named one, without a Flatpak deployment or the pixmaps
// folder: in `theme` then "hicolor", in the data folder's "icons", ~/.icons, the Flatpak exports,
// "/usr/local/share/icons" and "/usr/share/icons". Through `files`, as appIconFile().
std::optional<std::filesystem::path> themeIconFile(const std::string& name, std::string_view context,
                                                   const std::filesystem::path& home, std::string_view theme,
                                                   const UserFiles& files);

std::optional<std::filesystem::path> appIconFile(const InstalledApp& app, const std::filesystem::path& home,
                                                 std::string_view theme, const UserFiles& files);

}  // namespace ostrel
