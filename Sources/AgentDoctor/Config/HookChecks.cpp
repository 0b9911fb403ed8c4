// Hooks of agents' settings and plugins, and Claude Code's status line.
#include "AgentDoctor/Doctor/ConfigChecks.h"

#include "AgentDoctor/Shell/Shell.h"
#include "AgentDoctor/Text/JsonMembers.h"
#include "AgentDoctor/Text/Strings.h"
#include "OstrelL10n/L10n.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace ostrel {
namespace {

// The value as a list of objects; anything else (or a list holding anything else) is none.
std::vector<const nlohmann::json*> objects(const nlohmann::json* value) {
  // The pointers refer into `value`, which must outlive the result.
  std::vector<const nlohmann::json*> result;
  if (value == nullptr || !value->is_array()) return result;
  for (const auto& element : *value) {
    // One wrong element discards the whole list instead of being skipped. Positions in the result
    // therefore equal positions in the JSON array, and hookCommands relies on this when it records
    // group and index for a removal.
    if (!element.is_object()) return {};
    result.push_back(&element);
  }
  return result;
}

using JsonMembers::member;

}  // namespace

// Flattens event, group and hook into one list, ordered by event name and then by position in the
// file's arrays. Null or a non-object gives an empty list.
std::vector<HookCommand> ConfigChecks::hookCommands(const nlohmann::json* value, const std::string& agent,
                                                    const std::string& source) {
  std::vector<HookCommand> result;
  if (value == nullptr || !value->is_object()) return result;
  for (const auto& [event, groupList] : value->items()) {
    const auto groups = objects(&groupList);
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const nlohmann::json& group = *groups[g];
      std::optional<std::string> matcher;
      // A matcher that is not a string counts as none, the same reading that Step::RemoveHook uses
      // to find the entry again.
      if (const auto* m = member(group, "matcher"); m != nullptr && m->is_string())
        matcher = m->get<std::string>();
      const auto hooks = objects(member(group, "hooks"));
      for (std::size_t i = 0; i < hooks.size(); ++i) {
        const nlohmann::json& hook = *hooks[i];
        const auto* command = member(hook, "command");
        // Skipped entries still advance `i`: if the first hook has no command, the second keeps
        // index 1, its true place in the file.
        if (command == nullptr || !command->is_string()) continue;
        HookCommand entry{agent, source, event, matcher, command->get<std::string>()};
        if (const auto* timeout = member(hook, "timeout"); timeout != nullptr && timeout->is_number()) {
          const double number = timeout->get<double>();
          // Gemini's timeouts are in milliseconds, so 60000 becomes 60; the other agents' values
          // are taken as seconds already.
          entry.timeout = agent == "gemini" ? number / 1000 : number;
        }
        const auto* async = member(hook, "async");
        const auto* rewake = member(hook, "asyncRewake");
        entry.runsInBackground =
            (async != nullptr && *async == true) || (rewake != nullptr && *rewake == true);
        // The presence of the key is enough, whatever its value.
        entry.conditional = hook.contains("if");
        entry.group = static_cast<int64_t>(g);
        entry.index = static_cast<int64_t>(i);
        result.push_back(std::move(entry));
      }
    }
  }
  return result;
}

// Rounds down to whole units of the largest one that fits: 5400 gives "1 h" and 90 gives "1 min".
// NaN and infinity give "unknown".
std::string ConfigChecks::duration(double seconds) {
  if (!std::isfinite(seconds)) return "unknown";
  const auto format = [](double whole, const char* unit) {
    char text[64];
    // %g prints a truncated value without decimals and switches to an exponent for very large
    // ones, so the text stays short enough for the buffer.
    std::snprintf(text, sizeof text, "%g %s", std::trunc(whole), unit);
    return std::string(text);
  };
  if (seconds >= 3600) return format(seconds / 3600, "h");
  if (seconds >= 60) return format(seconds / 60, "min");
  return format(seconds, "s");
}

// `sourcePath` is the absolute path for the repair step, while `source` is the form shown to the
// user. Non-empty `vars` are handed to each command, where check uses them to expand program
// names.
void ConfigChecks::checkHooks(const nlohmann::json* value, const std::string& agent,
                              const std::string& sourcePath, const Vars& vars) {
  const std::string source = display(sourcePath);
  auto commands = hookCommands(value, agent, source);
  for (auto& command : commands) command.vars = vars;
  inventory.hooks += static_cast<int64_t>(commands.size());
  for (std::size_t n = 0; n < commands.size(); ++n) {
    if (env.cancelled()) return;
    const HookCommand& hook = commands[n];
    // `n` is the position in the flattened list, not the hook's index in its group. It keeps the
    // ids apart when two hooks of one file have the same command.
    const std::string id = registerItem("hooks|" + hook.source + "#" + std::to_string(n), Area::hooks, agent,
                                        hook.subject(), hook.command, hook.source);
    // Hooks that come with variables, such as a plugin's root, get no offer of removal.
    if (vars.empty()) {
      offer(id, ActionKind::uninstall, tr("Remove hook"),
            tr("Deletes this %1$@ hook from %2$@. The file is backed up first.", hook.event, source),
            {Step::RemoveHook{sourcePath, hook.event, hook.group, hook.index, hook.command, hook.matcher,
                              asRead(sourcePath)}},
            true, true);
    }
    // Must follow registerItem, since check files its crash keys under the current item.
    check(hook);
  }
  // The finding below concerns all hooks together, so it must not be tied to the last one.
  currentItem.reset();
  // An absent matcher is treated as "*". Three PreToolUse hooks without a matcher and one
  // PostToolUse hook with ".*" reach the limit of four; a hook for "Bash", in the background or
  // with an "if" does not count.
  const auto broad = std::count_if(commands.begin(), commands.end(), [](const HookCommand& hook) {
    const std::string matcher = hook.matcher.value_or("*");
    return (hook.event == "PreToolUse" || hook.event == "PostToolUse") && !hook.runsInBackground &&
           !hook.conditional && (matcher == "*" || matcher == ".*" || matcher.empty());
  });
  if (broad >= 4) {
    add(Finding::make(
        Severity::info, Area::hooks, agent, "PreToolUse/PostToolUse",
        trCount(
            broad,
            "%1$@ synchronous command hook has a broad tool-call matcher; when enabled, it may add latency",
            "%1$@ synchronous command hooks have broad tool-call matchers; when enabled, they may add "
            "latency"),
        tr("narrow the matcher (e.g. \"Bash\" or \"Write|Edit\") or merge hooks that do the same thing"),
        source));
  }
}

// Reports programs that cannot be found and overlong timeouts. Without a current item the crash
// names are not recorded, but the other checks still run.
void ConfigChecks::check(const HookCommand& hook) {
  const bool guarded = Shell::isGuarded(hook.command);
  const auto programs = Shell::programs(hook.command);
  if (currentItem) {
    std::set<std::string> names;
    for (const auto& program : programs) names.merge(crashNames(program, hook.vars));
    if (!names.empty()) {
      crashKeys.push_back(
          CrashKey{*currentItem, Area::hooks, hook.agent, hook.subject(), hook.source, names});
    }
  }
  for (const auto& program : programs) {
    const std::string expanded = env.expand(program, hook.vars);
    // A remaining '$' is a variable without a known value, so nothing can be said about the path.
    // A program that resolves, or whose lookup got no answer, is not reported as missing either.
    if (expanded.find('$') != std::string::npos || env.resolve(expanded) || env.unanswered(expanded)) continue;
    const std::string name =
        expanded.find('/') != std::string::npos ? display(expanded) : tr("'%1$@' (not on PATH)", expanded);
    // A command that tests for its program first does nothing when it is absent, hence a note
    // rather than an error.
    if (guarded) {
      add(Finding::make(
          Severity::info, Area::hooks, hook.agent, hook.subject(),
          tr("hook is a no-op here: %1$@ does not exist and the command checks for it first", name),
          tr("remove it if that tool is no longer installed"), hook.source));
    } else {
      add(Finding::make(Severity::error, Area::hooks, hook.agent, hook.subject(),
                        tr("hook references %1$@, which does not exist; it may fail when invoked for %2$@",
                           name, hook.event),
                        tr("reinstall the tool or remove the hook"), hook.source));
    }
  }
  // Exactly 600 seconds passes; 601 is reported as "10 min".
  if (hook.timeout && *hook.timeout > 600 && !hook.runsInBackground) {
    add(Finding::make(
        Severity::info, Area::hooks, hook.agent, hook.subject(),
        tr("configured timeout is %1$@; review long-running synchronous hooks", duration(*hook.timeout)),
        std::nullopt, hook.source));
  }
}

void ConfigChecks::checkStatusLine(const nlohmann::json& statusLine, const std::string& sourcePath) {
  const auto* command = member(statusLine, "command");
  // Returns before an item is registered, so there is nothing to offer and no current item to
  // reset.
  if (statusLine.empty() || command == nullptr || !command->is_string()) return;
  const std::string text = command->get<std::string>();
  const std::string source = display(sourcePath);
  const std::string id =
      registerItem("statusline|" + sourcePath, Area::statusline, "claude", "statusLine", text, source);
  offer(id, ActionKind::uninstall, tr("Remove status line"),
        tr("Removes statusLine from %1$@. The file is backed up first.", source),
        {Step::RemoveJSONKey{sourcePath, {"statusLine"}, asRead(sourcePath)}}, true, true);
  for (const auto& program : Shell::programs(text)) {
    // Expanded without extra variables, as a status line comes from a settings file and not from a
    // plugin.
    const std::string expanded = env.expand(program, {});
    if (expanded.find('$') != std::string::npos || env.resolve(expanded) || env.unanswered(expanded)) continue;
    add(Finding::make(
        Severity::error, Area::statusline, "claude", "statusLine",
        tr("status line runs %1$@, which does not exist; the status bar stays empty", display(expanded)),
        tr("reinstall it or remove statusLine from settings"), source));
  }
  if (const auto* interval = member(statusLine, "refreshInterval");
      interval != nullptr && interval->is_number()) {
    const double r = interval->get<double>();
    // 60 / r overflows a whole number only for intervals far below a nanosecond; such a value
    // is reported with the count it truncates to at the largest representable figure.
    if (r > 0 && r < 5) {
      // An interval of 2 seconds gives 30 runs a minute, and 0.5 gives 120. The r > 0 test above
      // rules out division by zero, and the cap lies just below 2^63, about 9.22e18.
      const double perMinute = std::min(std::trunc(60 / r), 9.2e18);
      add(Finding::make(
          Severity::info, Area::statusline, "claude", "statusLine",
          trCount(
              Strings::truncatedNumber(perMinute),
              "refreshInterval %2$@ s spawns the status command %1$@ time a minute in every open session",
              "refreshInterval %2$@ s spawns the status command %1$@ times a minute in every open session",
              {Strings::truncated(r)}),
          std::nullopt, source));
    }
  }
  currentItem.reset();
}

}  // namespace ostrel
