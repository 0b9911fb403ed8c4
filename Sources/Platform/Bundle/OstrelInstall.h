#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace ostrel {

// Where Ostrel is installed, as opposed to a build folder it may also run from. An install
// ("cmake --install <build> --prefix <prefix>", scripts/install) puts the application folder and
// the menu's entry for it at
//
//   <prefix>/lib/ostrel/Ostrel.app/Contents/MacOS/Ostrel
//   <prefix>/share/applications/dev.ostrel.app.desktop
//
// with the user's "~/.local" or the system's "/usr/local" (or a package's "/usr") as the prefix.
// The other desktop's application folders, "/Applications/Ostrel.app" and
// "~/Applications/Ostrel.app", count as installs too. All of these lie below the system root and
// the home (SystemPaths). Launch at login, the fan helper's install and the helper's self-update
// use an installed application, never a build folder that the next clean removes.
namespace OstrelInstall {

// The application folders an install is looked for in, in the order the desktop's menu prefers
// their entries (the user's own data before the system's): ~/.local/lib/ostrel/Ostrel.app,
// /usr/local/lib/ostrel/Ostrel.app, /usr/lib/ostrel/Ostrel.app, /Applications/Ostrel.app,
// ~/Applications/Ostrel.app.
std::vector<std::filesystem::path> places();

// Whether the application folder is an installed one: the same folder as one of `places()`, or
// "<prefix>/lib/ostrel/Ostrel.app" whose prefix holds the install's desktop entry (a regular file
// at "<prefix>/share/applications/dev.ostrel.app.desktop"), which a build folder never has.
bool isInstalled(const std::filesystem::path& app);

// The installed application folder: `running` (the application folder of the running program,
// when it runs from one) when that is installed, else the first of `places()` whose executable,
// "Contents/MacOS/Ostrel", is an executable file. None when Ostrel is not installed.
std::optional<std::filesystem::path> installed(const std::optional<std::filesystem::path>& running);

// The application folder the running program lies in ("<x>.app" of "<x>.app/Contents/MacOS/<program>"),
// from /proc/self/exe; none for a program outside an application folder.
std::optional<std::filesystem::path> running();

// Whether a path, with its links resolved, lies in a folder applications are installed in, for any
// user of the machine: below <root>/Applications/, <root>/usr/local/lib/ostrel/ or
// <root>/usr/lib/ostrel/, or in a home (<root>/home/<name>/, <root>/Users/<name>/ or <root>/root/)
// below its Applications/ or .local/lib/ostrel/ folder. A path through "/AppTranslocation/" (a
// quarantined copy) never is.
bool inInstallFolder(const std::filesystem::path& resolved);

}  // namespace OstrelInstall
}  // namespace ostrel
