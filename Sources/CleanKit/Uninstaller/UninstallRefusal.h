#pragma once

#include "AgentCore/Files/Guard.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The uninstaller's extension of the deletion guard: why `path` must not be moved to the Trash by
// the app uninstaller, or none. Rules in order:
//   - "relative path" for a path not starting with "/" or with a "." or ".." component;
//   - an application bundle ("<name>.app", at least five characters) at its deletion location:
//     "part of macOS" below /System; directly in /Applications or ~/Applications, or one folder
//     deeper when that folder is no bundle itself, it is allowed unless the bundle found there now
//     is a protected application (then its protection text);
//   - a preference file "<id>[.-]...plist" (a regular file, or nothing yet) directly in
//     ~/Library/Preferences or its ByHost folder, for one of `bundleIDs` (well-formed ones only,
//     ignoring case): allowed;
//   - everything else: what `guard.refusal` says.
// "relative path", the "part of macOS" of the location rule and the guard's reasons are returned
// untranslated; a protection text comes translated.
std::optional<std::string> uninstallRefusal(const Guard& guard, std::string_view path,
                                            const std::vector<std::string>& bundleIDs);

}  // namespace ostrel
