#pragma once

#include "Platform/Files/LinkLeads.h"
#include "Platform/Volumes/MountTable.h"

#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The one way in for a reader of the user's files: a path the reader did not make itself is looked
// at (status, listing, resolution) only through here. Before anything is asked, the mount table and
// the links' text (LinkLeads) tell whether the path leads onto a network or FUSE mount other than
// the one the home itself lies on: through a link, through a folder the user named (user-dirs.dirs,
// PATH), or by lying on one (~/nas). Such a path is left alone, since its server may never answer,
// and the share is noted once, for the reader to say "on a network share that is not answered".
// A mount that answered with an error that says the device or its server is gone (EIO, ENOTCONN,
// ETIMEDOUT, ...) is asked nothing more for as long as the object lives: one object per run (a
// scan, a clean, a lookup), shared by its threads.
class UserFiles {
 public:
  // The mounts of this process's table (OwnMounts::current()) for `home`; nothing is kept off when
  // the table cannot be read.
  explicit UserFiles(std::string_view home);
  UserFiles(const MountTable& table, std::string_view home);

  // The mount that keeps the absolute `path` unasked (with `followLast`, a link at its end followed
  // too, as stat and open do): a network or FUSE one it leads onto, or one that failed earlier in
  // this run. Null when the path may be asked. The share is noted as left out.
  const MountTable::Mount* away(std::string_view path, bool followLast = true) const;
  bool mayAsk(std::string_view path, bool followLast = true) const { return away(path, followLast) == nullptr; }

  // The path with every link on its way followed by its text (LinkLeads::lead), no target ever
  // asked for its status; nothing for a relative path or too long a chain.
  std::optional<std::string> resolved(std::string_view path) const;

  // stat (with `followLast`) or lstat of the path; nothing when it is away or cannot be asked.
  std::optional<struct stat> status(std::string_view path, bool followLast = true) const;

  // Whether the path (links followed) is a regular file this process may run; false when it is away.
  bool executable(std::string_view path) const;

  // The names in the folder (without "." and ".."); nothing when it is away or cannot be listed.
  std::optional<std::vector<std::string>> names(std::string_view folder) const;

  // The mount points of the shares left out so far, each once, in the order first met.
  std::vector<std::string> leftOut() const;

  // The text of the link at `path` (its end not followed); nothing when the path is away, is no
  // link or cannot be read.
  std::optional<std::string> linkText(std::string_view path) const;

  // The contents of the regular file (links followed), read as SmallFile::read does (never held up
  // by a FIFO, at most `limit` bytes); nothing when it is away, no regular file, too large or
  // cannot be read.
  std::optional<std::string> read(std::string_view path, std::size_t limit) const;

 private:
  void noteFailure(std::string_view path, int error) const;
  LinkLeads leads() const;  // the current resolution, under the lock

  std::string home_;
  std::shared_ptr<const MountTable> table_;
  mutable LinkLeads leads_;  // guarded by memory_->lock; remade when a mount fails
  struct Memory {
    std::mutex lock;
    std::vector<std::string> failed;   // mount points that answered with such an error
    std::vector<std::string> leftOut;  // mount points left out, in order
    std::vector<LinkLeads> earlier;    // resolutions replaced, kept for the mounts they named
  };
  std::unique_ptr<Memory> memory_ = std::make_unique<Memory>();
};

}  // namespace ostrel
