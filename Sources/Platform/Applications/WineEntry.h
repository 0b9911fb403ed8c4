#pragma once

#include "Platform/Applications/DesktopEntry.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

// What a desktop entry that starts a Windows program through Wine says of it. Wine writes one for
// every shortcut of a program's Start Menu folder, below "<data>/applications/wine/" (its
// programs' entries in "wine/Programs/<folder>/"):
//
//   Exec=env WINEPREFIX="/home/me/.wine" wine C:\\\\ProgramData\\\\…\\\\Notepad++.lnk
//   Path=/home/me/.wine/dosdevices/c:/Program Files/Notepad++
//
// and a user writes the same by hand, or names the program itself ("wine 'C:\Games\x.exe'",
// "wine /home/me/.wine/drive_c/Program Files/X/x.exe"). Nothing here reads the disk.
namespace WineEntry {

// The file names of Wine's program: wine, wine64, and their packagings' wine-stable,
// wine-development, wine-staging, wine64-stable.
bool isWine(std::string_view fileName);

// How an entry starts Wine: `wine` (the word that names it, as written) after an optional env and
// its NAME=value words, the prefix WINEPREFIX gives there (else "~/.wine"), and what Wine is
// given.
struct Start {
  std::string wine;
  std::filesystem::path prefix;
  std::vector<std::string> arguments;
};

// None when Exec does not start Wine that way (a shell's line, env options, no Exec), or the
// prefix WINEPREFIX names is not absolute.
std::optional<Start> start(const DesktopEntry& entry, const std::filesystem::path& home);

// The folders of "drive_c/Program Files" Wine and Windows keep for every program: never one
// program's own.
inline constexpr std::array<std::string_view, 10> sharedProgramFolders = {
    "Common Files",  "Internet Explorer", "Windows Media Player", "Windows NT",     "Microsoft.NET",
    "WindowsPowerShell", "Windows Defender", "Windows Mail",      "Windows Photo Viewer", "Windows Sidebar"};

// The program's own folder in the prefix: "<prefix>/drive_c/Program Files/<folder>" (or "Program
// Files (x86)"), or for a program installed for one user "<prefix>/drive_c/users/<user>/AppData/
// Local/Programs/<folder>", from the folder it starts in (the entry's Path, as "drive_c" or as Wine's
// "dosdevices/c:" link to it) or else from the program Wine is given (a Windows path "C:\…\x.exe"
// or the same below "drive_c"). As written; none when neither lies in such a folder (a program of
// the users' folders or of the prefix's top, a shortcut alone) or the folder is one of
// `sharedProgramFolders`. Never the prefix, its drive, its users' folders or a user's "Programs".
std::optional<std::filesystem::path> programFolder(const Start& start, const DesktopEntry& entry);

// The folder an entry starts its program in, as deep as it is known: "<prefix>/drive_c/Program
// Files/Adobe/Photoshop CS6" from its Path, else from the folder of the program Wine is given. As
// written; none when `programFolder` is none.
std::optional<std::filesystem::path> startFolder(const Start& start, const DesktopEntry& entry);

// Each entry's program folder among the Windows entries of a home (in the order given): its
// `programFolder`, unless entries that start programs in other folders start there too (a vendor's
// folder, "Program Files/Adobe", or a launcher's, "Program Files (x86)/Steam", holding other
// programs). Then it is the entry's `startFolder`, or none when that holds where another entry
// starts (Steam's own folder, which holds its games'). One program is never given a folder that
// holds another's.
std::vector<std::optional<std::filesystem::path>> programFolders(
    const std::vector<std::pair<Start, const DesktopEntry*>>& entries);

}  // namespace WineEntry
}  // namespace ostrel
