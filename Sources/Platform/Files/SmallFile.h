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

// Reading files another program or the user writes (desktop entries, Flatpak metadata, package
// lists, user-dirs.dirs, AI tools' settings and histories) without being held up or flooded by
// what lies at their path. Every file read from a user's home goes through here, with a bound
// that suits its kind.
namespace SmallFile {

// What lies at a path, opened for reading without waiting: a FIFO without a writer, a device or a
// socket never holds the reader up, and only a regular file is handed on to be read.
struct Opened {
  FileDescriptor descriptor;  // open only on a regular file (a symbolic link is followed)
  // The kind of what is there (S_IFMT bits); 0 when nothing is there, or a regular file could not
  // be opened (a socket, which cannot be opened, is still S_IFSOCK).
  mode_t type = 0;
  int error = 0;              // the system's error number when it could not be opened
  off_t size = 0;             // the size its status gave when it was opened (0 for most of /proc)
};
Opened open(const std::filesystem::path& path);

// Why a file was not read whole.
enum class Problem {
  none,        // it was read
  missing,     // nothing is there (ENOENT, ENOTDIR; a link to nothing)
  notRegular,  // a folder, FIFO, device or socket is there
  tooLarge,    // it holds more than the bound
  unreadable,  // it could not be opened or read (`error` says why)
};

// How a read went. True when the file was read whole.
struct Outcome {
  Problem problem = Problem::none;
  int error = 0;          // unreadable, missing: the system's error number
  mode_t type = 0;        // notRegular: the kind of what is there (S_IFMT bits)
  std::size_t limit = 0;  // tooLarge: the bound it passed
  // lines(): how many lines were passed over for being longer than their bound, whatever the
  // problem (a file read to its end, or one cut by its bound, may have passed some over).
  std::size_t longLines = 0;
  explicit operator bool() const { return problem == Problem::none; }
};

// The whole regular file at `path` (a symbolic link is followed) into `contents`, whose capacity
// is kept, so a caller reading many small files (the process file system's) allocates only when a
// file is larger than any before. At most `limit` + 1 bytes are ever read; a file holding more
// than `limit` is `tooLarge`. Any limit works, SIZE_MAX included, and no more room is made ahead
// than a first piece of what the file's status promises. `contents` is empty unless the file was
// read.
Outcome read(const std::filesystem::path& path, std::size_t limit, std::string& contents);

// The contents of the regular file at `path` (a symbolic link is followed); none when it cannot
// be opened, is no regular file (a FIFO never blocks the reader) or holds more than `limit` bytes.
std::optional<std::string> read(const std::filesystem::path& path, std::size_t limit);

// The first `count` bytes of the regular file (fewer when it is shorter); none as for `read`.
std::optional<std::string> head(const std::filesystem::path& path, std::size_t count);
// The same into `contents`, saying why not when the file could not be opened, is no regular file
// or could not be read (`contents` is then empty). A file of any size is never `tooLarge` here.
Outcome head(const std::filesystem::path& path, std::size_t count, std::string& contents);

// Each line of the regular file (without its "\n"; opened as `read` does), in order, read piece by
// piece so that a long file is never held whole: only lines that end within the first `limit`
// bytes (a last line without "\n" counts when the file ends there, even at exactly `limit`
// bytes), and no line longer than `longest` bytes (it is passed over, and counted in the
// outcome's `longLines`). `each` returns false to stop. `stop`, when given, is asked after each
// piece read (64 KiB at most) and its lines given, and true ends the read there: a bound on the
// time a long file may take, which the caller keeps and so knows it hit. The outcome is
// `tooLarge` when the file goes on past `limit` (the lines within it were given), and says why
// when the file could not be opened or is no regular file.
Outcome lines(const std::filesystem::path& path, std::size_t limit, std::size_t longest,
              const std::function<bool(std::string_view line)>& each, const std::function<bool()>& stop = {});

// How opening went, as a read's outcome: none when a regular file was opened, else why not
// (`notRegular`, `missing` or `unreadable`). For a reader that reads what it opened its own way.
Outcome outcomeOf(const Opened& opened);

}  // namespace SmallFile
}  // namespace ostrel
