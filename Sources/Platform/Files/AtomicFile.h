#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::AtomicFile {

// Replaces the file at path with data as a whole: the bytes go to a temporary file in the same
// folder, which is flushed and then renamed over the target, so a reader sees the old file or the
// complete new one and never a mix. The folder must exist. With a mode the new file gets those
// permission bits (the umask does not apply); without one it gets 0666 less the umask.
//
// Only a regular file is ever replaced: a target that exists as anything else (a folder, a
// device such as /dev/null, a FIFO, a socket; a link is judged by what it leads to) is refused
// and left as it is.
//
// The temporary file is named after the target, the writer's process and that process's start
// time: "<name>.tmp-<pid>-<start>-<random>" (the name cut short where the whole would pass 255
// bytes). A writer killed before its rename leaves that file behind; every later write of the
// same target removes the ones whose writer no longer runs (checked under
// SystemPaths::procRoot()), and keeps those of a writer still at work.
//
// Throws std::system_error naming the path; the old file is then left as it was.
void write(const std::filesystem::path& path, std::string_view data,
           std::optional<mode_t> mode = std::nullopt);

// The whole file, read with plain system calls in 64 KiB chunks. Absent only when the file cannot
// be opened; a read error ends the data where it happened.
std::optional<std::string> read(const std::filesystem::path& path);

}  // namespace ostrel::AtomicFile
