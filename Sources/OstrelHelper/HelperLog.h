#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ostrel::HelperLog {

// Writes one line of the daemon's log to standard error with a single write:
// "2026-01-31 14:05:09 ostrel-helper: message" (local time). launchd sends standard error to
// "/var/log/dev.ostrel.helper.log", which is kept below `sizeLimit` (LogRotation: the older part
// goes to "dev.ostrel.helper.log.1").
//
// The lines an administrator looks for afterwards of the last hour are written again at the start
// of a log made afresh, so that no caller can push them out by causing other lines. They are kept
// by kind, each kind with room of its own: the daemon's start, the failsafe and its end, and root's
// own changes (a policy root or the daemon set), `keptPerKind` lines each, and refusals of callers,
// `keptRefusals` lines; each line kept is at most `longestKept` bytes, so what is carried stays well
// below the size limit. Any
// local account can cause refusals, as many as its limit lets it, and so can many accounts; they
// fill their own room only, and never evict a start or failsafe line of the last hour.
enum class Kind { other, start, failsafe, change, refusal };

constexpr std::size_t keptPerKind = 64;
constexpr std::size_t keptRefusals = 256;
constexpr std::size_t longestKept = 1024;

// Logs a message; its kind is told by its first words (kindOf).
void log(std::string_view message);
// Logs a message of a kind the caller knows (root's own changes).
void log(std::string_view message, Kind kind);

// A line is written whole or not at all (LogRotation). The lines of the kinds kept that the log
// could not take (its file system full) are written, as they were stamped, before the next line
// once it takes lines again (each kind up to its room, the oldest given up first); the next line
// waits behind them, and a line of no kept kind that cannot be written so is given up. The failsafe
// the daemon entered while the disk was full is so in the log once there is room again.
// writeUnwritten writes them without waiting for a next line (the controller's tick); it does
// nothing when there are none.
void writeUnwritten();

// The kind of a message, by its first words: "started"/"not signed" (start), "FAILSAFE"/"failsafe
// carried over"/"cooled to" (failsafe), "refused " (refusal); any other is `other`, not kept.
Kind kindOf(std::string_view message);

constexpr std::uintmax_t sizeLimit = 1024 * 1024;

// The line for a message at a time, with its line feed. A message carries what callers chose (the
// path of a caller's program, say), so it is written escaped (LogText::escaped): one message is
// always one line, and none can forge another.
std::string line(std::chrono::system_clock::time_point time, std::string_view message);

// Makes the log readable by its owner only (0600), when standard error is a regular file of this
// process's own user: it names other accounts' programs. Our launchd creates it so; this mends a
// log an earlier version left readable by all.
void keepPrivate();

// Sends every logged message (without time stamp) to a function for the lifetime of the object,
// in place of standard error (tests).
class Capture {
 public:
  explicit Capture(std::function<void(const std::string&)> sink);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
};

}  // namespace ostrel::HelperLog
