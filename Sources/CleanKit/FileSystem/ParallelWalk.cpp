#include "CleanKit/FileSystem/ParallelWalk.h"

#include "CleanKit/FileSystem/FS.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Files/LinkLeads.h"
#include "Platform/Files/MountPoints.h"
#include "Platform/Files/UserFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace ostrel {
namespace {

constexpr std::size_t bufferSize = 262144;
constexpr std::size_t helperStack = 1048576;

unsigned cores() {
  static const unsigned count = std::max(1u, std::thread::hardware_concurrency());
  return count;
}

// Helpers that walks with the default thread count may start, across the whole process.
std::atomic<int>& spareHelpers() {
  static std::atomic<int> spare{static_cast<int>(cores()) - 1};
  return spare;
}

bool takeSpareHelper() {
  int spare = spareHelpers().load(std::memory_order_relaxed);
  while (spare > 0) {
    if (spareHelpers().compare_exchange_weak(spare, spare - 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

// Folders whose subfolders still wait keep their descriptor open for them. Beyond a quarter of the
// process's descriptor limit, further subfolders are opened by their full path instead, so a wide
// and deep tree never runs the process out of descriptors.
std::atomic<long>& sharedDescriptors() {
  static std::atomic<long> count{0};
  return count;
}

// Asked at the start of every walk, so a process that changes its limit is heard.
long descriptorBudget() {
  rlimit limit{};
  long soft = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
    soft = limit.rlim_cur == RLIM_INFINITY ? 65536
                                           : static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
  return std::max(16L, soft / 4);
}

std::shared_ptr<const int> shareDescriptor(FileDescriptor& folder, long budget) {
  if (sharedDescriptors().fetch_add(1, std::memory_order_relaxed) >= budget) {
    sharedDescriptors().fetch_sub(1, std::memory_order_relaxed);
    return nullptr;
  }
  return std::shared_ptr<const int>(new int(folder.release()), [](const int* fd) {
    ::close(*fd);
    sharedDescriptors().fetch_sub(1, std::memory_order_relaxed);
    delete fd;
  });
}

}  // namespace

ParallelWalk::Folder::Folder(std::shared_ptr<Folder> parent, std::string name, std::uint32_t ordinal,
                             std::uint32_t depth)
    : parent_(std::move(parent)), name_(std::move(name)), ordinal_(ordinal), depth_(depth) {}

// A folder holds its parent, so releasing the last folder of a deep chain would release the chain
// through one destructor inside the next. Instead the first folder released on a thread lets go of
// its parent in a loop, and every folder that goes meanwhile on that thread (its parent, its
// parent's parent...) only hands its own parent over to that loop: a chain goes one link at a time.
// Whether a parent goes is decided by the shared pointer's own release alone, whose last owner
// runs the destructor after every other owner (on any worker) is done with it; its use count is
// never read, since another worker's last use of a folder is not ordered before a count seen here.
ParallelWalk::Folder::~Folder() {
  thread_local bool releasing = false;
  thread_local std::shared_ptr<Folder> handedOver;
  if (releasing) {
    handedOver = std::move(parent_);
    return;
  }
  releasing = true;
  std::shared_ptr<Folder> up = std::move(parent_);
  while (up) {
    up.reset();  // when that was its last owner, its destructor hands its own parent over
    up = std::move(handedOver);
  }
  releasing = false;
}

std::string ParallelWalk::Folder::path() const {
  std::vector<const Folder*> chain;
  for (const Folder* folder = this; folder != nullptr; folder = folder->parent_.get())
    chain.push_back(folder);
  std::string path = chain.back()->name_;
  for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it) {
    if (path != "/") path += '/';
    path += (*it)->name_;
  }
  return path;
}

// The state of one call of ParallelWalk::run, shared by its workers.
struct ParallelWalkRun {
  using Folder = ParallelWalk::Folder;

  ParallelWalkRun(ParallelWalk::Visitor& visitor, const ParallelWalk::Options& options,
                  const std::string& root)
      : visitor(visitor),
        options(options),
        maxWorkers(ParallelWalk::workers(options)),
        budgeted(options.threads == 0),
        descriptors(descriptorBudget()),
        files(FS::files()),
        rootAway(files.away(root, options.followRootLink) != nullptr) {
    // A root on a share is never opened: its mounts are not looked for either (that resolves it).
    if (options.leave == ParallelWalk::Options::Leave::noMount || rootAway) return;
    mounts = MountsBelow(root, options.followRootLink);
    for (const MountsBelow::Point& point : mounts.points()) {
      if (options.leave == ParallelWalk::Options::Leave::remoteMounts &&
          point.kind == MountsBelow::Kind::local)
        continue;
      const std::size_t slash = point.relative.rfind('/');
      const std::string folder = slash == std::string::npos ? "" : point.relative.substr(0, slash);
      left[folder].push_back(&point);
      deepest = std::max<std::uint32_t>(
          deepest,
          static_cast<std::uint32_t>(std::count(folder.begin(), folder.end(), '/') + !folder.empty()));
    }
  }

  ParallelWalk::Visitor& visitor;
  const ParallelWalk::Options options;
  const unsigned maxWorkers;
  const bool budgeted;
  const long descriptors;  // shared descriptors beyond which subfolders are opened by path
  const UserFiles& files;  // the gate every question goes through
  const bool rootAway;     // the root leads onto a share: nothing is asked
  // A file system failed in this walk: from then on a folder is opened only when its own did not.
  std::atomic<bool> failures{false};

  std::mutex lock;  // guards everything below
  std::condition_variable wake;
  std::vector<std::shared_ptr<Folder>> stack;
  unsigned busy = 0;  // workers listing a folder
  unsigned idle = 0;  // workers waiting for one
  unsigned started = 1;
  unsigned arriving = 0;  // helpers started that have not yet come for a folder
  bool finished = false;
  std::vector<pthread_t> helpers;

  std::atomic<bool> rootClosed{false};

  // The mount points the walk leaves out, by the folder (below the root) that holds them.
  MountsBelow mounts;
  std::unordered_map<std::string, std::vector<const MountsBelow::Point*>> left;
  std::uint32_t deepest = 0;  // the depth of the deepest folder holding one

  // After a question on `device` failed with `error`: when the error says the file system is gone
  // and the gate took it for failed, no folder on it is opened any more. A missing or denied entry
  // changes nothing, and is not worth asking the gate (under its lock) about.
  void noteFailed(std::uint64_t device, int error) {
    if (LinkLeads::deviceGone(error) && !failures.load(std::memory_order_relaxed) && files.failed(device))
      failures.store(true, std::memory_order_relaxed);
  }

  // The mount points to leave out among the entries of `folder`.
  const std::vector<const MountsBelow::Point*>* leftIn(const Folder& folder) const {
    if (left.empty() || folder.depth_ > deepest) return nullptr;
    std::string relative;
    for (const Folder* at = &folder; at->parent_ != nullptr; at = at->parent_.get())
      relative = relative.empty() ? at->name_ : at->name_ + "/" + relative;
    const auto found = left.find(relative);
    return found == left.end() ? nullptr : &found->second;
  }

  struct Start {
    ParallelWalkRun* run;
    unsigned worker;
  };

  void work(unsigned worker) {
    std::vector<char> buffer(bufferSize);
    std::unique_lock guard(lock);
    if (worker != 0) --arriving;
    for (;;) {
      if (finished) return;
      if (visitor.stopped()) {
        finished = true;
        wake.notify_all();
        return;
      }
      if (stack.empty()) {
        if (busy == 0) {
          finished = true;
          wake.notify_all();
          return;
        }
        // A stop must be noticed while nothing wakes the waiters.
        ++idle;
        wake.wait_for(guard, std::chrono::milliseconds(200));
        --idle;
        continue;
      }
      std::shared_ptr<Folder> folder = std::move(stack.back());
      stack.pop_back();
      ++busy;
      guard.unlock();
      list(std::move(folder), worker, buffer);
      guard.lock();
      --busy;
    }
  }

  void list(std::shared_ptr<Folder> folder, unsigned worker, std::vector<char>& buffer) {
    const bool isRoot = folder->parent_ == nullptr;
    const int flags =
        O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot && options.followRootLink ? 0 : O_NOFOLLOW);
    FileDescriptor fd;
    int error = 0;
    if (failures.load(std::memory_order_relaxed) && !isRoot && files.failed(folder->device_)) {
      error = ENOTCONN;
    } else {
      fd.reset(folder->parentDescriptor_
                   ? files.openAt(*folder->parentDescriptor_, folder->name_.c_str(), flags, folder->device_)
                   : files.open(folder->path(), flags));
      error = fd ? 0 : errno;
    }
    if (error != 0) noteFailed(folder->device_, error);
    // The parent's descriptor closes once its last waiting subfolder has opened itself.
    folder->parentDescriptor_.reset();
    if (isRoot && fd) {
      struct stat own {};
      folder->device_ = options.device         ? *options.device
                        : ::fstat(fd.get(), &own) == 0 ? static_cast<std::uint64_t>(own.st_dev)
                                                   : 0;
    }

    std::vector<std::shared_ptr<Folder>> children;
    if (fd && visitor.begin(*folder, fd.get(), worker))
      error = read(folder, fd.get(), worker, buffer, children);
    visitor.end(*folder, error, worker);

    if (children.empty()) {
      close(std::move(folder));
      return;
    }
    folder->pending_.store(static_cast<std::uint32_t>(children.size()), std::memory_order_relaxed);
    const std::shared_ptr<const int> shared = shareDescriptor(fd, descriptors);
    for (auto& child : children) child->parentDescriptor_ = shared;
    folder.reset();

    std::lock_guard guard(lock);
    if (finished) return;  // stopped meanwhile: these are dropped unread
    // The first subfolder listed goes on top and is read next.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
    // One more helper for each folder that no idle or arriving worker will take: a walk of a few
    // folders starts a few threads, not every one it may.
    while (stack.size() > idle + arriving && started < maxWorkers && (!budgeted || takeSpareHelper())) {
      if (!startHelper(started)) break;
      ++started;
      ++arriving;
    }
    wake.notify_all();
  }

  int read(const std::shared_ptr<Folder>& folder, int fd, unsigned worker, std::vector<char>& buffer,
           std::vector<std::shared_ptr<Folder>>& children) {
    const int statFlags = AT_SYMLINK_NOFOLLOW | (options.automount ? 0 : AT_NO_AUTOMOUNT);
    const std::vector<const MountsBelow::Point*>* leaving = leftIn(*folder);
    std::uint32_t ordinal = 0;
    for (;;) {
      const ssize_t count = ::getdents64(fd, buffer.data(), buffer.size());
      if (count < 0) {
        const int error = errno;
        if (error == EINTR) continue;
        files.noteFailure(folder->device_, error);
        noteFailed(folder->device_, error);
        return error;
      }
      if (count == 0) return 0;
      for (ssize_t offset = 0; offset < count;) {
        const auto* record = reinterpret_cast<const dirent64*>(buffer.data() + offset);
        offset += record->d_reclen;
        const char* name = record->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (leaving != nullptr) {
          const std::string_view entry = name;
          const auto point =
              std::find_if(leaving->begin(), leaving->end(), [&](const MountsBelow::Point* each) {
                return std::string_view(each->relative).substr(each->relative.rfind('/') + 1) == entry;
              });
          if (point != leaving->end()) {
            visitor.mountPoint(*folder, name, **point, worker);
            continue;
          }
        }
        struct stat status {};
        const int statusError = files.statusAt(fd, name, status, statFlags, folder->device_);
        const bool ok = statusError == 0;
        if (!ok) noteFailed(folder->device_, statusError);
        const bool isFolder = ok && S_ISDIR(status.st_mode);
        if (isFolder && options.device && static_cast<std::uint64_t>(status.st_dev) != *options.device) {
          visitor.otherDevice(*folder, name, worker);
          continue;
        }
        if (isFolder && options.mount && MountPoints::id(fd, name) != options.mount) continue;
        const ParallelWalk::Step step = visitor.entry(
            *folder, fd, ParallelWalk::Entry{name, ok ? &status : nullptr, statusError}, worker);
        if (step == ParallelWalk::Step::stopFolder) return 0;
        if (step == ParallelWalk::Step::enter && isFolder) {
          children.push_back(std::make_shared<Folder>(folder, name, ordinal++, folder->depth_ + 1));
          children.back()->device_ = static_cast<std::uint64_t>(status.st_dev);
        }
      }
    }
  }

  // Closes the folder and, while it was the last one pending there, its parent and further up.
  void close(std::shared_ptr<Folder> folder) {
    for (;;) {
      visitor.closed(*folder);
      std::shared_ptr<Folder> parent = folder->parent_;
      if (!parent) {
        rootClosed.store(true, std::memory_order_release);
        return;
      }
      folder.reset();
      if (parent->pending_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
      folder = std::move(parent);
    }
  }

  bool startHelper(unsigned worker) {
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return giveBack(false);
    ::pthread_attr_setstacksize(&attributes, helperStack);
    auto* start = new Start{this, worker};
    pthread_t thread;
    const bool made = ::pthread_create(&thread, &attributes, &helperMain, start) == 0;
    ::pthread_attr_destroy(&attributes);
    if (!made) {
      delete start;
      return giveBack(false);
    }
    helpers.push_back(thread);
    return true;
  }

  bool giveBack(bool result) {
    if (budgeted) spareHelpers().fetch_add(1, std::memory_order_acq_rel);
    return result;
  }

  static void* helperMain(void* argument) {
    // Named, so that a thread listing (top -H, a debugger, /proc/<pid>/task) tells the walk's own.
    ::pthread_setname_np(::pthread_self(), ParallelWalk::helperName);
    const std::unique_ptr<Start> start(static_cast<Start*>(argument));
    // What a visitor asks on this thread goes through the walk's gate as well.
    const FS::KeepOff keepOff(&start->run->files);
    start->run->work(start->worker);
    start->run->giveBack(true);
    return nullptr;
  }
};

unsigned ParallelWalk::workers(const Options& options) {
  return options.threads != 0 ? options.threads : cores();
}

bool ParallelWalk::run(const std::string& root, Visitor& visitor, const Options& options) {
  ParallelWalkRun run(visitor, options, root);
  run.stack.push_back(std::make_shared<Folder>(nullptr, root, 0, 0));
  run.work(0);

  std::vector<pthread_t> helpers;
  {
    std::lock_guard guard(run.lock);
    helpers = run.helpers;
  }
  for (const pthread_t helper : helpers) ::pthread_join(helper, nullptr);
  run.stack.clear();
  return run.rootClosed.load(std::memory_order_acquire);
}

}  // namespace ostrel
