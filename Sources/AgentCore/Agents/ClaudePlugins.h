#pragma once

#include <string>
#include <vector>

#include "AgentCore/Agents/AgentHome.h"
#include "AgentCore/Agents/InstalledPlugin.h"
#include "Platform/Files/SmallFile.h"

namespace ostrel::ClaudePlugins {

// The plugins listed in `home.claudePlugins()` + "/installed_plugins.json", sorted by id, then
// by install path. The registry maps each id to one entry or an array of entries:
//   {"version": 2, "plugins": {"fmt@tools": [{"scope": "user", "installPath": "/home/u/...",
//                                             "version": "1.2.0"}]}}
// An id whose value is neither an object nor an array of objects, and an entry without a string
// "installPath", are skipped. Never fails: a missing or malformed registry gives an empty list, and
// so does one that is no regular file or larger than FileContents::configLimit.
std::vector<InstalledPlugin> installed(const AgentHome& home);

// The same with how reading the registry went, for callers that say what they did without it.
struct Registry {
  std::vector<InstalledPlugin> plugins;
  SmallFile::Outcome outcome;
};
Registry registry(const AgentHome& home);

// The registry's path: `home.claudePlugins()` + "/installed_plugins.json".
std::string registryFile(const AgentHome& home);

}  // namespace ostrel::ClaudePlugins
