#pragma once

#include "AgentCore/Files/Guard.h"
#include "AgentCore/Processes/ProcessTable.h"
#include "CleanKit/Model/CleanItem.h"
#include "CleanKit/Removal/CleanResult.h"
#include "CleanKit/Removal/RemovalMode.h"
#include "Platform/Files/UserFiles.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Removes scanned cleaning items. A report can be minutes or days old, so nothing in it is
// trusted: every path is re-checked at the moment of removal, in this order, and the first check
// that fails records its reason in `failed` and moves on to the next path:
//   guard (or the old-browser-version check), existence (a vanished path is skipped silently),
//   running sessions (AI sessions), project ownership, git-tracked output and agents at work
//   (projects), modification since the scan (newest date more than 1 s after `scannedAt`),
//   the item-level refusal (refreshed at most once a second), the guard again, mounts at or inside
//   the path, the file identity the scan recorded, and open files.
// Then the path goes to the Trash (mode and safety decide) or is deleted outright; a path already
// inside a Trash is always deleted. Commands and after-clean lines follow the paths.
//
// Before any of that, and before anything else asks about a path, the clean's gate (`files`, one
// UserFiles per clean, shared by what it asks; when none is given, one of its own for the home)
// tells whether the path, or a folder on its way, leads onto a network or FUSE share other than
// the home's own: such a path is left alone ("on a network share that is not answered"), the Trash
// and the removal log are not written where they lead onto one, and the share is named in the
// result's `leftOut`. A folder that was local at scan time and has become a link onto a share since
// is thus never asked, and the clean ends. The CleanKit FS functions it asks keep off the shares
// too (an FS::KeepOff for the guard's mounts).
namespace Cleaner {

// Removes one item: free space is read before and after, the scan-report cache and the space
// overview are invalidated when something was removed, and the outcome is appended to the
// removal log below `guard.home`. Never throws; blocks while commands run.
CleanResult clean(const CleanItem& item, RemovalMode mode, const Guard& guard, std::optional<Date> scannedAt,
                  const std::optional<ProcessTable>& processTable, const UserFiles* files = nullptr);

// The gate a removal asks through: `files` when given, else `own`, made for `home`.
const UserFiles& gate(const UserFiles* files, std::optional<UserFiles>& own, const std::string& home);

// "on a network share that is not answered" when `path`, or a folder on its way, leads onto a
// network or FUSE share `files` keeps away, asking nothing of it; a link at its end, which a
// removal takes as a link, may lead anywhere. Nothing otherwise.
std::optional<std::string> shareRefusal(const std::string& path, const UserFiles& files);

// Whether removing `item` in `mode` cannot be undone: it has paths and none of them goes to the
// Trash, as `clean` decides (a mode that deletes, or every path already in the Trash of `home`,
// which is deleted from there). Told from the item's text alone. Tool-managed removal (commands)
// is not judged here.
bool deletesForGood(const CleanItem& item, RemovalMode mode, const std::string& home);

// Why the item as a whole must not be removed now, or nothing. The locations are
// Guard::deletionLocation of the item's paths.
// Guard::deletionLocation of the item's paths, each asked only when the gate lets it through (else
// the path as written).
std::optional<std::string> refusal(const CleanItem& item, RemovalMode mode, const ProcessTable& processes,
                                   const UserFiles* files = nullptr);
std::optional<std::string> refusal(const CleanItem& item, RemovalMode mode, const ProcessTable& processes,
                                   const std::vector<std::string>& locations, const UserFiles* files = nullptr);
std::vector<std::string> deletionLocations(const CleanItem& item, const UserFiles& files);

// Why the item at `path` cannot go to the Trash in use, told before it is moved: the Trash takes
// nothing from its file system (Trash::accepts: the system's Trash and a tmpfs cache folder).
// Nothing when it can. A home Trash that leads onto a share the gate keeps away takes nothing: "the
// Trash is on a network share that is not answered".
std::optional<std::string> trashRefusal(const std::string& path, const UserFiles* files = nullptr);

// Why the path must not be removed because of a mount: it is a mount point (a volume or a bind
// mount of another folder) or one lies inside it. Deleting would empty what is mounted there and a
// move to the Trash would carry it along; nothing when no mount is involved.
std::optional<std::string> mountRefusal(const std::string& path, const UserFiles* files = nullptr);

// The folders the rule that makes items of this id starts from, in `home`: each of its patterns,
// one with "*" cut back to the folder above its first such component, and its file search's
// folders. None for an id no rule has.
std::vector<std::string> ruleStarts(const std::string& itemID, const std::string& home);

// Why `path` of `item` must not be removed because it lies on another file system than the place
// the item offered it from (the innermost folder its rule starts from that holds it), as
// `rm --one-file-system` refuses: a mount point lies at the path or above it, below that place
// (bind mounts of one device included), told by the mount table of the guard's home without
// asking the path; outside the home, by the mounts the two lie on. That place itself may be a
// mount. Nothing for an item of no rule, or a path right in the place (mountRefusal covers it).
std::optional<std::string> crossingRefusal(const CleanItem& item, const std::string& path, const Guard& guard);

// The ending every removal path shares: when `result` removed something, the scan-report cache
// and the space overview of `home` are invalidated (through RemovalHooks); then the result is
// appended to the removal log below `home` (see `log`), described by `item`, unless the log leads
// onto a share the gate keeps away (`result.leftOut` should then name it: see `leaveOut`).
void finish(const CleanResult& result, const CleanItem& item, const std::string& home,
            const UserFiles* files = nullptr);

// Notes in `result.leftOut` the shares `files` kept away so far, each once, the removal log's
// among them when it leads onto one.
void leaveOut(CleanResult& result, const std::string& home, const UserFiles& files);

// Appends the result's lines to the log at `path` (creating its folder), one append per line on
// a descriptor opened with O_APPEND, so concurrent writers never overwrite each other:
//   <time> trash|delete <id> <path>
//   <time> failed <id> <key>: <reason>
//   <time> disk-change <id> <n> bytes (includes other disk activity)
// Fields are escaped (LogText::escaped) so one line is always one entry. Writes nothing when there
// is neither a removed nor a failed entry; errors are ignored.
void log(const CleanResult& result, const CleanItem& item, const std::string& path);

// "ostrel/clean.log" in the state folder of the user's home (~/.local/state/ostrel/clean.log), or
// of the home given.
std::string logURL();
std::string logURL(const std::string& home);

// The removal of one path, without the item-level refusal, the free-space readings, the cache
// invalidations and the log (the body of `clean`).
CleanResult perform(const CleanItem& item, RemovalMode mode, const Guard& guard,
                    std::optional<Date> scannedAt, const std::optional<ProcessTable>& processTable,
                    const UserFiles* files = nullptr);

}  // namespace Cleaner
}  // namespace ostrel
