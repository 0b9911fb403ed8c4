#pragma once

#include "Platform/Applications/DesktopEntry.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class UserFiles;

// One application a Linux user has that is no application bundle.
struct LinuxApplication {
  enum class Source {
    flatpakUser,    // the user's Flatpak installation
    flatpakSystem,  // the system's Flatpak installation
    appImage,       // an AppImage file
    home,           // a program installed in the home folder, started by a desktop entry there
    package,        // a desktop entry the system's package manager installed
  };
  Source source = Source::home;
  // Its identity and what it takes: the Flatpak's "<installation>/app/<id>" folder, the AppImage
  // file, the home program's folder (or the program alone, see LinuxApplications), or the package's
  // desktop entry. A path in the home begins with the home as it was given, also where the home is
  // reached through a link and the rest of the path was found with links resolved.
  std::string path;
  std::string name;  // as the menus show it, localized when the entry has the language's name
  // The Flatpak application ID, else the ID of the desktop entry that starts it; as written.
  std::optional<std::string> identifier;
  std::optional<std::string> version;
  // Other names its files may be kept under: the entry's unlocalized name, the program's file
  // name, the name an AppImage's file gives; no duplicates, never `name` itself.
  std::vector<std::string> names;
  // The desktop entries of the home folder that start it (home programs and AppImages).
  std::vector<std::string> entries;
  // For `package`: its manager ("apt", "snap", "nix", "nix-env", "brew") and the package's name;
  // none when no package owns the entry, or none a command can remove (NixOS's system profile).
  std::optional<std::string> packageManager;
  std::optional<std::string> package;
  // For a Nix package of the system's shared profile rather than the user's own: that profile, as
  // nix names it (SystemPackages::nixDefaultProfile).
  std::optional<std::string> packageProfile;
  // The Icon key of the entry that names it (for a Flatpak, its exported entry), as written.
  std::optional<std::string> icon;
  // For a home entry whose program is no one application's own (see LinuxApplications): that file,
  // which stays when the application goes. The application is then its entry (`path` is the
  // entry's file).
  std::optional<std::string> sharedProgram;
  // What it says it is: the Categories of its desktop entries, and for a Flatpak those of its
  // AppStream metadata too ("Network", "WebBrowser"), each once.
  std::vector<std::string> categories;
  // Its parts that lie on a network share that does not answer (UserFiles): left unasked and not
  // measured, never taken for gone. Such a program is kept as `sharedProgram`: the application
  // is its entry.
  std::vector<std::string> unanswered;

  bool operator==(const LinuxApplication&) const = default;
};

// The applications of a Linux system beside the bundles:
//   - Flatpak applications of the user's and the system's installation (Flatpak.h): name from the
//     exported desktop entry, version from the metainfo;
//   - AppImages (AppImage.h) directly in ~/Applications, ~/.local/bin and ~/Apps (regular files,
//     links not followed), named by a desktop entry of the home that starts them, else by their
//     file name;
//   - programs in the home folder started by a shown desktop entry of "<data>/applications"
//     (~/.local/share/applications) whose program (`program`: through env, a shell's -c line and
//     the system's programs that start another), resolved, lies in the home (outside its Flatpak
//     installation) and is an executable regular file (an entry whose Exec names ~/.bashrc starts
//     no application). A program that is an AppImage makes an AppImage application. A launcher is
//     known by who owns its program, never by what Exec gives it: the programs placed in one
//     install folder (ProgramFolder::Finder::placed) that it owns (`owns`, named after their
//     entries and files) are one application, the folder, with every entry that starts one of them,
//     whatever their arguments ("Telegram -workdir DIR -- %u", "firefox -P default", Blender's
//     second program with an entry of its own). A program that is no application's own is shared,
//     and each entry that starts it is an application of its own whose path is the entry itself
//     (`sharedProgram`): an interpreter or runtime (python*, perl and ruby with their versions,
//     node, nodejs, java, the shells, env), a file another entry's program names as its
//     interpreter ("#!"), a program started by several entries none of which is its main entry (a
//     launcher's games: "steam steam://rungameid/440"), and every program outside an application's
//     own folder (the user's script, a program of ~/.local/bin or ~/bin, a download kept in a
//     folder of the home). A program placed nowhere that an entry giving "%k" starts lies in the
//     folder its tarball was unpacked to (ProgramFolder::Finder::unpacked), which is then its
//     folder as above. An entry that starts an AppImage through a wrapper script of ~/.local/bin
//     (`wrappedAppImage`) is that AppImage's. A game started through its launcher (LauncherGame::startsGame:
//     "steam.sh steam://rungameid/440", "bottles-cli run …") is its entry alone, whatever folder
//     the launcher lies in, in the home or not ("steam steam://rungameid/620" of the system's
//     Steam, "xdg-open heroic://launch/…", a Flatpak's "flatpak run … lutris:rungameid/12");
//   - Windows programs started through Wine (WineEntry::start, Wine's program found as `find`
//     finds a word): the shown entries below "<data>/applications/wine" and the entries of the
//     home's folder that start Wine, one application for each program folder in a prefix
//     (WineEntry::programFolders: never a vendor's or a launcher's folder that holds where other
//     entries start) with every entry that starts a program there, else for each entry. Its path is its main entry's (the one named after the folder, else the first by
//     path), its `sharedProgram` Wine's program, and its entries' IDs below the wine folder the
//     desktop's ("wine-Programs-Zeta-Zeta");
//   - entries exported from a Distrobox container ("distrobox-enter -n ubuntu -- gimp-2.10 %U"):
//     each is its entry alone, Distrobox's program its `sharedProgram`; the container and the
//     home it shares are never its;
//   - the menu's other entries: the shown desktop entries of every data folder the menu reads
//     (`dataFolders`: "/usr/local/share", "/usr/share", snapd's, Nix's and Homebrew's), an ID
//     listed once, with the package that holds them, so that they are shown with what removes
//     them: dpkg's lists ("apt"), a snap's name from the entry ("snap"), the Nix store path the
//     entry leads to ("nix" for a profile `nix profile` keeps, else "nix-env"), Homebrew's
//     cellar ("brew"); none known for the others ("/usr/local/share").
// An application that several entries start takes its name, identifier and version from its main
// entry: the one whose ID is a program's name, else one whose Exec is the program alone, else the
// first by file name ("zeta.desktop", not "zeta-env.desktop", names ~/opt/zeta/zeta).
// `locale` names the language of the names ("zh_CN"; empty for the entries' own Name). Unreadable
// folders and files count as holding nothing. Listing order: Flatpak (user, system), AppImages,
// home programs, packages.
// Every path is looked at through one UserFiles for the listing (`files`, else one made for the
// home): a folder or file that leads onto a network share that does not answer counts as holding
// nothing, and the share is left out (UserFiles::leftOut), except a program an entry starts there,
// which makes the entry an application whose program is `unanswered`.
namespace LinuxApplications {

std::vector<LinuxApplication> installed(const std::filesystem::path& home, std::string_view locale);
std::vector<LinuxApplication> installed(const std::filesystem::path& home, std::string_view locale,
                                        const UserFiles& files);

// The application at `path` as it is on disk now, by the same rules; none when no application of
// those kinds has that path (any more).
std::optional<LinuxApplication> read(const std::string& path, const std::filesystem::path& home,
                                     std::string_view locale);

// The system's data folders whose menu entries ("<folder>/applications/*.desktop") are listed as
// packages, in the order the menu reads them (an entry's ID is the first folder's that has it):
// those `variable` names (the session's $XDG_DATA_DIRS, colon-separated; "/usr/local/share:
// /usr/share" when empty), then those other installers add to the session's: snapd's
// /var/lib/snapd/desktop, the Nix profiles' ~/.nix-profile/share and
// /nix/var/nix/profiles/default/share, and Homebrew's /home/linuxbrew/.linuxbrew/share and
// ~/.linuxbrew/share. The system's below the system root; each once; never a relative one, the
// home, the home's data folder (its programs are listed apart) or Flatpak's exports (each Flatpak
// is listed from its deployment).
std::vector<std::filesystem::path> dataFolders(std::string_view variable, const std::filesystem::path& home);
// The same with the session's $XDG_DATA_DIRS when the process's environment speaks of `home`
// (SystemPaths::environmentDescribes), else with the default.
std::vector<std::filesystem::path> dataFolders(const std::filesystem::path& home);

// The folders whose AppImages are listed: ~/Applications, ~/.local/bin, ~/Apps.
std::vector<std::filesystem::path> appImageFolders(const std::filesystem::path& home);

// The home's desktop entries folder, "<data>/applications".
std::filesystem::path entryFolder(const std::filesystem::path& home);

// How many folders deep Wine's folder of entries is read.
inline constexpr int windowsEntryDepth = 6;
// The files named "*.desktop" below "<entry folder>/wine", where Wine writes the entries of the
// Windows programs it installs ("wine/Programs/Zeta/Zeta.desktop"), sorted; up to
// `windowsEntryDepth` folders deep, links to folders not followed.
std::vector<std::filesystem::path> windowsEntryFiles(const std::filesystem::path& home);
std::vector<std::filesystem::path> windowsEntryFiles(const std::filesystem::path& home, const UserFiles& files);

// The program an entry starts (DesktopEntry::command), resolved as `find` resolves a word. A
// program of the system that only starts another (`starter`: "nice -n 10 …", "gamemoderun …",
// "prime-run …") is looked through to the first word after it that names an executable file, which
// is looked through the same way. None when Exec names no program that exists.
std::optional<std::filesystem::path> program(const DesktopEntry& entry, const std::filesystem::path& home);
std::optional<std::filesystem::path> program(const DesktopEntry& entry, const std::filesystem::path& home,
                                             const UserFiles& files);

// The file a word of a command names, links resolved: a path in `home` as it stands, another
// absolute path below the system root, a bare name found in the home's program folders
// (~/.local/bin, ~/bin and ~/.cargo/bin, which the session's search path holds) or in the system's
// program folders. None when no such file exists. A candidate on a share that does not answer is
// never asked: it is what is found (links followed by their text) when no other candidate exists,
// since it may be there.
std::optional<std::filesystem::path> find(const std::string& word, const std::filesystem::path& home);
std::optional<std::filesystem::path> find(const std::string& word, const std::filesystem::path& home,
                                          const UserFiles& files);
// `find`, when what it finds is an executable regular file or lies on such a share.
std::optional<std::filesystem::path> findProgram(const std::string& word, const std::filesystem::path& home);
std::optional<std::filesystem::path> findProgram(const std::string& word, const std::filesystem::path& home,
                                                 const UserFiles& files);

// The largest part of a wrapper script read for the AppImage it starts.
inline constexpr std::size_t wrapperLimit = 4096;
// Which of `appImages` (as the AppImage folders list them, in the home) a wrapper script of the
// home's program folders (~/.local/bin, ~/bin, ~/.cargo/bin; `program` as found, links resolved)
// starts: the one AppImage its first `wrapperLimit` bytes name, by its path, or below "$HOME/",
// "${HOME}/" or "~/". None for a file that is no script ("#!"), lies elsewhere, names none of
// them or more than one.
std::optional<std::size_t> wrappedAppImage(const std::filesystem::path& program,
                                           const std::vector<std::filesystem::path>& appImages,
                                           const std::filesystem::path& home, const UserFiles& files);

// Whether a program's file name is one of the system's programs that start another program they
// are given, changing only how it runs: its priority or processor (nice, ionice, chrt, taskset),
// its session or output (nohup, setsid, stdbuf, unbuffer, timeout, catchsegv), its graphics
// (gamemoderun, prime-run, optirun, primusrun, pvkrun, vglrun, mangohud, gamescope, strangle,
// obs-gamecapture), its
// sandbox or network (firejail, torsocks, proxychains, proxychains4, xvfb-run, systemd-run,
// systemd-inhibit, steam-run), or an AppImage's runner (appimage-run).
bool starter(std::string_view fileName);

// Whether a program's file name is an interpreter's or a runtime's, which many applications run
// on: python*, perl and ruby (with a version: "perl5.36"), node, nodejs, java, the shells (sh,
// bash, dash, zsh, ksh, mksh, csh, tcsh, fish) and env.
bool interpreter(std::string_view fileName);

}  // namespace LinuxApplications
}  // namespace ostrel
