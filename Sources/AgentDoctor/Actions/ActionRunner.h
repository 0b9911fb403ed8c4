#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AgentDoctor/Actions/Action.h"
#include "AgentDoctor/Actions/ActionResult.h"
#include "AgentDoctor/Environment/DoctorEnvironment.h"

// Performs one confirmed repair: the steps of an action in order, through the environment, until
// the first one fails (nothing is rolled back). Before a step edits a file it copies it into the
// run's backup folder (<backupRoot>/<UTC stamp of env.now>, see BackupFolder); edits and removals
// outside the allowed part of the home folder are refused (EditGuard, then Guard for removals); a
// file reached through a link is edited at its real path, and only when that path is allowed too;
// a process is signalled only while it is still the process the check saw; every attempted step
// appends one line to the repair log (env.logFile). The backup folder and the log are reached
// without links and must be the user's own (OwnFolder): when the log is refused nothing is done,
// when the backup folder is refused the editing step fails, and the result says why; a log that
// cannot be written for another reason (a full or read-only disk) is skipped. One repair at
// a time: runs are not coordinated with each other.
namespace ostrel::ActionRunner {

// A refusal or failure of one step; what() is the user-readable, translated reason.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& description) : std::runtime_error(description) {}
};

// Never throws: every failure is in the result (and in the repair log).
ActionResult perform(const Action& action, const DoctorEnvironment& env);

// One step; `backup` is called with each file the step is about to change. Throws Failure for a
// refusal and the platform's errors unchanged.
void perform(const Step& step, const DoctorEnvironment& env,
             const std::function<void(const std::string&)>& backup);

// The file's top-level JSON object, its keys in the file's order (a rewrite keeps them so).
// Throws nlohmann::json::exception or Failure ("%1$@ is not a JSON object"), and Failure for a
// file that cannot be read (the system's reason), is no regular file or is larger than
// FileContents::recordLimit ("%1$@ is not a regular file", "%1$@ is larger than 16 MiB").
nlohmann::ordered_json readJSON(const std::string& path);

// Removes the value at the key path from the object; true when something was removed. Emptied
// parent objects stay.
bool remove(const std::vector<std::string>& path, nlohmann::ordered_json& object);

// Appends "<UTC time> <kind> <action id> <step>[ failed: <reason>]" to the open repair log (none
// when `log` is -1), masked, on one line with one write. Never throws.
void record(int log, const Action& action, const Step& step, const std::optional<std::string>& failure);

// "2025-03-01T10:20:30Z" for the moment given.
std::string isoSeconds(Date date);

}  // namespace ostrel::ActionRunner
