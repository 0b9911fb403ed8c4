#include "CleanKit/Removal/Cleaner.h"

#include "AgentCore/Agents/AgentHome.h"
#include "AgentCore/Agents/ClaudeSessions.h"
#include "AgentCore/Files/FileIdentity.h"
#include "AgentCore/Files/OpenFiles.h"
#include "CleanKit/DiskSpace/DiskSpaceSnapshot.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Model/ScanReportCache.h"
#include "CleanKit/Removal/PermanentRemoval.h"
#include "CleanKit/Removal/RemovalHooks.h"
#include "CleanKit/Shell/Shell.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"
#include "Platform/Trash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <algorithm>
#include <chrono>
#include <set>

namespace ostrel::Cleaner {
namespace {

// Whether `path` lies inside the Trash of `home`, by its text.
bool inHomeTrash(const std::string& path, const std::string& home) {
  return path.starts_with(home + "/.local/share/Trash/");
}

ProcessTable freshListing() {
  return ProcessTable::current(ProcessTable::Options{::getuid(), false});
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text.push_back(' ');
    text += word;
  }
  return text;
}

std::string withoutExtension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The session ids that running agents were started to resume: the argument after "resume",
// "--resume" or "--session", when it is at least 8 characters long.
std::set<std::string> resumedSessions(const ProcessTable& processes) {
  const auto& agents = ProcessTable::agentNames;
  std::set<std::string> ids;
  for (const AgentProcess& process : processes.entries) {
    const std::string program =
        process.argv.empty() ? std::string() : PathText::lastComponent(process.argv.front());
    const bool agent = std::find(agents.begin(), agents.end(), process.name) != agents.end() ||
                       std::find(agents.begin(), agents.end(), program) != agents.end();
    if (!agent) continue;
    for (size_t i = 0; i + 1 < process.argv.size(); ++i) {
      const std::string& flag = process.argv[i];
      if ((flag == "resume" || flag == "--resume" || flag == "--session") &&
          process.argv[i + 1].size() >= 8) {
        ids.insert(process.argv[i + 1]);
      }
    }
  }
  return ids;
}

bool sessionRunning(const std::string& path, const std::set<std::string>& live,
                    const std::set<std::string>& resumed) {
  const std::string name = withoutExtension(PathText::lastComponent(path));
  if (live.contains(name) || resumed.contains(name)) return true;
  for (const std::string& id : resumed) {
    if (name.size() > id.size() && name.ends_with("-" + id)) return true;
  }
  return false;
}

}  // namespace

CleanResult perform(const CleanItem& item, RemovalMode mode, const Guard& guard,
                    std::optional<Date> scannedAt, const std::optional<ProcessTable>& processTable,
                    const UserFiles* given) {
  std::optional<UserFiles> own;
  const UserFiles& files = gate(given, own, guard.home);
  // What the FS functions below ask (existence, sizes) keeps off the shares too.
  const FS::KeepOff keepOff(&files);
  const RemovalHooks hooks = RemovalHooks::current();
  CleanResult result(item.id, trashes(mode, item.safety) && !item.paths.empty());
  const auto listing = [&] { return processTable ? *processTable : freshListing(); };

  if (const auto refused = refusal(item, mode, listing(), &files)) {
    result.failed[item.id] = *refused;
    return result;
  }

  std::optional<ProcessTable> projectListing;
  std::set<std::string> liveSessions;
  std::set<std::string> resumed;
  if (item.category == CleanCategory::projects) {
    projectListing = freshListing();
  } else if (item.category == CleanCategory::aiSessions) {
    for (const ClaudeLiveSession& session : ClaudeSessions::live(AgentHome{guard.home})) {
      liveSessions.insert(session.sessionId);
    }
    resumed = resumedSessions(listing());
  }

  const std::vector<std::string> locations = deletionLocations(item, files);
  auto checkedAt = std::chrono::steady_clock::now();
  std::optional<std::string> itemRefusal = refusal(item, mode, listing(), locations, &files);
  std::optional<std::optional<OpenFiles>> openFiles;

  const auto guardRefusal = [&](const std::string& path) -> std::optional<std::string> {
    if (item.id.starts_with("browser-old-version/"))
      return hooks.oldVersionRefusal(path, SystemPaths::system("/Applications").string());
    return guard.refusal(path);
  };

  for (const std::string& path : item.paths) {
    // Nothing is asked about a path that leads onto a share, the guard's questions included.
    if (const auto refused = shareRefusal(path, files)) {
      result.failed[path] = *refused;
      continue;
    }
    if (const auto refused = guardRefusal(path)) {
      result.failed[path] = *refused;
      continue;
    }
    // Whatever the item says, nothing on another file system than the place it was found in.
    if (const auto refused = crossingRefusal(item, path, guard)) {
      result.failed[path] = *refused;
      continue;
    }
    if (!FS::exists(path)) continue;  // already gone
    if (item.category == CleanCategory::aiSessions && sessionRunning(path, liveSessions, resumed)) {
      result.failed[path] = tr("this session is running");
      continue;
    }
    if (item.category == CleanCategory::projects) {
      const std::string root = item.group ? *item.group : PathText::parent(path);
      if (!path.starts_with(root + "/")) {
        result.failed[path] = "project path does not match its group";
        continue;
      }
      const std::string relative = path.substr(root.size() + 1);
      if (hooks.protectedArtifacts(root, {relative}).contains(relative)) {
        result.failed[path] = "Git tracks this output, or its status could not be verified";
        continue;
      }
      bool agentHere = false;
      for (const std::string& folder : projectListing->agentDirectories()) {
        agentHere = agentHere || folder == root || folder.starts_with(root + "/") ||
                    (root.starts_with(folder + "/") && files.mayAsk(folder + "/.git", false) &&
                     hooks.isRepoRoot(folder, root));
      }
      if (agentHere) {
        result.failed[path] = "an agent is running in it";
        continue;
      }
    }
    // A token of its own: stopping a scan that happens to run must not cut this measurement
    // short, since a cut walk carries no date and would let a modified path through.
    const TreeSize measured = FS::size(path, scannedAt.has_value(), std::make_shared<ScanCancellation>());
    if (scannedAt && measured.newest && *measured.newest > *scannedAt + std::chrono::seconds(1)) {
      result.failed[path] = "modified since the scan";
      continue;
    }
    // A subvolume inside (a device of its own, not in the mount table) is a mount boundary: the
    // removal would stop at it, and a move would carry it into the Trash.
    if (measured.otherDevice) {
      result.failed[path] = tr("a file system is mounted there or inside it");
      continue;
    }
    // What runs may have changed while earlier paths were handled: ask again at most once a second.
    if (!processTable && std::chrono::steady_clock::now() - checkedAt >= std::chrono::seconds(1)) {
      itemRefusal = refusal(item, mode, freshListing(), locations, &files);
      checkedAt = std::chrono::steady_clock::now();
    }
    if (itemRefusal) {
      result.failed[path] = *itemRefusal;
      continue;
    }
    // The path may have changed since the first question.
    if (const auto refused = guardRefusal(path)) {
      result.failed[path] = *refused;
      continue;
    }
    if (const auto refused = mountRefusal(path, &files)) {
      result.failed[path] = *refused;
      continue;
    }
    std::optional<std::string> identity;
    if (item.identities && !item.identities->empty()) {
      if (const auto found = item.identities->find(path); found != item.identities->end()) {
        identity = found->second;
        if (FileIdentity::of(path) != identity) {
          result.failed[path] = tr("replaced since the scan");
          continue;
        }
      }
    }
    // A link is removed as a link: nothing a program holds open is touched, and where the link
    // leads is never asked (the open-file lookup resolves a path to its end, and a link to a
    // network or FUSE mount would hold it for good).
    const std::optional<struct stat> status = files.status(path, false);
    const bool link = status && S_ISLNK(status->st_mode);
    // The open-file listing is expensive: taken once, when the first path gets this far.
    if (!link && !openFiles) openFiles = OpenFiles::current(::getuid());
    if (!link && !*openFiles) {
      result.failed[path] = tr("could not check whether a program is using it");
      continue;
    }
    if (const auto holder = link ? std::nullopt : (*openFiles)->holder(path)) {
      result.failed[path] = tr("%1$@ has files open here", holder->name);
      continue;
    }
    // An agent's worktree: git is asked again just before it goes, and says what becomes of the
    // repository's entry for it.
    RemovalHooks::WorktreeRemoval worktree;
    if (item.category == CleanCategory::agentWorktrees) {
      worktree = hooks.worktreeRemoval(item, path, guard.home);
      if (worktree.refusal) {
        result.failed[path] = *worktree.refusal;
        continue;
      }
    }
    // A path already in a Trash is deleted: moving it there again would keep it forever.
    Trash& trash = Trash::current();
    const bool inTrash = inHomeTrash(path, guard.home) || trash.contains(path, files);
    const bool toTrash = result.trashed && !inTrash;
    if (const auto refused = toTrash ? trashRefusal(path, &files) : std::nullopt) {
      result.failed[path] = *refused;
      continue;
    }
    const auto failure = toTrash ? trash.moveToTrash(path, files) : PermanentRemoval::remove(path, identity);
    if (failure) {
      result.failed[path] = *failure;
      continue;
    }
    result.removed.push_back(path);
    if (result.trashed && !toTrash) result.deleted.push_back(path);
    result.bytes += measured.bytes;
    if (worktree.afterwards) {
      if (const auto failed = worktree.afterwards()) {
        const bool said = item.afterClean && !item.afterClean->empty();
        result.failed[said ? item.afterClean->front() : path + " (git)"] = *failed;
      }
    }
  }

  if (item.commands && !item.commands->empty()) {
    if (const auto refused = refusal(item, mode, listing(), locations, &files)) {
      result.failed[item.id] = *refused;
      return result;
    }
    std::optional<TreeSize> before;
    if (item.measure) before = FS::size(*item.measure, false);
    bool allRan = true;
    for (const auto& command : *item.commands) {
      const std::string words = joined(command);
      if (const auto refused = hooks.simulatorRefusal({command}, item.id == "simulator-unavailable")) {
        result.failed[words] = *refused;
        allRan = false;
        break;
      }
      // A tool empties the folder its settings name at this moment: it must still be one of this
      // home's, whatever changed since the scan.
      if (const auto refused = hooks.toolRefusal(command, guard.home)) {
        result.failed[words] = *refused;
        allRan = false;
        break;
      }
      // A package manager cleans the folders of the home the items were found in, not the login's.
      const auto [status, output] = Shell::exec(command, 180, nullptr, guard.home);
      if (status != 0) {
        result.failed[words] = output.empty() ? "exit " + std::to_string(status) : output;
        allRan = false;
        break;
      }
      result.removed.push_back("ran: " + words);
    }
    if (allRan) {
      if (!before) {
        result.bytes += item.bytes;
      } else {
        result.bytes += std::max<std::int64_t>(0, before->bytes - FS::size(*item.measure, false).bytes);
      }
    }
  }

  // A worktree's line is carried out by its removal above, which proves the entry first.
  if (!result.removed.empty() && item.afterClean && item.category != CleanCategory::agentWorktrees) {
    for (const std::string& line : *item.afterClean) Shell::run(line, 30, nullptr);
  }
  return result;
}

bool deletesForGood(const CleanItem& item, RemovalMode mode, const std::string& home) {
  if (item.paths.empty()) return false;
  return !trashes(mode, item.safety) ||
         std::all_of(item.paths.begin(), item.paths.end(),
                     [&](const std::string& path) { return inHomeTrash(path, home); });
}

CleanResult clean(const CleanItem& item, RemovalMode mode, const Guard& guard, std::optional<Date> scannedAt,
                  const std::optional<ProcessTable>& processTable, const UserFiles* given) {
  std::optional<UserFiles> own;
  const UserFiles& files = gate(given, own, guard.home);
  const auto before = DiskSpaceSnapshot::measure(guard.home);
  CleanResult result = perform(item, mode, guard, scannedAt, processTable, &files);
  const auto after = DiskSpaceSnapshot::measure(guard.home);
  result.spaceObservation = DiskSpaceObservation(before, after);
  leaveOut(result, guard.home, files);
  finish(result, item, guard.home, &files);
  return result;
}

const UserFiles& gate(const UserFiles* files, std::optional<UserFiles>& own, const std::string& home) {
  return files != nullptr ? *files : own.emplace(UserFiles::ofRun(home));
}

void leaveOut(CleanResult& result, const std::string& home, const UserFiles& files) {
  (void)files.away(logURL(home));  // notes the log's share, if it leads onto one
  for (const std::string& point : files.leftOut()) {
    if (std::find(result.leftOut.begin(), result.leftOut.end(), point) == result.leftOut.end())
      result.leftOut.push_back(point);
  }
}

void finish(const CleanResult& result, const CleanItem& item, const std::string& home, const UserFiles* given) {
  std::optional<UserFiles> own;
  const UserFiles& files = gate(given, own, home);
  if (!result.removed.empty()) {
    ScanReportCache::invalidate(home);
    RemovalHooks::current().invalidateSpaceOverview(home, std::chrono::system_clock::now());
  }
  const std::string logPath = logURL(home);
  if (files.mayAsk(logPath)) log(result, item, logPath);
}

}  // namespace ostrel::Cleaner
