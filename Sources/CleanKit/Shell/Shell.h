#pragma once

#include "CleanKit/FileSystem/ScanCancellation.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

// The cleaning library's two ways of running an outside tool, each with a time-out (seconds), a
// 1 MiB output limit and a cancellation token.
namespace Shell {

// Runs arguments[0], looked up on the search path through /usr/bin/env, with the rest as its
// arguments (no shell); standard error joins the output. The exit status and the output with
// surrounding white space trimmed; -1 with "cancelled", "timed out" or "command output exceeded
// the limit" (in that order of precedence) when the run was cut short. Only the given token
// applies (never ScanCancellation::current()). With `home`, the program works for that home
// (environmentFor); without, it gets this process's environment.
std::pair<std::int32_t, std::string> exec(const std::vector<std::string>& arguments, double timeout,
                                          const std::shared_ptr<ScanCancellation>& cancellation,
                                          const std::optional<std::string>& home = std::nullopt);

// The environment of a tool asked about, or told to clean, the folders of `home`. None (this
// process's own) when that environment describes the home (SystemPaths::environmentDescribes).
// Otherwise this process's environment with HOME set to the home and without the variables that
// would send the tool to another home's folders: the XDG base folders, GOPATH, GOMODCACHE,
// GOCACHE, GOENV, PNPM_HOME, HOMEBREW_CACHE, HOMEBREW_LOGS and npm's configuration variables
// (npm_config_*, pnpm reads them too); each tool then takes its defaults below the home.
std::optional<std::map<std::string, std::string>> environmentFor(const std::string& home);

// Runs one shell command line with /bin/sh -c (standard error discarded) and returns its output
// unchanged when it exited with 0 and was not cut short; nothing otherwise. The token is
// `cancellation`, else ScanCancellation::current().
std::optional<std::string> run(const std::string& command, double timeout,
                               std::shared_ptr<ScanCancellation> cancellation);

// The text without white space and line ends at either end: how a tool's output is read.
std::string trimmed(std::string_view text);

// `text` as one word of a shell command line: in single quotes, each "'" written as '\''. For
// command lines that must name a path.
std::string quote(const std::string& text);

}  // namespace Shell
}  // namespace ostrel
