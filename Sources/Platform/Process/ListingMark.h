#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace ostrel {

// Whether a listing of a proc folder made earlier still holds, told from the folder's "loadavg"
// without listing it: that file gives how many tasks (processes and threads) exist ("2/163") and
// the last pid given ("3804"). A task is given its pid before it shows in the listing and is
// counted off as it leaves it, so two equal readings mean that no process came or went between
// them. The reading is made before the listing it vouches for: a process that starts or ends
// while the folder is listed moves the next reading.
//
// A reader that lists the folder at each look keeps one of these and lists again only when it
// says so. Not synchronised: one owner, one thread at a time.
class ListingMark {
 public:
  // A mark vouches for at most this many looks in a row; the next one lists again.
  static constexpr std::uint64_t looks = 10;

  // Reads the mark of `proc` and keeps it. True when it equals the one kept by the last call (for
  // the same folder), which vouched for fewer than `looks` looks since the folder was listed: a
  // listing made after that call still holds. False when the mark moved or cannot be read (a
  // folder without "loadavg" is listed at every look); the caller then lists the folder.
  bool holds(const std::filesystem::path& proc);

  // Forgets the kept mark: the caller could not list the folder, so the next call says to list.
  void forget() { last_.reset(); }

 private:
  struct Mark {
    std::uint64_t tasks = 0;
    std::uint64_t lastPid = 0;
    bool operator==(const Mark&) const = default;
  };
  static std::optional<Mark> read(const std::filesystem::path& proc);

  std::filesystem::path proc_;
  std::optional<Mark> last_;
  std::uint64_t vouched_ = 0;  // looks the kept mark vouched for since the folder was listed
};

}  // namespace ostrel
