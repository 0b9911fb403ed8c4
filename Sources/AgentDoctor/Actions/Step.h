#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "AgentCore/Processes/ProcessIdentity.h"

namespace ostrel {

// The cases of a Step, one struct each (see Step).
namespace StepCase {

// Runs a program with arguments, optionally in a working folder.
struct Run {
  std::string tool;
  std::vector<std::string> args;
  std::optional<std::string> cwd = std::nullopt;
  bool operator==(const Run&) const = default;
};
// Removes a symbolic link, never its target.
struct Unlink {
  std::string path;
  bool operator==(const Unlink&) const = default;
};
// Moves a file or folder to the Trash.
struct Trash {
  std::string path;
  bool operator==(const Trash&) const = default;
};
// Sends SIGTERM to a process, but only while it is still the process the check saw: the same
// identity (pid, user, start time, executable) and the same command line.
struct Kill {
  int32_t pid = 0;
  std::string args;  // the full command line, trimmed
  // Who the process was when the check listed it. A step without one (from a report written
  // before identities were recorded) is never performed: the process cannot be checked.
  std::optional<ProcessIdentity> identity = std::nullopt;
  bool operator==(const Kill&) const = default;
};
// Deletes the value at a key path from a JSON object file, only while the file is as the check
// read it.
struct RemoveJSONKey {
  std::string file;
  std::vector<std::string> path;
  // The SHA-256 (hexadecimal) of the file's bytes as the check read them. A step without it
  // (from a report written before files were recorded) is never performed.
  std::optional<std::string> asRead = std::nullopt;
  bool operator==(const RemoveJSONKey&) const = default;
};
// Deletes one hook entry, named by its content: the entry of `event` whose group has the matcher
// `matcher` (none: a group without a string matcher) and whose command is `command`. `group` and
// `hook` are where the check found it; they choose between entries of the same content. Only
// while the file is as the check read it (`asRead`, as for RemoveJSONKey).
struct RemoveHook {
  std::string file;
  std::string event;
  int64_t group = 0;
  int64_t hook = 0;
  std::string command;
  std::optional<std::string> matcher = std::nullopt;
  std::optional<std::string> asRead = std::nullopt;
  bool operator==(const RemoveHook&) const = default;
};
// Sets a launch agent's KeepAlive to restart only after a failure, and reloads it; only while the
// property list is as the check read it (`asRead`, as for RemoveJSONKey).
struct KeepAliveOnFailure {
  std::string plist;
  std::string label;
  std::optional<std::string> asRead = std::nullopt;
  bool operator==(const KeepAliveOnFailure&) const = default;
};
// Unloads a launch agent from the user's launchd domain.
struct Bootout {
  std::string label;
  bool operator==(const Bootout&) const = default;
};
// Copies a log to the backup folder, then cuts it to length zero.
struct Truncate {
  std::string path;
  bool operator==(const Truncate&) const = default;
};

}  // namespace StepCase

// One primitive repair operation. A check describes a repair as steps; only the action runner
// performs them, after the user confirmed (ActionRunner). File paths are absolute.
//
// JSON: an object with exactly one key, the case name, holding the payload under its field names:
//   {"removeJSONKey": {"file": "/home/a/.claude.json", "path": ["mcpServers", "docs"]}}
template <class T, class Variant>
struct IsCase;
template <class T, class... Cases>
struct IsCase<T, std::variant<Cases...>> : std::bool_constant<(std::is_same_v<T, Cases> || ...)> {};

struct Step {
  using Run = StepCase::Run;
  using Unlink = StepCase::Unlink;
  using Trash = StepCase::Trash;
  using Kill = StepCase::Kill;
  using RemoveJSONKey = StepCase::RemoveJSONKey;
  using RemoveHook = StepCase::RemoveHook;
  using KeepAliveOnFailure = StepCase::KeepAliveOnFailure;
  using Bootout = StepCase::Bootout;
  using Truncate = StepCase::Truncate;

  using Value = std::variant<Run, Unlink, Trash, Kill, RemoveJSONKey, RemoveHook, KeepAliveOnFailure, Bootout,
                             Truncate>;

  Step() = default;
  // From one of the cases only (a JSON value must not slip in through the variant's converting
  // constructor).
  template <class Case>
  requires IsCase<Case, Value>::value Step(Case step) : value(std::move(step)) {}

  Value value;

  // The one line shown before the user confirms and written to the repair log, with every
  // credential masked. It is only shown, never run by a shell.
  std::string display() const;

  bool operator==(const Step&) const = default;
};

void to_json(nlohmann::json& json, const Step& step);
// Throws DoctorError "Invalid number of keys found, expected one." when the object does not hold
// exactly one case name, and nlohmann::json::exception for a missing or mistyped payload field.
void from_json(const nlohmann::json& json, Step& step);

}  // namespace ostrel
