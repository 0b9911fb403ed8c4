/*
 * Runs outside tools through CommandRunner::run and reduces its result to what a caller needs.
 * Both ways of running pass the same output limit and a cancellation callback from `checkOf`.
 * `exec` keeps a failing tool's status and text, while `run` gives up the output on any failure.
 * Only `exec` can change the tool's environment, which `environmentFor` rebuilds from this
 * process's own on each call. `quote` is for text placed in a command line for `run`; arguments of
 * `exec` meet no shell, so quotes added there would reach the tool as part of the text.
 */
#include "CleanKit/Shell/Shell.h"

#include "AgentCore/Commands/CommandRunner.h"
#include "Platform/SystemPaths.h"

#include <algorithm>
#include <array>
#include <cctype>

extern char** environ;

namespace ostrel::Shell {
namespace {

constexpr std::int64_t outputLimit = 1'048'576;

// The callback holds its own share of the token, so the token lives as long as the callback does.
// With a null token it answers false each time, and the run ends only by itself, its time-out or
// its output limit.
std::function<bool()> checkOf(const std::shared_ptr<ScanCancellation>& token) {
  return [token] { return token != nullptr && token->isCancelled(); };
}

// Variables that name a tool's folders outside the defaults below HOME.
constexpr std::array<std::string_view, 11> folderVariables = {
    "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "GOPATH",       "GOMODCACHE",
    "GOCACHE",        "GOENV",           "PNPM_HOME",     "HOMEBREW_CACHE", "HOMEBREW_LOGS"};

bool namesAFolder(std::string_view name) {
  if (std::find(folderVariables.begin(), folderVariables.end(), name) != folderVariables.end()) return true;
  // 11 is the length of "npm_config_"; a shorter name is taken whole and fails the comparison.
  // This prefix matches in any case ("NPM_CONFIG_CACHE" too), whereas the listed names must match
  // exactly.
  std::string lower(name.substr(0, 11));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "npm_config_";
}

}  // namespace

std::optional<std::map<std::string, std::string>> environmentFor(const std::string& home) {
  if (SystemPaths::environmentDescribes(home)) return std::nullopt;
  std::map<std::string, std::string> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // The first '=' ends the name, so "A=b=c" gives "A" and "b=c". An entry with no '=' or an
    // empty name is dropped.
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    const std::string_view name = text.substr(0, equals);
    if (namesAFolder(name)) continue;
    variables.emplace(std::string(name), std::string(text.substr(equals + 1)));
  }
  // Assigned after the loop so that it replaces the HOME copied from this process; `emplace` here
  // would keep the old one.
  variables["HOME"] = home;
  return variables;
}

std::string trimmed(std::string_view text) {
  const auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  size_t start = 0;
  size_t end = text.size();
  while (start < end && isSpace(text[start])) ++start;
  while (end > start && isSpace(text[end - 1])) --end;
  // For text of white space alone `start` has reached `end`, and the result is empty.
  return std::string(text.substr(start, end - start));
}

std::pair<std::int32_t, std::string> exec(const std::vector<std::string>& arguments, double timeout,
                                          const std::shared_ptr<ScanCancellation>& cancellation,
                                          const std::optional<std::string>& home) {
  const CommandRunner::Result result =
      CommandRunner::run("/usr/bin/env", arguments, std::nullopt, home ? environmentFor(*home) : std::nullopt,
                         timeout, outputLimit, true, checkOf(cancellation));
  if (result.cancelled) return {-1, "cancelled"};
  if (result.timedOut) return {-1, "timed out"};
  if (result.truncated) return {-1, "command output exceeded the limit"};
  return {result.status, trimmed(result.output)};
}

std::optional<std::string> run(const std::string& command, double timeout,
                               std::shared_ptr<ScanCancellation> cancellation) {
  const std::shared_ptr<ScanCancellation> token =
      cancellation ? std::move(cancellation) : ScanCancellation::current();
  const CommandRunner::Result result = CommandRunner::run(
      "/bin/sh", {"-c", command}, std::nullopt, std::nullopt, timeout, outputLimit, false, checkOf(token));
  if (result.status != 0 || result.timedOut || result.cancelled || result.truncated) return std::nullopt;
  return result.output;
}

std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so this closes them, adds an escaped quote
      // and opens them again: it's becomes 'it'\''s'. Empty text still yields '', one empty word.
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

}  // namespace ostrel::Shell
