#pragma once

#include "CleanKit/Model/CleanItem.h"
#include "CleanKit/Scanners/ScanContext.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// What AI coding tools leave behind: superseded releases, old plugin checkouts, finished
// sessions' scratch folders and interrupted runtime downloads. One safe item each; only reads.
namespace AITools {

// Old releases of Claude Code, Cursor Agent, Copilot CLI and Claude desktop's bundled Claude
// Code. A release stays while the tool's launcher link points into it, a process runs from it,
// or it is the newest (numeric order of names).
std::vector<CleanItem> versions(const ScanContext& ctx);
// Plugin checkouts in "~/.claude/plugins/cache" that installed_plugins.json no longer names and
// no live session loaded, and abandoned "temp_git_" clones, quiet for two hours.
std::vector<CleanItem> claudePlugins(const ScanContext& ctx);
// Session folders of Claude Code's scratch root ("/private/tmp/claude-<uid>", here also
// "/tmp/claude-<uid>", below the system root) of finished sessions, idle for a day. The root and
// each folder must belong to the user.
std::vector<CleanItem> claudeScratch(const ScanContext& ctx);
// "tmp*" and "*.incomplete" entries of "~/.cache/codex-runtimes", quiet for two hours.
std::vector<CleanItem> codexRuntimes(const ScanContext& ctx);

// The folders these scanners look into (the tools' release folders, Codex's runtimes): no rule or
// leftover-cache item offers them.
std::vector<std::string> folders(const ScanContext& ctx);

}  // namespace AITools
}  // namespace ostrel
