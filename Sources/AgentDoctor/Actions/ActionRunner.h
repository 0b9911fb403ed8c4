#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "AgentDoctor/Actions/Action.h"
#include "AgentDoctor/Actions/ActionResult.h"
#include "AgentDoctor/Environment/DoctorEnvironment.h"

// Performs one confirmed repair: the steps of an action in order, through the environment, until
// the first one fails (nothing is rolled back). Before a step changes a file it copies what it
// read into the run's backup folder (<backupRoot>/<UTC stamp of env.now>, see BackupFolder);
// edits and removals outside the allowed part of the home folder are refused (EditGuard, then
// Guard for removals); a file reached through a link is edited at its real path, and only when
// that path is allowed too; a process is signalled only while it is still the process the check
// saw; every attempted step appends one line to the repair log (env.logFile). The backup folder
// and the log are reached without links and must be the user's own (OwnFolder): when the log is
// refused nothing is done, when the backup folder is refused the editing step fails, and the
// result says why; a log that cannot be written for another reason (a full or read-only disk) is
// skipped, each step's line then ending "(not in the repair log: <reason>)", and a log the run
// made but could not write to is removed again. A backup that cannot be made whole (a full disk)
// leaves nothing behind and the step fails, its file unchanged. One repair at a time: runs are
// not coordinated with each other.
//
// A file is changed only as the check read it: a step carries the digest of the file the check
// read, and a file that has changed since (but for this program's own earlier repairs, OwnEdits)
// is refused, "changed since the check". A JSON edit deletes the bytes of what it removes and
// nothing else (JsonEdit); the property-list edit changes only KeepAlive's value where it can
// (PlistEdit); the new file replaces the old only while the old still holds what was read
// (CheckedFile).
namespace ostrel::ActionRunner {

// A refusal or failure of one step; what() is the user-readable, translated reason.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& description) : std::runtime_error(description) {}
};

// Never throws: every failure is in the result (and in the repair log).
ActionResult perform(const Action& action, const DoctorEnvironment& env);

// Copies the file `path` into the run's backup folder before a step changes it: from the bytes
// the step read, or from an open descriptor (read from its start).
using Backup = std::function<void(const std::string& path, const std::variant<std::string_view, int>& from)>;

// One step; `backup` is called with each file the step is about to change. Returns what the log
// line adds to the step's display (a removed link's target: "→ /media/usb/skills/x"). Throws
// Failure for a refusal and DoctorError or the platform's errors otherwise.
std::optional<std::string> perform(const Step& step, const DoctorEnvironment& env, const Backup& backup);

// Appends "<UTC time> <kind> <action id> <step>[ <note>][ failed: <reason>]" to the open repair
// log (none when `log` is -1), masked, on one line, whole or not at all. Returns 0 when the line
// was appended (or there is no log), else the system's error, the log then as it was. Never throws.
int record(int log, const Action& action, const Step& step, const std::optional<std::string>& note,
           const std::optional<std::string>& failure);

// "2025-03-01T10:20:30Z" for the moment given.
std::string isoSeconds(Date date);

}  // namespace ostrel::ActionRunner
