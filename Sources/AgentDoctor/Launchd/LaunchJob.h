#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrel::Launchd {

// One user launch agent as its property list describes it (the doctor's reading, which keeps
// what the checks judge; the platform's own job record is ostrel::LaunchJob).
struct LaunchJob {
  enum class KeepAlive { none, always, conditional };

  std::string label;
  std::string plist;                                  // the file read
  std::optional<std::string> program = std::nullopt;  // Program, else the first of ProgramArguments
  std::vector<std::string> arguments = {};            // ProgramArguments
  // The programs of the script a job runs with sh/bash/zsh and a "-c" style option.
  std::vector<std::string> scriptPrograms = {};
  KeepAlive keepAlive = KeepAlive::none;
  bool scheduled = false;              // started by a timer or an event
  std::vector<std::string> logs = {};  // StandardOutPath and StandardErrorPath, unique, sorted
  bool disabled = false;
  std::string asRead = {};  // the SHA-256 (hexadecimal) of the file's bytes as read
  bool rewrites = false;    // a change of its KeepAlive writes the file anew (PlistEdit cannot edit it)

  bool operator==(const LaunchJob&) const = default;
};

}  // namespace ostrel::Launchd
