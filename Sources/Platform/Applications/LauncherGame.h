#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// A desktop entry that starts one game of a game launcher's library: the launcher's program given
// the game's address ("steam.sh steam://rungameid/440", "heroic heroic://launch/legendary/Fish",
// "lutris lutris:rungameid/3", "itch itch://caves/12"). The launcher's library holds every game and
// every save; one game owns at most its own folder there.
namespace LauncherGame {

// Whether a command (program first) gives its program a game's address: an argument that starts
// with "steam://rungameid/", "steam://run/", "steam://launch/", "heroic://launch/",
// "lutris:rungame", "itch://caves/" or "itch://games/"; or that starts Bottles' command line
// ("bottles-cli", also as a Flatpak's "--command=bottles-cli") to run a program of a bottle.
bool startsGame(const std::vector<std::string>& command);

// Whether an Exec line holds one of those addresses anywhere: what may start a game, known
// without parsing the line (most lines hold none).
bool mentionsGame(std::string_view exec);

// The Steam libraries a home may hold, the launcher installed by the system or as a Flatpak:
// "~/.local/share/Steam", "~/.steam/steam", "~/.steam/debian-installation" and the Flatpak's
// "~/.var/app/com.valvesoftware.Steam/.local/share/Steam" and "…/data/Steam", as written.
std::vector<std::filesystem::path> steamLibraries(const std::filesystem::path& home);

// The Steam application a command starts: the digits of "steam://rungameid/<id>",
// "steam://run/<id>" or "steam://launch/<id>" (a "/" after them allowed); none otherwise.
std::optional<std::string> steamApplication(const std::vector<std::string>& command);

// The largest application manifest read: Steam writes a few kilobytes.
inline constexpr std::size_t manifestLimit = 64 << 10;

// The folder of Steam's application `id` in the library `launcher` (Steam's program, links
// resolved: "~/.local/share/Steam/steam.sh") lies in: "<library>/steamapps/common/<installdir>",
// as the library's manifest of the application says:
//
//   "AppState" { "appid" "440"  "name" "Team Fortress 2"  "installdir" "Team Fortress 2" … }
//
// read from "<library>/steamapps/appmanifest_<id>.acf" (SmallFile, within `manifestLimit`). None
// when there is no such manifest, it names no "installdir", or that is no single folder name ("",
// ".", "..", one with "/" or "\"). Whether the folder exists is not asked.
std::optional<std::filesystem::path> steamFolder(const std::filesystem::path& launcher, const std::string& id);
// The same in the first of `libraries` that has the application's manifest.
std::optional<std::filesystem::path> steamFolderIn(const std::vector<std::filesystem::path>& libraries,
                                                   const std::string& id);

}  // namespace LauncherGame
}  // namespace ostrel
