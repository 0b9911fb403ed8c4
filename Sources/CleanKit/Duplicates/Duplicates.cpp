#include "CleanKit/Duplicates/Duplicates.h"

#include "AgentCore/Files/PathForm.h"
#include "CleanKit/FileSystem/BulkWalk.h"
#include "CleanKit/Model/Sha256.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>

namespace ostrel::Duplicates {
namespace {

constexpr std::size_t quickBlock = 65536;
constexpr std::size_t fullBlock = 1048576;

struct Candidate {
  std::string path;
  std::int64_t modified = 0;
};

// A path's length in characters as a reader sees them (grapheme clusters: "é" written as "e" and a
// combining accent is one), not in bytes; bytes that are no UTF-8 count one each.
std::size_t characterCount(const std::string& path) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !characters) return path.size();
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(path.data(), static_cast<int32_t>(path.size())));
  characters->setText(text);
  std::size_t count = 0;
  while (characters->next() != icu::BreakIterator::DONE) ++count;
  return count;
}

class Search {
 public:
  Search(std::int64_t minimum, const std::shared_ptr<ScanCancellation>& cancellation,
         const std::function<void(const Progress&)>& progress)
      : minimum_(minimum), token_(cancellation), progress_(progress) {}

  bool cancelled() const { return token_ && token_->isCancelled(); }

  void visit(const std::string& folder) {
    if (cancelled()) return;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    // Status is read relative to the open folder: no path lookup per entry.
    struct Entry {
      std::string name;
      bool ok;
      struct stat status;
    };
    std::vector<Entry> entries;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      Entry read{std::string(name), false, {}};
      read.ok = ::fstatat(::dirfd(listing), entry->d_name, &read.status, AT_SYMLINK_NOFOLLOW) == 0;
      entries.push_back(std::move(read));
    }
    ::closedir(listing);
    for (const Entry& entry : entries) {
      if (cancelled()) return;
      if (!entry.ok) continue;
      const struct stat& status = entry.status;
      const std::string path = folder == "/" ? "/" + entry.name : folder + "/" + entry.name;
      if (S_ISDIR(status.st_mode)) {
        if (!skipped(entry.name)) visit(path);
      } else if (S_ISREG(status.st_mode) && status.st_size >= minimum_) {
        if (!seen_
                 .insert(
                     {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)})
                 .second) {
          continue;
        }
        bySize_[status.st_size].push_back({path, static_cast<std::int64_t>(status.st_mtim.tv_sec)});
        ++accepted_;
        if (accepted_ % 500 == 0 && progress_) progress_({tr("Listing files"), accepted_, 0});
      }
    }
  }

  std::vector<DuplicateGroup> compare() {
    std::vector<DuplicateGroup> groups;
    std::int64_t total = 0;
    for (const auto& [size, files] : bySize_) {
      if (files.size() >= 2) total += static_cast<std::int64_t>(files.size());
    }
    std::int64_t done = 0;
    for (auto it = bySize_.rbegin(); it != bySize_.rend(); ++it) {
      const std::int64_t size = it->first;
      const std::vector<Candidate>& files = it->second;
      if (files.size() < 2) continue;
      if (cancelled()) break;
      std::map<std::string, std::vector<const Candidate*>> byQuickKey;
      for (const Candidate& file : files) {
        if (auto key = quickKey(file.path, size)) byQuickKey[*key].push_back(&file);
      }
      // Up to 64 KiB the quick hash covered the whole file: it is already the full hash.
      const bool quickIsFull = size <= static_cast<std::int64_t>(quickBlock);
      done += static_cast<std::int64_t>(files.size());
      if (progress_) progress_({tr("Comparing contents"), done, total});
      for (const auto& [quick, alike] : byQuickKey) {
        if (alike.size() < 2) continue;
        if (quickIsFull) {
          groups.push_back(group(quick, size, alike));
          continue;
        }
        std::map<std::string, std::vector<const Candidate*>> byHash;
        for (const Candidate* file : alike) {
          if (cancelled()) break;
          if (auto hash = fullHash(file->path)) byHash[*hash].push_back(file);
        }
        for (auto& [hash, copies] : byHash) {
          if (copies.size() >= 2) groups.push_back(group(hash, size, copies));
        }
      }
    }
    std::stable_sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
      return a.reclaimable > b.reclaimable;
    });
    return groups;
  }

 private:
  static bool skipped(const std::string& name) {
    if (skippedNames().contains(name)) return true;
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return skippedExtensions().contains(extension);
  }

  // Reads up to `count` bytes; nothing when a read fails.
  static std::optional<std::size_t> readUpTo(int fd, char* buffer, std::size_t count) {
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

  std::optional<std::string> quickKey(const std::string& path, std::int64_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    buffer_.resize(2 * quickBlock);
    auto head = readUpTo(fd, buffer_.data(), quickBlock);
    std::optional<std::size_t> tail = 0;
    if (head && size > static_cast<std::int64_t>(2 * quickBlock)) {
      ::lseek(fd, static_cast<off_t>(size - static_cast<std::int64_t>(quickBlock)), SEEK_SET);
      tail = readUpTo(fd, buffer_.data() + *head, quickBlock);
    }
    ::close(fd);
    if (!head || !tail) return std::nullopt;  // a failed read drops the file like one that cannot be opened
    // Up to 64 KiB this key stands for the whole contents (see `compare`), which holds only while
    // the file still has the size it was listed with: one that grew or shrank drops out.
    if (size <= static_cast<std::int64_t>(quickBlock) && static_cast<std::int64_t>(*head) != size)
      return std::nullopt;
    return Sha256::hex(std::string_view(buffer_.data(), *head + *tail));
  }

  std::optional<std::string> fullHash(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    buffer_.resize(fullBlock);
    Sha256 hash;
    for (;;) {
      if (cancelled()) {
        ::close(fd);
        return std::nullopt;
      }
      const ssize_t n = ::read(fd, buffer_.data(), fullBlock);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(fd);
        return std::nullopt;
      }
      if (n == 0) break;
      hash.update(buffer_.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return hash.hex();
  }

  static DuplicateGroup group(const std::string& hash, std::int64_t size,
                              std::vector<const Candidate*> copies) {
    std::map<const Candidate*, std::size_t> length;
    for (const Candidate* copy : copies) length[copy] = characterCount(copy->path);
    std::sort(copies.begin(), copies.end(), [&length](const Candidate* a, const Candidate* b) {
      if (a->modified != b->modified) return a->modified < b->modified;
      if (length[a] != length[b]) return length[a] < length[b];
      return a->path < b->path;
    });
    DuplicateGroup result{hash, size, {}, 0};
    for (size_t i = 0; i < copies.size(); ++i) {
      result.paths.push_back(copies[i]->path);
      if (i == 0) continue;
      const auto fileSize = BulkWalk::fileSize(copies[i]->path);
      result.reclaimable += fileSize ? fileSize->privateSize : size;
    }
    return result;
  }

  std::int64_t minimum_;
  std::shared_ptr<ScanCancellation> token_;
  const std::function<void(const Progress&)>& progress_;
  std::map<std::int64_t, std::vector<Candidate>> bySize_;
  struct FileKeyHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& key) const {
      return std::hash<std::uint64_t>()(key.first * 0x9E3779B97F4A7C15ULL ^ key.second);
    }
  };
  // (device, inode) of every accepted file, so a file reached twice is listed once.
  std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, FileKeyHash> seen_;
  std::int64_t accepted_ = 0;
  std::vector<char> buffer_;
};

// A root in standard form: a leading "~" expanded, empty and "." components dropped, ".."
// taking away the component before it.
std::string standardized(const std::string& path) {
  if (path == "~" || path.starts_with("~/"))
    return PathForm::standardized(SystemPaths::home().string() + path.substr(1));
  return PathForm::standardized(path);
}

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
  for (const std::string& root : roots) search.visit(standardized(root));
  if (search.cancelled()) return {};
  return search.compare();
}

}  // namespace ostrel::Duplicates
