/*
 * Holds one process-wide table of named matchers and tests an item's command texts against it.
 * Registering, forgetting and testing all take the same mutex.
 */
#include "CleanKit/Model/CommandForms.h"

#include <map>
#include <mutex>

namespace ostrel::CommandForms {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, CommandMatcher> commands;
  std::map<std::string, LineMatcher> lines;
};

// A function-local static is built on first use, so registration works even during static
// initialization elsewhere.
Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

void allowCommands(const std::string& name, CommandMatcher matches) {
  Registry& shared = registry();
  std::lock_guard lock(shared.mutex);
  shared.commands[name] = std::move(matches);
}

void allowAfterClean(const std::string& name, LineMatcher matches) {
  Registry& shared = registry();
  std::lock_guard lock(shared.mutex);
  shared.lines[name] = std::move(matches);
}

void forget(const std::string& name) {
  Registry& shared = registry();
  std::lock_guard lock(shared.mutex);
  shared.commands.erase(name);
  shared.lines.erase(name);
}

// Matchers run with the mutex held, so a matcher must not call back into these functions. An empty
// list passes; with no shapes registered, a non-empty one fails.
bool known(const CleanItem& item) {
  Registry& shared = registry();
  std::lock_guard lock(shared.mutex);
  if (item.commands) {
    for (const auto& command : *item.commands) {
      bool matched = false;
      for (const auto& [name, matches] : shared.commands) matched = matched || matches(command);
      if (!matched) return false;
    }
  }
  if (item.afterClean) {
    for (const auto& line : *item.afterClean) {
      bool matched = false;
      for (const auto& [name, matches] : shared.lines) matched = matched || matches(line);
      if (!matched) return false;
    }
  }
  return true;
}

}  // namespace ostrel::CommandForms
