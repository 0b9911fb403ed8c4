#include "CleanKit/Duplicates/Duplicates.h"

#include "AgentCore/Text/Sha256.h"
#include "CleanKit/FileSystem/BulkWalk.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/ParallelWalk.h"
#include "OstrelL10n/L10n.h"
#include "Platform/FileDescriptor.h"
#include "Platform/FileExtents.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

namespace ostrel::Duplicates {
namespace {

constexpr std::size_t headBlock = 4096;
// Above twice the quick block, the last bytes are compared beside the head before a file is read
// whole: copies of one format often share their head, and files grown from one another their
// middle, but seldom their end.
constexpr std::size_t tailBlock = 4096;
constexpr std::int64_t quickBlock = 65536;
// Sizes are compared in batches, largest first, so progress comes at a steady pace and the
// working state stays small: a batch closes at this many files or bytes of contents.
constexpr std::size_t batchFiles = 8192;
// Files above this size with fewer bytes allocated than their size have their holes looked up.
constexpr std::int64_t sparseAtLeast = std::int64_t{1} << 20;
// Files above this size are read ahead further than the default.
constexpr std::int64_t readAheadAtLeast = std::int64_t{1} << 20;
// Zeros to compare and hash a hole with, never written: untouched, they take no memory of their own.
constexpr std::size_t zeroBytes = std::size_t{1} << 20;
char zeroBlock[zeroBytes];
const char* zeros() {
  return zeroBlock;
}
constexpr std::int64_t batchBytes = std::int64_t{1} << 30;
// Of files up to the head block, the first stage keeps at most this many bytes per batch (one size
// may hold hundreds of thousands of them); the others are read again if still alike.
constexpr std::size_t keptAtMost = std::size_t{8} << 20;

// Empties `text` and gives its memory back (assigning an empty string keeps the buffer).
void release(std::string& text) {
  std::string().swap(text);
}

std::string joined(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path != "/") path += '/';
  path += name;
  return path;
}

// A path's length in characters as a reader sees them (grapheme clusters: "é" written as "e" and a
// combining accent is one), not in bytes; bytes that are no UTF-8 count one each. ASCII without a
// carriage return (which joins a following line feed) has one character per byte; other paths are
// measured with `characters`, made on first use and kept for the next path.
std::size_t characterCount(const std::string& path, std::unique_ptr<icu::BreakIterator>& characters) {
  if (std::all_of(path.begin(), path.end(),
                  [](char c) { return c != '\r' && static_cast<unsigned char>(c) < 0x80; }))
    return path.size();
  if (!characters) {
    UErrorCode status = U_ZERO_ERROR;
    characters.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) characters.reset();
  }
  if (!characters) return path.size();
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(path.data(), static_cast<int32_t>(path.size())));
  characters->setText(text);
  std::size_t count = 0;
  while (characters->next() != icu::BreakIterator::DONE) ++count;
  return count;
}

// A folder the listing entered, and where it stands in a depth-first visit of the roots.
struct FolderRecord {
  std::string path;
  std::uint32_t parent = 0;    // the record of the folder it lies in; its own for a root
  std::uint32_t position = 0;  // its entry's position in the parent's listing
  std::uint32_t root = 0;      // which root, in the order given
};

// A listed file. Its name lives in the pool of the worker that listed it, so that hundreds of
// thousands of files do not each keep a path of their own.
struct Candidate {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t allocated = 0;  // blocks in bytes, as listed
  std::uint32_t folder = 0;
  std::uint32_t position = 0;  // its position in the folder's listing
  std::uint32_t name = 0;      // offset of its name in the pool
  std::uint16_t nameLength = 0;
  bool repeated = false;  // a file already listed under a name met earlier
};

struct alignas(64) Pool {
  std::vector<Candidate> files;
  std::string names;

  std::string_view name(const Candidate& file) const {
    return std::string_view(names).substr(file.name, file.nameLength);
  }
};

struct Ref {
  std::uint32_t pool = 0;
  std::uint32_t slot = 0;
};

// What the listing keeps of a folder while it is read: its record, and the listing position of
// each subfolder it enters (by their order of entering), for their records.
struct FolderState : ParallelWalk::Data {
  std::uint32_t record = 0;
  std::uint32_t position = 0;
  std::vector<std::uint32_t> subfolders;
};

bool skipped(std::string_view name) {
  if (skippedNames().contains(std::string(name))) return true;
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return skippedExtensions().contains(extension);
}

// Helper threads for the comparison, started once per search: `forEach` runs job(index, worker)
// for every index below `count` on the calling thread (worker 0) and on the helpers.
class Helpers {
 public:
  explicit Helpers(unsigned workers) : workers_(workers) {}
  ~Helpers() {
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;

  template <class Job>
  void forEach(std::size_t count, const Job& job) {
    if (count == 0) return;
    std::atomic<std::size_t> next{0};
    const std::function<void(unsigned)> work = [&](unsigned worker) {
      for (std::size_t index; (index = next.fetch_add(1, std::memory_order_relaxed)) < count;)
        job(index, worker);
    };
    const unsigned helpers = static_cast<unsigned>(std::min<std::size_t>(workers_, count)) - 1;
    while (threads_.size() < helpers) {
      const auto worker = static_cast<unsigned>(threads_.size() + 1);
      // The helpers ask through the search's gate too.
      threads_.emplace_back([this, worker, gate = &FS::files()] {
        const FS::KeepOff keepOff(gate);
        serve(worker);
      });
    }
    {
      std::lock_guard guard(lock_);
      work_ = &work;
      wanted_ = helpers;
      busy_ = helpers;
      ++round_;
    }
    wake_.notify_all();
    work(0);
    std::unique_lock guard(lock_);
    finished_.wait(guard, [&] { return busy_ == 0; });
    work_ = nullptr;
  }

 private:
  void serve(unsigned worker) {
    std::uint64_t seen = 0;
    std::unique_lock guard(lock_);
    for (;;) {
      wake_.wait(guard, [&] { return stopping_ || round_ != seen; });
      if (stopping_) return;
      seen = round_;
      if (worker > wanted_) continue;
      const std::function<void(unsigned)>* work = work_;
      guard.unlock();
      (*work)(worker);
      guard.lock();
      if (--busy_ == 0) finished_.notify_all();
    }
  }

  const unsigned workers_;
  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  const std::function<void(unsigned)>* work_ = nullptr;
  unsigned wanted_ = 0;
  unsigned busy_ = 0;
  std::uint64_t round_ = 0;
  bool stopping_ = false;
};

// Reads up to `count` bytes; nothing when a read fails.
std::optional<std::size_t> readUpTo(int fd, char* buffer, std::size_t count) {
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t n = ::read(fd, buffer + filled, count - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

// Reads a small file whole in one call: a regular file gives all it holds up to the count asked
// for, so a read that comes back short has met the file's end (asking for one byte more than the
// size expected shows a file that grew). Nothing when the read fails.
std::optional<std::size_t> readSmall(int fd, char* buffer, std::size_t count) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::nullopt;
  }
}

// Reads up to `count` bytes from `offset` on; nothing when a read fails.
std::optional<std::size_t> readAt(int fd, char* buffer, std::size_t count, std::int64_t offset) {
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t n =
        ::pread(fd, buffer + filled, count - filled, static_cast<off_t>(offset) + static_cast<off_t>(filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

FileDescriptor openCandidate(const std::string& path) {
  return FileDescriptor(FS::files().open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
}

// How many files each of `workers` may hold open to compare them side by side: together a quarter
// of the process's descriptor limit, 2 to 64 each. A larger set of alike files is compared in
// parts of that many, whose contents are then joined by their hashes.
std::size_t filesOpenAtOnce(unsigned workers) {
  rlimit limit{};
  std::uint64_t soft = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
    soft = limit.rlim_cur == RLIM_INFINITY ? 65536 : std::min<std::uint64_t>(limit.rlim_cur, 1 << 20);
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(soft / 4 / std::max(workers, 1u), 2, 64));
}

class Search : public ParallelWalk::Visitor {
 public:
  Search(std::int64_t minimum, const std::shared_ptr<ScanCancellation>& cancellation,
         const std::function<void(const Progress&)>& progress)
      : minimum_(minimum),
        token_(cancellation),
        progress_(progress),
        workers_(ParallelWalk::workers(ParallelWalk::Options{})),
        pools_(workers_),
        buffers_(workers_),
        blocks_(workers_),
        openAtOnce_(filesOpenAtOnce(workers_)),
        helpers_(workers_) {}

  bool cancelled() const { return token_ && token_->isCancelled(); }

  // Lists the regular files of at least the minimum size below `root`, on every core.
  void visit(const std::string& root) {
    ParallelWalk::Options options;
    options.followRootLink = true;
    options.automount = true;
    // A network or FUSE mount inside the folder is left alone: it may not answer.
    options.leave = ParallelWalk::Options::Leave::remoteMounts;
    ParallelWalk::run(root, *this, options);
    ++rootIndex_;
    reportListing();
  }

  // The listing as one thread going depth first would have left it: a file reached twice (two
  // names of one file, overlapping roots) is kept under the name met first, and only once.
  std::vector<Ref> accepted() {
    struct Key {
      std::uint64_t device;
      std::uint64_t inode;
      Ref ref;
    };
    std::vector<Key> keys;
    for (std::uint32_t pool = 0; pool < pools_.size(); ++pool) {
      for (std::uint32_t slot = 0; slot < pools_[pool].files.size(); ++slot) {
        const Candidate& file = pools_[pool].files[slot];
        keys.push_back({file.device, file.inode, {pool, slot}});
      }
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
      return a.device != b.device ? a.device < b.device : a.inode < b.inode;
    });
    for (std::size_t start = 0; start < keys.size();) {
      std::size_t end = start + 1;
      while (end < keys.size() && keys[end].device == keys[start].device &&
             keys[end].inode == keys[start].inode)
        ++end;
      std::size_t first = start;
      for (std::size_t other = start + 1; other < end; ++other) {
        if (visitedBefore(keys[other].ref, keys[first].ref)) first = other;
      }
      for (std::size_t other = start; other < end; ++other) {
        if (other != first) file(keys[other].ref).repeated = true;
      }
      start = end;
    }
    std::vector<Ref> refs;
    refs.reserve(keys.size());
    for (const Key& key : keys) {
      if (!file(key.ref).repeated) refs.push_back(key.ref);
    }
    return refs;
  }

  std::vector<DuplicateGroup> compare(std::vector<Ref> refs) {
    std::stable_sort(refs.begin(), refs.end(),
                     [&](const Ref& a, const Ref& b) { return file(a).size > file(b).size; });
    // The runs of one size holding two files or more, largest size first.
    std::vector<std::pair<std::size_t, std::size_t>> sizes;
    std::int64_t total = 0;
    for (std::size_t start = 0; start < refs.size();) {
      std::size_t end = start + 1;
      while (end < refs.size() && file(refs[end]).size == file(refs[start]).size) ++end;
      if (end - start >= 2) {
        sizes.emplace_back(start, end);
        total += static_cast<std::int64_t>(end - start);
      }
      start = end;
    }
    std::vector<DuplicateGroup> groups;
    std::int64_t done = 0;
    for (std::size_t next = 0; next < sizes.size();) {
      std::vector<std::pair<std::size_t, std::size_t>> batch;
      std::size_t files = 0;
      std::int64_t bytes = 0;
      bool stop = false;
      for (; next < sizes.size() && (batch.empty() || (files < batchFiles && bytes < batchBytes)); ++next) {
        if (cancelled()) {
          stop = true;
          break;
        }
        const auto [start, end] = sizes[next];
        batch.emplace_back(start, end);
        files += end - start;
        bytes += file(refs[start]).size * static_cast<std::int64_t>(end - start);
      }
      if (stop) break;
      compareBatch(refs, batch, done, total, groups);
      if (cancelled()) break;
    }
    std::stable_sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
      return a.reclaimable > b.reclaimable;
    });
    return groups;
  }

  // The walk's side: called on its workers.

  bool stopped() override { return cancelled(); }

  bool begin(ParallelWalk::Folder& folder, int, unsigned) override {
    auto state = std::make_unique<FolderState>();
    {
      std::lock_guard guard(foldersLock_);
      if (const ParallelWalk::Folder* parent = folder.parent()) {
        const auto& above = static_cast<const FolderState&>(*parent->data);
        folders_.push_back({joined(folders_[above.record].path, folder.name()), above.record,
                            above.subfolders[folder.ordinal()], rootIndex_});
      } else {
        folders_.push_back({folder.name(), static_cast<std::uint32_t>(folders_.size()), 0, rootIndex_});
      }
      state->record = static_cast<std::uint32_t>(folders_.size() - 1);
    }
    folder.data = std::move(state);
    return true;
  }

  ParallelWalk::Step entry(ParallelWalk::Folder& folder, int, const ParallelWalk::Entry& entry,
                           unsigned worker) override {
    if (cancelled()) return ParallelWalk::Step::stopFolder;
    auto& state = static_cast<FolderState&>(*folder.data);
    const std::uint32_t position = state.position++;
    if (entry.status == nullptr) return ParallelWalk::Step::next;
    const struct stat& status = *entry.status;
    if (S_ISDIR(status.st_mode)) {
      if (skipped(entry.name)) return ParallelWalk::Step::next;
      state.subfolders.push_back(position);
      return ParallelWalk::Step::enter;
    }
    if (S_ISREG(status.st_mode) && status.st_size >= minimum_) {
      Pool& pool = pools_[worker];
      const std::string_view name = entry.name;
      Candidate candidate;
      candidate.device = static_cast<std::uint64_t>(status.st_dev);
      candidate.inode = static_cast<std::uint64_t>(status.st_ino);
      candidate.size = static_cast<std::int64_t>(status.st_size);
      candidate.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec);
      candidate.allocated = static_cast<std::int64_t>(status.st_blocks) * 512;
      candidate.folder = state.record;
      candidate.position = position;
      candidate.name = static_cast<std::uint32_t>(pool.names.size());
      candidate.nameLength = static_cast<std::uint16_t>(name.size());
      pool.names.append(name);
      pool.files.push_back(candidate);
      listed_.fetch_add(1, std::memory_order_relaxed);
      if (worker == 0) reportListing();
    }
    return ParallelWalk::Step::next;
  }

 private:
  Candidate& file(const Ref& ref) { return pools_[ref.pool].files[ref.slot]; }

  std::string path(const Ref& ref) const {
    const Pool& pool = pools_[ref.pool];
    const Candidate& candidate = pool.files[ref.slot];
    return joined(folders_[candidate.folder].path, pool.name(candidate));
  }

  // "Listing files" for every 500 files listed since the last report, on the calling thread
  // (worker 0) only.
  void reportListing() {
    if (!progress_) return;
    const std::int64_t listed = listed_.load(std::memory_order_relaxed);
    while (reported_ + 500 <= listed) {
      reported_ += 500;
      progress_({tr("Listing files"), reported_, 0});
    }
  }

  // Whether a depth-first visit of the roots in order meets `a` before `b`: compare their roots,
  // then the positions along their folders from the root down, then in their folder.
  bool visitedBefore(const Ref& a, const Ref& b) {
    const auto trail = [&](const Candidate& file) {
      std::vector<std::uint32_t> positions{file.position};
      for (std::uint32_t folder = file.folder; folders_[folder].parent != folder;
           folder = folders_[folder].parent)
        positions.push_back(folders_[folder].position);
      std::reverse(positions.begin(), positions.end());
      return positions;
    };
    const Candidate& first = file(a);
    const Candidate& second = file(b);
    const std::uint32_t rootA = folders_[first.folder].root;
    const std::uint32_t rootB = folders_[second.folder].root;
    if (rootA != rootB) return rootA < rootB;
    return trail(first) < trail(second);
  }

  // One file on its way through the stages of a batch. Its path is put together when it is opened
  // (only copies found keep theirs, in their group).
  struct Work {
    Ref ref;
    std::int64_t size = 0;
    std::int64_t modified = 0;
    bool failed = false;   // could not be opened or read, changed, or alone: it drops out
    std::size_t head = 0;  // hash of the first few KiB (and above 128 KiB, of the last few)
    std::string contents;  // all of a file of up to the head block, as the first stage read it
    bool kept = false;     // `contents` holds it (else it is read again if still alike)
  };

  // Files of one size still alike after the first stage, compared with each other in full.
  struct Candidates {
    std::size_t size = 0;  // which size of the batch
    std::vector<Work*> files;
    bool whole = true;  // all such files of the size, not a part of them
    bool headsRead = true;  // the first stage compared them already (else the full comparison does)
  };

  // Copies of one contents, as the full comparison found them or, per size, as they are kept.
  struct Found {
    std::string quick;  // the quick key, where known
    std::string full;   // SHA-256 of the contents
    std::vector<const Work*> copies;
  };

  // Every stage narrows the files of each size to those still alike, cheapest first: the first few
  // KiB (all of a small file, whose bytes are kept) and, above 128 KiB, the last few, compared
  // before anything is hashed; then the files still alike are read side by side and compared
  // block by block, each file dropping out at its first difference, and only one copy of what
  // proved equal is hashed. Candidates are spread over the cores. The groups come out as one file
  // at a time would have found them: by size, largest first, then by quick key and contents hash.
  void compareBatch(const std::vector<Ref>& refs,
                    const std::vector<std::pair<std::size_t, std::size_t>>& batch, std::int64_t& done,
                    std::int64_t total, std::vector<DuplicateGroup>& groups) {
    std::vector<std::vector<Work>> bySize(batch.size());
    std::vector<Work*> all;
    kept_.store(0, std::memory_order_relaxed);
    for (std::size_t s = 0; s < batch.size(); ++s) {
      bySize[s].reserve(batch[s].second - batch[s].first);
      for (std::size_t at = batch[s].first; at < batch[s].second; ++at) {
        Work work;
        work.ref = refs[at];
        work.size = file(refs[at]).size;
        work.modified = file(refs[at]).modified;
        bySize[s].push_back(std::move(work));
      }
    }
    // A size of few enough files for a worker to hold them all open (and of more than a head
    // block) skips the first stage as a stage of its own: the full comparison opens its files once
    // and compares their heads and tails first, and goes on from the head it read.
    std::vector<bool> together(bySize.size());
    for (std::size_t s = 0; s < bySize.size(); ++s) {
      together[s] = bySize[s].front().size > static_cast<std::int64_t>(headBlock) && bySize[s].size() <= openAtOnce_;
      if (together[s]) continue;
      for (Work& work : bySize[s]) all.push_back(&work);
    }
    helpers_.forEach(all.size(), [&](std::size_t index, unsigned worker) { headKey(*all[index], worker); });
    alike(bySize, [](const Work& work) { return work.head; });

    for (const auto& [start, end] : batch) {
      done += static_cast<std::int64_t>(end - start);
      if (progress_) progress_({tr("Comparing contents"), done, total});
    }

    // The files of one size and first stage's key. Where they are more than a worker may hold open,
    // they are compared in parts of that many, each of whose contents is hashed even when only one
    // file of the part holds it; the parts' contents are joined by their hashes.
    std::vector<Candidates> sets;
    for (std::size_t s = 0; s < bySize.size(); ++s) {
      std::map<std::size_t, std::vector<Work*>> byHead;
      for (Work& work : bySize[s]) {
        if (!work.failed) byHead[work.head].push_back(&work);
      }
      for (auto& [head, files] : byHead) {
        const bool whole = files.front()->size <= static_cast<std::int64_t>(headBlock) ||
                           files.size() <= openAtOnce_;
        if (whole) {
          sets.push_back({s, std::move(files), true, !together[s]});
          continue;
        }
        for (std::size_t from = 0; from < files.size(); from += openAtOnce_)
          sets.push_back({s, std::vector<Work*>(files.begin() + static_cast<std::ptrdiff_t>(from),
                                                files.begin() + static_cast<std::ptrdiff_t>(
                                                                    std::min(files.size(), from + openAtOnce_))),
                          false, true});
      }
    }
    std::vector<std::vector<Found>> settled(sets.size());
    helpers_.forEach(sets.size(), [&](std::size_t index, unsigned worker) {
      settled[index] = settle(sets[index].files, sets[index].whole, sets[index].headsRead, worker);
    });

    // Per size, the contents held by two files or more. Where a size holds more than one, they go
    // by their quick keys, which files above 128 KiB get only now (from one copy each).
    std::vector<std::map<std::string, Found>> byHash(bySize.size());
    for (std::size_t index = 0; index < sets.size(); ++index) {
      for (Found& contents : settled[index]) {
        Found& joined = byHash[sets[index].size][contents.full];
        if (joined.full.empty()) {
          joined.full = contents.full;
          joined.quick = std::move(contents.quick);
        }
        joined.copies.insert(joined.copies.end(), contents.copies.begin(), contents.copies.end());
      }
    }
    std::vector<std::vector<Found>> foundBySize;
    std::vector<Found*> unordered;
    for (auto& contentsOfSize : byHash) {
      std::vector<Found>& found = foundBySize.emplace_back();
      for (auto& [hash, contents] : contentsOfSize) {
        if (contents.copies.size() >= 2) found.push_back(std::move(contents));
      }
      if (found.size() < 2) continue;
      for (Found& contents : found) {
        if (contents.quick.empty()) unordered.push_back(&contents);
      }
    }
    helpers_.forEach(unordered.size(), [&](std::size_t index, unsigned worker) {
      Found& contents = *unordered[index];
      for (const Work* copy : contents.copies) {
        if (auto quick = quickKey(*copy, worker)) {
          contents.quick = std::move(*quick);
          break;
        }
      }
    });

    const std::size_t first = groups.size();
    std::vector<std::vector<const Work*>> members;
    for (std::vector<Found>& found : foundBySize) {
      std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.quick, a.full) < std::tie(b.quick, b.full);
      });
      for (Found& contents : found) {
        groups.push_back(group(contents.full, contents.copies.front()->size, contents.copies));
        members.push_back(std::move(contents.copies));
      }
    }
    reclaim(groups, first, members);
  }

  // Adds to each new group the bytes each copy but the first would give back: its allocated size
  // as listed or, on a volume whose files can share blocks, the part of it no other file shares.
  void reclaim(std::vector<DuplicateGroup>& groups, std::size_t first,
               const std::vector<std::vector<const Work*>>& members) {
    struct Copy {
      std::size_t group;
      const Candidate* file;
      const std::string* path;  // in its group
      std::int64_t bytes;
    };
    std::vector<Copy> copies;
    std::map<std::uint64_t, bool> sharing;  // per device, asked of the first copy that opens
    for (std::size_t g = first; g < groups.size(); ++g) {
      const std::vector<const Work*>& copiesOfGroup = members[g - first];
      for (std::size_t c = 1; c < copiesOfGroup.size(); ++c) {
        const Candidate& listed = file(copiesOfGroup[c]->ref);
        copies.push_back({g, &listed, &groups[g].paths[c], listed.allocated});
        if (sharing.contains(listed.device)) continue;
        if (const FileDescriptor fd = openCandidate(groups[g].paths[c]))
          sharing[listed.device] = FileExtents::volumeMayShareBlocks(fd.get());
      }
    }
    std::vector<Copy*> shared;
    for (Copy& copy : copies) {
      const auto volume = sharing.find(copy.file->device);
      if (volume != sharing.end() && volume->second) shared.push_back(&copy);
    }
    helpers_.forEach(shared.size(), [&](std::size_t index, unsigned) {
      Copy& copy = *shared[index];
      if (const FileDescriptor fd = openCandidate(*copy.path)) {
        if (const auto unshared = FileExtents::unsharedBytes(fd.get()))
          copy.bytes = std::min(*unshared, copy.bytes);
      }
    });
    for (const Copy& copy : copies) groups[copy.group].reclaimable += copy.bytes;
  }

  // Keeps, per size, the files that share their key with another file of that size.
  template <class Key>
  static void alike(std::vector<std::vector<Work>>& bySize, const Key& key) {
    for (auto& works : bySize) {
      std::map<decltype(key(works.front())), int> counts;
      for (const Work& work : works) {
        if (!work.failed) ++counts[key(work)];
      }
      for (Work& work : works) {
        if (!work.failed && counts[key(work)] < 2) {
          work.failed = true;  // alone: never read further
          release(work.contents);
        }
      }
    }
  }

  // The worker's buffer of at least `size` bytes, left uninitialised: every read fills what it uses.
  char* buffer(unsigned worker, std::size_t size) {
    Buffer& buffer = buffers_[worker];
    if (buffer.size < size) {
      buffer.data = std::make_unique_for_overwrite<char[]>(size);
      buffer.size = size;
    }
    return buffer.data.get();
  }

  // The first 4 KiB (the whole file when it is that small, kept for the full comparison while the
  // batch's budget lasts: one byte more is asked for, so a file that grew since the listing is seen
  // to differ), and above 128 KiB the last 4 KiB too.
  void headKey(Work& work, unsigned worker) {
    const FileDescriptor fd = openCandidate(path(work.ref));
    if (!fd) {
      work.failed = true;
      return;
    }
    char* data = buffer(worker, headBlock + tailBlock + 1);
    const bool whole = work.size <= static_cast<std::int64_t>(headBlock);
    const std::size_t want = whole ? static_cast<std::size_t>(work.size) + 1 : headBlock;
    const auto got = whole ? readSmall(fd.get(), data, want) : readUpTo(fd.get(), data, want);
    if (!got || *got != (whole ? want - 1 : want)) {
      work.failed = true;
      return;
    }
    std::size_t length = *got;
    if (work.size > 2 * quickBlock) {
      const auto tail =
          readAt(fd.get(), data + length, tailBlock, work.size - static_cast<std::int64_t>(tailBlock));
      if (!tail || *tail != tailBlock) {
        work.failed = true;
        return;
      }
      length += tailBlock;
    }
    if (whole && kept_.fetch_add(length, std::memory_order_relaxed) + length <= keptAtMost) {
      work.contents.assign(data, length);
      work.kept = true;
    }
    work.head = std::hash<std::string_view>()(std::string_view(data, length));
  }

  // SHA-256 of the first and last 64 KiB of a file above 128 KiB; nothing when it cannot be read.
  std::optional<std::string> quickKey(const Work& work, unsigned worker) {
    const FileDescriptor fd = openCandidate(path(work.ref));
    if (!fd) return std::nullopt;
    char* data = buffer(worker, 2 * quickBlock);
    const auto head = readUpTo(fd.get(), data, quickBlock);
    if (!head) return std::nullopt;
    const auto tail = readAt(fd.get(), data + *head, quickBlock, work.size - quickBlock);
    if (!tail) return std::nullopt;
    return Sha256::hex(std::string_view(data, *head + *tail));
  }

  // A file being compared side by side, and what is known of its holes.
  struct Open {
    Work* work;
    FileDescriptor fd;
    bool sparse = false;  // its holes are looked up
    bool sized = false;   // its size was checked when it opened, and is again at the end
    std::int64_t holeFrom = 0, holeUntil = 0;  // the last hole found
    std::int64_t dataFrom = 0, dataUntil = 0;  // the last data found

    // Where the hole that `offset` lies in ends (at most `size`); `offset` itself where it holds
    // data, or where holes are not looked up.
    std::int64_t holeEnd(std::int64_t offset, std::int64_t size) {
      if (!sparse) return offset;
      if (offset >= holeFrom && offset < holeUntil) return holeUntil;
      if (offset >= dataFrom && offset < dataUntil) return offset;
      const off_t data = ::lseek(fd.get(), static_cast<off_t>(offset), SEEK_DATA);
      if (data < 0 && errno != ENXIO) {
        sparse = false;
        return offset;
      }
      if (data < 0 || data > offset) {  // a hole, to the next data or (no data left) to the end
        holeFrom = offset;
        holeUntil = data < 0 ? size : std::min<std::int64_t>(data, size);
        return holeUntil;
      }
      const off_t end = ::lseek(fd.get(), static_cast<off_t>(offset), SEEK_HOLE);
      if (end <= offset) {
        sparse = false;
        return offset;
      }
      dataFrom = offset;
      dataUntil = end;
      return offset;
    }

    // Whether a file whose holes were looked up still has `size`: one that shrank reads as a hole.
    bool stillOfSize(std::int64_t size) const {
      if (!sized) return true;
      struct stat status {};
      return ::fstat(fd.get(), &status) == 0 && status.st_size == size;
    }
  };

  // The contents that two files or more of `files` (one size, alike so far) hold, each hashed once;
  // when the files are only a part of those alike (not `whole`), also the contents that one of
  // them holds alone. Files of up to 4 KiB were read whole by the first stage (those it did not
  // keep are read again, and must still have their size). Larger ones are read side by side, block
  // by block; after each block the files of one contents so far split by what they read, and a
  // file left alone (in a whole set), or whose read fails or ends early, drops out at once. Each
  // contents' SHA-256 is fed one copy's blocks; where one contents splits, the parts carry on from
  // a copy of its state. A file found longer than its listed size drops out too. Up to 128 KiB the
  // quick key comes from the same bytes: the first 64 KiB, all of a file of up to 64 KiB. Where the
  // first stage has not compared them (not `headsRead`), their first 4 KiB (and above 128 KiB,
  // their last 4 KiB) are compared first, and the reading goes on after that head.
  std::vector<Found> settle(const std::vector<Work*>& files, bool whole, bool headsRead, unsigned worker) {
    std::vector<Found> found;
    const auto dropAll = [&] {
      for (Work* work : files) {
        work->failed = true;
        release(work->contents);
      }
    };
    if (cancelled()) {
      dropAll();
      return found;
    }
    const std::int64_t size = files.front()->size;
    if (size <= static_cast<std::int64_t>(headBlock)) {
      std::vector<std::string> reread;
      reread.reserve(files.size());  // never moved: the map below holds views of them
      std::map<std::string_view, std::vector<const Work*>> byContents;
      for (Work* work : files) {
        if (work->kept) {
          byContents[work->contents].push_back(work);
          continue;
        }
        const FileDescriptor fd = openCandidate(path(work->ref));
        char* data = buffer(worker, headBlock + 1);
        const auto got = fd ? readSmall(fd.get(), data, static_cast<std::size_t>(size) + 1) : std::nullopt;
        if (!got || *got != static_cast<std::size_t>(size)) {
          work->failed = true;
          continue;
        }
        byContents[reread.emplace_back(data, *got)].push_back(work);
      }
      for (auto& [contents, copies] : byContents) {
        if (copies.size() < 2) continue;
        const std::string hash = Sha256::hex(contents);
        found.push_back({hash, hash, std::move(copies)});
      }
      for (Work* work : files) release(work->contents);
      return found;
    }

    std::vector<Open> open;
    open.reserve(files.size());
    for (Work* work : files) {
      FileDescriptor fd = openCandidate(path(work->ref));
      if (!fd) {
        work->failed = true;
        continue;
      }
      // A file read in many blocks is read ahead further; a short one is not worth the call.
      if (size > readAheadAtLeast) ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
      Open& opened = open.emplace_back(Open{work, std::move(fd)});
      // A file with fewer bytes allocated than its size has holes (or is compressed): its holes are
      // looked up rather than read, once it is seen to still have its listed size.
      if (size > sparseAtLeast && file(work->ref).allocated < size) {
        struct stat status {};
        opened.sparse = opened.sized = ::fstat(opened.fd.get(), &status) == 0 && status.st_size == size;
      }
    }
    struct Contents {
      std::vector<std::size_t> members;  // in `open`
      std::unique_ptr<Sha256> hash;
      std::string quick;
    };
    std::vector<Contents> contents;
    const std::size_t fewest = whole ? 2 : 1;  // copies a contents needs to be followed
    const auto drop = [&](std::size_t member) {
      open[member].work->failed = true;
      open[member].fd.reset();
    };
    if (open.size() < fewest) {
      for (std::size_t member = 0; member < open.size(); ++member) drop(member);
      return found;
    }
    Blocks& blocks = blocks_[worker];
    blocks.prepare(blockFor(open.size()));
    const auto giveBack = [&](const char* block) {
      if (block != zeros()) blocks.give(const_cast<char*>(block));
    };
    std::int64_t start = 0;
    if (headsRead) {
      Contents all{{}, std::make_unique<Sha256>(), {}};
      for (std::size_t member = 0; member < open.size(); ++member) all.members.push_back(member);
      contents.push_back(std::move(all));
    } else {
      // Head and tail side by side, into one block per file (a block holds both); a contents
      // starts with the head of one copy.
      const std::size_t tail = size > 2 * quickBlock ? tailBlock : 0;
      struct Part {
        char* block;
        std::vector<std::size_t> members;
      };
      std::vector<Part> parts;
      for (std::size_t member = 0; member < open.size(); ++member) {
        char* read = blocks.take();
        const auto head = readAt(open[member].fd.get(), read, headBlock, 0);
        const auto end = tail == 0 ? std::optional<std::size_t>(0)
                                   : readAt(open[member].fd.get(), read + headBlock, tail,
                                            size - static_cast<std::int64_t>(tail));
        if (!head || *head != headBlock || !end || *end != tail) {
          blocks.give(read);
          drop(member);
          continue;
        }
        const auto part = std::find_if(parts.begin(), parts.end(), [&](const Part& part) {
          return std::memcmp(part.block, read, headBlock + tail) == 0;
        });
        if (part != parts.end()) {
          part->members.push_back(member);
          blocks.give(read);
        } else {
          parts.push_back({read, {member}});
        }
      }
      for (Part& part : parts) {
        if (part.members.size() < fewest) {
          for (const std::size_t member : part.members) drop(member);  // alone: no copy of it here
        } else {
          Contents& same = contents.emplace_back(Contents{std::move(part.members), std::make_unique<Sha256>(), {}});
          same.hash->update(part.block, headBlock);
        }
        blocks.give(part.block);
      }
      start = static_cast<std::int64_t>(headBlock);
    }
    if (contents.empty()) return found;
    for (std::int64_t offset = start; offset < size && !contents.empty();) {
      if (cancelled()) {
        dropAll();
        return {};
      }
      // The first block ends at 64 KiB, where the quick key of a file of up to 128 KiB ends.
      std::size_t length = static_cast<std::size_t>(std::min<std::int64_t>(
          static_cast<std::int64_t>(blocks.size), size - offset));
      // Where every copy still followed lies in a hole past this block, the step goes on to the
      // nearest end of those holes: nothing is read, and only the hash is fed the zeros.
      std::int64_t holesEnd = size;
      for (const Contents& same : contents) {
        for (const std::size_t member : same.members)
          holesEnd = std::min(holesEnd, open[member].holeEnd(offset, size));
      }
      if (holesEnd > offset + static_cast<std::int64_t>(length))
        length = static_cast<std::size_t>(holesEnd - offset);
      if (offset < quickBlock) length = std::min(length, static_cast<std::size_t>(quickBlock - offset));
      std::vector<Contents> next;
      for (Contents& same : contents) {
        struct Part {
          const char* block;
          std::vector<std::size_t> members;
        };
        std::vector<Part> parts;
        for (const std::size_t member : same.members) {
          const char* block = nullptr;
          if (open[member].holeEnd(offset, size) >= offset + static_cast<std::int64_t>(length)) {
            block = zeros();  // all a hole: the same for every such copy, however long
          } else {
            char* read = blocks.take();
            const auto got = readAt(open[member].fd.get(), read, length, offset);
            if (!got || *got != length) {
              blocks.give(read);
              drop(member);
              continue;
            }
            block = read;
          }
          const auto part = std::find_if(parts.begin(), parts.end(), [&](const Part& part) {
            return part.block == block || std::memcmp(part.block, block, length) == 0;
          });
          if (part != parts.end()) {
            part->members.push_back(member);
            giveBack(block);
          } else {
            parts.push_back({block, {member}});
          }
        }
        std::size_t kept = 0;
        for (const Part& part : parts) kept += part.members.size() >= fewest ? 1 : 0;
        for (Part& part : parts) {
          if (part.members.size() < fewest) {
            for (const std::size_t member : part.members) drop(member);  // alone: no copy of it here
          } else {
            Contents& carried = next.emplace_back();
            carried.members = std::move(part.members);
            carried.hash = --kept == 0 ? std::move(same.hash) : same.hash->copy();
            if (part.block == zeros()) {
              for (std::size_t fed = 0; fed < length; fed += zeroBytes)
                carried.hash->update(zeros(), std::min(zeroBytes, length - fed));
            } else {
              carried.hash->update(part.block, length);
            }
            carried.quick = same.quick;
          }
          giveBack(part.block);
        }
      }
      contents = std::move(next);
      offset += static_cast<std::int64_t>(length);
      if (offset == quickBlock && size <= 2 * quickBlock) {
        for (Contents& same : contents) same.quick = size <= quickBlock ? std::string() : same.hash->copy()->hex();
      }
    }
    // Every copy must end where its listed size does.
    char* probe = blocks.take();
    for (Contents& same : contents) {
      std::erase_if(same.members, [&](std::size_t member) {
        const auto got = readAt(open[member].fd.get(), probe, 1, size);
        if (got && *got == 0 && open[member].stillOfSize(size)) return false;
        drop(member);
        return true;
      });
      if (same.members.size() < fewest) {
        for (const std::size_t member : same.members) drop(member);
        continue;
      }
      Found& result = found.emplace_back();
      result.full = same.hash->hex();
      result.quick = size <= quickBlock ? result.full : std::move(same.quick);
      for (const std::size_t member : same.members) result.copies.push_back(open[member].work);
    }
    blocks.give(probe);
    return found;
  }

  // The block in which `files` copies are read side by side: 64 KiB for a few, less for many, so
  // that a worker holds about 256 KiB however many copies differ (larger blocks save no processor
  // time: the reads' cost is in the bytes copied, not in their number).
  static std::size_t blockFor(std::size_t files) {
    std::size_t block = std::size_t{64} << 10;
    while (block > (std::size_t{16} << 10) && block * std::max<std::size_t>(files, 4) > (std::size_t{256} << 10))
      block /= 2;
    return block;
  }

  // A worker's blocks for the side-by-side comparison, reused from one set of files to the next.
  struct Blocks {
    std::size_t size = 0;
    std::vector<std::unique_ptr<char[]>> owned;
    std::vector<char*> spare;

    void prepare(std::size_t blockSize) {
      if (blockSize == size) return;
      owned.clear();
      spare.clear();
      size = blockSize;
    }
    char* take() {
      if (spare.empty()) {
        owned.push_back(std::make_unique_for_overwrite<char[]>(size));
        return owned.back().get();
      }
      char* block = spare.back();
      spare.pop_back();
      return block;
    }
    void give(char* block) { spare.push_back(block); }
  };

  // The group of these copies, which it puts in the order they are kept: oldest first, then
  // shorter path, then by text.
  DuplicateGroup group(const std::string& hash, std::int64_t size, std::vector<const Work*>& copies) const {
    struct Order {
      std::int64_t modified;
      std::size_t length;
      std::string path;
      const Work* copy;
    };
    std::vector<Order> order;
    order.reserve(copies.size());
    std::unique_ptr<icu::BreakIterator> characters;
    for (const Work* copy : copies) {
      std::string text = path(copy->ref);
      const std::size_t length = characterCount(text, characters);
      order.push_back({copy->modified, length, std::move(text), copy});
    }
    std::sort(order.begin(), order.end(), [](const Order& a, const Order& b) {
      if (a.modified != b.modified) return a.modified < b.modified;
      if (a.length != b.length) return a.length < b.length;
      return a.path < b.path;
    });
    DuplicateGroup result{hash, size, {}, 0};
    result.paths.reserve(order.size());
    for (std::size_t at = 0; at < order.size(); ++at) {
      copies[at] = order[at].copy;
      result.paths.push_back(std::move(order[at].path));
    }
    return result;
  }

  struct Buffer {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
  };
  const std::int64_t minimum_;
  const std::shared_ptr<ScanCancellation> token_;
  const std::function<void(const Progress&)>& progress_;
  const unsigned workers_;
  std::vector<Pool> pools_;      // per worker
  std::vector<Buffer> buffers_;  // per worker
  std::vector<Blocks> blocks_;   // per worker
  const std::size_t openAtOnce_;  // files a worker compares side by side at most
  Helpers helpers_;
  std::mutex foldersLock_;
  std::vector<FolderRecord> folders_;
  std::uint32_t rootIndex_ = 0;
  std::atomic<std::int64_t> listed_{0};
  std::atomic<std::size_t> kept_{0};  // bytes of small files the first stage keeps in this batch
  std::int64_t reported_ = 0;
};

}  // namespace

const std::set<std::string>& skippedNames() {
  static const std::set<std::string> names = {"node_modules", ".git",        ".svn", ".hg",    ".build",
                                              ".gradle",      "DerivedData", "Pods", ".Trash", ".cache",
                                              "target",       ".venv",       "venv", ".npm",   "__pycache__",
                                              ".cargo",       ".rustup",     ".m2",  "Library"};
  return names;
}

const std::set<std::string>& skippedExtensions() {
  static const std::set<std::string> extensions = {"app",       "photoslibrary", "musiclibrary", "tvlibrary",
                                                   "framework", "bundle",        "xcarchive",    "pkg",
                                                   "dmg",       "sparsebundle"};
  return extensions;
}

std::vector<DuplicateGroup> find(const std::vector<std::string>& roots, std::int64_t minimum,
                                 const std::shared_ptr<ScanCancellation>& cancellation,
                                 const std::function<void(const Progress&)>& progress) {
  Search search(minimum, cancellation, progress);
  for (const std::string& root : roots) {
    if (search.cancelled()) break;
    search.visit(FS::standardized(root));
  }
  if (search.cancelled()) return {};
  return search.compare(search.accepted());
}

}  // namespace ostrel::Duplicates
