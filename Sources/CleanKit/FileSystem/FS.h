#pragma once

#include "CleanKit/FileSystem/BulkWalk.h"
#include "CleanKit/FileSystem/DiskFootprint.h"
#include "CleanKit/FileSystem/ScanCancellation.h"
#include "CleanKit/FileSystem/TreeSize.h"
#include "Platform/Files/LinkLeads.h"
#include "Platform/Files/UserFiles.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class MountsBelow;

// Stateless file-system helpers of the cleaning library. Paths are plain strings; nothing here
// throws: a path that cannot be examined gives an empty measurement, an absent value or an empty
// list, and permission problems show only as `denied`.
namespace FS {

// The one gate the calling thread asks through: while a KeepOff lives, every function below that
// looks at a path (exists, isDirectory, status, mtime, linkTarget, head, entries and what lists
// through it, the sizes, and the walks started on this thread: BulkWalk, ParallelWalk) asks the
// run's UserFiles. A path that leads onto a network or FUSE mount other than the home's own (a
// link on its way leads there, or it lies on one, ~/nas), or onto a mount that failed earlier in
// the run, is taken as not there, since its server or daemon may not answer, and the share is
// noted as left out (files().leftOut()). A link whose own target is such a place is itself still
// there (exists, linkTarget and the sizes see the link); what looks through it (head, entries)
// does not. A scan or a clean binds it on each thread that runs its jobs, with one UserFiles for
// the whole run. It is the run's UserFiles::Binding: the readers below CleanKit that ask
// UserFiles::ofRun(home) reach the same gate. `files` may be null (nothing kept off) and must
// outlive the object.
using KeepOff = UserFiles::Binding;

// The gate of the calling thread's KeepOff; without one, a gate that keeps nothing off (every
// question is asked as it comes).
const UserFiles& files();

// Whether `path`, as written, lies at or below a network or FUSE mount point of `mounts`; and
// whether the calling thread's KeepOff keeps it off (with `followLast`, through a link at its end
// too, as what opens or lists it would).
bool onNetworkOrFuseMount(std::string_view path, const MountsBelow& mounts);
bool keptOff(std::string_view path, bool followLast = true);

// The type of the network or FUSE mount (as the mount table names it: "nfs", "fuse.sshfs";
// "fuse.failed" for one that failed in this run) that `path`, a link at its end followed, leads to
// for the calling thread's KeepOff; none when it leads to none, or no KeepOff lives. For saying of
// a link what it leads to, and that it is not measured.
std::optional<std::string> elsewhere(std::string_view path);

// When true (always, in this program) a file's newest date is the later of its modification and
// status-change times; status changes (permissions, links) then count as modifications.
inline bool countsStatusChanges = true;

// The newest date of one entry in whole seconds since 1970 from its modification and
// status-change seconds, as every walk counts it (never below 0).
std::int64_t newestSeconds(std::int64_t modified, std::int64_t changed);

// Sum of the paths measured one by one (a hard link shared by two of them counts in each), with
// private sizes and no token of its own.
TreeSize size(const std::vector<std::string>& paths, bool trackNewest);

// One path, with private sizes. The token is `cancellation`, else ScanCancellation::current():
// a token already cancelled gives an empty result; one cancelled during the walk gives the
// partial sums.
//  - missing path: all zero, not denied; unreadable (EACCES/EPERM): all zero, denied.
//  - not a folder (a symbolic link included, never followed): its own blocks, one file, and its
//    newest date whatever `trackNewest` says.
//  - a folder: the folder's own blocks and the tree below it (BulkWalk), `newest` only with
//    `trackNewest`.
TreeSize size(const std::string& path, bool trackNewest, std::shared_ptr<ScanCancellation> cancellation);

// `size(path, true, nullptr)`, with more done by the same walk of a folder (BulkWalk::size): with
// `search` and `found`, the files the search looks for listed into `found`, which stays empty when
// the walk could not list them (the path is no folder, or its volume cannot be read in batches)
// and the caller looks for them itself; with `watch`, everything the walk reads shown to the
// watch, which can end the walk (the sizes are then those of the part walked). The watch is never
// shown a path that is no folder, nor a folder on a volume that cannot be read in batches.
TreeSize sizeFinding(const std::string& path, const BulkWalk::FileSearch* search,
                     std::optional<std::vector<std::string>>* found, BulkWalk::Watch* watch = nullptr);

// The allocated view of `size`, without private sizes and without dates.
DiskFootprint footprint(const std::string& path, std::shared_ptr<ScanCancellation> cancellation);

bool exists(const std::string& path);       // lstat succeeds (a dangling link exists)
// stat (with `followLast`) or lstat of the path; nothing when it is kept off or cannot be asked.
std::optional<struct stat> status(const std::string& path, bool followLast = false);
// The same into `status`, as lstat (or with `followLast` stat) would: true when it answered, else
// errno says why (ENOTCONN when it is kept off).
bool statusOf(const std::string& path, struct stat& status, bool followLast = false);
bool isDirectory(const std::string& path);  // lstat says folder (a link to a folder is not one)
std::optional<Date> mtime(const std::string& path);
// What the symbolic link at `path` holds, as written (one level); none when it is not a link.
std::optional<std::string> linkTarget(const std::string& path);

// At most `limit` bytes from the start of the regular file (SmallFile::head: opened without waiting
// on a FIFO); nothing when it cannot be opened or read, or is no regular file.
std::optional<std::string> head(const std::string& path, std::size_t limit);

// "<path>/<name>" of every entry, hidden ones included; empty when the folder cannot be listed.
std::vector<std::string> children(const std::string& path);

struct DirectoryEntry {
  std::string name;
  bool isDir = false;  // only a real folder entry (DT_DIR); links and unknown types are false
};
// The folder's entries in directory order without "." and ".."; nothing when it cannot be opened.
std::optional<std::vector<DirectoryEntry>> entries(const std::string& path);
// "<path>/<name>" of everything below the folder at any depth, each folder before what it holds,
// in listing order; links are listed, never followed. `whole`, when given, says whether every
// folder could be listed (the folder itself included).
std::vector<std::string> below(const std::string& path, bool* whole = nullptr);
// The names of those entries; empty when the folder cannot be opened.
std::vector<std::string> entryNames(const std::string& path);

// The path in standard form: a leading "~" (alone or before "/") expanded against the user's home
// folder (SystemPaths), empty and "." components dropped, ".." taking away the one before it.
std::string standardized(const std::string& path);

// "~" -> home, "~/x" -> home + "/x"; anything else unchanged ("~x" included).
std::string expand(const std::string& path, const std::string& home);
// The inverse for display: home -> "~", home + "/x" -> "~/x"; anything else unchanged.
std::string tilde(const std::string& path, const std::string& home);

}  // namespace FS
}  // namespace ostrel
