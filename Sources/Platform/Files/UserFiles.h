#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/Files/LinkLeads.h"
#include "Platform/Volumes/MountTable.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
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
// ETIMEDOUT, ...), to a question or to the reading of a link on the way, is asked nothing more in
// that run.
//
// One gate per run (a scan, a clean, a listing, a check): copies share one memory of the failed
// and left-out shares, and a run binds its gate (Binding) on every thread that does its work, so
// that each reader, however deep, reaches it through ofRun(home) instead of starting afresh.
class UserFiles {
 public:
  // The mounts of this process's table (OwnMounts::current()) for `home`; nothing is kept off when
  // the table cannot be read. A gate of its own: use ofRun() where the question may be part of a run.
  explicit UserFiles(std::string_view home);
  UserFiles(const MountTable& table, std::string_view home);

  // The gate of the run the calling thread works for (Binding), when it is for the same home;
  // else a gate of its own, for a question asked outside any run. A copy: it shares the run's memory.
  static UserFiles ofRun(std::string_view home);
  // The gate bound to the calling thread, or null.
  static const UserFiles* bound();

  // Binds `files` to the calling thread while it lives (and restores the earlier binding after):
  // ofRun() hands it out, and SmallFile keeps to its leads (LinkLeads::Keeping). A run binds its
  // gate on each thread that runs its work. `files` may be null (no gate bound) and must outlive
  // the object.
  class Binding {
   public:
    explicit Binding(const UserFiles* files);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

    const UserFiles* files() const { return files_; }

   private:
    const UserFiles* files_;
    LinkLeads leads_;             // the run's, as they stood when bound
    LinkLeads::Keeping keeping_;  // what SmallFile opens too
    const Binding* previous_;
  };

  // The home this gate is for.
  const std::string& home() const { return home_; }

  // The mount that keeps the absolute `path` unasked (with `followLast`, a link at its end followed
  // too, as stat and open do): a network or FUSE one it leads onto, or one that failed earlier in
  // this run. Null when the path may be asked. The share is noted as left out.
  const MountTable::Mount* away(std::string_view path, bool followLast = true) const;
  bool mayAsk(std::string_view path, bool followLast = true) const {
    return away(path, followLast) == nullptr;
  }

  // The path with every link on its way followed by its text (LinkLeads::lead), no target ever
  // asked for its status; nothing for a relative path or too long a chain.
  std::optional<std::string> resolved(std::string_view path) const;

  // stat (with `followLast`) or lstat of the path; nothing when it is away or cannot be asked
  // (errno then says why: ENOTCONN when it is away).
  std::optional<struct stat> status(std::string_view path, bool followLast = true) const;

  // Whether the path (links followed) is a regular file this process may run; false when it is away.
  bool executable(std::string_view path) const;

  // The names in the folder (without "." and ".."); nothing when it is away or cannot be listed.
  std::optional<std::vector<std::string>> names(std::string_view folder) const;

  // The folder's entries (without "." and ".."), each with whether the listing itself says it is
  // a folder (a link to one is not); nothing when it is away or cannot be listed.
  struct Entry {
    std::string name;
    bool isFolder = false;
  };
  std::optional<std::vector<Entry>> entries(std::string_view folder) const;

  // The mount points of the shares left out so far, each once, in the order first met.
  std::vector<std::string> leftOut() const;

  // The text of the link at `path` (its end not followed); nothing when the path is away, is no
  // link or cannot be read.
  std::optional<std::string> linkText(std::string_view path) const;

  // open(2) of the path (a link at its end followed unless `flags` hold O_NOFOLLOW; `mode` for
  // one it creates): the descriptor, else -1 with errno (ENOTCONN when the path is away).
  int open(std::string_view path, int flags, mode_t mode = 0) const;
  // The same as an owned descriptor, opened close-on-exec; not open, with errno ENOENT, when it is
  // away; else errno says why it could not be opened.
  FileDescriptor openFile(std::string_view path, int flags) const;

  // The contents of the regular file (links followed), read as SmallFile::read does (never held up
  // by a FIFO, at most `limit` bytes); nothing when it is away, no regular file, too large or
  // cannot be read.
  std::optional<std::string> read(std::string_view path, std::size_t limit) const;

  // For a walk that opened a folder through here and asks relative to its descriptor `folder`,
  // which lies on the file system `device` (as the folder's status gave it): openat(2) of an entry
  // (the descriptor, else -1 with errno) and fstatat(2) of one (0, else the errno). An error that
  // says the device or its server is gone marks that file system's mounts failed, as a failed
  // question by path does; nothing is asked to learn which mount that is.
  int openAt(int folder, const char* name, int flags, std::uint64_t device) const;
  int statusAt(int folder, const char* name, struct stat& status, int flags, std::uint64_t device) const;
  // A question the reader asked itself of a descriptor on `device` (reading a folder it opened
  // through here) failed with `error`: noted as any failure here is.
  void noteFailure(std::uint64_t device, int error) const;
  // Whether a mount of the file system `device` failed in this run.
  bool failed(std::uint64_t device) const;

  // The links' resolution as it stands now (a mount that failed counts as a share), for a reader
  // that asks LinkLeads itself (SmallFile, through LinkLeads::Keeping).
  LinkLeads currentLeads() const { return *leads(); }

 private:
  struct Memory;
  void noteFailure(std::string_view path, int error) const;
  void noteFailure(const LinkLeads::Failure& failure) const;        // a link on the way could not be read
  void markFailed(const MountTable::Mount& mount) const;            // under memory_->lock
  std::shared_ptr<const LinkLeads> leads() const;                   // the current resolution, under the lock
  int opened(std::string_view path, int flags, mode_t mode) const;  // open(2), the path let through

  std::string home_;
  std::shared_ptr<const MountTable> table_;
  std::shared_ptr<Memory> memory_;  // shared by copies: the run's one memory
};

}  // namespace ostrel
