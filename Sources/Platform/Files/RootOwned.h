#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel::RootOwned {

// Why an account other than root could change what `path` names; absent when only root can.
//
// The path is walked from "/" one name at a time, never trusting a link: every folder on the way,
// every link met (the link itself, then what it leads to, walked the same way) and the last name
// itself must belong to root and be writable by no group and no other. A folder that others may
// write passes only with its sticky bit (as /tmp): there nobody but an entry's owner may rename or
// remove the entry, and every entry walked through belongs to root. Since each folder passed is one
// that only root can change, what the walk found stays true until root changes it, so the walk
// needs no open descriptors and no second look.
//
// With `missingAllowed`, a path whose last names do not exist yet passes when the folder that
// would hold the first missing one passes and others may not write it, not even with its sticky
// bit (only root could make the name there); without it a missing name is a refusal. The path
// must be absolute.
//
// The reasons name the path walked: "/home/ana belongs to uid 1000", "/srv/x is writable by
// others", "/opt/a is not a folder", "/opt/b cannot be looked at: <error>", "/tmp/x is missing,
// and others may make it in /tmp".
std::optional<std::string> refusal(const std::filesystem::path& path, bool missingAllowed = false);

}  // namespace ostrel::RootOwned
