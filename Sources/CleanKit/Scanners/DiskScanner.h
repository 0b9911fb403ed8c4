#pragma once

#include "CleanKit/FileSystem/ScanCancellation.h"
#include "CleanKit/FileSystem/TreeSize.h"
#include "CleanKit/Model/CleanItem.h"
#include "CleanKit/Model/ScanOptions.h"
#include "CleanKit/Model/ScanReport.h"
#include "CleanKit/Rules/PathRule.h"
#include "CleanKit/Scanners/ScanContext.h"
#include "CleanKit/Scanners/UsersWork.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

struct Guard;
class MountsBelow;
class OperationQueue;

// One disk-cleaning scan from start to finish: it reads the process table and the live Claude
// Code sessions once, builds the context every scanner gets, runs the fixed jobs and one job per
// path rule that the scope selects in parallel, hands items and progress to its callbacks, and
// returns the sorted report (saved to the scan-report cache unless limited to some ids).
//
// One scanner per scan: create it, set the options and callbacks, call `scan()` once (it blocks)
// from a background thread, and `cancel()` from anywhere. The callbacks arrive on worker threads,
// possibly several at once, and never after scan() returned.
//
// The jobs of a scan run on a scanner of their own that they share: cancelled, scan() returns at
// once and leaves a job that waits in the kernel (on a file system that no longer answers) to end
// alone, whenever it does, with everything it touches still there.
class DiskScanner {
 public:
  // A unit of parallel work: its name (a fixed job's name, or a rule's English title), the
  // categories that select it, and what it does.
  struct Job {
    std::string name;
    std::set<CleanCategory> categories;
    std::function<std::vector<CleanItem>()> run;
  };

  explicit DiskScanner(ScanOptions options);

  ScanOptions options;
  // The name of every job that finishes and is recorded.
  std::function<void(const std::string& job)> onProgress;
  // Each recorded job's items (never an empty list); the "projects" job sends each item alone as
  // soon as it exists, whatever its category.
  std::function<void(const std::vector<CleanItem>& items)> onItems;
  bool saveReport = true;
  // The user's processes as the scan reads them (without CPU figures); tests put their own.
  std::function<ProcessTable()> listProcesses;
  // The clock that bounds how long a scanner reads one of the user's files line by line (the
  // calling thread's processor time when empty); tests put their own.
  std::function<std::chrono::nanoseconds()> processorTime;

  const std::shared_ptr<ScanCancellation>& cancellation() const { return cancellation_; }

  // Runs the scan and blocks until every selected job has finished, or until the scan is
  // cancelled: it then returns at once with what the jobs had recorded. A scanner whose token is
  // already cancelled returns an empty cancelled report at once, without saving.
  ScanReport scan();
  // Stops the scan: jobs not yet started do nothing, and those that finish afterwards are dropped
  // (the "projects" job excepted: its items were already handed out), and scan() returns without
  // waiting for the jobs still running. Safe from any thread, a callback's included.
  void cancel();

  // How many jobs run at once on a machine with this many active processors: half of them, at
  // most 4, and 2 on machines with 3 or fewer.
  static int concurrency(int processors);

  // The paths a rule pattern stands for below ctx.options.home: "~" is the home folder and "~/x"
  // lies below it; a path without "*" is returned alone whether it exists or not; one with "*" is
  // expanded as glob(3) expands it (sorted matches; nothing when none match), each folder a
  // wildcard meets listed through the calling thread's gate (FS::entries): nothing is asked
  // through a folder that leads onto a share.
  static std::vector<std::string> expand(const std::string& pattern, const ScanContext& ctx);
  // Whether the mount table puts `path` (as written, nothing of it resolved or asked) at or below
  // a network or FUSE mount point of `mounts`: a scan never asks such a place anything, since its
  // server or daemon may not answer.
  static bool onNetworkOrFuseMount(std::string_view path, const MountsBelow& mounts);
  // The patterns a rule names: its own, or its places in each cache folder.
  static std::vector<std::string> patterns(const PathRule& rule, const ScanContext& ctx);
  // The paths a rule names: its patterns expanded, or its places in each cache folder.
  static std::vector<std::string> places(const PathRule& rule, const ScanContext& ctx);

  // Whether the job called `name` may produce an item with this id. Names that are not fixed jobs
  // are rule titles; a title no rule carries may produce anything.
  static bool step(const std::string& name, const std::set<std::string>& ruleIDs, const std::string& id);

  // One rule as at most one item. Unreadable listed folders and entries go to `denied`. Nothing
  // the deletion guard would refuse is offered (a folder user-dirs.dirs moved, a place a base
  // folder would otherwise reach), and the log search never offers a file right in the home.
  // The mount table is read before any place is looked at: a place on a network or FUSE mount in
  // the home is asked nothing, and a match of a pattern that is a mount point, or lies below one,
  // below the folder the pattern starts from is never entered nor offered; the note lists it as
  // not measured. The folder a rule starts from may itself be a mount.
  // Safe to call concurrently for different rules.
  std::optional<CleanItem> evaluate(const PathRule& rule, const ScanContext& ctx,
                                    const std::function<void(const std::string&)>& denied);
  // What of an entry of `listed` (a folder a contents rule names) its program made, by the rule's
  // layout (PathRule::made): the entry itself; or, for a folder of the program's that holds what it
  // does not make there, those of its entries that it does. What the program did not make
  // (`strays`) is not the rule's: "Other app caches" offers it for review. Without a layout, the
  // entry is the program's. A link is never followed: only a real folder is listed, once.
  // A folder an unpacking program made (a layout with a marker, PathRule::Layout::unpacked) is its
  // own only while it holds nothing but the archive's files (unpackedAlone); otherwise the whole
  // folder is a stray, for review. One that is a clone (its own ".git") gives up only what its git
  // tracks unchanged (cloneParts).
  struct LayoutParts {
    std::vector<std::string> made;
    std::vector<std::string> strays;
  };
  static LayoutParts layoutParts(const PathRule& rule, const std::string& listed, const std::string& entry);
  // Whether the folder a program unpacked an archive into still holds only the archive's files:
  // every entry is a folder or a regular file written with `marker` (a file the archive always
  // holds, "hubconf.py"), within ten minutes of it by its newest date (FS::newestSeconds: a
  // status change counts, which no copy that keeps times can fake), and none is a model's weights
  // (".pt", ".pth", ".safetensors", ".ckpt", ".bin", ".onnx", ".gguf", ".h5": a repository's
  // archive holds code; weights its program downloads elsewhere). What training or a user added
  // later, a link, or a folder that could not be read makes it false.
  static bool unpackedAlone(const std::string& folder, const std::string& marker);
  // What of `clone` (a folder holding its own ".git") its git keeps: `made` holds its entries, at
  // the top or in a folder holding something else, whose every file git tracks and that are
  // unchanged from the checkout; `strays` holds ".git" and everything else: what git reports as
  // changed, untracked or ignored (a training run, weights, a user's notes). When git cannot answer
  // (no git, a time-out, the scan's Stop, a broken ".git" that would make git look further up) the
  // whole folder is a stray.
  static LayoutParts cloneParts(const std::string& clone);
  // (path, rule id) for every path every rule names, patterns expanded; computed once per scanner
  // and home folder.
  std::vector<std::pair<std::string, std::string>> claims(const ScanContext& ctx);

  // The folders of the cache folders (cacheFolders) that no rule or scanner names, that are not
  // the system's, the desktop's or this program's, that hold nothing a user has not saved
  // elsewhere, do not mark themselves caches and were not written in the last hour, as one item
  // for review (to the Trash, unticked: no program is known to have made them) whose detail
  // names the folders looked in and whose note what they hold (their kinds of files and their
  // largest ones). Nothing the deletion guard would refuse is offered, and never a folder right
  // in the home, whatever a base folder or a link says. A folder that is or holds a user's work
  // (UsersWork: a repository, a synced folder, notes, documents, secrets, exports) or an
  // environment is no cache: where that work lies deeper in it, its other entries are offered
  // around it, one by one (three levels down at most). One that holds a mount point is walked
  // around it (for the logs rule) and never offered. Each folder is walked once, the rule riding
  // on the walk that measures it.
  std::optional<CleanItem> otherCaches(const ScanContext& ctx);
  // The folders of that same sweep that mark themselves caches with a CACHEDIR.TAG carrying the
  // standard signature (marksItselfACache), as one safe item: the program that made each builds
  // it again. A user's work in one keeps it as it keeps any other.
  std::optional<CleanItem> markedCaches(const ScanContext& ctx);
  // Whether the folder holds a regular "CACHEDIR.TAG" that starts with the standard signature
  // ("Signature: 8a477f597d28d172789f06886806bc55").
  static bool marksItselfACache(const std::string& folder);
  // One review item per environment found in the cache folders: each folder of Poetry's
  // "virtualenvs" folder (where Poetry keeps every project's environment), and each Python virtual
  // environment or conda environment that the sweep for "Other app caches" met (in a folder it
  // did not offer for that reason). Poetry's are titled with the project their folder name gives,
  // the others with the project their files name (UsersWork::project), else their folder's name;
  // the note names the files of the user's kept in it (UsersWork: ownFiles, ownScripts). None that
  // holds a user's work of another kind, none written in the last hour.
  std::vector<CleanItem> virtualenvs(const ScanContext& ctx);
  // The folders whose entries "Other app caches" takes: "~/Library/Caches", the user's cache
  // folder (SystemPaths::base), each Flatpak app's cache folder ("~/.var/app/<id>/cache") and each
  // Snap's ("~/snap/<name>/common/.cache" and "~/snap/<name>/<revision>/.cache", the cache
  // folders the snap's programs are given). Only real folders (no links) that lie inside the home
  // are taken, each once.
  static std::vector<std::string> cacheFolders(const ScanContext& ctx);
  // The folders those two items offer, with their sizes, measured once per scanner and home
  // folder: the logs rule leaves them to those items. Empty when the scan was cancelled meanwhile.
  std::vector<std::pair<std::string, TreeSize>> leftoverCaches(const ScanContext& ctx);
  // Whether `path` lies in one of `cacheFolders` (cacheFolders' answer) and is or holds a user's
  // work (UsersWork, environments walked within it: their own files count too): what a sweep of a
  // cache folder or a scanner finds there is then never offered, whatever its name.
  static bool holdsUsersWork(const std::string& path, const std::vector<std::string>& cacheFolders);
  // FS::size(path, true, nullptr), or none when `path` lies in one of `cacheFolders` and is or
  // holds a user's work (holdsUsersWork), told by the same walk, as the layout of the program
  // that made it narrows it.
  static std::optional<TreeSize> sizeUnlessUsersWork(
      const std::string& path, const std::vector<std::string>& cacheFolders,
      UsersWork::Layout layout = UsersWork::Layout::ordinary);
  // Whether a folder of a cache folder is never offered as a leftover cache, by its name: the
  // system's and this program's, on Linux the desktop's data that lives there (its file index, an
  // input method's learned words, files received over Bluetooth, saved sessions, the keyring
  // daemon's folder and dconf's notice file of the running session), and what holds work not
  // saved elsewhere (rclone's uploads still to send, editors' swap and undo files, an IDE's local
  // history, a password manager's settings).
  static bool keptCacheFolder(std::string_view name);
  // How deep below a folder a rule's file search looks: folders up to this level less one are read
  // (the folder itself is level 0).
  static constexpr int fileSearchDepth = 8;
  // How deep below a folder of a cache folder a user's work is gone around.
  static constexpr int aroundDepth = 3;
  // The folders the fixed scanners look into (model stores, tools' releases and runtimes): what
  // is there is theirs to offer.
  static std::vector<std::string> scannerFolders(const ScanContext& ctx);
  // This program's own folders in `home` (logs, caches, state, data, settings, old and new
  // places): no rule or item offers them or anything in them.
  static std::vector<std::string> ownFolders(const std::string& home);
  // The disk image of Docker Desktop, OrbStack or Colima, as an item that removal never cleans.
  static std::optional<CleanItem> docker(const ScanContext& ctx);

  // Claude Code's own retention of session history: none when it never stored a project, else
  // "cleanupPeriodDays" of its settings, 30 when that cannot be read. Settings that are there but
  // are no regular file, cannot be read or are larger than FileContents::configLimit are told to
  // `ctx.unread`.
  std::optional<int> claudeCleanupDays(const ScanContext& ctx) const;

  // The fixed jobs and the rule jobs, in queuing order, for this context.
  std::vector<Job> jobs(const ScanContext& ctx);

 private:
  void deniedPath(const std::string& path);
  // The deletion guard of `home`, built once per scanner and home.
  std::shared_ptr<const Guard> guardOf(const std::string& home);
  // Whether removal would take `path` as the guard judges it; with `sweep`, also not a folder or
  // file right in the home (as it is reached, links in its parent folders followed).
  bool offerable(const std::string& path, const std::string& home, bool sweep);
  // Whether `path`, found in the folder `folder` a sweep or rule looks into, lies on another mount
  // than that folder (it is a mount point, bind mounts included) or holds a mount point: what is
  // mounted there is not the folder's to offer. The mount table answers first, so a mount point
  // it lists is never asked for its status.
  bool mountInvolved(const std::string& folder, const std::string& path, const std::string& home);
  // Whether `path` holds a mount point below it (of those mountInvolved knows).
  bool holdsMountPoint(const std::string& path, const std::string& home);
  // Whether the mount table lists a mount point at `path` (as it is reached) or below it, without
  // looking at `path` itself.
  bool mountAtOrBelow(const std::string& path, const std::string& home);

  // One scan's state, shared by its jobs (DiskScanner.cpp).
  struct Run;

  std::shared_ptr<ScanCancellation> cancellation_ = std::make_shared<ScanCancellation>();
  // The queue of the scan under way, for cancel() to wake scan()'s wait; null between scans.
  std::mutex runLock_;
  OperationQueue* running_ = nullptr;
  // Guards the lists of denied paths and unread files of the scan in progress.
  std::mutex scanLock_;
  std::vector<std::string> denied_;
  std::vector<std::string> unread_;  // the sentences of unread files, guarded the same way
  std::mutex claimsLock_;
  std::optional<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> claimsCache_;
  std::mutex guardLock_;
  std::optional<std::pair<std::string, std::shared_ptr<const Guard>>> guardCache_;

  // What one sweep of the cache folders for "Other app caches" found in a home.
  struct CacheSweep {
    std::string home;
    // The folders offered for review, with their sizes, and what they hold.
    std::vector<std::pair<std::string, TreeSize>> offered;
    UsersWork::Contents contents;
    // The folders that mark themselves caches, with their sizes.
    std::vector<std::pair<std::string, TreeSize>> marked;
    // The files the logs rule's search would find in each folder that was measured and not
    // offered, found by that same walk, so that the search need not walk them again (only those
    // whose walk could list them).
    std::map<std::string, std::vector<std::string>> logFiles;
    // The folders left out for a user's work or an environment they hold: no sweep takes
    // anything from them.
    std::vector<std::string> usersWork;
    // The environments in those folders (none in a user's work), not yet walked.
    std::vector<UsersWork::Environment> environments;
    // The links among the cache folders' entries that lead to a network or FUSE mount: never
    // asked anything, nor offered; "elsewhere, not measured".
    std::vector<std::string> elsewhere;
    // Folders holding a folder the scan could not read: never offered (part of them would stay,
    // and what is unknown proves nothing), and said so.
    std::vector<std::string> unreadable;
  };
  // What the known caches (the rules with a layout) hold that their programs do not make
  // (layoutParts' strays), links left out; nothing once the scan is cancelled.
  std::vector<std::string> strays(const ScanContext& ctx);
  // The sweep of ctx's home, made once per scanner and home; none when the scan was cancelled.
  std::optional<CacheSweep> cacheSweep(const ScanContext& ctx);
  std::mutex sweepLock_;
  std::optional<CacheSweep> sweep_;
};

}  // namespace ostrel
