#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace ostrel {

// The pids listed in `proc`, in order; none when it cannot be listed. Listing them reads no
// process's files.
std::optional<std::vector<std::int32_t>> listedPids(const std::filesystem::path& proc);

// The pids of a proc folder for a reader that looks every few seconds, listed again only when a
// process came or went. That is told from the folder's "loadavg" without listing it: the file
// gives how many tasks (processes and threads) exist ("2/163") and the last pid given ("3804"). A
// task is given its pid before it shows in the listing and is counted off as it leaves it, so two
// equal readings mean that no process came or went between them. The reading is made before the
// listing it vouches for: a process that starts or ends while the folder is listed moves the next
// reading.
//
// Not synchronised: one owner, one thread at a time.
class PidListing {
 public:
  // A listing serves at most this many looks after the one that made it; the next one lists again.
  static constexpr std::uint64_t looks = 10;

  // The pids of `proc` in order (listedPids): the last listing, when it was of this folder and
  // the mark read now equals the one read with it, for fewer than `looks` looks in a row; else
  // listed now. A mark that cannot be read (a folder without "loadavg"), an empty listing and
  // a folder that cannot be listed are never kept.
  const std::optional<std::vector<std::int32_t>>& pids(const std::filesystem::path& proc);

 private:
  struct Mark {
    std::uint64_t tasks = 0;
    std::uint64_t lastPid = 0;
    bool operator==(const Mark&) const = default;
  };
  static std::optional<Mark> read(const std::filesystem::path& proc);

  std::filesystem::path proc_;
  std::optional<Mark> mark_;
  std::uint64_t served_ = 0;  // looks the last listing served after the one that made it
  std::optional<std::vector<std::int32_t>> pids_;
};

}  // namespace ostrel
