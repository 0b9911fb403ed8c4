#pragma once

#include "CleanKit/FileSystem/TreeSize.h"
#include "CleanKit/Model/CleanItem.h"
#include "CleanKit/Scanners/ScanContext.h"
#include "CleanKit/Scanners/SessionGroup.h"
#include "Platform/Files/SmallFile.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

// The session histories of AI coding agents (Claude Code, Codex, Gemini CLI, opencode and the
// agent extensions of VS Code-family editors), and the readers and text helpers their scanners
// share with the project scanner. Every scanner takes the scan's context and only reads; nothing
// here fails: an unreadable or malformed file gives fewer items.
namespace AISessions {

// ---- Grouping ----

// One review item per group with removable sessions, in group order. A session is in use when it
// changed in the last two hours, when an agent works in the group's folder and it is the group's
// newest, or when it is a live Claude Code session; it is removable when older than the scan's age
// or when the group's folder is gone (Folders::gone); the others are kept as recent. Only
// removable sessions that still need a size are measured (with `measure`, default FS::size).
// The item has one part per removable session, newest first; its id is "<idPrefix>/" and the
// slug of the folder relative to the home folder (or of the group's id key or label). Stops at a
// cancelled scan, keeping the items made so far.
std::vector<CleanItem> items(const std::string& tool, const std::string& idPrefix,
                             const std::vector<SessionGroup>& groups, const ScanContext& ctx,
                             const std::function<TreeSize(const std::vector<std::string>&)>& measure = {});

// The short name of a project folder: its last component, "temp: <name>" for folders in the
// temporary folder, `fallback` when there is no folder.
std::string label(const std::optional<std::string>& cwd, const std::string& fallback);

// The first `count` user-perceived characters of the text.
std::string characters(std::string_view text, size_t count);

// ---- Scanners of the "AI sessions" job ----

// Claude Code: one item per project folder of "~/.claude/projects", then "claude-orphans" (file
// histories, environments and to-do lists of sessions that are gone) and "claude-project-backups".
std::vector<CleanItem> claudeCode(const ScanContext& ctx);
// Session id -> the first prompt worth showing, from "~/.claude/history.jsonl":
//   {"display":"fix the login form","sessionId":"5f0c...","timestamp":1765550000123}
// The history is read line by line up to FileContents::historyLimit, lines longer than
// FileContents::historyLineLimit passed over. A history that is there but is no regular file,
// cannot be read or goes on past the bound is told to `ctx.unread`.
std::map<std::string, std::string> claudeFirstPrompts(const std::string& path, const ScanContext& ctx);

// Codex: one item per working folder of "~/.codex/sessions", one for "archived_sessions".
std::vector<CleanItem> codex(const ScanContext& ctx);

// Gemini CLI: each folder of "~/.gemini/tmp" as one session of its project.
std::vector<CleanItem> gemini(const ScanContext& ctx);
// The project folder (a project root or an entry of one) whose path's SHA-256 is `name`.
std::optional<std::string> hashedCwd(const std::string& name, const ScanContext& ctx);

// opencode: its database when large (report only), then its old logs and tool output.
std::vector<CleanItem> opencode(const ScanContext& ctx);

// Agent extensions' task folders in every editor, one item per editor and extension.
std::vector<CleanItem> editorTasks(const ScanContext& ctx);
// Per editor, the workspace storage of folders that are gone, as one item.
std::vector<CleanItem> editorWorkspaces(const ScanContext& ctx);

// ---- Readers and text helpers ----

// The editors of the VS Code family: (folder below "~/Library/Application Support/" there and
// below the config folder on Linux, label).
struct Editor {
  std::string_view folder;
  std::string_view label;
};
extern const std::vector<Editor> editors;

// `text` with every user-perceived character that is neither a letter nor a number (Unicode
// sense), nor "." nor "_", replaced by one "-". No other change: "work/my app" gives
// "work-my-app", "/Users/me" gives "-Users-me".
std::string slug(std::string_view text);

// The text value of the first member named `key`, written as "<key>":"<value>" (no white space
// around the colon), within the first 256 KiB of the file. JSON escapes are decoded, "\uXXXX"
// (with surrogate pairs) included. None when the file cannot be read, is not UTF-8 (a character
// cut off by the read limit is dropped), the member is absent, or its value does not end within
// the bytes read. `read`, when given, says how the file was read (no regular file, refused).
std::optional<std::string> jsonString(const std::string& path, std::string_view key,
                                      SmallFile::Outcome* read = nullptr);

// The "id" and "cwd" texts of the "payload" object of a Codex session file's first line, read
// from its first 16 KiB:
//   {"timestamp":"...","type":"session_meta","payload":{"id":"0199...","cwd":"/home/u/app",...}}
// Each none when absent or not a text. When the first line is not such an object (a header cut
// by the read limit, for instance) both are searched for as text ("id":" and "cwd":" up to the
// next double quote) in all the bytes read. Both none when the file cannot be read, and `read`
// says why.
struct CodexMeta {
  std::optional<std::string> id;
  std::optional<std::string> cwd;
  SmallFile::Outcome read = {};
};
CodexMeta codexMeta(const std::string& path);

}  // namespace AISessions
}  // namespace ostrel
