#include "CleanKit/Scanners/AISessions.h"

#include "AgentCore/Files/FileContents.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Model/IsoDate.h"
#include "CleanKit/Scanners/ItemIDs.h"
#include "CleanKit/Scanners/JsonLines.h"
#include "CleanKit/Scanners/UsersWork.h"
#include "CleanKit/Shell/Shell.h"
#include "OstrelL10n/L10n.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace ostrel::AISessions {
namespace {

constexpr size_t idLength = 36;

// A session id as it comes from a file name names that session alone: never empty, ".", "..",
// or anything holding "/". Such a name would make the session's folders the project folder, the
// file-history folder or the Claude folder itself.
bool ownsItsPaths(const std::string& id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos;
}

}  // namespace

std::map<std::string, std::string> claudeFirstPrompts(const std::string& path, const ScanContext& ctx) {
  std::map<std::string, std::string> prompts;
  const auto take = [&](const nlohmann::json& record) {
    const auto session = record.find("sessionId");
    if (session == record.end() || !session->is_string()) return;
    const std::string id = session->get<std::string>();
    if (prompts.contains(id)) return;
    const auto display = record.find("display");
    if (display == record.end() || !display->is_string()) return;
    std::string prompt = Shell::trimmed(display->get<std::string>());
    // Fewer than four characters, or a command rather than a prompt.
    if (characters(prompt, 3) == prompt || prompt.starts_with("/")) return;
    std::replace(prompt.begin(), prompt.end(), '\n', ' ');
    prompts[id] = prompt;
  };
  // A history of millions of prompts is read for its time at most; what lies past it is left.
  const std::function<std::chrono::nanoseconds()>& clock = ctx.processorTime;
  const std::chrono::nanoseconds started = clock();
  bool outOfTime = false;
  const auto stop = [&] {
    outOfTime = clock() - started >= FileContents::historyTime;
    return outOfTime;
  };
  const SmallFile::Outcome read = JsonLines::forEachObjectOf(path, FileContents::historyLimit,
                                                             FileContents::historyLineLimit, take, stop);
  const std::string shown = FS::tilde(path, ctx.options.home);
  const std::optional<std::string> why =
      outOfTime ? tr("%1$@ was read for %2$@ of processor time, not to its end", shown,
                     std::to_string(FileContents::historyTime.count()) + " s")
                : ctx.whyUnread(read, path);
  // Lines passed over for their length are counted in the same sentence.
  const std::string passedOver =
      trCount(static_cast<long long>(read.longLines), "%1$@ line longer than %2$@ was passed over",
              "%1$@ lines longer than %2$@ were passed over",
              {FileContents::limitText(FileContents::historyLineLimit)});
  const bool cut = outOfTime || read.problem == SmallFile::Problem::tooLarge;
  if (why && cut && read.longLines > 0) {
    ctx.unread(tr(
        "%1$@, and %2$@; sessions whose first prompt lies past that or in such a line are shown without it.",
        *why, passedOver));
  } else if (why && cut) {
    ctx.unread(tr("%1$@; sessions whose first prompt lies past that are shown without it.", *why));
  } else if (why) {
    ctx.unread(tr("%1$@; Claude Code sessions are shown without their first prompts.", *why));
  } else if (read.longLines > 0) {
    ctx.unread(tr("In %1$@, %2$@; sessions whose first prompt lies in such a line are shown without it.",
                  shown, passedOver));
  }
  return prompts;
}

std::vector<CleanItem> claudeCode(const ScanContext& ctx) {
  const std::string claude = FS::expand("~/.claude", ctx.options.home);
  const std::string projects = claude + "/projects";
  if (!FS::isDirectory(projects)) return {};

  std::map<std::string, std::vector<std::string>> todos;
  for (const std::string& path : FS::children(claude + "/todos")) {
    const std::string name = PathText::lastComponent(path);
    todos[name.substr(0, idLength)].push_back(path);
  }
  const auto prompts = claudeFirstPrompts(claude + "/history.jsonl", ctx);

  std::set<std::string> known;
  // Project folders whose sessions could not be listed: a link onto a share that does not answer
  // or onto a disk that is absent, or a folder that does not open. Any session may be kept there.
  std::vector<std::string> unlisted;
  std::vector<SessionGroup> groups;
  for (const std::string& project : FS::children(projects)) {
    // A project folder on a share, or reached through a link onto one, is not asked.
    if (FS::keptOff(project)) {
      unlisted.push_back(project);
      continue;
    }
    // A project folder is a folder or a link to one; anything else there holds no sessions. The
    // sessions behind a link are known (their leftovers are theirs) but not offered.
    const bool linked = !FS::isDirectory(project);
    if (linked && !FS::linkTarget(project)) continue;
    const std::optional<std::vector<FS::DirectoryEntry>> listed = FS::entries(project);
    if (!listed) {
      unlisted.push_back(project);
      continue;
    }
    const std::string name = PathText::lastComponent(project);
    SessionGroup group;
    std::optional<std::string> newestLog;
    Date newest;
    for (const FS::DirectoryEntry& entry : *listed) {
      const std::string log = project + "/" + entry.name;
      if (!log.ends_with(".jsonl")) continue;
      const std::string file = PathText::lastComponent(log);
      const std::string id = file.substr(0, file.size() - 6);
      if (!ownsItsPaths(id)) continue;
      known.insert(id);
      const auto modified = FS::mtime(log);
      if (!modified) continue;
      SessionFile session;
      session.id = id;
      session.paths = {log};
      for (const std::string& extra :
           {project + "/" + id, claude + "/file-history/" + id, claude + "/session-env/" + id}) {
        if (FS::exists(extra)) session.paths.push_back(extra);
      }
      if (const auto found = todos.find(id); found != todos.end()) {
        session.paths.insert(session.paths.end(), found->second.begin(), found->second.end());
      }
      session.modified = *modified;
      if (const auto prompt = prompts.find(id); prompt != prompts.end()) session.title = prompt->second;
      if (!newestLog || *modified > newest) {
        newestLog = log;
        newest = *modified;
      }
      group.sessions.push_back(std::move(session));
    }
    if (group.sessions.empty() || linked) continue;
    SmallFile::Outcome logRead;
    group.cwd = jsonString(*newestLog, "cwd", &logRead);
    if (const auto why = ctx.whyUnread(logRead, *newestLog))
      ctx.unread(tr("%1$@; that project is named after the folder its sessions are kept in.", *why));
    if (!group.cwd) {
      std::string decoded = name;
      std::replace(decoded.begin(), decoded.end(), '-', '/');
      if (decoded.starts_with("/") && FS::isDirectory(decoded)) group.cwd = decoded;
    }
    group.label = label(group.cwd, name);
    groups.push_back(std::move(group));
  }

  std::vector<CleanItem> result = items("Claude Code", "claude-sessions", groups, ctx);
  ItemIDs::disambiguate(result, [](const CleanItem& item) { return item.detail; });

  // What belongs to sessions no project shows is a leftover only when every project could be
  // read: otherwise it may be a live session's, its file history the only copy of the user's files.
  for (const std::string& project : unlisted) {
    ctx.unread(tr("%1$@ could not be read; Claude Code leftovers are not offered, since they may be its sessions'.",
                  FS::tilde(project, ctx.options.home)));
  }
  const Date quiet = ctx.now - std::chrono::seconds(7200);
  const auto idle = [&](const std::string& path) { return FS::mtime(path).value_or(ctx.now) < quiet; };
  std::vector<std::string> orphans;
  for (const char* leftover : {"file-history", "session-env"}) {
    for (const std::string& path : FS::children(claude + "/" + leftover)) {
      const std::string name = PathText::lastComponent(path);
      if (name.size() == idLength && !known.contains(name) && idle(path)) orphans.push_back(path);
    }
  }
  for (const auto& [key, paths] : todos) {
    if (key.size() != idLength || known.contains(key)) continue;
    for (const std::string& path : paths) {
      if (idle(path)) orphans.push_back(path);
    }
  }
  if (!orphans.empty() && unlisted.empty()) {
    const TreeSize size = FS::size(orphans, false);
    CleanItem item;
    item.id = "claude-orphans";
    item.category = CleanCategory::aiSessions;
    item.title = tr("Claude Code leftovers of deleted sessions");
    item.detail = tr("file history, todos and env of sessions that no longer exist");
    item.safety = Safety::safe;
    item.bytes = size.bytes;
    item.files = size.files;
    item.paths = std::move(orphans);
    UsersWork::reviewUsersFiles(item);
    result.push_back(std::move(item));
  }

  std::vector<std::string> backups;
  for (const std::string& path : FS::children(claude)) {
    if (PathText::lastComponent(path).starts_with("projects-backup")) backups.push_back(path);
  }
  if (!backups.empty()) {
    const TreeSize size = FS::size(backups, true);
    CleanItem item;
    item.id = "claude-project-backups";
    item.category = CleanCategory::aiSessions;
    item.title = tr("Claude Code projects backups");
    for (const std::string& path : backups) {
      item.detail += (item.detail.empty() ? "" : ", ") + FS::tilde(path, ctx.options.home);
    }
    item.safety = Safety::review;
    item.bytes = size.bytes;
    item.files = size.files;
    item.lastUsed = size.newest;
    item.paths = std::move(backups);
    result.push_back(std::move(item));
  }
  return result;
}

}  // namespace ostrel::AISessions
