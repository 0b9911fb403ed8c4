#pragma once

#include "Platform/CodeSigning/CodeRequirement.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace ostrel {

// Replaces the installed daemon with the copy inside the app bundle when, and only when, that
// copy is root's alone and lies in an installed application (see acceptableSource), is validly
// signed by the daemon's own team as "dev.ostrel.helper", reports a strictly newer version, and
// can be staged and renamed into place. Runs as root inside the daemon; nothing is thrown, every
// failure is a rejection.
//
// What root takes as its own code must be what only root could have put there: the signing key
// proves nothing here, since the build's key lies in a user's build folder. So a copy that another
// account could change (RootOwned: a user's own install in their home, say) is never read, let
// alone run; a helper installed from there is updated when an administrator installs it again.
//
// The source is opened once (never following a final symbolic link) and everything after that
// works on the open file: the path checks use the path of the file actually opened, and the copy
// is read from it, so swapping the source between check and copy changes nothing. The candidate
// is copied to "<installed>.new" beside the installed daemon (root-owned, 0755), its signature
// is checked there, and only then is it run for its version.
namespace HelperSelfUpdate {

struct Updated {
  std::string version;
  bool operator==(const Updated&) const = default;
};
struct Rejected {
  // Starts with the path it names. A source another account could change:
  // "<source> is not root's: <RootOwned's reason> (the helper is updated by installing it again)".
  std::string reason;
  // The same candidate may fare otherwise at the next check (it could not be opened, staged,
  // run or moved into place); false when the candidate itself was judged.
  bool transient = false;
  bool operator==(const Rejected&) const = default;
};
struct Unchanged {
  bool operator==(const Unchanged&) const = default;
};
using Outcome = std::variant<Updated, Rejected, Unchanged>;

// A candidate larger than this (1 GiB) is refused before anything of it is copied or compared.
inline constexpr off_t largestCandidate = off_t{1} << 30;

// One check; `versionTimeout` bounds the candidate's "--print-version" run. The files are compared
// and copied a piece at a time, never read whole into memory.
Outcome update(const std::filesystem::path& source, const std::filesystem::path& installed,
               const std::string& team, const std::string& current,
               std::chrono::milliseconds versionTimeout = std::chrono::seconds(5));

// Who a candidate file is without reading it: device, inode, size and modification time (of the
// path itself, a link not followed). Absent when there is nothing at the path, or when it is not
// root's alone (then nothing below the folder that is not is looked at). A candidate whose stamp
// has not changed since it was judged need not be read again.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modifiedSeconds = 0;
  long modifiedNanoseconds = 0;
  bool operator==(const Stamp&) const = default;
};
std::optional<Stamp> stamp(const std::filesystem::path& path);

// The resolved path of a usable source: a regular file (not a symbolic link) that only root can
// change (RootOwned, and the opened file root's and written by no group and no other), whose resolved path lies in a folder applications are installed in (OstrelInstall::inInstallFolder: "/Applications/",
// "/usr/local/lib/ostrel/", "/usr/lib/ostrel/", or a user's "Applications/" or ".local/lib/ostrel/"
// below "/home/<name>/", "/Users/<name>/" or "/root/"), all below the system root, and not inside
// "/AppTranslocation/". A build folder never is one.
std::optional<std::filesystem::path> acceptableSource(const std::filesystem::path& path);

// The file is validly signed as the daemon of that team.
bool satisfies(const std::filesystem::path& path, const std::string& team);
CodeRequirement requirement(const std::string& team);

// What the executable prints for "--print-version" (trimmed), when it exits 0 with some text
// within the timeout; it is killed after the timeout.
std::optional<std::string> version(const std::filesystem::path& path,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace HelperSelfUpdate
}  // namespace ostrel
