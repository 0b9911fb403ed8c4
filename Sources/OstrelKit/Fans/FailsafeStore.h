#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

// The failsafe's hold across the helper daemon's restarts (an update, a crash, a stop), so that a
// daemon that starts again holds the fans as the one before did until the cool-down has passed:
//
//   {"since":1769868309,"cooled":12.5,"temperature":120.0}
//
// The file lives where only root writes, and root trusts it only when what it opened is a regular
// file that root owns and no one else may write; anything else there is distrusted, and the daemon
// then holds from the start (the safe side).
namespace FailsafeStore {

struct Hold {
  std::chrono::system_clock::time_point since;  // when the failsafe fired
  std::chrono::nanoseconds cooled{0};           // the cool-down passed so far
  std::optional<double> temperature;            // what tripped it (absent: none could be read)
  bool operator==(const Hold&) const = default;
};

// "/Library/Application Support/dev.ostrel/failsafe-hold.json" below the system root.
std::filesystem::path path();

// Creates the folder (0755) when missing and writes the file atomically with permissions 0644.
// Throws std::system_error when it cannot; the old file then stays as it was.
void save(const Hold& hold, const std::filesystem::path& path);
// Removes the file (the failsafe has ended). Throws std::system_error when it stays.
void clear(const std::filesystem::path& path);

// What a starting daemon finds: nothing (no hold), a hold, or a file it must not trust, with the
// reason ("not owned by root", "writable by others", "not a regular file", "damaged: ...").
struct Found {
  std::optional<Hold> hold;
  std::optional<std::string> distrusted;
};
Found load(const std::filesystem::path& path);

}  // namespace FailsafeStore
}  // namespace ostrel
