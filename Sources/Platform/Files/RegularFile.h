#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::RegularFile {

// The first `limit` bytes of a small settings file that another program or the user writes, read
// so that whatever stands at its path cannot hold the reader up or make it read without end: the
// path is opened without blocking (a FIFO answers at once), what was opened is checked to be a
// regular file (a link counts as what it leads to, so a link to /dev/zero is refused), and no
// more than `limit` bytes are read. None when nothing can be opened there or it is not a regular
// file; a read error ends the data where it happened.
std::optional<std::string> head(const std::filesystem::path& path, std::size_t limit);

}  // namespace ostrel::RegularFile
