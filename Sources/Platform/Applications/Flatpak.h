#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class UserFiles;

// Flatpak's installations as `flatpak` lays them out on disk, and its own program for removing an
// application. In an installation folder each application has
//
//   app/<id>/current -> <arch>/<branch>          the deployment in use
//   app/<id>/<arch>/<branch>/active -> <commit>
//   app/<id>/<arch>/<branch>/<commit>/metadata   [Application] name=<id>, runtime=...
//   app/<id>/<arch>/<branch>/<commit>/export/share/applications/<id>.desktop
//   app/<id>/<arch>/<branch>/<commit>/files/...  the application's own files
//
// Shared runtimes lie in "runtime/" beside "app/" and belong to no one application.
namespace Flatpak {

enum class Installation { user, system };

// The user's installation, "<data folder>/flatpak" of `home` (~/.local/share/flatpak), or the
// system's, "<system root>/var/lib/flatpak".
std::filesystem::path folder(Installation installation, const std::filesystem::path& home);

// A Flatpak application ID as flatpak itself accepts one: at most 255 characters in at least three
// dot-separated elements of ASCII letters, digits and "_", none empty or starting with a digit; "-"
// is allowed in the last element only. Only such an ID ever reaches a command line.
bool isValidID(std::string_view id);

struct Deployment {
  std::string id;
  Installation installation = Installation::user;
  std::filesystem::path appFolder;  // "<installation>/app/<id>": everything of the application
  std::filesystem::path commit;     // the active deployment's folder
  std::string arch;
  std::string branch;
};

// The application's deployment in use: `current` and `active` must be links of the layout above
// (relative, without ".."), the commit a real folder whose metadata names the same ID. None
// otherwise (not installed, half removed, or not laid out by flatpak).
// What lies on a share that does not answer is taken as not there (`files`, else one made for `home`).
std::optional<Deployment> deployment(Installation installation, const std::string& id,
                                     const std::filesystem::path& home);
std::optional<Deployment> deployment(Installation installation, const std::string& id,
                                     const std::filesystem::path& home, const UserFiles& files);

// Every application of the installation with a deployment in use, by ID.
std::vector<Deployment> deployments(Installation installation, const std::filesystem::path& home);
std::vector<Deployment> deployments(Installation installation, const std::filesystem::path& home,
                                    const UserFiles& files);

// The application's exported desktop entry ("<commit>/export/share/applications/<id>.desktop").
std::filesystem::path exportedEntry(const Deployment& deployment);

// The newest release's version in the application's metainfo (or older appdata) file:
//   <releases><release version="1.2.3" date="2024-01-01"/>...
std::optional<std::string> version(const Deployment& deployment);

// The freedesktop categories its AppStream metadata gives it, in order, each once:
//   <categories><category>Network</category><category>Chat</category></categories>
// At most 64; a name that is no plain word (letters, digits, "-", "_") is passed over.
std::vector<std::string> categories(const Deployment& deployment);

// Both of the above from one read of the metadata.
struct AppStream {
  std::optional<std::string> version;
  std::vector<std::string> categories;
};
AppStream appStream(const Deployment& deployment);
AppStream appStream(const Deployment& deployment, const UserFiles& files);

// The user's override of the application's permissions, "<data folder>/flatpak/overrides/<id>" of
// `home` (what `flatpak override --user <id>` writes): the application's own file.
std::filesystem::path overrideFile(const std::string& id, const std::filesystem::path& home);

// At most this many folders are taken from an application's metadata and override together.
inline constexpr std::size_t grantLimit = 1024;

// The host folders the application may write by a specific subfolder of a base folder, as its
// metadata and then the user's override of it say (the "filesystems" of their [Context]; a later
// grant of a folder replaces an earlier one, "!<folder>" takes it back): "xdg-config/<name>",
// "xdg-data/<name>", "xdg-cache/<name>", "xdg-state/<name>", or the same written from the home
// ("~/.config/<name>"), read-write or created. Never a whole base folder, the home or anything
// else of it, a read-only grant (the application only reads what another program keeps there),
// or a path leaving the base folder. Each once, as its base folder of `home` and the subfolder,
// lexically normal, in the order first granted, of the first `grantLimit` folders the two name. A
// permission says where the application may write, not what it owns.
std::vector<std::filesystem::path> writableGrants(const Deployment& deployment, const std::filesystem::path& home);

// The flatpak program a user's installation is run with: $OSTREL_FLATPAK when set, else
// "<system root>/usr/bin/flatpak".
std::filesystem::path tool();

// {program, "uninstall", "--user"|"--system", "-y", "--noninteractive", id}: the program is tool()
// for the user's installation, and always "<system root>/usr/bin/flatpak" for the system's, which
// runs as root: nothing of the caller's environment picks what root runs.
std::vector<std::string> uninstallArgv(Installation installation, const std::string& id);

// The command a person types for it: "flatpak uninstall --user <id>" or "flatpak uninstall
// --system <id>".
std::string uninstallCommand(Installation installation, const std::string& id);

struct Removal {
  bool succeeded = false;
  bool cancelled = false;  // the administrator's password was not given
  bool noPrompt = false;   // nobody could be asked for it (see AdministratorPrompt::Result)
  std::string error;       // what flatpak (or the password prompt) said, when it failed
};

// Runs flatpak's uninstall for a valid ID: the user's installation as the user, for the home in
// use (SystemPaths::programEnvironment); the system's as root (AdministratorPrompt). Blocks until
// it ends (at most 10 minutes, or for as long as the password dialog is open). An invalid ID, or
// a program that cannot be started, fails without running anything.
Removal uninstall(Installation installation, const std::string& id);

// The IDs of the applications that run now: each sandbox's record in the user's runtime folder
// ("<system root>/run/user/<uid>/.flatpak/<instance>/info", [Application] name=<id>) whose
// sandboxed process ("bwrapinfo.json", "child-pid") still exists below the process root.
std::set<std::string> running();

}  // namespace Flatpak
}  // namespace ostrel
