#include "CleanKit/Space/SpaceLens.h"

#include "CleanKit/FileSystem/BulkWalk.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/ParallelWalk.h"
#include "CleanKit/FileSystem/PathText.h"
#include "OstrelL10n/L10n.h"
#include "Platform/FileExtents.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/UserFiles.h"
#include "Platform/Metadata/LastUsed.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <set>
#include <unordered_set>

namespace ostrel::SpaceLens {
namespace {

constexpr std::int64_t privateSizeThreshold = 524288;
constexpr auto reportEvery = std::chrono::milliseconds(250);

std::string languageCode() {
  return std::string(rawValue(L10n::current()));
}

// What the walk keeps of one folder until it closes. Its own sums are written only by the worker
// listing it; once its subfolders run, they and the closing are under the walker's lock.
struct Node : ParallelWalk::Data {
  std::string path;
  std::vector<SpaceEntry> kids;  // files first, in listing order, then subfolders as they close
  std::int64_t total = 0;
  std::int64_t count = 0;
  std::int64_t newest = 0;  // seconds since 1970; 0 for none
  std::int64_t other = 0;
  std::int64_t otherCount = 0;
  bool ok = true;  // read to its end without error
  std::vector<LargeFile> large;
  std::int64_t recorded = 0;  // entries this folder's own listing counted
  std::vector<SpaceEntry> mounts;  // mount points in it, never entered
  std::set<std::string> holders;   // its subfolders on the way to a mount point
};

class Walker : public ParallelWalk::Visitor {
 public:
  Walker(std::string root, std::shared_ptr<ScanCancellation> token,
         const std::function<void(const Progress&)>& progress)
      : root_(std::move(root)), token_(std::move(token)), progress_(progress) {}

  bool stopped() override { return cancelled(); }

  bool begin(ParallelWalk::Folder& folder, int fd, unsigned) override {
    node(folder);
    // Blocks can be shared only on some volumes; the walk stays on the root's.
    std::call_once(volumeAsked_, [&] { mayShare_ = FileExtents::volumeMayShareBlocks(fd); });
    return !cancelled();  // read after the cancellation: the folder counts as empty
  }

  ParallelWalk::Step entry(ParallelWalk::Folder& folder, int fd, const ParallelWalk::Entry& entry,
                           unsigned) override {
    if (cancelled()) return ParallelWalk::Step::stopFolder;
    if (entry.status == nullptr) return ParallelWalk::Step::next;  // an entry with its own error
    const struct stat& status = *entry.status;
    if (S_ISDIR(status.st_mode)) return ParallelWalk::Step::enter;

    Node& own = static_cast<Node&>(*folder.data);
    const std::int64_t allocated = static_cast<std::int64_t>(status.st_blocks) * 512;
    std::int64_t size = allocated;
    if (status.st_nlink < 2) {
      if (allocated >= privateSizeThreshold && S_ISREG(status.st_mode) && mayShare_)
        size = BulkWalk::privateSize(fd, entry.name, allocated, static_cast<std::uint64_t>(status.st_dev));
    } else {
      std::lock_guard guard(lock_);
      if (!linksSeen_.insert(static_cast<std::uint64_t>(status.st_ino)).second) size = 0;
    }
    const std::int64_t stamp = FS::newestSeconds(status.st_mtim.tv_sec, status.st_ctim.tv_sec);
    own.newest = std::max(own.newest, stamp);
    own.total += size;
    own.count += 1;
    own.recorded += 1;
    std::string path = own.path;
    if (path != "/") path.push_back('/');
    path.append(entry.name);
    if (S_ISREG(status.st_mode) && size >= largeFile)
      own.large.push_back({path, size, IsoDate::fromSeconds(status.st_mtim.tv_sec)});
    if (size >= SpaceLens::floor) {
      own.kids.push_back({path, entry.name, false, size, 1, IsoDate::fromSeconds(stamp), std::nullopt});
    } else {
      own.other += size;
      own.otherCount += 1;
    }
    return ParallelWalk::Step::next;
  }

  // A mount point below the root: shown as such, from the mount table alone.
  void mountPoint(ParallelWalk::Folder& folder, const char* name, const MountsBelow::Point& point,
                  unsigned) override {
    Node& own = node(folder);
    std::string path = own.path;
    if (path != "/") path.push_back('/');
    path.append(name);
    own.mounts.push_back(
        {path, name, true, 0, 0, std::nullopt, SpaceMount{point.mount.type, point.mount.source, false}});
  }

  void end(ParallelWalk::Folder& folder, int error, unsigned) override {
    Node& own = node(folder);
    if (error != 0) own.ok = false;
    bool report = false;
    Progress progress;
    {
      std::lock_guard guard(lock_);
      for (LargeFile& file : own.large) large_.push_back(std::move(file));
      own.large.clear();
      if (!own.ok) unreadable_.push_back(own.path);
      files_ += own.recorded;
      bytes_ += own.total;
      const auto now = std::chrono::steady_clock::now();
      if (progress_ && (!lastReport_ || now - *lastReport_ > reportEvery)) {
        lastReport_ = now;
        report = true;
        progress = {files_, bytes_, own.path};
      }
    }
    if (report) progress_(progress);
  }

  // The folder and everything below it are done: keep its record, hand its sums to its parent.
  void closed(ParallelWalk::Folder& folder) override {
    Node& own = static_cast<Node&>(*folder.data);
    std::lock_guard guard(lock_);
    const auto largestFirst = [](const SpaceEntry& a, const SpaceEntry& b) { return a.bytes > b.bytes; };
    // Each mount point is listed once: the folders on the way to one are kept whatever their size
    // or rank, after the folder's own largest children, and the mount points after them.
    const auto kept = std::stable_partition(own.kids.begin(), own.kids.end(), [&](const SpaceEntry& kid) {
      return !own.holders.contains(kid.path);
    });
    std::vector<SpaceEntry> holders(std::make_move_iterator(kept), std::make_move_iterator(own.kids.end()));
    own.kids.erase(kept, own.kids.end());
    std::stable_sort(own.kids.begin(), own.kids.end(), largestFirst);
    if (own.kids.size() > maxChildren) {
      for (std::size_t i = maxChildren; i < own.kids.size(); ++i) {
        own.other += own.kids[i].bytes;
        own.otherCount += 1;
      }
      own.kids.resize(maxChildren);
    }
    std::stable_sort(holders.begin(), holders.end(), largestFirst);
    for (SpaceEntry& holder : holders) own.kids.push_back(std::move(holder));
    for (SpaceEntry& mount : own.mounts) own.kids.push_back(std::move(mount));
    const bool holdsMount = !own.mounts.empty() || !own.holders.empty();
    SpaceEntry entry{own.path,    PathText::lastComponent(own.path), true, own.total, own.count, std::nullopt,
                     std::nullopt};
    if (own.newest >= 1) entry.newest = IsoDate::fromSeconds(own.newest);
    const ParallelWalk::Folder* parentFolder = folder.parent();
    if (own.total >= SpaceLens::floor || holdsMount || parentFolder == nullptr)
      folders_[own.path] = SpaceFolder{entry, std::move(own.kids), own.other, own.otherCount};
    if (parentFolder == nullptr) return;
    Node& parent = static_cast<Node&>(*parentFolder->data);
    parent.total += own.total;
    parent.count += own.count;
    if (entry.newest) parent.newest = std::max(parent.newest, own.newest);
    if (holdsMount) parent.holders.insert(own.path);
    if (own.total >= SpaceLens::floor || holdsMount) {
      parent.kids.push_back(std::move(entry));
    } else {
      parent.other += own.total;
      parent.otherCount += 1;
    }
  }

  std::map<std::string, SpaceFolder> folders_;
  std::vector<LargeFile> large_;
  std::vector<std::string> unreadable_;

 private:
  bool cancelled() const { return token_ && token_->isCancelled(); }

  // The folder's node, made when it is first met (a folder that cannot be opened never begins).
  Node& node(ParallelWalk::Folder& folder) {
    if (!folder.data) {
      auto made = std::make_unique<Node>();
      const ParallelWalk::Folder* parent = folder.parent();
      if (parent == nullptr) {
        made->path = root_;
      } else {
        const std::string& above = static_cast<const Node&>(*parent->data).path;
        made->path = above == "/" ? "/" + folder.name() : above + "/" + folder.name();
      }
      folder.data = std::move(made);
    }
    return static_cast<Node&>(*folder.data);
  }

  const std::string root_;
  const std::shared_ptr<ScanCancellation> token_;
  const std::function<void(const Progress&)>& progress_;
  std::once_flag volumeAsked_;
  bool mayShare_ = false;

  std::mutex lock_;  // guards what follows, and the nodes of folders whose subfolders run
  std::unordered_set<std::uint64_t> linksSeen_;
  std::int64_t files_ = 0;
  std::int64_t bytes_ = 0;
  std::optional<std::chrono::steady_clock::time_point> lastReport_;
};

}  // namespace

SpaceTree scan(const std::string& root, const std::shared_ptr<ScanCancellation>& cancellation,
               const std::function<void(const Progress&)>& progress) {
  const Date started = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now());
  const auto clock = std::chrono::steady_clock::now();
  SpaceTree tree;
  tree.root = FS::standardized(root);
  tree.scanned = started;
  tree.language = languageCode();

  struct stat status {};
  if (!FS::statusOf(tree.root, status) || !S_ISDIR(status.st_mode)) {
    tree.unreadable = {tree.root};
    return tree;
  }
  Walker walker(tree.root, cancellation, progress);
  ParallelWalk::Options options;
  options.threads = threads;
  options.device = status.st_dev;
  // Every mount point below the root is shown but neither entered nor asked anything: a bind mount
  // would count a folder twice, and a network or FUSE mount that stopped answering would hold the
  // walk for ever.
  options.leave = ParallelWalk::Options::Leave::everyMount;
  ParallelWalk::run(tree.root, walker, options);

  tree.folders = std::move(walker.folders_);
  tree.large = std::move(walker.large_);
  std::stable_sort(tree.large.begin(), tree.large.end(),
                   [](const LargeFile& a, const LargeFile& b) { return a.bytes > b.bytes; });
  tree.unreadable = std::move(walker.unreadable_);
  std::sort(tree.unreadable.begin(), tree.unreadable.end());
  tree.complete = !(cancellation && cancellation->isCancelled());
  tree.duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - clock).count();
  return tree;
}

std::string mountKind(std::string_view type) {
  switch (MountsBelow::kindOf(type)) {
    case MountsBelow::Kind::network:
      return tr("network mount");
    case MountsBelow::Kind::fuse:
      return tr("FUSE mount");
    case MountsBelow::Kind::local:
      break;
  }
  return tr("separate mount");
}

std::filesystem::path cacheURL() {
  return SystemPaths::own(SystemPaths::Base::cache) / "space-lens.json";
}

namespace {

// Whether the cache file may be asked: not when its folder leads onto a network or FUSE share
// (~/.cache a link to a NAS), whose server may never answer.
bool mayAskCache(const std::filesystem::path& file) {
  return UserFiles::ofRun(SystemPaths::home().string()).mayAsk(file.native());
}

}  // namespace

std::optional<SpaceTree> cached(const std::string& root, const std::filesystem::path& file) {
  if (!mayAskCache(file)) return std::nullopt;
  const std::optional<std::string> text = AtomicFile::read(file);
  if (!text) return std::nullopt;
  SpaceTree tree;
  try {
    tree = JsonText::parseOrThrow(*text).get<SpaceTree>();
  } catch (const std::exception&) {
    return std::nullopt;  // not a tree of ours
  }
  if (tree.root != root || !tree.complete || tree.language != languageCode() || !tree.folder(root))
    return std::nullopt;
  return tree;
}

void save(const SpaceTree& tree, const std::filesystem::path& file) {
  if (!tree.complete || !mayAskCache(file)) return;
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  try {
    AtomicFile::write(file, nlohmann::json(tree).dump());
  } catch (const std::system_error&) {
    return;  // the next walk saves again
  }
}

std::optional<Date> lastOpened(const std::string& path) {
  const std::optional<double> seconds = LastUsed::seconds(path);
  if (!seconds) return std::nullopt;
  return dateFromSeconds(*seconds);
}

}  // namespace ostrel::SpaceLens
