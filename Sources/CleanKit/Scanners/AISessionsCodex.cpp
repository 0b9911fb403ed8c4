/*
 * Turns Codex session files into cleanup items. Both session folders are walked, the head of each
 * ".jsonl" file gives its id and working folder, and the thread list adds titles by id. Sessions
 * gather in groups, by working folder or as one archived group, which `items` turns into results.
 * What cannot be read is told to `ctx.unread`, and the scan goes on.
 */
#include "CleanKit/Scanners/AISessions.h"

#include "AgentCore/Files/FileContents.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Scanners/ItemIDs.h"
#include "CleanKit/Scanners/JsonLines.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Text/Utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

namespace ostrel::AISessions {
namespace {

// Session id -> title, from the Codex thread list (JSON lines; a later line wins):
//   {"id":"0199...","thread_name":"Fix the flaky test"}
// A list that is there but is no regular file, cannot be read or is larger than its bound gives no
// titles, and is told to `ctx.unread`.
std::map<std::string, std::string> threadTitles(const std::string& path, const ScanContext& ctx) {
  std::map<std::string, std::string> titles;
  const auto file = FileContents::read(path, FileContents::indexLimit);
  if (const auto why = ctx.whyUnread(file.outcome, path))
    ctx.unread(tr("%1$@; Codex sessions are shown without their titles.", *why));
  const auto& text = file.text;
  // One invalid UTF-8 sequence drops the titles of the whole list, so no damaged text reaches the
  // result.
  if (!text || Utf8::repaired(*text) != *text) return titles;
  JsonLines::forEachObject(*text, [&](const nlohmann::json& record) {
    const auto id = record.find("id");
    const auto name = record.find("thread_name");
    // This leaves only the callback: a record without both texts is skipped and the next one is
    // still looked at.
    if (id == record.end() || name == record.end() || !id->is_string() || !name->is_string()) return;
    titles[id->get<std::string>()] = name->get<std::string>();
  });
  return titles;
}

}  // namespace

std::vector<CleanItem> codex(const ScanContext& ctx) {
  const std::string folder = FS::expand("~/.codex", ctx.options.home);
  // Either folder is enough to go on; the thread list alone is not.
  if (!FS::isDirectory(folder + "/sessions") && !FS::isDirectory(folder + "/archived_sessions")) return {};
  const auto titles = threadTitles(folder + "/session_index.jsonl", ctx);

  // The map sorts by key, so this list keeps the order in which groups were first met.
  std::vector<std::string> order;
  std::map<std::string, SessionGroup> groups;
  const auto collect = [&](const std::string& root, bool archived) {
    for (const std::string& full : FS::below(root)) {
      if (!full.ends_with(".jsonl")) continue;
      const auto modified = FS::mtime(full);
      // Without a modification time the session could not be sorted by age, so the file is left
      // out.
      if (!modified) continue;
      const CodexMeta meta = codexMeta(full);
      if (const auto why = ctx.whyUnread(meta.read, full))
        ctx.unread(tr("%1$@; that session is shown without its working folder.", *why));
      // Archived sessions share one group whatever their folder; others without a known folder
      // share "unknown".
      const std::string key = archived ? "archived" : meta.cwd.value_or("unknown");
      auto found = groups.find(key);
      if (found == groups.end()) {
        SessionGroup group;
        if (archived) {
          group.label = tr("archived");
          group.idKey = "archived";  // the same id in every language
        } else {
          group.cwd = meta.cwd;
          group.label = label(meta.cwd, "unknown");
        }
        found = groups.emplace(key, std::move(group)).first;
        order.push_back(key);
      }
      SessionFile session;
      // Without an id the path below the root stands in: "<root>/2025/a.jsonl" gives
      // "2025/a.jsonl", the 1 skipping the slash.
      session.id = meta.id.value_or(full.substr(root.size() + 1));
      session.paths = {full};
      session.modified = *modified;
      if (meta.id) {
        if (const auto title = titles.find(*meta.id); title != titles.end()) session.title = title->second;
      }
      found->second.sessions.push_back(std::move(session));
    }
  };
  // The order of these calls puts the working folder groups before the archived one.
  collect(folder + "/sessions", false);
  collect(folder + "/archived_sessions", true);

  std::vector<SessionGroup> list;
  for (const std::string& key : order) {
    SessionGroup& group = groups.at(key);
    // Newest first; sessions of equal time stay in the order they were found.
    std::stable_sort(group.sessions.begin(), group.sessions.end(),
                     [](const SessionFile& a, const SessionFile& b) { return a.modified > b.modified; });
    list.push_back(std::move(group));
  }
  std::vector<CleanItem> result = items("Codex", "codex-sessions", list, ctx);
  for (CleanItem& item : result) {
    const std::string codexNote = tr("Codex's thread list may still show removed threads");
    item.note = item.note ? *item.note + tr("; ") + codexNote : codexNote;
  }
  ItemIDs::disambiguate(result, [](const CleanItem& item) { return item.detail; });
  return result;
}

}  // namespace ostrel::AISessions
