#pragma once

#include "CleanKit/Rules/PathRule.h"

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The table of path rules. Its order is part of the behaviour: rule jobs are queued and claims
// collected in it.
namespace Rules {

// Every row, built once on first use (safe when several threads ask at once) and never changed.
const std::vector<PathRule>& paths();

// The row with this id; null when none.
const PathRule* rule(std::string_view id);

// The folder an expanded pattern starts from: the pattern itself without "*", else the folder
// above its first component with one.
std::string patternStart(const std::string& pattern);

// The nine cache patterns of a Chromium-family browser whose data folder is
// "~/Library/Application Support/<folder>": six per profile ("<folder>/*/Code Cache", ...) and
// three for the whole browser ("<folder>/GrShaderCache", ...).
std::vector<std::string> chromiumCaches(std::string_view folder);
// The same nine patterns for a data folder given whole ("$XDG_CONFIG_HOME/google-chrome", where
// the browser keeps its profiles on Linux).
std::vector<std::string> profileCaches(std::string_view dataFolder);

}  // namespace Rules
}  // namespace ostrel
