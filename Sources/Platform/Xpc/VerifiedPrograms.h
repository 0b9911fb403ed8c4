#pragma once

#include "Platform/CodeSigning/CodeSigning.h"

#include <sys/types.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace ostrel {

// One version of a program file, as one fstat tells it: any write to the file changes its change
// time, which nobody but the kernel sets.
struct ProgramVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modifiedSeconds = 0;
  long modifiedNanoseconds = 0;
  std::int64_t changedSeconds = 0;
  long changedNanoseconds = 0;

  auto operator<=>(const ProgramVersion&) const = default;

  // The version of the open file; absent when it cannot be told.
  static std::optional<ProgramVersion> of(int fd);
  // The version of the file at `path` (links followed) as the kernel holds it now, asking its file
  // system nothing (AT_STATX_DONT_SYNC): a FUSE or network file system that no longer answers keeps
  // nobody waiting, and a local one's attributes are always current. Absent when it cannot be told.
  static std::optional<ProgramVersion> known(const std::filesystem::path& path);
};

// What the signature checks of callers' programs found, so that a caller that connects again (or
// a thousand times) costs no second reading of its program. Results are kept per user, the user
// whose caller was checked: each user's memory holds the `perUser` programs it used last, and one
// user's checks never take the place of another user's results. Of users, the `users` seen last
// are remembered, root always; every other user is an account of the machine.
//
// Thread-safe: the threads that check programs share one memory (shared()).
class VerifiedPrograms {
 public:
  struct Limits {
    // A user runs the application and the command-line tool, a few versions of each at most.
    std::size_t perUser = 16;
    std::size_t users = 4096;
  };

  explicit VerifiedPrograms(Limits limits);
  VerifiedPrograms() : VerifiedPrograms(Limits{}) {}

  // The signer found for `user`'s caller running `program` before (absent inside when it was not
  // validly signed); absent outside when that user's memory holds no result for it.
  std::optional<std::optional<SigningInfo>> find(uid_t user, const ProgramVersion& program);

  void remember(uid_t user, const ProgramVersion& program, const std::optional<SigningInfo>& signer);

  // The memory of the process's caller checks.
  static VerifiedPrograms& shared();

 private:
  struct User {
    std::list<std::pair<ProgramVersion, std::optional<SigningInfo>>> programs;  // the latest used first
    std::uint64_t lastSeen = 0;
  };

  Limits limits_;
  std::mutex mutex_;
  std::map<uid_t, User> users_;
  std::uint64_t seen_ = 0;
};

}  // namespace ostrel
