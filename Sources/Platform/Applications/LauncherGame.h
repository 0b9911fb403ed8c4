#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class UserFiles;

// A desktop entry that starts one game of a game launcher's library: the launcher's program given
// the game's address ("steam.sh steam://rungameid/440", "heroic heroic://launch/legendary/Fish",
// "lutris lutris:rungameid/3", "itch itch://caves/12"). The launcher's library holds every game and
// every save; one game owns at most its own folder there.
namespace LauncherGame {

// Whether a command (program first) gives its program a game's address: an argument that starts
// with "steam://rungameid/", "steam://run/", "steam://launch/", "heroic://launch/",
// "heroic://launch?", "lutris:rungame", "itch://caves/" or "itch://games/"; or that starts Bottles' command line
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

// A game of Heroic, Lutris or the itch app as the command's address names it: Heroic's
// "heroic://launch/<runner>/<app name>" (also without the runner, and as
// "heroic://launch?appName=<name>&runner=<runner>"), Lutris' "lutris:rungameid/<id>" and
// "lutris:rungame/<slug>", the itch app's "itch://caves/<cave>/launch".
struct Address {
  enum class Launcher { heroic, lutris, itch };
  Launcher launcher = Launcher::heroic;
  std::string runner;  // Heroic's store ("legendary", "gog", "nile", "sideload"); empty when not given
  std::string game;    // the app name, Lutris' "id:<id>" or "slug:<slug>", the cave's ID
};
std::optional<Address> address(const std::vector<std::string>& command);

// The largest launcher record read: Heroic's JSON files, Lutris' and the itch app's databases.
inline constexpr std::size_t recordLimit = 16 << 20;

// The install folders the launchers' own records give their games, read once for a listing (each
// launcher's only when a game of it is first asked for), in the home and in the launcher's Flatpak:
//   - Heroic ("~/.config/heroic", "~/.var/app/com.heroicgameslauncher.hgl/config/heroic"): the
//     "install_path" of legendary's "legendaryConfig/legendary/installed.json" (by app name), of
//     "gog_store/installed.json" ("installed": [{"appName", "install_path"}]), the "path" of
//     "nile_config/nile/installed.json" ([{"id", "path"}]) and the "folder_name" of the
//     sideloaded "sideload_apps/library.json" ("games": [{"app_name", "folder_name"}]);
//   - Lutris ("~/.local/share/lutris/pga.db", "~/.var/app/net.lutris.Lutris/data/lutris/pga.db",
//     SQLite): the "directory" of the games table's row of that id or slug;
//   - the itch app ("~/.config/itch/db/butler.db", "~/.var/app/io.itch.itch/config/itch/db/
//     butler.db", SQLite): the cave's install location's path and its "install_folder_name".
// Databases are opened read-only and read whole with fixed queries. Only an absolute folder is
// given (an itch cave's folder name a single name); whether it is the game's alone is for the
// caller to judge. Every file is asked through `files`: a record on a share that does not answer
// gives nothing.
class Records {
 public:
  Records(std::filesystem::path home, const UserFiles& files);

  // The folder the records give the game the command starts; none for another command, or one
  // whose game the records do not name.
  std::optional<std::filesystem::path> folder(const std::vector<std::string>& command);

  // The record files read so far: no game's folder holds one of them.
  const std::vector<std::filesystem::path>& read() const { return read_; }

 private:
  std::filesystem::path home_;
  const UserFiles& files_;
  // Each launcher's folders by game key ("<runner>/<name>" for Heroic), once read.
  std::map<Address::Launcher, std::map<std::string, std::filesystem::path>> folders_;
  std::vector<std::filesystem::path> read_;
};

}  // namespace LauncherGame
}  // namespace ostrel
