/*
 * Collects when project folders were last worked on, from Claude Code and Codex session files and
 * the editors' workspace records, and answers questions about a folder from that. The collectors
 * all feed one map of folder to latest use, which is then queried for a folder's last use or for
 * the project roots under home. Codex sessions go through a header cache on disk, so unchanged
 * files are not opened again. Git's own log is read separately and does not enter the map.
 * Collecting has to come before the queries, and a cancelled scan leaves the map partly filled.
 */
#include "CleanKit/Scanners/ProjectSignals.h"

#include "AgentCore/Files/FileContents.h"
#include "CleanKit/FileSystem/BulkWalk.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/FileSystem/ScanCancellation.h"
#include "CleanKit/Model/IsoDate.h"
#include "CleanKit/Scanners/AISessions.h"
#include "CleanKit/Scanners/FileURL.h"
#include "CleanKit/Scanners/ScanContext.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/AtomicFile.h"
#include "Platform/Files/SmallFile.h"
#include "Platform/SystemPaths.h"
#include "Platform/Text/JsonText.h"
#include "Platform/Text/Utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace ostrel {
namespace {

// 32 MiB, applied to reading and writing alike, so a cache is not written that the next scan would
// refuse to load.
constexpr std::int64_t cacheLimit = 33'554'432;

// The file's modification time without its fraction of a second, or none when its status cannot be
// had.
std::optional<std::int64_t> wholeSeconds(const std::string& path) {
  struct stat status {};
  if (!FS::statusOf(path, status)) return std::nullopt;
  return static_cast<std::int64_t>(status.st_mtim.tv_sec);
}

// Every failure ends in none, which the caller treats as an empty cache: no text, broken JSON, a
// missing field (the `at` calls in from_json throw) or another version number.
std::optional<ProjectSignals::HeaderCache> loadCache(const std::string& file) {
  const auto text = FileContents::read(file, static_cast<std::size_t>(cacheLimit)).text;
  if (!text) return std::nullopt;
  try {
    auto cache = JsonText::parseOrThrow(*text).get<ProjectSignals::HeaderCache>();
    if (cache.version != 1) return std::nullopt;
    return cache;
  } catch (const std::exception&) {
    return std::nullopt;  // another program's or an older version's file: read every header again
  }
}

// One directory entry with the status values the cache compares. The header's `cwd` is still empty
// here; codex() fills it from the cache or the file.
struct SessionEntry {
  std::string name;
  bool isDir = false;
  bool isFile = false;
  ProjectSignals::SessionHeader header;
};

// The entries of one folder of the sessions tree: one bulk read, or a listing with one status call
// per entry when the folder cannot be read in bulk. None when cancelled.
std::optional<std::vector<SessionEntry>> sessionEntries(const std::string& folder) {
  std::vector<SessionEntry> found;
  bool stopped = false;
  const int error = BulkWalk::readFolder(folder, [&](const BulkWalk::Entry& entry) {
    // Asked at the first entry and then each time another 256 have been kept, so a huge folder can
    // be stopped without a check for every file.
    if (found.size() % 256 == 0 && ScanCancellation::currentIsCancelled()) {
      stopped = true;
      return false;
    }
    // An entry that could not be examined is left out, and the rest of the folder is still read.
    if (entry.error != 0) return true;
    found.push_back(
        {entry.name,
         entry.isDir,
         entry.isFile,
         {entry.fileID, entry.modified, entry.modifiedNanoseconds, entry.allocated, std::nullopt}});
    return true;
  });
  if (stopped) return std::nullopt;
  if (error == 0) return found;
  // A bulk read may fail after delivering some entries; without this the listing below would add
  // them a second time.
  found.clear();
  const auto listed = FS::entries(folder);
  // A folder that cannot be listed gives an empty list, because none would tell codex() to abandon
  // the whole walk.
  if (!listed) return found;
  for (const FS::DirectoryEntry& entry : *listed) {
    struct stat status {};
    if (!FS::statusOf((folder + "/" + entry.name), status)) continue;
    // st_blocks counts units of 512 bytes, so 8 blocks give 4096.
    found.push_back(
        {entry.name,
         S_ISDIR(status.st_mode),
         S_ISREG(status.st_mode),
         {static_cast<std::uint64_t>(status.st_ino), static_cast<std::int64_t>(status.st_mtim.tv_sec),
          static_cast<std::int64_t>(status.st_mtim.tv_nsec),
          static_cast<std::int64_t>(status.st_blocks) * 512, std::nullopt}});
  }
  return found;
}

}  // namespace

// Keeps one use per folder, the latest; on equal dates the one recorded first stays, with its
// source. The trailing slash goes so that "/w/shop/" and "/w/shop" share a key, while "/" itself
// is left alone.
void ProjectSignals::record(std::string path, Date date, const std::string& source) {
  if (path.size() >= 2 && path.back() == '/') path.pop_back();
  const auto held = uses.find(path);
  if (held != uses.end() && held->second.date >= date) return;
  uses[path] = Use{date, source};
}

// Takes the latest date among the folder, the recorded folders inside it, and those above it that
// are the root of its repository. `path` is expected without a trailing slash, as the keys are
// stored.
std::optional<ProjectSignals::Use> ProjectSignals::lastUse(const std::string& path) const {
  std::optional<Use> best;
  const auto consider = [&](const Use& use) {
    if (!best || use.date > best->date) best = use;
  };
  // The folder itself and every recorded folder inside it: the keys from `path` up to, but not
  // including, the first key that no longer starts with "path/".
  for (auto it = uses.lower_bound(path); it != uses.end(); ++it) {
    if (it->first == path) {
      consider(it->second);
    } else if (it->first.starts_with(path + "/")) {
      consider(it->second);
    } else if (it->first > path + "/") {
      // Keys such as "/w/shop-old" sort between "/w/shop" and "/w/shop/", since '-' is below '/'.
      // They are passed over without ending the loop; only a key beyond "/w/shop/" without that
      // prefix ends it.
      break;
    }
  }
  // Recorded folders above it count only as the root of its repository.
  for (std::string above = PathText::parent(path);; above = PathText::parent(above)) {
    if (const auto found = uses.find(above); found != uses.end() && isRepoRoot(above, path)) {
      consider(found->second);
    }
    // Tested after the lookup, so the topmost folder is looked up as well before the climb ends.
    if (above == "/" || above == ".") break;
  }
  return best;
}

std::vector<std::string> ProjectSignals::roots(const std::string& home) const {
  std::vector<std::string> result;
  for (const auto& [folder, use] : uses) {
    // The slash after `home` leaves out home itself and siblings such as "/home/u2" for "/home/u".
    if (!folder.starts_with(home + "/") || folder.find("/Library/") != std::string::npos) continue;
    if (FS::isDirectory(folder)) result.push_back(folder);
  }
  return result;  // the map keeps them in ascending order
}

// After Stop the remaining sources are skipped and what was recorded so far is returned. The order
// matters for ties: record() keeps the earlier source when two dates are equal.
ProjectSignals ProjectSignals::collect(const std::string& home, const ScanContext* ctx) {
  ProjectSignals signals;
  claude(home, signals, ctx);
  if (!ScanCancellation::currentIsCancelled()) codex(home, signals);
  if (!ScanCancellation::currentIsCancelled()) editors(home, signals, ctx);
  return signals;
}

// Each project folder is dated by its newest ".jsonl" file, and the project's real path is the
// "cwd" inside that same file. Older files are not tried when the newest yields none; with a
// `ctx`, a read failure is reported.
void ProjectSignals::claude(const std::string& home, ProjectSignals& into, const ScanContext* ctx) {
  for (const std::string& project : FS::children(home + "/.claude/projects")) {
    if (!FS::isDirectory(project)) continue;
    if (ScanCancellation::currentIsCancelled()) return;
    std::optional<std::string> newest;
    std::int64_t newestSeconds = 0;
    for (const std::string& file : FS::children(project)) {
      if (!file.ends_with(".jsonl")) continue;
      const auto seconds = wholeSeconds(file);
      if (!seconds) continue;
      if (!newest || *seconds > newestSeconds) {
        newest = file;
        newestSeconds = *seconds;
      }
    }
    if (!newest) continue;
    SmallFile::Outcome read;
    if (const auto cwd = AISessions::jsonString(*newest, "cwd", &read)) {
      into.record(*cwd, IsoDate::fromSeconds(newestSeconds), "Claude Code");
    } else if (const auto why = ctx ? ctx->whyUnread(read, *newest) : std::nullopt) {
      ctx->unread(tr("%1$@; when its project was last worked on in Claude Code is not known.", *why));
    }
  }
}

// Walks the sessions tree with a stack instead of recursion and records each session's folder at
// the file's modification time. `readCWD` replaces the default reader of session files when given.
void ProjectSignals::codex(const std::string& home, ProjectSignals& into,
                           const std::function<std::optional<std::string>(const std::string&)>& readCWD) {
  if (ScanCancellation::currentIsCancelled()) return;
  const std::string sessions = home + "/.codex/sessions";
  if (!FS::isDirectory(sessions)) return;
  const auto read =
      readCWD ? readCWD : [](const std::string& path) { return AISessions::codexMeta(path).cwd; };
  const std::string cacheFile = headerCacheURL(home);
  // A cache folder on a mount the scan keeps off is neither read nor written.
  const bool cached = !FS::keptOff(cacheFile);
  const HeaderCache old = (cached ? loadCache(cacheFile) : std::nullopt).value_or(HeaderCache{});
  // Built only from files met in this walk, so sessions deleted since the last scan drop out of
  // the cache.
  HeaderCache fresh;

  std::vector<std::string> stack{sessions};
  while (!stack.empty()) {
    if (ScanCancellation::currentIsCancelled()) return;
    // Moved out before the pop, which destroys the element.
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    const auto entries = sessionEntries(folder);
    // None means the scan was stopped; leaving here also keeps the incomplete `fresh` from
    // replacing the stored cache.
    if (!entries) return;
    for (const SessionEntry& entry : *entries) {
      const std::string path = folder + "/" + entry.name;
      if (entry.isDir) {
        stack.push_back(path);
        continue;
      }
      if (!entry.isFile || !entry.name.ends_with(".jsonl")) continue;
      if (ScanCancellation::currentIsCancelled()) return;
      // Relative to the sessions folder, the + 1 dropping the slash: "<sessions>/2025/a.jsonl" is
      // stored as "2025/a.jsonl".
      const std::string key = path.substr(sessions.size() + 1);
      SessionHeader header = entry.header;
      const auto cached = old.headers.find(key);
      // A stored folder is reused only if inode, both parts of the time and the allocated size all
      // match. An entry stored without a `cwd` never matches, so such a file is read again on each
      // scan.
      if (cached != old.headers.end() && cached->second.cwd && cached->second.inode == header.inode &&
          cached->second.seconds == header.seconds && cached->second.nanoseconds == header.nanoseconds &&
          cached->second.allocated == header.allocated) {
        header.cwd = cached->second.cwd;
      } else {
        header.cwd = read(path);
      }
      fresh.headers[key] = header;
      if (!header.cwd) continue;
      std::string cwd = *header.cwd;
      if (cwd.size() >= 2 && cwd.back() == '/') cwd.pop_back();
      // Keeps the fraction: 1700000000 seconds and 500000000 nanoseconds give 1700000000.5.
      into.record(cwd, dateFromSeconds(static_cast<double>(header.seconds) + header.nanoseconds / 1e9),
                  "Codex");
    }
  }
  // After a Stop `fresh` covers only part of the tree, and writing it would lose the headers of
  // the rest.
  if (ScanCancellation::currentIsCancelled() || !cached) return;
  std::error_code ignored;
  std::filesystem::create_directories(PathText::parent(cacheFile), ignored);
  const std::string data = nlohmann::json(fresh).dump();
  if (static_cast<std::int64_t>(data.size()) > cacheLimit) return;
  try {
    AtomicFile::write(cacheFile, data);
  } catch (const std::system_error&) {
    // The cache only saves work; the next scan reads the headers again.
  }
}

// Each workspace folder names its project in workspace.json as a URL. Workspaces with no "folder"
// text, or with a URL that is not a local path, are skipped.
void ProjectSignals::editors(const std::string& home, ProjectSignals& into, const ScanContext* ctx) {
  // The editors' workspace storage there, and in the config folder on Linux.
  std::vector<std::pair<const AISessions::Editor*, std::string>> storages;
  for (const AISessions::Editor& editor : AISessions::editors) {
    const std::string folder(editor.folder);
    storages.emplace_back(&editor,
                          home + "/Library/Application Support/" + folder + "/User/workspaceStorage");
    storages.emplace_back(&editor, FS::expand("$XDG_CONFIG_HOME/" + folder + "/User/workspaceStorage", home));
  }
  for (const auto& [editor, storage] : storages) {
    for (const std::string& workspace : FS::children(storage)) {
      if (!FS::isDirectory(workspace)) continue;
      if (ScanCancellation::currentIsCancelled()) return;
      const std::string file = workspace + "/workspace.json";
      const FileContents::Read read = FileContents::read(file, FileContents::configLimit);
      // Only reports; the test for text below decides whether the workspace is used.
      if (const auto why = ctx ? ctx->whyUnread(read.outcome, file) : std::nullopt) {
        ctx->unread(tr("%1$@; when that workspace's folder was last open in %2$@ is not known.", *why,
                       std::string(editor->label)));
      }
      if (!read.text) continue;
      const nlohmann::json record = JsonText::parse(*read.text);
      if (!record.is_object()) continue;
      const auto folder = record.find("folder");
      if (folder == record.end() || !folder->is_string()) continue;
      const auto path = FileURL::path(folder->get<std::string>());
      if (!path) continue;  // a remote workspace
      const auto state = wholeSeconds(workspace + "/state.vscdb");
      const auto self = wholeSeconds(workspace + "/workspace.json");
      if (!state && !self) continue;
      // The later of the two times counts, and a missing one gives way to the other: state 100 and
      // self 200 give 200, state 100 alone gives 100. At least one is present here.
      into.record(*path, IsoDate::fromSeconds(std::max(state.value_or(self.value_or(0)), self.value_or(0))),
                  std::string(editor->label));
    }
  }
}

// Dates the repository by the last entry of its HEAD log, reading only the end of the file. An
// entry has the form "<old> <new> <who> 1700000000 +0200", a tab and a message, so the time is the
// second word from the end of the part before the tab.
std::optional<Date> ProjectSignals::gitActivity(const std::string& repo, const ScanContext* ctx) {
  constexpr off_t window = 4096;
  const std::string log = repo + "/.git/logs/HEAD";
  const auto unread = [&](const std::string& why) {
    if (ctx) ctx->unread(tr("%1$@; the project's last use is dated without it.", why));
  };
  const SmallFile::Opened opened = SmallFile::open(log);
  if (!opened.descriptor) {
    if (const auto why = ctx ? ctx->whyUnread(SmallFile::outcomeOf(opened), log) : std::nullopt) unread(*why);
    return std::nullopt;
  }
  const int fd = opened.descriptor.get();
  // The last `window` bytes and the one before them, which tells whether the first line read is
  // whole.
  const off_t length = std::max<off_t>(::lseek(fd, 0, SEEK_END), 0);
  // A log of 10000 bytes is read from 5903, which leaves 4097 bytes; one of up to 4097 bytes is
  // read whole, from 0.
  const off_t from = std::max<off_t>(length - window - 1, 0);
  ::lseek(fd, from, SEEK_SET);
  std::string tail;
  char buffer[4096];
  // Bounded by count and not only by the end of the file, since git may append to the log
  // meanwhile.
  while (tail.size() < static_cast<size_t>(window) + 1) {
    const ssize_t n =
        ::read(fd, buffer, std::min(sizeof buffer, static_cast<size_t>(window) + 1 - tail.size()));
    // A signal interrupted the read before it delivered anything, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const SmallFile::Outcome failed{.problem = SmallFile::Problem::unreadable, .error = errno};
      if (const auto why = ctx ? ctx->whyUnread(failed, log) : std::nullopt) unread(*why);
      return std::nullopt;
    }
    if (n == 0) break;
    tail.append(buffer, static_cast<size_t>(n));
  }
  // Read from within the log, the first line is cut (a character of it too): it is left out, and
  // a last line that does not start within the bytes read is longer than they are.
  while (!tail.empty() && tail.back() == '\n') tail.pop_back();
  if (from > 0) {
    const size_t cut = tail.find('\n');
    if (cut == std::string::npos) {
      if (ctx) {
        unread(tr("The last line of %1$@ is longer than %2$@", FS::tilde(log, ctx->options.home),
                  FileContents::limitText(static_cast<std::size_t>(window))));
      }
      return std::nullopt;
    }
    // If the extra byte in front is itself a newline, `cut` is 0 and only that byte goes, so the
    // whole line after it is kept.
    tail.erase(0, cut + 1);
  }
  // Text that is not valid UTF-8 would be changed by the repair; such a log gives no date.
  if (Utf8::repaired(tail) != tail) return std::nullopt;
  std::string last;
  size_t start = 0;
  while (start < tail.size()) {
    size_t end = tail.find('\n', start);
    if (end == std::string::npos) end = tail.size();
    if (end > start) last = tail.substr(start, end - start);
    start = end + 1;
  }
  if (last.empty()) return std::nullopt;
  // The message can hold spaces and numbers of its own, so it is cut off before the words are
  // split.
  const std::string head = last.substr(0, last.find('\t'));
  std::vector<std::string> pieces;
  for (size_t at = 0; at < head.size();) {
    const size_t space = head.find(' ', at);
    const size_t end = space == std::string::npos ? head.size() : space;
    if (end > at) pieces.push_back(head.substr(at, end - at));
    at = end + 1;
  }
  if (pieces.size() < 2) return std::nullopt;
  // Counted from the end because the name may have any number of words; the last piece is the time
  // zone.
  const std::string& seconds = pieces[pieces.size() - 2];
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(seconds.c_str(), &end, 10);
  // The whole word must be a number: "170x" stops at the 'x', and a value too large for the type
  // sets errno.
  if (seconds.empty() || *end != '\0' || errno != 0) return std::nullopt;
  return IsoDate::fromSeconds(value);
}

// Whether `folder` is the root of the repository that `path` belongs to: it has a ".git", and
// neither `path` nor a folder between them does. `folder` must lie above `path`, because the loop
// knows only by length when it has climbed back to it. For "/w" and "/w/app/src" it tests "/w/app"
// and stops at "/w".
bool ProjectSignals::isRepoRoot(const std::string& folder, const std::string& path) {
  if (!FS::exists(folder + "/.git")) return false;
  if (FS::exists(path + "/.git")) return false;
  for (std::string cur = PathText::parent(path); folder.size() < cur.size(); cur = PathText::parent(cur)) {
    if (FS::exists(cur + "/.git")) return false;
  }
  return true;
}

std::string ProjectSignals::headerCacheURL(const std::string& home) {
  return (SystemPaths::base(SystemPaths::Base::cache, home) / "ostrel/codex-project-headers.json").string();
}

void to_json(nlohmann::json& json, const ProjectSignals::SessionHeader& header) {
  json = nlohmann::json{{"inode", header.inode},
                        {"seconds", header.seconds},
                        {"nanoseconds", header.nanoseconds},
                        {"allocated", header.allocated}};
  // Left out when unknown, which from_json reads back as none.
  if (header.cwd) json["cwd"] = *header.cwd;
}

void from_json(const nlohmann::json& json, ProjectSignals::SessionHeader& header) {
  header.inode = json.at("inode").get<std::uint64_t>();
  header.seconds = json.at("seconds").get<std::int64_t>();
  header.nanoseconds = json.at("nanoseconds").get<std::int64_t>();
  header.allocated = json.at("allocated").get<std::int64_t>();
  // Clears what the target may have held before, as "cwd" can be absent.
  header.cwd.reset();
  if (const auto cwd = json.find("cwd"); cwd != json.end() && !cwd->is_null())
    header.cwd = cwd->get<std::string>();
}

void to_json(nlohmann::json& json, const ProjectSignals::HeaderCache& cache) {
  json = nlohmann::json{{"version", cache.version}, {"headers", cache.headers}};
}

// The headers are decoded before loadCache() looks at the version, so a file of another shape may
// throw here first; both cases end in no cache.
void from_json(const nlohmann::json& json, ProjectSignals::HeaderCache& cache) {
  cache.version = json.at("version").get<int>();
  cache.headers = json.at("headers").get<std::map<std::string, ProjectSignals::SessionHeader>>();
}

}  // namespace ostrel
