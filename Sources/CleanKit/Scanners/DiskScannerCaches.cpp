#include "CleanKit/Scanners/DiskScanner.h"

#include "AgentCore/Files/FileContents.h"
#include "AgentCore/Files/Guard.h"
#include "AgentCore/Files/PathForm.h"
#include "AgentCore/Text/JsonNumber.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Format/ByteFormat.h"
#include "CleanKit/Rules/Rules.h"
#include "CleanKit/Scanners/AIModels.h"
#include "CleanKit/Scanners/AISessions.h"
#include "CleanKit/Scanners/AITools.h"
#include "CleanKit/Scanners/ItemIDs.h"
#include "CleanKit/Scanners/UsersWork.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/MountPoints.h"
#include "Platform/Files/MountsBelow.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/JsonText.h"
#include "Platform/Text/LogText.h"
#include "Platform/Text/Utf8.h"

#include <nlohmann/json.hpp>

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_set>

namespace ostrel {
namespace {

// Cache folders of the system and of this program, by the start of their names.
constexpr std::array<std::string_view, 11> skippedCaches = {
    "com.apple.", "CloudKit", "dev.ostrel",  "familycircled", "FamilyCircle",  "GameKit",
    "Metadata",   "PassKit",  "storeassetd", "SiriTTS",       "TemporaryItems"};

// What a Linux desktop keeps in the user's cache folder that is no cache to throw away:
// - "tracker": GNOME's file index (tracker3, and tracker before it); its miner keeps it open and
//   would index the whole home again;
// - "ibus": the input method's learned words (ibus-libpinyin and ibus-pinyin keep their user
//   dictionaries there);
// - "obexd": files received over Bluetooth, which BlueZ's obexd stores there by default;
// - "sessions": sessions saved by xfce4-session, restored at the next login;
// - "keyring" and "dconf": gnome-keyring's folder and dconf's change-notice file of the running
//   session, placed there (GLib's fallback) when the session has no runtime folder.
// Caches that hold what the user has not saved anywhere else:
// - "rclone": a mount's VFS cache ("vfs", with its "vfsMeta" records) keeps files written to the
//   mount until they are uploaded; removed before that, the writes are lost;
// - "vim", "nvim", "SpaceVim": swap, backup and undo files that editor setups commonly put in the
//   cache folder (SpaceVim does by default): the only way back to unsaved or undone edits;
// - "JetBrains": the IDEs' system folders hold Local History, the only copy of a project's file
//   history; the JetBrains rule offers what the IDEs make there besides, what else they hold is
//   offered for review, and a sandboxed IDE's copy in a Flatpak app's cache folder is left alone
//   whole.
// Settings kept in the cache folder:
// - "keepass", "KeePass": KeePassXC keeps its local settings in "keepassxc/keepassxc.ini" there:
//   the list of recent databases and the key file of each, which the user would have to find and
//   enter again (KeePassX's and KeePass's folders of the same kind alike).
constexpr std::array<std::string_view, 13> keptDesktopCaches = {
    "tracker", "ibus", "obexd",    "sessions",  "keyring", "dconf",  "rclone",
    "vim",     "nvim", "SpaceVim", "JetBrains", "keepass", "KeePass"};

// A folder holding a user's work with more entries than this is kept whole rather than offered
// around it entry by entry.
constexpr std::size_t aroundEntries = 256;

// Where container tools keep all their images, containers and build cache, in the order tried
// (Docker Desktop for Linux keeps its image below ~/.docker).
constexpr std::array<std::string_view, 6> diskImages = {
    "~/Library/Containers/com.docker.docker/Data/vms/0/data/Docker.raw",
    "~/Library/Containers/com.docker.docker/Data/vms/0/data/Docker.qcow2",
    "~/.docker/desktop/vms/0/data/Docker.raw",
    "~/.orbstack/data/data.img",
    "~/Library/Group Containers/HUAQ24HBR6.dev.orbstack/data/data.img",
    "~/.colima/_lima/colima/diffdisk",
};

// Whether `name` matches one of `patterns` (fnmatch(3), case ignored), as a rule's `keep` is read.
bool matchesName(const std::vector<std::string>& patterns, const std::string& name) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
  });
}

}  // namespace

bool DiskScanner::keptCacheFolder(std::string_view name) {
  const auto starts = [&](std::string_view prefix) { return name.starts_with(prefix); };
  return std::any_of(skippedCaches.begin(), skippedCaches.end(), starts) ||
         std::any_of(keptDesktopCaches.begin(), keptDesktopCaches.end(), starts);
}

std::vector<std::string> DiskScanner::scannerFolders(const ScanContext& ctx) {
  std::vector<std::string> folders = AIModels::folders(ctx);
  for (std::string& folder : AITools::folders(ctx)) folders.push_back(std::move(folder));
  return folders;
}

std::vector<std::string> DiskScanner::ownFolders(const std::string& home) {
  std::vector<std::string> folders;
  for (const char* pattern : {"~/Library/Logs/Ostrel", "~/Library/Caches/dev.ostrel",
                              "$XDG_CACHE_HOME/ostrel", "$XDG_CACHE_HOME/dev.ostrel",
                              "$XDG_STATE_HOME/ostrel", "$XDG_DATA_HOME/ostrel", "$XDG_CONFIG_HOME/ostrel"}) {
    folders.push_back(FS::expand(pattern, home));
  }
  return folders;
}

std::shared_ptr<const Guard> DiskScanner::guardOf(const std::string& home) {
  std::lock_guard lock(guardLock_);
  if (!guardCache_ || guardCache_->first != home) guardCache_.emplace(home, std::make_shared<const Guard>(home));
  return guardCache_->second;
}

bool DiskScanner::offerable(const std::string& path, const std::string& home, bool sweep) {
  const std::shared_ptr<const Guard> guard = guardOf(home);
  if (guard->refusal(path)) return false;
  if (!sweep) return true;
  return PathText::parent(path) != home && PathText::parent(Guard::deletionLocation(path)) != guard->canonicalHome;
}

// The guard of the home holds the mount points below it, from the scan's reading of the table.
bool DiskScanner::holdsMountPoint(const std::string& path, const std::string& home) {
  return guardOf(home)->mounts.holds(Guard::deletionLocation(path));
}

bool DiskScanner::mountInvolved(const std::string& folder, const std::string& path, const std::string& home) {
  return mountAtOrBelow(path, home) || MountPoints::crossed(folder, path);
}

bool DiskScanner::mountAtOrBelow(const std::string& path, const std::string& home) {
  const std::shared_ptr<const Guard> guard = guardOf(home);
  const std::string location = Guard::deletionLocation(path);
  return guard->mounts.at(location) != nullptr || guard->mounts.holds(location);
}

std::vector<std::string> DiskScanner::cacheFolders(const ScanContext& ctx) {
  const std::string& home = ctx.options.home;
  std::unique_lock<std::mutex> listed;
  if (ctx.cacheFolderListing) {
    listed = std::unique_lock(ctx.cacheFolderListing->lock);
    const auto& folders = ctx.cacheFolderListing->folders;
    if (folders && folders->first == home) return folders->second;
  }
  std::vector<std::string> candidates = {FS::expand("~/Library/Caches", home),
                                         SystemPaths::base(SystemPaths::Base::cache, home).string()};
  // A sandboxed app is given a cache folder of its own: a Flatpak app "~/.var/app/<id>/cache", a
  // snap "~/snap/<name>/common/.cache" (desktop snaps) or its revision's "~/snap/<name>/<rev>/.cache"
  // (the snap's home). Their settings and data folders beside them are not caches.
  for (const std::string& app : FS::children(FS::expand("~/.var/app", home))) candidates.push_back(app + "/cache");
  for (const std::string& snap : FS::children(FS::expand("~/snap", home))) {
    for (const std::string& folder : FS::children(snap)) candidates.push_back(folder + "/.cache");
  }
  // Only real folders of this home, reached without links: the guard refuses anything outside the
  // home, and a link could lead a sweep into the user's own files.
  const std::string canonicalHome = PathForm::canonical(home);
  // One on a network or FUSE mount, or that is one, is never asked anything (from the mount table).
  const MountsBelow mounts(home);
  std::vector<std::string> folders;
  for (std::string& folder : candidates) {
    if (!folder.starts_with(home + "/") || onNetworkOrFuseMount(folder, mounts) || !FS::isDirectory(folder))
      continue;
    if (PathForm::canonical(folder) != canonicalHome + folder.substr(home.size())) continue;
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  }
  if (ctx.cacheFolderListing) ctx.cacheFolderListing->folders.emplace(home, folders);
  return folders;
}

std::vector<std::string> DiskScanner::strays(const ScanContext& ctx) {
  const std::string& home = ctx.options.home;
  const MountsBelow& mounts = guardOf(home)->mounts;
  const auto away = [&](const std::string& path) { return onNetworkOrFuseMount(path, mounts); };
  std::vector<std::string> found;
  for (const PathRule& rule : Rules::paths()) {
    if (rule.scope == PathRule::Scope::whole) continue;
    for (const std::string& pattern : patterns(rule, ctx)) {
      // The places the rule looks at, as its evaluation takes them: none on a network or FUSE
      // mount, none that is or lies below a mount point below where its pattern starts.
      const std::string start = Rules::patternStart(FS::expand(pattern, home));
      if (away(start)) continue;
      for (const std::string& listed : expand(pattern, ctx)) {
        if (ScanCancellation::currentIsCancelled()) return {};
        if (listed != start && (mounts.between(start, listed) || away(listed) ||
                                (!mounts.relativeOf(listed) && MountPoints::crossed(start, listed)))) {
          continue;
        }
        struct stat status {};
        if (!FS::statusOf(listed, status) || !S_ISDIR(status.st_mode)) continue;
        for (const FS::DirectoryEntry& entry :
             FS::entries(listed).value_or(std::vector<FS::DirectoryEntry>{})) {
          const std::string path = listed + "/" + entry.name;
          if (entry.name == ".DS_Store" || matchesName(rule.keep, entry.name) ||
              mountInvolved(listed, path, home))
            continue;
          for (std::string& stray : layoutParts(rule, listed, path).strays) {
            // A link is left where it is: nothing is asked through it.
            if (!FS::statusOf(stray, status) || S_ISLNK(status.st_mode) ||
                (stray != path && mountInvolved(path, stray, home))) {
              continue;
            }
            if (std::find(found.begin(), found.end(), stray) == found.end())
              found.push_back(std::move(stray));
          }
        }
      }
    }
  }
  return found;
}

std::optional<DiskScanner::CacheSweep> DiskScanner::cacheSweep(const ScanContext& ctx) {
  std::lock_guard lock(sweepLock_);
  if (sweep_ && sweep_->home == ctx.options.home) return sweep_;
  sweep_.reset();
  const std::string& home = ctx.options.home;
  // Every rule's patterns made absolute but not expanded, the scanners' and this program's own
  // folders, and the folders above them all.
  std::unordered_set<std::string> claimed;
  std::unordered_set<std::string> holding;
  const auto claim = [&](const std::string& path) {
    claimed.insert(path);
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      holding.insert(path.substr(0, slash));
    }
  };
  for (const PathRule& rule : Rules::paths()) {
    if (rule.inCacheFolders) {
      for (const std::string& path : places(rule, ctx)) claim(path);
    } else {
      for (const std::string& pattern : rule.paths) claim(FS::expand(pattern, home));
    }
  }
  for (const std::string& folder : scannerFolders(ctx)) claim(folder);
  for (const std::string& folder : ownFolders(home)) claim(folder);

  // The logs rule searches the cache folder for old log files: the walk that measures a folder
  // here lists them as well, so a folder that is not offered whole is walked once all the same.
  BulkWalk::FileSearch logSearch;
  if (const PathRule* logs = Rules::rule("user-logs"); logs != nullptr && logs->files) {
    logSearch.names = logs->files->names;
    logSearch.deepest = fileSearchDepth - 2;  // the search enters the cache folder's folders at level 1
  }
  const Date recent = ctx.now - std::chrono::seconds(3600);
  CacheSweep sweep;
  sweep.home = home;
  // Found by its place alone, a folder is offered for review: what it holds is told, and it goes
  // to the Trash. One that marks itself a cache (CACHEDIR.TAG) is the program's to make again. The
  // walk that measures it tells what it holds and ends as soon as it meets a user's work; a folder
  // that holds one deeper is offered around it, its other entries one by one.
  const std::function<void(const std::string&, int, bool)> sweepEntry = [&](const std::string& folder, int level,
                                                                            bool holdsMount) {
    const bool marked = !holdsMount && marksItselfACache(folder);
    UsersWork::Measured measured =
        UsersWork::measure(folder, UsersWork::Environments::apart,
                           level == 0 && !logSearch.names.empty() ? &logSearch : nullptr,
                           UsersWork::Layout::ordinary, !marked);
    if (!measured.finding.looked) return;
    if (measured.finding.work || !measured.finding.environments.empty()) {
      // What is kept: the folder holding the mark or document, a bare repository itself, an
      // environment itself (offered by itself for review), or the folder named for what a user made.
      std::vector<std::string> kept;
      if (const auto& work = measured.finding.work) {
        const std::string& where = measured.finding.where;
        kept.push_back(*work == UsersWork::Kind::repository || where == folder ? where : PathText::parent(where));
        if (*work == UsersWork::Kind::exports && PathText::parent(where) == folder) kept.back() = folder;
      }
      for (const UsersWork::Environment& environment : measured.finding.environments) kept.push_back(environment.path);
      const bool whole = std::any_of(kept.begin(), kept.end(), [&](const std::string& path) { return path == folder; });
      const std::vector<std::string> entries =
          whole || level >= aroundDepth || holdsMount ? std::vector<std::string>{} : FS::children(folder);
      // No sweep of the logs enters it: its old logs are offered, if at all, with what is around.
      sweep.usersWork.push_back(folder);
      if (entries.empty() || entries.size() > aroundEntries) {
        for (UsersWork::Environment& environment : measured.finding.environments)
          sweep.environments.push_back(std::move(environment));
        return;
      }
      for (const std::string& entry : entries) {
        if (ScanCancellation::currentIsCancelled()) return;
        if (PathText::lastComponent(entry) == ".DS_Store" || MountPoints::crossed(folder, entry)) continue;
        const bool entryHoldsMount = holdsMountPoint(entry, home);
        if (!entryHoldsMount && !offerable(entry, home, true)) continue;
        sweepEntry(entry, level + 1, entryHoldsMount);
      }
      return;
    }
    const TreeSize& size = measured.size;
    // A folder holding a subvolume deeper is walked around it, and like one holding a mount, never
    // offered.
    if (size.denied && !holdsMount && !size.otherDevice) sweep.unreadable.push_back(folder);
    if (holdsMount || size.otherDevice || size.bytes <= 0 || size.denied ||
        size.newest.value_or(ctx.now) >= recent) {
      if (measured.found) sweep.logFiles.emplace(folder, std::move(*measured.found));
      return;
    }
    if (marked) {
      // A tool keeps its settings beside its cache (ccache's "ccache.conf" in ~/.cache/ccache):
      // they are the user's, not the cache's. The folder is then offered by its other entries,
      // its settings and its tag left where they are.
      const auto entries = FS::entries(folder);
      // A user's own file kept there (a document, a ".env", a source file) stays the same way.
      const auto settings = [](const std::string& name) {
        return matchesName({"*.conf", "*.cfg", "*.ini", "*.toml", "*.yaml", "*.yml", "*.json", "config", "settings*"},
                           name) ||
               UsersWork::namedAsUsers(name);
      };
      const bool holdsSettings =
          entries && std::any_of(entries->begin(), entries->end(),
                                 [&](const FS::DirectoryEntry& entry) { return !entry.isDir && settings(entry.name); });
      if (!holdsSettings) {
        sweep.marked.emplace_back(folder, size);
        return;
      }
      for (const FS::DirectoryEntry& entry : *entries) {
        if ((!entry.isDir && settings(entry.name)) || entry.name == "CACHEDIR.TAG") continue;
        const std::string path = folder + "/" + entry.name;
        const TreeSize part = FS::size(path, true, nullptr);
        if (part.bytes > 0) sweep.marked.emplace_back(path, part);
      }
      return;
    }
    if (measured.contents) sweep.contents.add(*measured.contents);
    sweep.offered.emplace_back(folder, size);
  };
  for (const std::string& root : cacheFolders(ctx)) {
    for (const std::string& folder : FS::children(root)) {
      if (ScanCancellation::currentIsCancelled()) return std::nullopt;
      const std::string name = PathText::lastComponent(folder);
      if (claimed.contains(folder) || holding.contains(folder) || keptCacheFolder(name)) continue;
      // A mount point is another file system's: nothing of it is walked. A folder holding one is
      // never offered, but walked around it all the same, for what it holds and its old logs.
      if (name == ".DS_Store" || MountPoints::crossed(root, folder)) continue;
      // A link to a network or FUSE mount is told from its text: neither its mark nor what it
      // holds is read through it.
      if (FS::elsewhere(folder)) {
        sweep.elsewhere.push_back(folder);
        continue;
      }
      const bool holdsMount = holdsMountPoint(folder, home);
      if (!holdsMount && !offerable(folder, home, true)) continue;
      sweepEntry(folder, 0, holdsMount);
    }
  }
  // What a known cache holds that its program does not make (its rule's layout) is offered the
  // same way, for review: a user keeps files in a known cache too.
  for (const std::string& stray : strays(ctx)) {
    if (ScanCancellation::currentIsCancelled()) return std::nullopt;
    if (claimed.contains(stray) || holding.contains(stray)) continue;
    const bool holdsMount = holdsMountPoint(stray, home);
    if (!holdsMount && !offerable(stray, home, true)) continue;
    sweepEntry(stray, 0, holdsMount);
  }
  if (ScanCancellation::currentIsCancelled()) return std::nullopt;
  sweep_ = std::move(sweep);
  return sweep_;
}

std::vector<std::pair<std::string, TreeSize>> DiskScanner::leftoverCaches(const ScanContext& ctx) {
  std::optional<CacheSweep> sweep = cacheSweep(ctx);
  if (!sweep) return {};
  std::vector<std::pair<std::string, TreeSize>> folders = std::move(sweep->marked);
  folders.insert(folders.end(), sweep->offered.begin(), sweep->offered.end());
  return folders;
}

namespace {

bool inCacheFolder(const std::string& path, const std::vector<std::string>& cacheFolders) {
  return std::any_of(cacheFolders.begin(), cacheFolders.end(),
                     [&](const std::string& root) { return path.starts_with(root + "/"); });
}

// A user's work, or what a user kept in an environment within it.
bool isUsersWork(const UsersWork::Finding& finding) {
  return finding.work.has_value() ||
         std::any_of(finding.environments.begin(), finding.environments.end(),
                     [](const UsersWork::Environment& environment) { return !environment.ownFiles.empty(); });
}

}  // namespace

bool DiskScanner::holdsUsersWork(const std::string& path, const std::vector<std::string>& cacheFolders) {
  return inCacheFolder(path, cacheFolders) &&
         isUsersWork(UsersWork::in(path, UsersWork::Environments::within));
}

std::optional<TreeSize> DiskScanner::sizeUnlessUsersWork(const std::string& path,
                                                         const std::vector<std::string>& cacheFolders,
                                                         UsersWork::Layout layout) {
  if (!inCacheFolder(path, cacheFolders)) return FS::size(path, true, nullptr);
  const UsersWork::Measured measured = UsersWork::measure(path, UsersWork::Environments::within, nullptr, layout);
  if (isUsersWork(measured.finding)) return std::nullopt;
  return measured.size;
}

namespace {

// "<n> folders in ~/.cache, ~/.var/app": the offered folders counted, and the cache folders they
// lie in named (the sandboxed apps' by where they all lie).
std::string foldersIn(const std::vector<std::pair<std::string, TreeSize>>& folders, const std::string& home,
                      const std::vector<std::string>& caches) {
  std::vector<std::string> lookedIn;
  for (const auto& entry : folders) {
    const std::string& folder = entry.first;
    std::string root;
    for (const char* sandboxes : {"~/.var/app", "~/snap"}) {
      if (folder.starts_with(FS::expand(sandboxes, home) + "/")) root = sandboxes;
    }
    if (root.empty()) {
      // The cache folder it lies in (the entry offered lies in it, or deeper around a user's work).
      for (const std::string& cache : caches) {
        if (folder.starts_with(cache + "/") && cache.size() > root.size()) root = cache;
      }
      root = FS::tilde(root.empty() ? PathText::parent(folder) : root, home);
    }
    if (std::find(lookedIn.begin(), lookedIn.end(), root) == lookedIn.end()) lookedIn.push_back(root);
  }
  return trCount(static_cast<long long>(folders.size()), "%1$@ folder in %2$@", "%1$@ folders in %2$@",
                 {trList(lookedIn)});
}

CleanItem cacheFoldersItem(const std::vector<std::pair<std::string, TreeSize>>& folders, const ScanContext& ctx) {
  TreeSize total;
  CleanItem item;
  for (const auto& [folder, size] : folders) {
    item.paths.push_back(folder);
    total = total + size;
  }
  item.category = CleanCategory::system;
  item.detail = foldersIn(folders, ctx.options.home, DiskScanner::cacheFolders(ctx));
  item.bytes = total.bytes;
  item.files = total.files;
  item.lastUsed = total.newest;
  return item;
}

// A name or path as the note shows it: invalid UTF-8 repaired, and a line break or other control
// character written as an escape ("\n"), never raw.
std::string visible(const std::string& text) {
  return LogText::escaped(Utf8::repaired(text));
}

// What the folders offered for review hold, in the scan's language: their kinds of files, most
// bytes first, and their largest files.
std::string holdings(const UsersWork::Contents& contents, const std::string& home) {
  constexpr std::size_t shownKinds = 6;
  std::vector<std::pair<std::string, UsersWork::Contents::Tally>> kinds(contents.kinds.begin(), contents.kinds.end());
  std::sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) {
    return a.second.bytes != b.second.bytes ? a.second.bytes > b.second.bytes : a.first < b.first;
  });
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < std::min(kinds.size(), shownKinds); ++i) {
    const long long files = kinds[i].second.files;
    shown.push_back(
        kinds[i].first.empty()
            ? trCount(files, "%1$@ file without a suffix", "%1$@ files without a suffix")
            : trCount(files, "%1$@ %2$@ file", "%1$@ %2$@ files", {visible("." + kinds[i].first)}));
  }
  std::string text = trList(shown);
  if (kinds.size() > shownKinds)
    text = trCount(static_cast<long long>(kinds.size() - shownKinds), "%2$@ and %1$@ other kind",
                   "%2$@ and %1$@ other kinds", {text});
  std::vector<std::string> largest;
  for (const auto& [path, bytes] : contents.largest)
    largest.push_back(PathText::shortened(visible(FS::tilde(path, home))) + " (" + ByteFormat::string(bytes) + ")");
  if (text.empty()) return {};
  return tr("they hold %1$@; the largest: %2$@", text, trList(largest));
}

}  // namespace

std::optional<CleanItem> DiskScanner::otherCaches(const ScanContext& ctx) {
  if (ScanCancellation::currentIsCancelled()) return std::nullopt;
  const std::optional<CacheSweep> sweep = cacheSweep(ctx);
  if (!sweep || ScanCancellation::currentIsCancelled()) return std::nullopt;
  CleanItem item = cacheFoldersItem(sweep->offered, ctx);
  if (item.bytes < 1 && sweep->unreadable.empty()) return std::nullopt;
  item.id = "other-app-caches";
  item.title = tr("Other app caches");
  // No program is known to have made them: what a user keeps there may be anything, so each goes
  // to the Trash, and only when the user ticks it.
  item.safety = Safety::review;
  item.note = tr("apps rebuild their caches; ones used in the last hour are skipped");
  if (const std::string held = holdings(sweep->contents, ctx.options.home); !held.empty())
    item.note = *item.note + tr("; ") + held;
  for (const std::string& link : sweep->elsewhere)
    item.note = *item.note + tr("; ") + tr("%1$@ — elsewhere, not measured", FS::tilde(link, ctx.options.home));
  for (const std::string& folder : sweep->unreadable) {
    item.note = *item.note + tr("; ") +
                tr("%1$@ — holds a folder that could not be read, not offered",
                   PathText::shortened(visible(FS::tilde(folder, ctx.options.home))));
  }
  return item;
}

std::optional<CleanItem> DiskScanner::markedCaches(const ScanContext& ctx) {
  if (ScanCancellation::currentIsCancelled()) return std::nullopt;
  const std::optional<CacheSweep> sweep = cacheSweep(ctx);
  if (!sweep || ScanCancellation::currentIsCancelled()) return std::nullopt;
  CleanItem item = cacheFoldersItem(sweep->marked, ctx);
  if (item.bytes < 1) return std::nullopt;
  item.id = "marked-caches";
  item.title = tr("Folders marked as caches");
  item.safety = Safety::safe;
  item.note = tr("each holds a CACHEDIR.TAG: the program that made it builds it again");
  return item;
}

bool DiskScanner::marksItselfACache(const std::string& folder) {
  // The signature that starts the tag file (the Cache Directory Tagging specification).
  constexpr std::string_view signature = "Signature: 8a477f597d28d172789f06886806bc55";
  // Through FS, which never opens it through a link that leads to a network or FUSE mount.
  const std::optional<std::string> head = FS::head(folder + "/CACHEDIR.TAG", signature.size());
  return head && *head == signature;
}

std::vector<CleanItem> DiskScanner::virtualenvs(const ScanContext& ctx) {
  const std::string& home = ctx.options.home;
  const std::optional<CacheSweep> sweep = cacheSweep(ctx);
  if (!sweep) return {};
  // Poetry keeps every project's environment in a folder of its cache folder, named after the
  // project; what else is there (its package cache) is the Poetry rule's.
  std::vector<UsersWork::Environment> found;
  std::unordered_set<std::string> poetryFolders;
  for (const char* pattern : {"~/Library/Caches/pypoetry/virtualenvs", "$XDG_CACHE_HOME/pypoetry/virtualenvs",
                              "~/.cache/pypoetry/virtualenvs"}) {
    const std::string poetry = FS::expand(pattern, home);
    for (std::string& folder : FS::children(poetry)) {
      if (!FS::isDirectory(folder) || mountInvolved(poetry, folder, home)) continue;
      poetryFolders.insert(folder);
      found.push_back({std::move(folder), UsersWork::EnvironmentKind::python, {}});
    }
  }
  found.insert(found.end(), sweep->environments.begin(), sweep->environments.end());

  const Date recent = ctx.now - std::chrono::seconds(3600);
  std::vector<CleanItem> items;
  std::unordered_set<std::string> seen;
  for (const UsersWork::Environment& environment : found) {
    if (ScanCancellation::currentIsCancelled()) return {};
    const std::string& folder = environment.path;
    if (!seen.insert(folder).second || !offerable(folder, home, true)) continue;
    // One walk measures it and tells what else it holds.
    UsersWork::Measured measured = UsersWork::measure(folder, UsersWork::Environments::within);
    if (measured.finding.work || !measured.finding.looked) continue;
    const TreeSize& size = measured.size;
    if (size.bytes <= 0 || size.newest.value_or(ctx.now) >= recent) continue;
    const std::string name = PathText::lastComponent(folder);
    const bool poetrys = poetryFolders.contains(folder);
    const bool conda = environment.kind == UsersWork::EnvironmentKind::conda;
    std::optional<std::string> project =
        poetrys ? UsersWork::poetryProject(name) : UsersWork::project(folder);
    if (project && !poetrys) project = PathText::lastComponent(*project);
    std::vector<std::string> own;
    for (const UsersWork::Environment& inside : measured.finding.environments) {
      if (inside.path == folder) own = inside.ownFiles;
    }
    if (!conda) {
      for (std::string& script : UsersWork::ownScripts(folder)) own.push_back(std::move(script));
    }
    CleanItem item;
    const std::string inHome = folder.starts_with(home + "/") ? folder.substr(home.size() + 1) : folder;
    item.id = "virtualenv/" + AISessions::slug(inHome);
    item.category = CleanCategory::devCaches;
    if (poetrys && project) {
      item.title = tr("Poetry environment of %1$@", *project);
    } else if (conda) {
      item.title =
          project ? tr("Conda environment of %1$@", *project) : tr("Conda environment") + " · " + name;
    } else {
      item.title = project ? tr("Python virtual environment of %1$@", *project)
                           : tr("Python virtual environment") + " · " + name;
    }
    item.detail = FS::tilde(folder, home);
    item.safety = Safety::review;
    item.bytes = size.bytes;
    item.files = size.files;
    item.lastUsed = size.newest;
    item.paths = {folder};
    item.note = poetrys ? tr("the packages of a Poetry project; poetry install puts them back")
                        : tr("packages installed for a project, and whatever else was kept in it");
    if (!own.empty()) item.note = *item.note + tr("; ") + UsersWork::ownFilesNote(std::move(own));
    items.push_back(std::move(item));
  }
  ItemIDs::disambiguate(items, ItemIDs::firstPath);
  return items;
}

std::optional<CleanItem> DiskScanner::docker(const ScanContext& ctx) {
  for (const std::string_view pattern : diskImages) {
    const std::string path = FS::expand(std::string(pattern), ctx.options.home);
    if (!FS::exists(path)) continue;
    const TreeSize size = FS::size(path, false, nullptr);
    if (size.bytes < 1) return std::nullopt;
    CleanItem item;
    item.id = "docker-hint";
    item.category = CleanCategory::devCaches;
    if (path.find("orbstack") != std::string::npos) {
      item.title = tr("OrbStack disk image");
    } else if (path.find("colima") != std::string::npos) {
      item.title = tr("Colima disk image");
    } else {
      item.title = tr("Docker disk image");
    }
    item.detail = FS::tilde(path, ctx.options.home);
    item.safety = Safety::review;
    item.bytes = size.bytes;
    item.files = 1;
    item.note = tr("unused images, containers and build cache live inside this file");
    item.hint = "docker system prune -a  (then docker builder prune)";
    return item;
  }
  return std::nullopt;
}

std::optional<int> DiskScanner::claudeCleanupDays(const ScanContext& ctx) const {
  if (!FS::exists(FS::expand("~/.claude/projects", options.home))) return std::nullopt;
  const std::string path = FS::expand("~/.claude/settings.json", options.home);
  const auto file = FileContents::read(path, FileContents::configLimit);
  if (const auto why = ctx.whyUnread(file.outcome, path))
    ctx.unread(tr("%1$@; Claude Code is taken to keep its sessions for its default of 30 days.", *why));
  const auto& text = file.text;
  if (!text) return 30;
  const nlohmann::json settings = JsonText::parse(*text);
  if (!settings.is_object()) return 30;
  const auto days = settings.find("cleanupPeriodDays");
  if (days == settings.end()) return 30;
  return JsonNumber::exact<int>(*days).value_or(30);
}

}  // namespace ostrel
