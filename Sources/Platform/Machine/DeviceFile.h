#pragma once

#include "Platform/FileDescriptor.h"
#include "Platform/Machine/DeviceImage.h"
#include "Platform/Machine/MachineProfile.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The file that holds the simulated machine, shared by every process on the machine.
//
// Who writes it: the processes that can open it for writing. A device made by root is root's
// and 0644, so on a shared machine only root processes (the daemon) write it and every other
// process reads it. A root process never uses a device that anyone else could write (one of
// another owner, or group- or world-writable, as older builds made it): it puts a copy of that
// machine, its own and 0644, in its place first. A user's own device (the per-user fallback) is
// written by that user.
//
// How it is read and written: never in place. A reader copies the whole file (pread), a writer
// writes it whole (pwrite) under the writers' lock, so a file cut short or grown is a short or
// long read and is refused, never a fault. The header's sequence number tells readers whether a
// writer changed the file since they looked, and lets them retry a copy a writer was writing.
//
// The writers' lock is the file "<device>.lock" (0600), which only a writer can open: readers
// take no lock at all, so no reader can hold a writer up.
class DeviceFile {
 public:
  // Opens the device at path, or creates it from the profile when it is missing; with a profile it
  // also replaces a device that is damaged, of another version, or (with replaceOtherProfile) made
  // from another profile. Throws std::runtime_error with the reason when no usable device results;
  // a device this process may not replace (its folder is root's) is refused with what is wrong
  // with it ("simulated SMC <path> is damaged: #KEY says ..."), not with the failed replacement.
  DeviceFile(std::filesystem::path path, const std::optional<MachineProfile>& profile,
             bool replaceOtherProfile);

  const std::filesystem::path& path() const { return path_; }
  // This process may write the file; otherwise it only reads it.
  bool writable() const { return writable_; }

  // False once the file at the path is no longer the one open (replaced, removed or renamed).
  bool stillAtPath() const;

  // The sequence number and the length of the file now; absent when it cannot be read (cut
  // short). Cheap: a reader whose copy has the same sequence and length has the latest state.
  struct Stamp {
    std::uint64_t sequence = 0;
    std::uint64_t length = 0;
    bool operator==(const Stamp&) const = default;
  };
  std::optional<Stamp> stamp() const;

  // A whole copy of the file, retried while a writer is writing it (for a while: a writer that
  // died halfway leaves an odd sequence, and then the copy is taken as it is). Absent with the
  // reason in `problem` when the file no longer holds a usable machine.
  std::optional<DeviceImage> read(std::string& problem) const;

  // Writes the image over the file (a writer, holding the lock) and moves its sequence on; gives
  // the file's bytes as they now are. Throws std::runtime_error when the file cannot be written.
  std::vector<std::uint8_t> write(DeviceImage& image);

  // The writers' lock, held while it lives. Throws std::runtime_error when the lock file cannot be
  // opened or belongs to another user.
  class Lock {
   public:
    explicit Lock(DeviceFile& file);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    int fd_;
  };

 private:
  // Opens what is at the path now; empty when it must be made or replaced first (reason in
  // `problem`). Throws when it cannot be opened at all.
  bool open(const std::optional<MachineProfile>& profile, bool replaceOtherProfile, std::string& problem,
            std::optional<DeviceImage>& found);
  int lockDescriptor();

  std::filesystem::path path_;
  FileDescriptor fd_;
  bool writable_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  FileDescriptor lock_;
};

}  // namespace ostrel
