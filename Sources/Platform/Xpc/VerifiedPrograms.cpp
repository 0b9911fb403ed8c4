/*
 * Remembers, per user, which signer was found for a program version, so a repeated check can reuse
 * the result. Versions come from an open descriptor or from a path, in the same fields, so the two
 * can be compared. find and remember share one mutex, one map and one counter that orders users by
 * last use; a miss in find changes nothing.
 */
#include "Platform/Xpc/VerifiedPrograms.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>

namespace ostrel {

std::optional<ProgramVersion> ProgramVersion::of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return ProgramVersion{info.st_dev,          info.st_ino,         info.st_size,       info.st_mtim.tv_sec,
                        info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

std::optional<ProgramVersion> ProgramVersion::known(const std::filesystem::path& path) {
  struct statx info {};
  constexpr unsigned wanted = STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;
  // statx can succeed without filling every field asked for, so the mask is checked too.
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_DONT_SYNC, wanted, &info) != 0 ||
      (info.stx_mask & wanted) != wanted)
    return std::nullopt;
  return ProgramVersion{makedev(info.stx_dev_major, info.stx_dev_minor),
                        static_cast<ino_t>(info.stx_ino),
                        static_cast<off_t>(info.stx_size),
                        info.stx_mtime.tv_sec,
                        static_cast<long>(info.stx_mtime.tv_nsec),
                        info.stx_ctime.tv_sec,
                        static_cast<long>(info.stx_ctime.tv_nsec)};
}

VerifiedPrograms::VerifiedPrograms(Limits limits) : limits_(limits) {}

std::optional<std::optional<SigningInfo>> VerifiedPrograms::find(uid_t user, const ProgramVersion& program) {
  std::lock_guard lock(mutex_);
  auto found = users_.find(user);
  if (found == users_.end()) return std::nullopt;
  auto& programs = found->second.programs;
  auto entry = std::find_if(programs.begin(), programs.end(),
                            [&](const auto& known) { return known.first == program; });
  if (entry == programs.end()) return std::nullopt;
  // Moves the node to the front without copying; entry stays valid for the return below.
  programs.splice(programs.begin(), programs, entry);
  found->second.lastSeen = ++seen_;
  return entry->second;
}

void VerifiedPrograms::remember(uid_t user, const ProgramVersion& program,
                                const std::optional<SigningInfo>& signer) {
  std::lock_guard lock(mutex_);
  // With at least two users present, one is not root, so the scan below finds an entry to erase.
  if (!users_.contains(user) && users_.size() >= std::max<std::size_t>(limits_.users, 2)) {
    // The user seen longest ago makes room, never root.
    auto oldest = users_.end();
    for (auto at = users_.begin(); at != users_.end(); ++at) {
      if (at->first != 0 && (oldest == users_.end() || at->second.lastSeen < oldest->second.lastSeen)) oldest = at;
    }
    users_.erase(oldest);
  }
  User& known = users_[user];
  known.lastSeen = ++seen_;
  // Drops an earlier result for this version, so find meets one entry at most.
  std::erase_if(known.programs, [&](const auto& entry) { return entry.first == program; });
  known.programs.emplace_front(program, signer);
  // One entry is added per call, so one removal suffices: at a limit of 16, the 17th pushes out
  // the one used longest ago.
  if (known.programs.size() > std::max<std::size_t>(limits_.perUser, 1)) known.programs.pop_back();
}

VerifiedPrograms& VerifiedPrograms::shared() {
  static VerifiedPrograms programs;
  return programs;
}

}  // namespace ostrel
