#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel {
class UserFiles;
}

// A file a repair edits: read once, and written back only while it still holds what was read, so
// that a change another program made meanwhile (an agent rewriting ~/.claude.json) is never lost
// under the repair.
//
// How close the check comes to the write: a file with one name is replaced by a new one made
// beside it. Right before, the file is compared with what was read again; then the new file and
// the old one swap names in one step (renameat2's RENAME_EXCHANGE), and the old file, now under
// the new one's name, is compared once more. Had another program written in between (in place,
// or by putting a file of its own there), its file is swapped back and the repair refused: the
// other program's bytes stay. Where the file system cannot swap, the new file is renamed over the
// old one right after the comparison, and a write in the few microseconds between can be lost
// (Linux has no rename that compares first). A file with other names (hard links) is written in
// place, after the same comparison, so every name keeps showing the same file.
namespace ostrel::CheckedFile {

struct Read {
  std::string bytes;
  dev_t device = 0;
  ino_t inode = 0;
  nlink_t links = 1;
  mode_t mode = 0600;  // permission bits
  gid_t group = 0;
};

// The whole regular file at `path` (a real path: links already resolved). Throws DoctorError
// with the reason ("%1$@ is not a regular file", "%1$@ is larger than 16 MiB", "%1$@ is on a
// network share that is not answered; it is left alone", the system's words) when it cannot be
// read whole within `limit` bytes. The file and its folder are reached through `files`.
Read read(const UserFiles& files, const std::string& path, std::size_t limit);

// Puts `replacement` in place of the file at `path` while it still holds `read.bytes` (and is
// the same file). Throws DoctorError "%1$@ changed since the check; check again" when it does not
// (nothing is then changed), and DoctorError with the system's words when writing fails (the old
// file is then left as it was).
void replace(const UserFiles& files, const std::string& path, const Read& read,
             std::string_view replacement);

}  // namespace ostrel::CheckedFile
