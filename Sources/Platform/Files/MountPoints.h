#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace ostrel::MountPoints {

// Which mount a file lies on, by the kernel's mount id: two places on one device (a folder and a
// bind mount of it) still lie on different mounts. The id comes from statx (STATX_MNT_ID, Linux
// 5.8 and later); where the kernel does not give it, from this process's mountinfo table, as the
// mount whose point is the nearest folder above the file's resolved path.

// The mount of the entry `name` of the open folder `folder` (AT_FDCWD: of the working folder;
// an empty name: the folder itself). A symbolic link at the end is not followed, an automount
// point not triggered. Nothing when the entry cannot be examined.
std::optional<std::uint64_t> id(int folder, const char* name);

// The mount of `path` (links on the way followed, not one at its end).
std::optional<std::uint64_t> id(const std::filesystem::path& path);

// Whether `path` lies on another mount than the folder `base` it was reached from (a mount point
// between them, or `path` being one), or is a folder on another device than `base` (a btrfs
// subvolume, which the mount table does not list). Where either cannot be examined: true when `path` exists,
// since nothing can be said of it.
bool crossed(const std::filesystem::path& base, const std::filesystem::path& path);

// The mount points this process sees at or below the absolute path `folder` (the folders above it
// resolved; a link at its end is itself, and holds nothing), outermost first.
std::vector<std::filesystem::path> within(const std::filesystem::path& folder);

}  // namespace ostrel::MountPoints
