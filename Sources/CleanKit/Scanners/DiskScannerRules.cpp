#include "CleanKit/Scanners/DiskScanner.h"

#include "AgentCore/Files/Guard.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Rules/Rules.h"
#include "CleanKit/Scanners/GitAnswers.h"
#include "CleanKit/Scanners/ToolCleanup.h"
#include "CleanKit/Space/SpaceLens.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/FolderWalk.h"
#include "Platform/Files/MountPoints.h"
#include "Platform/Files/MountsBelow.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace ostrel {
namespace {

// The prefix list of a fixed job matches an id that starts with one of the prefixes, or that is a
// prefix without its final "/".
bool matchesPrefix(const std::string& id, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view prefix) { return id.starts_with(prefix) || id + "/" == prefix; });
}

// Whether `path` is the Trash's record of an item the Trash keeps: "<Trash>/info/<name>.trashinfo"
// whose "<Trash>/files/<name>" is there but not among `offered` (it holds a mount, or is guarded).
// The record stays with it, or the file manager could no longer restore the item. `mounted` tells
// from the mount table alone whether a mount point is at the item or inside it: such an item is
// kept, and never asked for its status (a network or FUSE mount whose server went away would
// hold that question for ever).
bool recordOfAKeptItem(const std::string& path, const std::unordered_set<std::string>& offered,
                       const std::function<bool(const std::string& item)>& mounted) {
  constexpr std::string_view suffix = ".trashinfo";
  const std::string info = PathText::parent(path);
  if (!path.ends_with(suffix) || PathText::lastComponent(info) != "info") return false;
  const std::string name = PathText::lastComponent(path);
  const std::string item = PathText::parent(info) + "/files/" + name.substr(0, name.size() - suffix.size());
  if (mounted(item)) return true;
  struct stat status {};
  return FS::statusOf(item, status) && !offered.contains(item);
}

bool matchesAny(const std::vector<std::string>& patterns, const std::string& name) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
  });
}

// Adds every regular file of `folder` and the folders below it (to `searchDepth`, links never
// followed, folders in `skipped` never entered) whose name matches `names` to `found`. False when
// the scan was cancelled.
// A folder or file on another mount than `mount` (a mount point, bind mounts included) is
// neither entered nor taken.
bool findFiles(const std::string& folder, const std::vector<std::string>& names,
               const std::unordered_set<std::string>& skipped, int depth, std::optional<std::uint64_t> mount,
               std::vector<std::string>& found) {
  const auto entries = FS::entries(folder);
  if (!entries) return true;
  // A LevelDB or RocksDB database (its "CURRENT" file names its "MANIFEST-…") keeps its write-ahead
  // log as "000123.log": part of the data, however old, not a log to throw away.
  const auto named = [&](const auto& test) {
    return std::any_of(entries->begin(), entries->end(),
                       [&](const FS::DirectoryEntry& e) { return test(e.name); });
  };
  if (named([](const std::string& name) { return name == "CURRENT"; }) &&
      named([](const std::string& name) { return name.starts_with("MANIFEST-"); })) {
    return true;
  }
  for (const FS::DirectoryEntry& entry : *entries) {
    if (ScanCancellation::currentIsCancelled()) return false;
    const std::string path = folder + "/" + entry.name;
    struct stat status {};
    if (!entry.isDir && !FS::statusOf(path, status)) continue;
    if (entry.isDir || S_ISDIR(status.st_mode)) {
      if (depth + 1 < DiskScanner::fileSearchDepth && !skipped.contains(path) && MountPoints::id(path) == mount &&
          !findFiles(path, names, skipped, depth + 1, mount, found)) {
        return false;
      }
    } else if (S_ISREG(status.st_mode) && matchesAny(names, entry.name) && MountPoints::id(path) == mount) {
      found.push_back(path);
    }
  }
  return true;
}

// Whether a folder of `relative` (a file's path below a cache folder, the file's name last) is a
// folder of logs by its name ("log", "logs", "crash-logs", "logs.old", ...; case ignored).
bool inLogFolder(const std::string& relative) {
  std::vector<std::string> folders;
  for (size_t start = 0, slash = relative.find('/'); slash != std::string::npos;
       start = slash + 1, slash = relative.find('/', start)) {
    folders.push_back(relative.substr(start, slash - start));
  }
  return std::any_of(folders.begin(), folders.end(), [](const std::string& folder) {
    return matchesAny({"log", "logs", "*[-_.]log", "*[-_.]logs", "log[-_.]*", "logs[-_.]*"}, folder);
  });
}

bool oneOf(const std::string& id, std::initializer_list<std::string_view> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

DiskScanner::LayoutParts DiskScanner::layoutParts(const PathRule& rule, const std::string& listed,
                                                  const std::string& entry) {
  // A user's file among a program's entries (a document, a ".env", a source file) is no program's
  // to make again, whatever the rule's layout: a rule that deletes outright leaves it for review.
  // (What a rule offers for review goes to the Trash anyway, and the Trash's own rule holds
  // nothing but a user's files.)
  struct stat own {};
  if (rule.safety == Safety::safe && UsersWork::namedAsUsers(PathText::lastComponent(entry)) && FS::statusOf(entry, own) &&
      S_ISREG(own.st_mode))
    return {{}, {entry}};
  if (rule.made.empty()) return {{entry}, {}};
  const std::string folder = PathText::lastComponent(listed);
  const std::string name = PathText::lastComponent(entry);
  // A name's leading dot is matched only by a pattern's own: "*" is no hidden entry.
  const auto matches = [](const std::string& pattern, const std::string& text) {
    return ::fnmatch(pattern.c_str(), text.c_str(), FNM_PERIOD) == 0;
  };
  struct stat status {};
  const bool isFolder = FS::statusOf(entry, status) && S_ISDIR(status.st_mode);
  for (const PathRule::Made& made : rule.made) {
    if (::fnmatch(made.in.c_str(), folder.c_str(), 0) != 0 || !matches(made.name, name)) continue;
    if (!made.marker.empty()) {
      // Asked only of a real folder: the entry itself, never a link's target.
      struct stat marker {};
      if (!isFolder || !FS::statusOf((entry + "/" + made.marker), marker) || !S_ISREG(marker.st_mode))
        continue;
      if (rule.layout == PathRule::Layout::unpacked) {
        struct stat dotGit {};
        if (FS::statusOf((entry + "/.git"), dotGit)) return cloneParts(entry);
        if (!unpackedAlone(entry, made.marker)) return {{}, {entry}};
      }
    }
    if (made.holds.empty() || !isFolder) return {{entry}, {}};
    const auto inside = FS::entries(entry);
    if (!inside) return {{entry}, {}};
    LayoutParts parts;
    for (const FS::DirectoryEntry& child : *inside) {
      const bool own = std::any_of(made.holds.begin(), made.holds.end(),
                                   [&](const std::string& pattern) { return matches(pattern, child.name); });
      (own ? parts.made : parts.strays).push_back(entry + "/" + child.name);
    }
    if (parts.strays.empty()) return {{entry}, {}};
    return parts;
  }
  return {{}, {entry}};
}

bool DiskScanner::unpackedAlone(const std::string& folder, const std::string& marker) {
  // The archive's files are written in one go: ten minutes is far more than any unpacking takes,
  // and far less than the time before a program trains, or a user adds a file.
  constexpr std::int64_t unpacking = 600;
  struct stat status {};
  if (!FS::statusOf((folder + "/" + marker), status) || !S_ISREG(status.st_mode)) return false;
  const std::int64_t unpacked = FS::newestSeconds(status.st_mtim.tv_sec, status.st_ctim.tv_sec);
  const std::vector<std::string> weights = {"*.pt",  "*.pth", "*.safetensors", "*.ckpt",
                                            "*.bin", "*.onnx", "*.gguf",       "*.h5"};
  bool added = false;
  FolderWalk::breadthFirst(folder, {.enter = {},
                                    .entry =
                                        [&](const FolderWalk::Folder& at, std::string_view name, mode_t kind) {
                                          if (kind == S_IFDIR) return false;
                                          const std::string entry(name);
                                          struct stat file {};
                                          added = kind != S_IFREG || matchesAny(weights, entry) ||
                                                  // In the folder the walk opened (its device unknown
                                                  // here: a failure is not noted).
                                                  FS::files().statusAt(at.fd, entry.c_str(), file,
                                                                       AT_SYMLINK_NOFOLLOW, 0) != 0 ||
                                                  FS::newestSeconds(file.st_mtim.tv_sec, file.st_ctim.tv_sec) >
                                                      unpacked + unpacking;
                                          return added;
                                        },
                                    .unreadable =
                                        [&](const std::string&) {
                                          added = true;
                                          return true;
                                        }});
  return !added;
}

DiskScanner::LayoutParts DiskScanner::cloneParts(const std::string& clone) {
  const LayoutParts unproven{{}, {clone}};
  // git looks for a repository further up when the folder's ".git" is not one: the answer must be
  // about this folder's own.
  const auto top = GitAnswers::ask(clone, {"rev-parse", "--show-toplevel"});
  struct stat asked {};
  struct stat answered {};
  if (!top || !FS::statusOf(clone, asked, true) || !top->ends_with('\n') ||
      !FS::statusOf(top->substr(0, top->size() - 1), answered, true) || asked.st_dev != answered.st_dev ||
      asked.st_ino != answered.st_ino) {
    return unproven;
  }
  const auto listed = GitAnswers::ask(clone, {"ls-files", "-z"});
  // Every path that is not tracked and unchanged: "XY <path>" records, a folder's with a final "/".
  const auto status =
      GitAnswers::ask(clone, {"status", "--porcelain", "-z", "--ignored", "--untracked-files=all", "--no-renames"});
  if (!listed || !status) return unproven;
  const std::vector<std::string> trackedList = GitAnswers::lines(*listed, '\0');
  const std::set<std::string> tracked(trackedList.begin(), trackedList.end());
  std::set<std::string> changed;
  for (const std::string& record : GitAnswers::lines(*status, '\0')) {
    if (record.size() < 4) return unproven;
    std::string path = record.substr(3);
    if (path.ends_with('/')) path.pop_back();
    changed.insert(std::move(path));
  }
  // Whether `paths` holds `relative` or a path below it.
  const auto holds = [](const std::set<std::string>& paths, const std::string& relative) {
    if (paths.contains(relative)) return true;
    const auto below = paths.lower_bound(relative + "/");
    return below != paths.end() && below->starts_with(relative + "/");
  };
  LayoutParts parts;
  const std::function<void(const std::string&)> split = [&](const std::string& relative) {
    const std::string folder = relative.empty() ? clone : clone + "/" + relative;
    const auto entries = FS::entries(folder);
    if (!entries) {
      parts.strays.push_back(folder);
      return;
    }
    for (const FS::DirectoryEntry& entry : *entries) {
      const std::string path = relative.empty() ? entry.name : relative + "/" + entry.name;
      const bool own = holds(tracked, path);
      const bool touched = holds(changed, path);
      if (relative.empty() && entry.name == ".git") {
        parts.strays.push_back(clone + "/" + path);
      } else if (own && !touched) {
        parts.made.push_back(clone + "/" + path);
      } else if (own && entry.isDir && !changed.contains(path)) {
        split(path);
      } else {
        parts.strays.push_back(clone + "/" + path);
      }
    }
  };
  split("");
  return parts;
}

bool DiskScanner::onNetworkOrFuseMount(std::string_view path, const MountsBelow& mounts) {
  // A link on the way (or at its end, which a listing or a pattern's expansion follows) that leads
  // to such a mount counts too, for the scan's threads (FS::KeepOff).
  return FS::onNetworkOrFuseMount(path, mounts) || FS::keptOff(path, true);
}

std::vector<std::string> DiskScanner::expand(const std::string& pattern, const ScanContext& ctx) {
  const std::string path = FS::expand(pattern, ctx.options.home);
  if (path.find('*') == std::string::npos) return {path};
  // Expanded as glob(3) expands it, but each folder a wildcard meets is listed through the run's
  // gate (FS::entries): a folder that leads onto a share (a browser's profile linked onto a NAS) is
  // not listed, and nothing is asked through it.
  const bool absolute = path.starts_with('/');
  std::vector<std::string> found = {""};
  bool listedLast = false;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    const auto joined = [&](const std::string& prefix, const std::string& name) {
      return prefix.empty() ? (absolute ? "/" : "") + name : prefix + "/" + name;
    };
    std::vector<std::string> next;
    listedLast = part.find_first_of("*?[") != std::string::npos;
    for (const std::string& prefix : found) {
      if (!listedLast) {
        next.push_back(joined(prefix, part));
        continue;
      }
      const std::string folder = prefix.empty() ? (absolute ? "/" : ".") : prefix;
      // A leading "." is matched only by a pattern that starts with one, as glob(3) does.
      for (const FS::DirectoryEntry& entry : FS::entries(folder).value_or(std::vector<FS::DirectoryEntry>{}))
        if (::fnmatch(part.c_str(), entry.name.c_str(), FNM_PERIOD) == 0) next.push_back(joined(prefix, entry.name));
    }
    found = std::move(next);
  }
  // What the last wildcard's listing named exists; a name written after it is looked up.
  if (!listedLast) std::erase_if(found, [](const std::string& each) { return !FS::exists(each); });
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> DiskScanner::patterns(const PathRule& rule, const ScanContext& ctx) {
  if (!rule.inCacheFolders) return rule.paths;
  std::vector<std::string> patterns;
  for (const std::string& folder : cacheFolders(ctx)) {
    for (const std::string& place : rule.paths) patterns.push_back(folder + "/" + place);
  }
  return patterns;
}

std::vector<std::string> DiskScanner::places(const PathRule& rule, const ScanContext& ctx) {
  std::vector<std::string> paths;
  for (const std::string& pattern : patterns(rule, ctx)) {
    for (std::string& path : expand(pattern, ctx)) paths.push_back(std::move(path));
  }
  return paths;
}

bool DiskScanner::step(const std::string& name, const std::set<std::string>& ruleIDs, const std::string& id) {
  if (name == "projects") return matchesPrefix(id, {"project/", "worktree/", "aider/"});
  if (name == "AI sessions") {
    return matchesPrefix(id, {"claude-sessions/", "codex-sessions/", "gemini-sessions/"}) ||
           id.find("-tasks") != std::string::npos ||
           oneOf(id, {"claude-orphans", "claude-project-backups", "opencode-db", "opencode-logs"}) ||
           id.ends_with("-orphan-workspaces");
  }
  if (name == "AI tools") {
    return oneOf(id, {"claude-plugin-old-versions", "claude-scratchpads", "codex-runtime-partials",
                      "claude-cli-versions", "cursor-agent-versions", "copilot-cli-versions",
                      "claude-desktop-code-versions"});
  }
  if (name == "AI models") {
    return !ruleIDs.contains(id) &&
           !matchesPrefix(id, {"project/", "worktree/", "aider/", "app-data/", "virtualenv/"}) &&
           !id.starts_with("simulator");
  }
  if (name == "other caches") return id == "other-app-caches" || id == "marked-caches";
  if (name == "virtual environments") return matchesPrefix(id, {"virtualenv/"});
  if (name == "docker") return id == "docker-hint";
  if (name == "simulators") return id.starts_with("simulator");
  if (name == "app data") return matchesPrefix(id, {"app-data/"});
  if (name == "tools") {
    return oneOf(id, {"homebrew-old-versions", "go-mod-cache", "pnpm-store-prune"}) ||
           id.starts_with("editor-obsolete-extensions-");
  }
  if (name == "electron apps") return id == "electron-app-caches";
  if (name == "code-sign clones") return id == "code-sign-clones";
  if (name == "browser updates") return matchesPrefix(id, {"browser-old-version/"});
  bool titled = false;
  for (const PathRule& rule : Rules::paths()) {
    if (rule.title != name) continue;
    titled = true;
    if (rule.id == id) return true;
  }
  return !titled;
}

std::vector<std::pair<std::string, std::string>> DiskScanner::claims(const ScanContext& ctx) {
  std::lock_guard lock(claimsLock_);
  if (claimsCache_ && claimsCache_->first == ctx.options.home) return claimsCache_->second;
  std::vector<std::pair<std::string, std::string>> list;
  const MountsBelow& mounts = guardOf(ctx.options.home)->mounts;
  for (const PathRule& rule : Rules::paths()) {
    for (const std::string& pattern : patterns(rule, ctx)) {
      // A pattern is expanded by listing its folder: never one that may not answer.
      const std::string path = FS::expand(pattern, ctx.options.home);
      if (onNetworkOrFuseMount(Rules::patternStart(path), mounts)) {
        list.emplace_back(path, rule.id);
        continue;
      }
      for (std::string& match : expand(pattern, ctx)) list.emplace_back(std::move(match), rule.id);
    }
  }
  claimsCache_.emplace(ctx.options.home, list);
  return list;
}

std::optional<CleanItem> DiskScanner::evaluate(const PathRule& rule, const ScanContext& ctx,
                                               const std::function<void(const std::string&)>& denied) {
  const std::string& home = ctx.options.home;
  // The mount table is asked before any place is: a place on a network or FUSE mount in the home
  // is never asked anything (its server may not answer), and a mount point that a pattern matches
  // below the folder it starts from is another file system's, listed as not measured.
  const MountsBelow& mounts = guardOf(home)->mounts;
  const auto away = [&](const std::string& path) { return onNetworkOrFuseMount(path, mounts); };
  std::vector<std::string> existing;
  std::vector<std::string> unmeasured;
  std::vector<std::string> elsewhere;  // reached through a link that leads to such a mount
  for (const std::string& pattern : patterns(rule, ctx)) {
    const std::string start = Rules::patternStart(FS::expand(pattern, home));
    if (away(start)) {
      if (!FS::onNetworkOrFuseMount(start, mounts) && FS::elsewhere(start) &&
          std::find(elsewhere.begin(), elsewhere.end(), start) == elsewhere.end())
        elsewhere.push_back(start);
      continue;
    }
    for (std::string& path : expand(pattern, ctx)) {
      if (path != start && !mounts.between(start, path) && !FS::onNetworkOrFuseMount(path, mounts) &&
          FS::elsewhere(path)) {
        if (std::find(elsewhere.begin(), elsewhere.end(), path) == elsewhere.end()) elsewhere.push_back(std::move(path));
        continue;
      }
      if (path != start && (mounts.between(start, path) || away(path) ||
                            (!mounts.relativeOf(path) && MountPoints::crossed(start, path)))) {
        if (std::find(unmeasured.begin(), unmeasured.end(), path) == unmeasured.end())
          unmeasured.push_back(std::move(path));
        continue;
      }
      if (FS::exists(path) && std::find(existing.begin(), existing.end(), path) == existing.end()) {
        existing.push_back(std::move(path));
      }
    }
  }
  std::vector<std::string> searched;
  std::vector<std::string> single;
  if (rule.files) {
    for (const std::string& pattern : rule.files->folders) {
      std::string folder = FS::expand(pattern, home);
      if (!away(folder) && FS::isDirectory(folder) && std::find(existing.begin(), existing.end(), folder) == existing.end() &&
          std::find(searched.begin(), searched.end(), folder) == searched.end()) {
        searched.push_back(std::move(folder));
      }
    }
    for (const std::string& pattern : rule.files->files) {
      std::string file = FS::expand(pattern, home);
      struct stat status {};
      if (!away(file) && FS::statusOf(file, status) && S_ISREG(status.st_mode) &&
          std::find(single.begin(), single.end(), file) == single.end()) {
        single.push_back(std::move(file));
      }
    }
  }
  if (existing.empty() && searched.empty() && single.empty()) return std::nullopt;

  // The paths other rules claim, and every folder above them, so that an entry holding something
  // another rule offers is left to that rule.
  std::unordered_set<std::string> others;
  std::unordered_set<std::string> holding;
  for (const auto& [path, owner] : claims(ctx)) {
    if (owner == rule.id) continue;
    others.insert(path);
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      holding.insert(path.substr(0, slash));
    }
  }
  // The removal log lies among them: a clean would otherwise delete the lines it has just
  // written about itself.
  for (std::string& own : ownFolders(ctx.options.home)) others.insert(std::move(own));
  const auto claimedElsewhere = [&](const std::string& path) {
    return others.contains(path) || holding.contains(path);
  };

  TreeSize total;
  std::vector<std::string> offered;
  // Something offered holds a folder the scan could not read: what it holds is not known, so the
  // item is never deleted outright, and says why.
  bool unreadable = false;
  const Date cutoff = ctx.now - std::chrono::duration<double>(ctx.options.olderThanDays * 86'400.0);
  // A user's work kept in a cache folder is not the rule's to offer, whatever the folder's name.
  const std::vector<std::string> caches = existing.empty() ? std::vector<std::string>{} : cacheFolders(ctx);
  const UsersWork::Layout layout = rule.layout == PathRule::Layout::clones     ? UsersWork::Layout::clones
                                   : rule.layout == PathRule::Layout::unpacked ? UsersWork::Layout::unpacked
                                                                               : UsersWork::Layout::ordinary;
  // The pnpm store is pruned by pnpm itself where pnpm names it ("pnpm packages no project uses"):
  // the rule leaves a folder at or around that store to that item rather than offer it twice.
  std::optional<std::string> pnpmStore;
  if (rule.id == "pnpm-store" && !existing.empty()) pnpmStore = ToolCleanup::scanPnpmStore(ctx);
  const auto toolsOwn = [&](const std::string& path) {
    return pnpmStore && (*pnpmStore == path || pnpmStore->starts_with(path + "/"));
  };
  for (const std::string& listed : existing) {
    if (ScanCancellation::currentIsCancelled()) return std::nullopt;
    if (rule.scope == PathRule::Scope::whole) {
      if (!offerable(listed, home, false) || mountInvolved(PathText::parent(listed), listed, home) ||
          toolsOwn(listed)) {
        continue;
      }
      // A folder taken whole that holds a user's file at its top is not the program's alone.
      const auto top = FS::entries(listed);
      if (top && std::any_of(top->begin(), top->end(), [&](const FS::DirectoryEntry& entry) {
            return !entry.isDir && !layoutParts(rule, listed, listed + "/" + entry.name).strays.empty();
          })) {
        continue;
      }
      const std::optional<TreeSize> size = sizeUnlessUsersWork(listed, caches, layout);
      // A subvolume below it (a device of its own) is a mount boundary: nothing around it offered.
      if (!size || size->otherDevice) continue;
      if (size->denied) denied(listed);
      unreadable = unreadable || size->denied;
      offered.push_back(listed);
      total = total + *size;
      continue;
    }
    if (rule.scope == PathRule::Scope::contents && !FS::isDirectory(listed)) continue;
    const auto entries = FS::entries(listed);
    if (!entries) {
      denied(listed);
      continue;
    }
    // Each entry with its size, none for a user's work (told by the walk that measures it).
    std::vector<std::pair<std::string, std::optional<TreeSize>>> measured;
    for (const FS::DirectoryEntry& entry : *entries) {
      const std::string path = listed + "/" + entry.name;
      if (rule.match && std::none_of(rule.match->begin(), rule.match->end(), [&](const std::string& pattern) {
            return ::fnmatch(pattern.c_str(), entry.name.c_str(), FNM_CASEFOLD) == 0;
          })) {
        continue;
      }
      if (entry.name == ".DS_Store" || matchesAny(rule.keep, entry.name) || claimedElsewhere(path) ||
          !offerable(path, home, false) || mountInvolved(listed, path, home)) {
        continue;
      }
      if (ScanCancellation::currentIsCancelled()) return std::nullopt;
      // Only what the program makes is its to offer; the rest is left to "Other app caches".
      for (const std::string& part : layoutParts(rule, listed, path).made) {
        if (part != path && (!offerable(part, home, false) || mountInvolved(path, part, home))) continue;
        const std::optional<TreeSize> size = sizeUnlessUsersWork(part, caches, layout);
        if (rule.scope == PathRule::Scope::contents && size && size->denied) denied(part);
        measured.emplace_back(part, size);
      }
    }
    if (rule.keepNewest > 0) {
      std::stable_sort(measured.begin(), measured.end(), [](const auto& a, const auto& b) {
        const auto newest = [](const std::optional<TreeSize>& size) {
          return size ? size->newest : std::nullopt;
        };
        if (!newest(a.second)) return false;
        return !newest(b.second) || *newest(a.second) > *newest(b.second);
      });
      measured.erase(measured.begin(),
                     measured.begin() + std::min<std::ptrdiff_t>(rule.keepNewest, std::ssize(measured)));
    }
    // The Trash's "files" folder comes before its "info" folder.
    std::unordered_set<std::string> offeredBefore;
    if (rule.id == "trash") offeredBefore.insert(offered.begin(), offered.end());
    const auto mountedThere = [&](const std::string& item) { return mountAtOrBelow(item, home); };
    for (const auto& [path, size] : measured) {
      if (!size || size->otherDevice) continue;
      if (rule.scope == PathRule::Scope::staleContents && size->newest.value_or(ctx.now) >= cutoff) continue;
      if (rule.id == "trash" && recordOfAKeptItem(path, offeredBefore, mountedThere)) continue;
      unreadable = unreadable || size->denied;
      offered.push_back(path);
      total = total + *size;
    }
  }
  if (!searched.empty()) {
    // Folders another rule, a scanner or this program keeps, the leftover caches (offered whole
    // by their own item) and what the desktop keeps in the cache folder are left to them; the
    // cache folder's folders that hold a user's work are nobody's to sweep. A searched folder
    // inside another is searched once, as itself.
    std::unordered_set<std::string> skipped = others;
    skipped.insert(searched.begin(), searched.end());
    for (std::string& folder : scannerFolders(ctx)) skipped.insert(std::move(folder));
    const std::optional<CacheSweep> sweep = cacheSweep(ctx);
    if (!sweep) return std::nullopt;
    for (const auto& [folder, size] : sweep->offered) skipped.insert(folder);
    for (const auto& [folder, size] : sweep->marked) skipped.insert(folder);
    skipped.insert(sweep->usersWork.begin(), sweep->usersWork.end());
    for (const std::string& cache :
         {FS::expand("~/.cache", ctx.options.home), FS::expand("$XDG_CACHE_HOME", ctx.options.home)}) {
      if (away(cache)) continue;
      for (const std::string& name : FS::entryNames(cache)) {
        if (keptCacheFolder(name)) skipped.insert(cache + "/" + name);
      }
    }
    // The folders of the cache folder that "Other app caches" measured and did not offer were
    // searched for the logs rule's names by that same walk: their files are taken from it.
    std::vector<std::string> found;
    if (rule.id == "user-logs") {
      for (const auto& logs : sweep->logFiles) {
        // A named variable rather than a structured binding: the lambda below uses it, and clang
        // before 16 cannot capture a binding.
        const std::string& folder = logs.first;
        const std::vector<std::string>& files = logs.second;
        const bool searchedHere =
            std::find(searched.begin(), searched.end(), PathText::parent(folder)) != searched.end();
        const bool holdsAnother = std::any_of(searched.begin(), searched.end(), [&](const std::string& other) {
          return other.starts_with(folder + "/");
        });
        if (!searchedHere || holdsAnother || skipped.contains(folder)) continue;
        skipped.insert(folder);
        found.insert(found.end(), files.begin(), files.end());
      }
    }
    for (const std::string& folder : searched) {
      const std::optional<std::uint64_t> mount = MountPoints::id(folder);
      if (mount && !findFiles(folder, rule.files->names, skipped, 0, mount, found)) return std::nullopt;
    }
    // A cache folder holds no program's logs by its place: a log there is the search's only in a
    // log folder; elsewhere in it, it belongs to the folder it lies in, for review with it.
    std::vector<std::string> cacheRoots;
    for (const std::string& cache : {FS::expand("~/.cache", home), FS::expand("$XDG_CACHE_HOME", home)}) {
      if (std::find(searched.begin(), searched.end(), cache) != searched.end()) cacheRoots.push_back(cache);
    }
    // The state folder is judged the same way: a program no rule knows keeps its state there as
    // it keeps its caches in the cache folder. A log in an app's folder there is the search's only
    // in a log folder, and only while that app's folder is in use (written in the last hour),
    // where "Other app caches" would leave the same folder of the cache folder alone; otherwise it
    // is that app's, as it would be reviewed with its folder (a training run's "logs/train.log").
    std::vector<std::string> stateRoots;
    for (const std::string& state : {FS::expand("~/.local/state", home), FS::expand("$XDG_STATE_HOME", home)}) {
      if (std::find(searched.begin(), searched.end(), state) != searched.end() &&
          std::find(stateRoots.begin(), stateRoots.end(), state) == stateRoots.end())
        stateRoots.push_back(state);
    }
    const Date recent = ctx.now - std::chrono::seconds(3600);
    std::map<std::string, bool> inUse;
    const auto appInUse = [&](const std::string& app) {
      const auto known = inUse.find(app);
      if (known != inUse.end()) return known->second;
      const TreeSize size = FS::size(app, true, nullptr);
      return inUse[app] = size.newest.value_or(ctx.now) >= recent;
    };
    const auto loose = [&](const std::string& path) {
      for (const std::string& cache : cacheRoots) {
        if (path.starts_with(cache + "/")) return !inLogFolder(path.substr(cache.size() + 1));
      }
      for (const std::string& state : stateRoots) {
        if (!path.starts_with(state + "/")) continue;
        const std::string relative = path.substr(state.size() + 1);
        const size_t slash = relative.find('/');
        if (slash == std::string::npos) return false;  // a log right in the state folder
        return !inLogFolder(relative) || !appInUse(state + "/" + relative.substr(0, slash));
      }
      return false;
    };
    for (const std::string& path : found) {
      if (ScanCancellation::currentIsCancelled()) return std::nullopt;
      if (loose(path) || !offerable(path, home, true)) continue;
      const TreeSize size = FS::size(path, true, nullptr);
      if (size.newest.value_or(ctx.now) >= cutoff) continue;
      offered.push_back(path);
      total = total + size;
    }
  }
  for (const std::string& path : single) {
    if (std::find(offered.begin(), offered.end(), path) != offered.end() || !offerable(path, home, false) ||
        mountInvolved(PathText::parent(path), path, home)) {
      continue;
    }
    const TreeSize size = FS::size(path, true, nullptr);
    if (size.newest.value_or(ctx.now) >= cutoff) continue;
    offered.push_back(path);
    total = total + size;
  }
  if (total.bytes <= 0 || ScanCancellation::currentIsCancelled()) return std::nullopt;

  std::vector<std::string> shown = existing;
  shown.insert(shown.end(), searched.begin(), searched.end());
  shown.insert(shown.end(), single.begin(), single.end());
  std::string detail = FS::tilde(shown.front(), home);
  if (shown.size() > 1) detail = tr("%1$@ and %2$@ more", detail, std::to_string(shown.size() - 1));
  std::optional<std::string> note;
  if (rule.note) note = tr(*rule.note);
  const auto join = [&](const std::string& more) { note = note ? *note + tr("; ") + more : more; };
  if (rule.scope == PathRule::Scope::staleContents) {
    join(trCount(ctx.options.olderThanDays, "only items untouched for %1$@ day",
                 "only items untouched for %1$@ days"));
  }
  if (rule.keepNewest > 0)
    join(trCount(rule.keepNewest, "the %1$@ most recently used is kept",
                 "the %1$@ most recently used are kept"));
  for (const std::string& path : unmeasured) {
    const MountsBelow::Point* point = mounts.at(path);
    if (point == nullptr) point = mounts.around(path);
    join(tr("%1$@ — %2$@, not measured", FS::tilde(path, home),
            SpaceLens::mountKind(point != nullptr ? std::string_view(point->mount.type) : std::string_view())));
  }
  for (const std::string& path : elsewhere) join(tr("%1$@ — elsewhere, not measured", FS::tilde(path, home)));
  if (unreadable) join(tr("some of its folders could not be read"));
  std::optional<std::string> blocked;
  if (const auto running = ctx.processes.running(rule.apps)) blocked = tr("quit %1$@ first", *running);

  CleanItem item;
  item.id = rule.id;
  item.category = rule.category;
  item.title = tr(rule.title);
  item.detail = detail;
  item.safety = unreadable && rule.safety == Safety::safe ? Safety::review : rule.safety;
  item.bytes = total.bytes;
  item.files = total.files;
  item.lastUsed = total.newest;
  item.paths = std::move(offered);
  item.note = note;
  item.blocked = blocked;
  return item;
}

}  // namespace ostrel
