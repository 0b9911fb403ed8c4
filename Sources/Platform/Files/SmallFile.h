#pragma once

#include "Platform/FileDescriptor.h"

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

// Reading small files another program or the user writes (desktop entries, Flatpak metadata, package
// lists, user-dirs.dirs) without being held up or flooded by what lies at their path.
namespace SmallFile {

// What lies at a path, opened for reading without waiting: a FIFO without a writer, a device or a
// socket never holds the reader up, and only a regular file is handed on to be read.
struct Opened {
  FileDescriptor descriptor;  // open only on a regular file (a symbolic link is followed)
  mode_t type = 0;            // the kind of what is there (S_IFMT bits); 0 when it could not be opened
};
Opened open(const std::filesystem::path& path);

// The contents of the regular file at `path` (a symbolic link is followed); none when it cannot
// be opened, is no regular file (a FIFO never blocks the reader) or holds more than `limit` bytes.
std::optional<std::string> read(const std::filesystem::path& path, std::size_t limit);

// The first `count` bytes of the regular file (fewer when it is shorter); none as for `read`.
std::optional<std::string> head(const std::filesystem::path& path, std::size_t count);

}  // namespace SmallFile
}  // namespace ostrel
