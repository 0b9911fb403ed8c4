#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "AgentDoctor/Launchd/LaunchJob.h"
#include "AgentDoctor/Launchd/LaunchState.h"
#include "AgentDoctor/Launchd/LogSummary.h"

// Readers of what launchd leaves on disk and prints. None writes or throws: a failure is an
// absent result or field.
namespace ostrel::Launchd {

// A launch agent's property list (XML or binary):
//   <key>Label</key><string>com.example.agent</string>
//   <key>ProgramArguments</key><array><string>/bin/zsh</string><string>-lc</string><string>…</string></array>
// None when it cannot be read, is no property list, has no dictionary at the top or no Label.
std::optional<LaunchJob> job(const std::string& plist);

// The file is a log by its name or its place: named "….log" (or "….log.1", …), or kept in a folder
// named "log" or "logs" (any case) below the home folder, such as ~/Library/Logs. A job's output
// file that is neither (a "measurements.csv") is the job's data, not a log to empty.
bool isLogPath(const std::string& path, const std::string& home);

// `launchctl print` of one service: "\tstate = running", "\truns = 3", "\tlast exit code = 1",
// "\tpid = 4242"; only lines indented by exactly one tab count.
LaunchState state(const std::string& output);

// The last 64 KiB of a log; none when the file is missing, empty, unreadable or holds no
// non-empty line.
std::optional<LogSummary> summarize(const std::string& log);

// The running services of `launchctl print gui/<uid>`, by pid, from its block
//   services = {
//       4242      0     com.example.agent
//   }
std::map<int32_t, std::string> servicePids(const std::string& output);

}  // namespace ostrel::Launchd
