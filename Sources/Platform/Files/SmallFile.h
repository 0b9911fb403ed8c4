#pragma once

#include "Platform/FileDescriptor.h"

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// Each line of the regular file (without its "\n"; opened as `read` does), in order, read piece by
// piece so that a long file is never held whole: only lines that end within the first `limit`
// bytes (a last line without "\n" counts when the file ends there), and no line longer than
// `longest` bytes (it is passed over). `each` returns false to stop. False when the file cannot be
// opened or is no regular file.
bool lines(const std::filesystem::path& path, std::size_t limit, std::size_t longest,
           const std::function<bool(std::string_view line)>& each);

}  // namespace SmallFile
}  // namespace ostrel
