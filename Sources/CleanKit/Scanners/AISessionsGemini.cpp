/*
 * Scans the data of two command line tools. For Gemini CLI, every folder in its temporary folder
 * that holds files becomes a group with one session, tied to a project by name through
 * projects.json or else by digest. For opencode, a large database is reported without paths to
 * delete, and quiet log and tool output entries are offered as a cache item.
 */
#include "CleanKit/Scanners/AISessions.h"

#include "AgentCore/Files/FileContents.h"
#include "AgentCore/Text/Sha256.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/Scanners/ItemIDs.h"
#include "CleanKit/Scanners/UsersWork.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Text/JsonText.h"

#include <nlohmann/json.hpp>

namespace ostrel::AISessions {
namespace {

// Folder name -> project folder, from "~/.gemini/projects.json":
//   {"projects": {"/home/u/shop": "shop"}}
// Empty unless every value is a text. A file there that cannot be read is told to `ctx.unread`.
std::map<std::string, std::string> projectFolders(const std::string& path, const ScanContext& ctx) {
  const FileContents::Read file = FileContents::read(path, FileContents::configLimit);
  if (const auto why = ctx.whyUnread(file.outcome, path))
    ctx.unread(tr("%1$@; Gemini CLI sessions are shown without the project folders it names.", *why));
  if (!file.text) return {};
  const nlohmann::json document = JsonText::parse(*file.text);
  if (!document.is_object()) return {};
  const auto projects = document.find("projects");
  if (projects == document.end() || !projects->is_object()) return {};
  std::map<std::string, std::string> folders;
  for (const auto& [project, name] : projects->items()) {
    // A single value that is no text drops the whole map, not just its entry.
    if (!name.is_string()) return {};
    // The file maps project to name and lookups need the reverse; if two projects share a name,
    // the one visited last wins.
    folders[name.get<std::string>()] = project;
  }
  return folders;
}

}  // namespace

// A digest cannot be turned back into a path, so likely paths are hashed and compared. Only the
// project roots and their direct children are tried; a project deeper down gives none.
std::optional<std::string> hashedCwd(const std::string& name, const ScanContext& ctx) {
  // A SHA-256 digest in hex has 32 * 2 = 64 characters, so other names are turned away before any
  // folder is listed or hashed.
  if (name.size() != 64) return std::nullopt;
  for (const std::string& root : ctx.options.projectRoots) {
    std::vector<std::string> candidates = FS::children(root);
    candidates.push_back(root);
    for (const std::string& candidate : candidates) {
      // The path's text is hashed, not the folder's contents, so another spelling of the same
      // folder does not match.
      if (Sha256::hex(candidate) == name) return candidate;
    }
  }
  return std::nullopt;
}

std::vector<CleanItem> gemini(const ScanContext& ctx) {
  const std::string tmp = FS::expand("~/.gemini/tmp", ctx.options.home);
  if (!FS::isDirectory(tmp)) return {};
  const auto named = projectFolders(FS::expand("~/.gemini/projects.json", ctx.options.home), ctx);
  std::vector<SessionGroup> groups;
  for (const std::string& folder : FS::children(tmp)) {
    if (!FS::isDirectory(folder)) continue;
    const std::string name = PathText::lastComponent(folder);
    // "bin" is not taken for a project's sessions.
    if (name == "bin") continue;
    std::optional<std::string> project;
    // The name in projects.json comes first; hashing candidates is the slower way, for names it
    // lacks.
    if (const auto found = named.find(name); found != named.end()) {
      project = found->second;
    } else {
      project = hashedCwd(name, ctx);
    }
    const TreeSize size = FS::size(folder, true, nullptr);
    // A folder holding no file is no session, however many blocks its folders take.
    if (size.files < 1) continue;
    SessionGroup group;
    group.cwd = project;
    // Without a known project, the bare folder name is the label.
    group.label = project ? label(project, name) : name;
    group.sessions.push_back(
        SessionFile{name, {folder}, size, size.newest.value_or(ctx.now), std::nullopt, false});
    groups.push_back(std::move(group));
  }
  std::vector<CleanItem> result = items("Gemini CLI", "gemini-sessions", groups, ctx);
  // Two folders of one project (one named by projects.json, one by digest) are told apart by
  // their own folder.
  ItemIDs::disambiguate(result, ItemIDs::firstPath);
  return result;
}

// Gives up to two items, independent of each other: the database and the old logs.
std::vector<CleanItem> opencode(const ScanContext& ctx) {
  const std::string folder = FS::expand("~/.local/share/opencode", ctx.options.home);
  if (!FS::isDirectory(folder)) return {};
  std::vector<CleanItem> result;
  // Recent writes may still sit in the "-wal" file, so it counts towards the size.
  const TreeSize database = FS::size({folder + "/opencode.db", folder + "/opencode.db-wal"}, false);
  // A database of 50 MB or less is not worth an item; exactly 50,000,000 bytes is still left out.
  if (database.bytes > 50'000'000) {
    CleanItem item;
    item.id = "opencode-db";
    item.category = CleanCategory::aiSessions;
    item.title = tr("opencode session database");
    item.detail = FS::tilde(folder + "/opencode.db", ctx.options.home);
    item.safety = Safety::review;
    item.bytes = database.bytes;
    item.files = database.files;
    item.lastUsed = FS::mtime(folder + "/opencode.db");
    // `paths` stays empty here: deleting the file would take every session with it, so the item
    // carries a hint instead.
    item.note = tr("all opencode sessions live in this database");
    item.hint = tr("delete old sessions from opencode itself (/sessions)");
    result.push_back(std::move(item));
  }
  // 7200 seconds are two hours; an entry changed since then may belong to a running session.
  const Date quiet = ctx.now - std::chrono::seconds(7200);
  std::vector<std::string> old;
  for (const char* sub : {"/log", "/tool-output"}) {
    for (const std::string& entry : FS::children(folder + sub)) {
      // An entry whose time cannot be read counts as changed now and is therefore kept.
      if (FS::mtime(entry).value_or(ctx.now) < quiet) old.push_back(entry);
    }
  }
  const TreeSize logs = FS::size(old, false);
  if (logs.bytes >= 1) {
    CleanItem item;
    item.id = "opencode-logs";
    item.category = CleanCategory::aiCaches;
    item.title = tr("opencode logs & tool output");
    item.detail = FS::tilde(folder, ctx.options.home);
    item.safety = Safety::safe;
    item.bytes = logs.bytes;
    item.files = logs.files;
    // `old` is measured above, before this move empties it.
    item.paths = std::move(old);
    UsersWork::reviewUsersFiles(item);
    result.push_back(std::move(item));
  }
  return result;
}

}  // namespace ostrel::AISessions
