#pragma once

#include "Platform/Files/MountsBelow.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ostrel {

// The one engine behind every walk of a folder tree (measurement, the duplicate finder's listing,
// the Space Lens tree): several threads share a stack of folders still to be read (last in, first
// out, so the walk goes depth first), each folder is opened relative to its parent's open
// descriptor (no path lookups, no change of working folder), its entries are read in 256 KiB
// batches (getdents64) with one status query each (fstatat, links never followed).
//
// What an entry counts for is the visitor's business; the walk only enters the subfolders the
// visitor asks for and, with `device` set, never those on another device (mounted volumes, and
// with them /proc, /sys and the other pseudo file systems). It tells the visitor when a folder and
// everything entered below it is done ("closed"), bottom-up, so sums can travel towards the root
// without a second pass.
//
// Threads: the calling thread works too. Helpers join while more folders wait than threads are
// idle, up to `threads` in all. Walks that take the default share one budget of helpers across
// the process (one per core beside the caller), so walks run side by side do not multiply threads
// beyond the cores, and a walk of a few folders never starts a thread at all.
class ParallelWalk {
 public:
  // What a visitor keeps for one folder (its sums, its kept children...); owned by the folder.
  struct Data {
    virtual ~Data() = default;
  };

  // One folder reached by the walk. It lives at least until it has closed and every subfolder
  // entered from it has closed; folders dropped by a stop never close.
  class Folder {
   public:
    Folder(std::shared_ptr<Folder> parent, std::string name, std::uint32_t ordinal, std::uint32_t depth);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    Folder* parent() const { return parent_.get(); }
    // The entry name in the parent folder; the root's is the path the walk was given.
    const std::string& name() const { return name_; }
    // Position among the subfolders entered from the parent, in listing order (0 for the root).
    std::uint32_t ordinal() const { return ordinal_; }
    std::uint32_t depth() const { return depth_; }
    // The full path: the root's path, then each name joined with "/" ("/" + name below "/").
    std::string path() const;

    // Set by the visitor (usually in `begin`); read back in `closed`.
    std::unique_ptr<Data> data;

   private:
    friend class ParallelWalk;
    friend struct ParallelWalkRun;
    std::shared_ptr<Folder> parent_;
    std::string name_;
    std::uint32_t ordinal_ = 0;
    std::uint32_t depth_ = 0;
    // The parent's descriptor, shared by its subfolders until each has opened itself; empty when
    // the folder is opened by its full path (the root, or when too many descriptors are open).
    std::shared_ptr<const int> parentDescriptor_;
    // Subfolders entered and not yet closed.
    std::atomic<std::uint32_t> pending_{0};
  };

  struct Entry {
    const char* name = nullptr;
    const struct stat* status = nullptr;  // null when the status query failed
    int error = 0;                        // that query's errno, else 0
  };

  enum class Step {
    next,        // go on with the next entry
    enter,       // (a folder) read it too
    stopFolder,  // read no more entries of this folder
  };

  // Called from several worker threads at once; `worker` (0 for the calling thread, up to
  // `threads` - 1) lets a visitor keep sums per thread without locks.
  class Visitor {
   public:
    virtual ~Visitor() = default;
    // Asked before a worker takes the next folder: true ends the walk; the folders still waiting
    // are dropped unread and never close.
    virtual bool stopped() { return false; }
    // The folder is open as `fd`: false reads none of its entries (it still ends and closes, as
    // an empty folder).
    virtual bool begin(Folder& folder, int fd, unsigned worker) {
      (void)folder, (void)fd, (void)worker;
      return true;
    }
    // One entry ("." and ".." never come). A folder on another device than `device`, or on
    // another mount than `mount`, never comes.
    virtual Step entry(Folder& folder, int fd, const Entry& entry, unsigned worker) = 0;
    // A mount point below the root that the walk leaves out (Options::leave): it is neither
    // entered nor asked for its status, nor does it come to `entry`.
    virtual void mountPoint(Folder& folder, const char* name, const MountsBelow::Point& point,
                            unsigned worker) {
      (void)folder, (void)name, (void)point, (void)worker;
    }
    // A subfolder on another device than `device` (a btrfs subvolume, or a mount the table does
    // not list), left out: neither entered nor given to `entry`.
    virtual void otherDevice(Folder& folder, const char* name, unsigned worker) {
      (void)folder, (void)name, (void)worker;
    }
    // After the folder's entries: `error` is 0 when it was read to its end (or stopped on
    // purpose), else the errno of opening it (`begin` was then not called) or of a batch.
    virtual void end(Folder& folder, int error, unsigned worker) { (void)folder, (void)error, (void)worker; }
    // The folder and every subfolder entered from it have ended; a folder closes after all its
    // subfolders did, on whichever worker ended the last of them.
    virtual void closed(Folder& folder) { (void)folder; }
  };

  struct Options {
    unsigned threads = 0;                 // 0: one per core, within the shared budget
    std::optional<std::uint64_t> device;  // when set, subfolders on other devices are left out
    // When set, subfolders on another mount than this one (MountPoints::id) are left out too: a
    // bind mount shows a folder of the same device elsewhere. Costs one more query per folder.
    std::optional<std::uint64_t> mount;
    bool followRootLink = false;          // open a root that is a symbolic link to a folder
    bool automount = false;               // trigger automount points while taking status
    // The mount points below the root that the walk leaves out, read from the mount table before
    // it starts (MountsBelow): none (every subfolder is asked for its status, as `device` and
    // `mount` need), those of network and FUSE file systems, or every one. What the table lists is
    // never asked anything, so a mount that stopped answering cannot hold the walk.
    enum class Leave { noMount, remoteMounts, everyMount };
    Leave leave = Leave::noMount;
  };

  // Walks the tree below `root` until every entered folder has closed or the visitor stopped
  // it. True when the root closed (the walk reached its end). Never throws.
  static bool run(const std::string& root, Visitor& visitor, const Options& options);

  // The most workers a walk with these options can use (sizing per-worker sums).
  static unsigned workers(const Options& options);

  // The name each helper thread of a walk carries (at most 15 characters, as the kernel keeps).
  static constexpr const char* helperName = "ostrel-walk";
};

}  // namespace ostrel
