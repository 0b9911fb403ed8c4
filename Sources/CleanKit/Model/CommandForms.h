#pragma once

#include "CleanKit/Model/CleanItem.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The shapes of removal commands and after-clean lines that this program itself produces.
//
// A scan report read back from the cache file is outside input: whoever can write that file could
// otherwise choose what removal runs. Each scanner that gives its items `commands` or
// `afterClean` registers the shapes it builds; a cached report is only used when every command
// and every after-clean line of every item matches one of them. Reports held in memory straight
// from a scan are not filtered.
namespace CommandForms {

using CommandMatcher = std::function<bool(const std::vector<std::string>& words)>;
using LineMatcher = std::function<bool(std::string_view line)>;

// Registers (or replaces) a named shape. Safe from any thread.
void allowCommands(const std::string& name, CommandMatcher matches);
void allowAfterClean(const std::string& name, LineMatcher matches);
// Removes every shape registered under `name`.
void forget(const std::string& name);

// True when every command and after-clean line of the item matches a registered shape; an item
// without either is always known.
bool known(const CleanItem& item);

}  // namespace CommandForms
}  // namespace ostrel
