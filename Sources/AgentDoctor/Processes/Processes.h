#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AgentDoctor/Processes/ProcessRow.h"

// The building blocks of the agent process check: reading a process list, grouping processes.
// Pure functions over text.
namespace ostrel::Processes {

// Programs after which the interesting part of a command line is a script argument.
const std::set<std::string>& interpreters();

// The rows of a process list printed as "pid ppid pcpu rss etime args" without a header:
//   "  4242     1  12.5  20480    01:02:03 node /home/a/server.js"
// Lines that do not parse are left out.
std::vector<ProcessRow> parse(const std::string& text);

// Seconds of an elapsed time "[[dd-]hh:]mm:ss"; pieces that are no numbers count 0.
double elapsed(const std::string& text);

// The group a process belongs to: "claude" for Claude Code itself, an interpreter and the last
// three parts of its script ("node server/dist/index.js"), a program and a short sub-command
// ("codex mcp"), an app's helper as "App › Helper", else the program's name.
std::string groupName(const std::string& args, const std::optional<std::string>& executable);

}  // namespace ostrel::Processes
