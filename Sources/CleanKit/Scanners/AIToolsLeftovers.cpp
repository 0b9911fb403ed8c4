/*
 * Collects what Claude Code and Codex leave behind: old plugin checkouts, scratch folders of
 * finished sessions and interrupted runtime downloads. Each scanner picks paths that nothing seems
 * to use and that have been quiet for a while, then hands them to `leftovers`, which measures them
 * and builds the single item. Wherever a time cannot be read, the current time stands in, so the
 * entry looks fresh and is kept.
 */
#include "CleanKit/Scanners/AITools.h"

#include "AgentCore/Agents/ClaudePlugins.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Model/IsoDate.h"
#include "CleanKit/Scanners/UsersWork.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace ostrel::AITools {
namespace {

// Keeps only the child folders; plain files between them are passed over.
std::vector<std::string> folders(const std::string& path) {
  std::vector<std::string> found;
  for (const std::string& child : FS::children(path)) {
    if (FS::isDirectory(child)) found.push_back(child);
  }
  return found;
}

// A real folder (not a link) that belongs to the user: the scratch root lies in the shared
// temporary folder, where anyone may make a folder of that name first.
bool ownFolder(const std::string& path) {
  struct stat status {};
  // The owner check keeps out a folder that another user made under the expected name.
  return FS::statusOf(path, status) && S_ISDIR(status.st_mode) && status.st_uid == ::getuid();
}

// `top` says what the program keeps at the top of each folder offered: a plugin's checkout or an
// unpacked runtime ships its own sources and notes there.
CleanItem leftovers(std::string id, std::string title, std::string detail, std::vector<std::string> paths,
                    UsersWork::Top top) {
  // Measured before `paths` is moved into the item. The call to `reviewUsersFiles` comes last,
  // when the paths and the starting safety level are set.
  const TreeSize size = FS::size(paths, false);
  CleanItem item;
  item.id = std::move(id);
  item.category = CleanCategory::aiCaches;
  item.title = std::move(title);
  item.detail = std::move(detail);
  item.safety = Safety::safe;
  item.bytes = size.bytes;
  item.files = size.files;
  item.paths = std::move(paths);
  UsersWork::reviewUsersFiles(item, top);
  return item;
}

}  // namespace

// Walks three levels below the cache: entry, plugin, checkout. A checkout is offered only if the
// registry does not name it, no live session seems to have loaded it and it has been quiet for two
// hours.
std::vector<CleanItem> claudePlugins(const ScanContext& ctx) {
  const std::string cache = FS::expand("~/.claude/plugins", ctx.options.home) + "/cache";
  if (!FS::isDirectory(cache)) return {};
  std::set<std::string> referenced;
  const AgentHome home{ctx.options.home};
  const ClaudePlugins::Registry registry = ClaudePlugins::registry(home);
  if (const auto why = ctx.whyUnread(registry.outcome, ClaudePlugins::registryFile(home)))
    ctx.unread(tr("%1$@; no old versions of Claude Code plugins are offered.", *why));
  for (const InstalledPlugin& plugin : registry.plugins) referenced.insert(plugin.installPath);
  // With no installed plugin known, for instance after a failed read, nothing could tell old from
  // current, so nothing is offered, "temp_git_" clones included.
  if (referenced.empty()) return {};
  const Date quiet = ctx.now - std::chrono::seconds(7200);
  std::vector<std::string> chosen;
  for (const std::string& entry : folders(cache)) {
    if (PathText::lastComponent(entry).starts_with("temp_git_")) {
      // An abandoned clone needs no look at the registry, only its age counts; a younger one may
      // still be in progress.
      if (FS::mtime(entry).value_or(ctx.now) < quiet) chosen.push_back(entry);
      continue;
    }
    for (const std::string& plugin : folders(entry)) {
      const std::vector<std::string> checkouts = folders(plugin);
      // If the registry names none of a plugin's checkouts, there is no current version to compare
      // with, so the plugin is left alone.
      if (std::none_of(checkouts.begin(), checkouts.end(),
                       [&](const std::string& checkout) { return referenced.contains(checkout); })) {
        continue;
      }
      // A copy for this plugin alone: the checkouts of live sessions are added to it without
      // changing the shared set.
      std::set<std::string> protectedSet = referenced;
      std::vector<std::pair<std::string, Date>> dated;
      for (const std::string& checkout : checkouts) {
        if (const auto modified = FS::mtime(checkout)) dated.emplace_back(checkout, *modified);
      }
      // The checkout a running session loaded: the last one written before it started.
      for (const Date& start : ctx.liveClaudeStarts) {
        // With checkouts written at 10:00 and 12:00 and a session started at 11:00, the one from
        // 10:00 is protected: the other did not exist yet. If all are later than the start, none
        // is added.
        const std::pair<std::string, Date>* loaded = nullptr;
        for (const auto& candidate : dated) {
          if (candidate.second <= start && (!loaded || candidate.second > loaded->second))
            loaded = &candidate;
        }
        if (loaded) protectedSet.insert(loaded->first);
      }
      for (const std::string& checkout : checkouts) {
        if (!protectedSet.contains(checkout) && FS::mtime(checkout).value_or(ctx.now) < quiet) {
          chosen.push_back(checkout);
        }
      }
    }
  }
  if (chosen.empty()) return {};
  // Taken as text now, because `chosen` is moved away in the call below.
  const std::string count = std::to_string(chosen.size());
  return {leftovers("claude-plugin-old-versions", tr("Claude Code plugins: old versions") + " · " + count,
                    tr("checkouts not referenced by installed_plugins.json"), std::move(chosen),
                    UsersWork::Top::packageSources)};
}

// Looks at sessions inside project folders of the scratch root. A session is offered when it is
// not live, belongs to the user, holds a file and has had no change for a day.
std::vector<CleanItem> claudeScratch(const ScanContext& ctx) {
  const std::string uid = std::to_string(::getuid());
  std::optional<std::string> root;
  // The first candidate that is a real folder of this user wins; the second path is not looked at
  // after that.
  for (const char* base : {"/private/tmp/claude-", "/tmp/claude-"}) {
    const std::string candidate = SystemPaths::system(base + uid).string();
    if (ownFolder(candidate)) {
      root = candidate;
      break;
    }
  }
  if (!root) return {};
  const Date cutoff = ctx.now - std::chrono::seconds(86'400);
  std::vector<std::string> chosen;
  std::optional<Date> lastUsed;
  for (const std::string& project : folders(*root)) {
    // Ownership is checked again at every level, since owning the root does not prove who owns
    // what lies in it.
    if (!ownFolder(project)) continue;
    for (const std::string& session : folders(project)) {
      // A session's folder is named after its id, which is what the live set is compared with. It
      // is left alone however long it has been idle.
      if (ctx.liveClaudeSessions.contains(PathText::lastComponent(session)) || !ownFolder(session)) continue;
      const TreeSize size = FS::size(session, true, nullptr);
      // A session folder holding no file leaves nothing to clean, whatever its folders occupy.
      if (size.files < 1 || size.newest.value_or(ctx.now) >= cutoff) continue;
      chosen.push_back(session);
      // Keeps the latest date among the chosen sessions, which becomes the item's last use.
      if (size.newest && (!lastUsed || *size.newest > *lastUsed)) lastUsed = size.newest;
    }
  }
  if (chosen.empty()) return {};
  // Read before the call below: the order in which arguments are evaluated is not fixed, so a size
  // taken there might come after the move.
  const auto count = static_cast<long long>(chosen.size());
  CleanItem item =
      leftovers("claude-scratchpads",
                tr("Claude Code scratchpads") + " · " + trCount(count, "%1$@ session", "%1$@ sessions"),
                *root, std::move(chosen), UsersWork::Top::ownFiles);
  item.lastUsed = lastUsed;
  const std::string note = tr("temporary files of finished sessions; idle for over a day");
  // A note set by `leftovers` is kept and put after this one.
  item.note = item.note ? note + tr("; ") + *item.note : note;
  return {item};
}

// Only entries named like unfinished work are considered, so complete runtimes stay. The two quiet
// hours leave out a download that may still be running.
std::vector<CleanItem> codexRuntimes(const ScanContext& ctx) {
  const std::string folder = FS::expand("~/.cache/codex-runtimes", ctx.options.home);
  const Date quiet = ctx.now - std::chrono::seconds(7200);
  std::vector<std::string> chosen;
  for (const std::string& entry : FS::children(folder)) {
    const std::string name = PathText::lastComponent(entry);
    if ((name.starts_with("tmp") || name.ends_with(".incomplete")) &&
        FS::mtime(entry).value_or(ctx.now) < quiet) {
      chosen.push_back(entry);
    }
  }
  if (chosen.empty()) return {};
  return {leftovers("codex-runtime-partials", tr("Codex runtimes: interrupted downloads"),
                    FS::tilde(folder, ctx.options.home), std::move(chosen), UsersWork::Top::packageSources)};
}

}  // namespace ostrel::AITools
