#include "CleanKit/FileSystem/BulkWalk.h"

#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/ParallelWalk.h"
#include "Platform/FileDescriptor.h"
#include "Platform/FileExtents.h"
#include "Platform/Files/MountPoints.h"
#include "Platform/Files/UserFiles.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ostrel::BulkWalk {
namespace {

constexpr std::int64_t privateSizeThreshold = 524288;

std::int64_t latest(const struct stat& status) {
  return FS::newestSeconds(status.st_mtim.tv_sec, status.st_ctim.tv_sec);
}

bool deniedError(int error) {
  return error == EACCES || error == EPERM;
}

}  // namespace

Entry decode(const char* name, const struct stat* status, int error) {
  Entry entry;
  entry.name = name;
  entry.error = error;
  if (status != nullptr) {
    entry.isDir = S_ISDIR(status->st_mode);
    entry.isFile = S_ISREG(status->st_mode);
    entry.modified = status->st_mtim.tv_sec;
    entry.modifiedNanoseconds = status->st_mtim.tv_nsec;
    entry.changed = status->st_ctim.tv_sec;
    entry.fileID = status->st_ino;
    entry.links = static_cast<std::uint32_t>(status->st_nlink);
    entry.allocated = static_cast<std::int64_t>(status->st_blocks) * 512;
    entry.privateSize = entry.allocated;
    entry.device = status->st_dev;
  }
  return entry;
}

std::int64_t privateSize(int folder, const char* name, std::int64_t allocated, std::uint64_t device) {
  const FileDescriptor file(
      FS::files().openAt(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, device));
  if (!file) return allocated;
  const auto unshared = FileExtents::unsharedBytes(file.get());
  return unshared ? std::min(*unshared, allocated) : allocated;
}

int readFolder(const std::string& folder, const std::function<bool(const Entry&)>& visit) {
  // The folder alone: a walk of one thread that enters nothing.
  struct Reader : ParallelWalk::Visitor {
    const std::function<bool(const Entry&)>& visit;
    int error = 0;
    explicit Reader(const std::function<bool(const Entry&)>& visit) : visit(visit) {}
    ParallelWalk::Step entry(ParallelWalk::Folder&, int, const ParallelWalk::Entry& entry,
                             unsigned) override {
      return visit(decode(entry.name, entry.status, entry.error)) ? ParallelWalk::Step::next
                                                                  : ParallelWalk::Step::stopFolder;
    }
    void end(ParallelWalk::Folder&, int folderError, unsigned) override { error = folderError; }
  } reader(visit);
  ParallelWalk::Options options;
  options.threads = 1;
  // A network or FUSE mount in the folder is not asked for its status: it may not answer.
  options.leave = ParallelWalk::Options::Leave::remoteMounts;
  ParallelWalk::run(folder, reader, options);
  return reader.error;
}

namespace {

// The measurement of one tree: sums per worker, merged when the walk is over.
class Measure : public ParallelWalk::Visitor {
 public:
  Measure(bool trackNewest, std::shared_ptr<ScanCancellation> token, bool privateSizes, unsigned workers,
          const FileSearch* search = nullptr, Watch* watch = nullptr)
      : trackNewest_(trackNewest),
        token_(std::move(token)),
        tokenFromStart_(token_ != nullptr),
        privateSizes_(privateSizes),
        search_(search),
        watch_(watch),
        sums_(workers) {}

  bool stopped() override {
    return watched_.load(std::memory_order_acquire) || (tokenFromStart_ && token_->isCancelled());
  }

  bool begin(ParallelWalk::Folder& folder, int fd, unsigned) override {
    // Without a token of its own the walk follows whatever scan is running when a folder opens.
    const std::shared_ptr<ScanCancellation> folderToken =
        tokenFromStart_ ? token_ : ScanCancellation::current();
    if (folderToken && folderToken->isCancelled()) return false;
    if (watched_.load(std::memory_order_acquire)) return false;
    const bool searched = search_ != nullptr && folder.depth() <= search_->deepest;
    // A plain measuring walk keeps nothing per folder: nothing is made for it.
    auto data = watch_ != nullptr || searched ? std::make_unique<Kept>() : nullptr;
    if (watch_ != nullptr) {
      // The parent's entries were all seen before this folder was handed to a worker, and its
      // watch state stays as it was until every folder below it has closed.
      const auto* parent =
          folder.parent() != nullptr ? static_cast<const Kept*>(folder.parent()->data.get()) : nullptr;
      data->watched =
          watch_->enter(parent != nullptr ? parent->watched.get() : nullptr, folder.name(), folder.depth());
      if (!data->watched) return false;
    }
    if (searched) data->searched = std::make_unique<Searched>();
    if (data && (data->watched || data->searched)) folder.data = std::move(data);
    // Asked once, of the first folder opened: the root's volume.
    if (privateSizes_)
      std::call_once(volumeAsked_, [&] { mayShare_ = FileExtents::volumeMayShareBlocks(fd); });
    return true;
  }

  ParallelWalk::Step entry(ParallelWalk::Folder& folder, int fd, const ParallelWalk::Entry& entry,
                           unsigned worker) override {
    Sums& sum = sums_[worker];
    if (entry.status == nullptr) {
      if (deniedError(entry.error)) sum.size.denied = true;
      return ParallelWalk::Step::next;
    }
    const struct stat& status = *entry.status;
    auto* kept = static_cast<Kept*>(folder.data.get());
    if (kept != nullptr && kept->searched) kept->searched->look(entry.name, status, *search_);
    const std::int64_t allocated = static_cast<std::int64_t>(status.st_blocks) * 512;
    if (trackNewest_) sum.newest = std::max(sum.newest, latest(status));
    if (kept != nullptr && kept->watched && watch_->entry(*kept->watched, fd, entry.name, status)) {
      watched_.store(true, std::memory_order_release);
      return ParallelWalk::Step::stopFolder;
    }
    if (S_ISDIR(status.st_mode)) {
      sum.size.bytes += allocated;
      sum.size.allocated += allocated;
      return ParallelWalk::Step::enter;
    }
    if (status.st_nlink < 2) {
      sum.size.files += 1;
      sum.size.allocated += allocated;
      const bool askPrivate =
          privateSizes_ && allocated >= privateSizeThreshold && S_ISREG(status.st_mode) && mayShare_;
      sum.size.bytes +=
          askPrivate ? privateSize(fd, entry.name, allocated, static_cast<std::uint64_t>(status.st_dev)) : allocated;
      return ParallelWalk::Step::next;
    }
    auto [link, inserted] = sum.hardLinks.try_emplace(status.st_ino);
    if (inserted) link->second = Links{static_cast<std::uint32_t>(status.st_nlink), 0, allocated};
    link->second.seen += 1;
    return ParallelWalk::Step::next;
  }

  void otherDevice(ParallelWalk::Folder&, const char*, unsigned worker) override {
    sums_[worker].size.otherDevice = true;
  }

  void end(ParallelWalk::Folder& folder, int error, unsigned worker) override {
    if (deniedError(error)) sums_[worker].size.denied = true;
    if (auto* kept = static_cast<Kept*>(folder.data.get())) {
      if (kept->searched) {
        // A LevelDB or RocksDB database (its "CURRENT" file names its "MANIFEST-…") keeps its
        // write-ahead log as "000123.log": part of the data, not a log.
        if (!(kept->searched->current && kept->searched->manifest)) {
          const std::string path = folder.path();
          for (const std::string& name : kept->searched->names)
            sums_[worker].found.push_back(path + "/" + name);
        }
        kept->searched.reset();
      }
      if (kept->watched && watch_->leave(*kept->watched)) watched_.store(true, std::memory_order_release);
    }
    if (folder.parent() == nullptr && (error == ENOTSUP || error == EINVAL)) unsupported_ = true;
  }

  bool unsupported() const { return unsupported_; }

  // The files the search found, in path order.
  std::vector<std::string> found() const {
    std::vector<std::string> all;
    for (const Sums& part : sums_) all.insert(all.end(), part.found.begin(), part.found.end());
    std::sort(all.begin(), all.end());
    return all;
  }

  // Every worker's sums together; a hard-linked file counts once, and frees its blocks only when
  // all of its links were met.
  TreeSize total() const {
    TreeSize sum;
    std::int64_t newest = 0;
    std::unordered_map<std::uint64_t, Links> hardLinks;
    for (const Sums& part : sums_) {
      sum.bytes += part.size.bytes;
      sum.allocated += part.size.allocated;
      sum.files += part.size.files;
      sum.denied = sum.denied || part.size.denied;
      sum.otherDevice = sum.otherDevice || part.size.otherDevice;
      newest = std::max(newest, part.newest);
      for (const auto& [inode, link] : part.hardLinks) {
        auto [merged, inserted] = hardLinks.try_emplace(inode, link);
        if (!inserted) merged->second.seen += link.seen;
      }
    }
    for (const auto& [inode, link] : hardLinks) {
      sum.files += 1;
      sum.allocated += link.bytes;
      if (link.seen >= link.links) sum.bytes += link.bytes;
    }
    if (trackNewest_ && newest >= 1) sum.newest = IsoDate::fromSeconds(newest);
    return sum;
  }

 private:
  struct Links {
    std::uint32_t links = 0;
    std::uint32_t seen = 0;
    std::int64_t bytes = 0;
  };
  // One cache line or more each, so workers never write to a line another one reads.
  struct alignas(64) Sums {
    TreeSize size;
    std::int64_t newest = 0;
    std::unordered_map<std::uint64_t, Links> hardLinks;
    std::vector<std::string> found;
  };
  // What the search saw in a folder it looks into.
  struct Searched {
    bool current = false;
    bool manifest = false;
    std::vector<std::string> names;  // regular files whose name matches
    void look(const char* name, const struct stat& status, const FileSearch& search) {
      const std::string_view text = name;
      current = current || text == "CURRENT";
      manifest = manifest || text.starts_with("MANIFEST-");
      if (!S_ISREG(status.st_mode)) return;
      if (std::any_of(search.names.begin(), search.names.end(), [&](const std::string& pattern) {
            return ::fnmatch(pattern.c_str(), name, FNM_CASEFOLD) == 0;
          })) {
        names.emplace_back(text);
      }
    }
  };

  // What a folder keeps: the search's findings until it ends, the watch's state until it goes.
  struct Kept : ParallelWalk::Data {
    std::unique_ptr<Searched> searched;
    std::unique_ptr<Watch::Folder> watched;
  };

  const bool trackNewest_;
  const std::shared_ptr<ScanCancellation> token_;
  const bool tokenFromStart_;
  const bool privateSizes_;
  const FileSearch* search_;
  Watch* watch_;
  // The watch found what it looks for: no folder is read any more.
  std::atomic<bool> watched_{false};
  std::once_flag volumeAsked_;
  bool mayShare_ = false;
  std::atomic<bool> unsupported_{false};
  std::vector<Sums> sums_;
};

}  // namespace

std::optional<TreeSize> size(const std::string& root, bool trackNewest, std::uint64_t device,
                             std::shared_ptr<ScanCancellation> cancellation, bool privateSizes,
                             const FileSearch* search, std::vector<std::string>* found, Watch* watch) {
  std::shared_ptr<ScanCancellation> token =
      cancellation ? std::move(cancellation) : ScanCancellation::current();
  ParallelWalk::Options options;
  options.device = device;
  // A bind mount inside the tree shows another folder of the same volume: not part of the tree.
  options.mount = MountPoints::id(root);
  // The mount points the table lists are left without a status query (which a mount that stopped
  // answering would never give back).
  options.leave = ParallelWalk::Options::Leave::everyMount;
  Measure measure(trackNewest, std::move(token), privateSizes, ParallelWalk::workers(options),
                  found != nullptr ? search : nullptr, watch);
  ParallelWalk::run(root, measure, options);
  if (measure.unsupported()) return std::nullopt;
  if (found != nullptr && search != nullptr) *found = measure.found();
  // The root's own blocks and dates belong to the caller; the walk counted only what lies below.
  return measure.total();
}

std::optional<FileSize> fileSize(const std::string& path) {
  const UserFiles& files = FS::files();
  const std::optional<struct stat> status = files.status(path, false);
  if (!status) return std::nullopt;
  FileSize size;
  size.allocated = static_cast<std::int64_t>(status->st_blocks) * 512;
  size.privateSize = size.allocated;
  if (!S_ISREG(status->st_mode)) return size;
  const FileDescriptor file(files.open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file) return size;
  if (FileExtents::volumeMayShareBlocks(file.get())) {
    if (const auto unshared = FileExtents::unsharedBytes(file.get()))
      size.privateSize = std::min(*unshared, size.allocated);
  }
  return size;
}

}  // namespace ostrel::BulkWalk
