#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace ostrel {

// One hook command as an agent's settings (or a plugin's hooks file) configure it:
//
//   "hooks": {"PreToolUse": [{"matcher": "Bash", "hooks": [{"type": "command", "command": "…"}]}]}
struct HookCommand {
  std::string agent;   // "claude", "codex", "gemini"
  std::string source;  // the file, shown as "~/…"
  std::string event;   // the key under "hooks"
  std::optional<std::string> matcher = std::nullopt;
  std::string command;
  std::optional<double> timeout = std::nullopt;  // seconds
  bool runsInBackground = false;                 // "async" or "asyncRewake"
  bool conditional = false;                      // has an "if"
  int64_t group = 0;                             // position of the group in the event's list
  int64_t index = 0;  // position in the group's "hooks" list, entries without a command counted
  std::map<std::string, std::string> vars = {};  // variables the command may use (a plugin's root)

  // "PreToolUse [Bash]"; the event alone when the matcher is absent, empty or "*".
  std::string subject() const {
    if (matcher && !matcher->empty() && *matcher != "*") return event + " [" + *matcher + "]";
    return event;
  }

  bool operator==(const HookCommand&) const = default;
};

}  // namespace ostrel
