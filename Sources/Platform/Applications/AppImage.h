#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

class UserFiles;

// AppImages: single-file applications, an ELF program that carries the application's own files
// (type 2: a SquashFS image appended to it; type 1: an ISO 9660 image). Both have the AppImage
// magic right after the ELF identification: "AI" and the type byte at offset 8.
//
// The application's own desktop entry lies inside that image. This system has no SquashFS reader
// (no such library is among the project's dependencies), and an AppImage is never run to ask it,
// so its name and version come from the file name ("Obsidian-1.5.3-x86_64.AppImage") unless a
// desktop entry the desktop made for it says more.
namespace AppImage {

// Whether the regular file at `path` (a symbolic link is not followed) starts with the ELF magic
// and the AppImage magic of type 1 or 2.
bool is(const std::filesystem::path& path);
// The same, nothing asked of a path that leads onto a share that does not answer (false).
bool is(const std::filesystem::path& path, const UserFiles& files);

struct FileName {
  std::string name;
  std::optional<std::string> version;
  bool operator==(const FileName&) const = default;
};

// Name and version from a file name, its ".AppImage" ending (any letter case) dropped: the name
// is what comes before the first later word (between "-", "_", ".", "+" and spaces) that tells a
// version, a platform or a release channel (ProgramFolder::versionOrPlatformWord), or is a build's
// commit hash after a dash (7 or more hexadecimal digits, letters and figures mixed:
// "Inkscape-e7c3feb"); the version is the first of them, no hash, that starts with a digit (or
// "v" and a digit), up to the next "-", "_", "+" or space, without an architecture written on to
// it. "PrusaSlicer-2.7.2+linux-x64-GTK3" gives
// PrusaSlicer 2.7.2, "cursor-0.40.3x86_64" cursor 0.40.3, "nvim.appimage" nvim; a name that would
// be empty is the whole file name.
FileName fromFileName(std::string_view fileName);

}  // namespace AppImage
}  // namespace ostrel
