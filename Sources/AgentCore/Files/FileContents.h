#pragma once

#include <optional>
#include <string>

namespace ostrel::FileContents {

// The whole file as bytes; none when it cannot be opened or read (missing, a folder, no
// permission, a process that ended under /proc). Never throws.
std::optional<std::string> read(const std::string& path);

// The same into `contents`, whose capacity is kept, so that a caller reading many small files
// (the process file system's) allocates only when a file is larger than any before. False, with
// `contents` empty, when the file cannot be opened or read.
bool read(const char* path, std::string& contents);

}  // namespace ostrel::FileContents
