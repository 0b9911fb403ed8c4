#pragma once

#include "AgentCore/Time/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

struct ScanContext;

// When each project folder was last worked on, from the traces tools leave outside the project:
// Claude Code and Codex session logs and the workspace records of editors of the VS Code family.
// Gathered once per scan by the project scanner; nothing here fails: unreadable places give no
// signal, and a file found but not read is told to the scan's `unread` when a context is given.
struct ProjectSignals {
  struct Use {
    Date date;
    std::string source;  // "Claude Code", "Codex" or an editor's label
    bool operator==(const Use&) const = default;
  };

  // What is remembered between scans about one Codex session file, so that an unchanged file
  // (same inode, modification time to the nanosecond and allocated size) is not read again.
  struct SessionHeader {
    std::uint64_t inode = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    std::int64_t allocated = 0;
    std::optional<std::string> cwd;  // the session's working folder; the key is left out when none
    bool operator==(const SessionHeader&) const = default;
  };

  // The header cache file, "ostrel/codex-project-headers.json" in the home's cache folder:
  //   {"version":1,"headers":{"2026/03/01/rollout-1.jsonl":{"inode":12,"seconds":...,"cwd":"/x"}}}
  // keyed by the session file's path below the Codex sessions folder.
  struct HeaderCache {
    int version = 1;
    std::map<std::string, SessionHeader> headers;
  };

  // Folder path (no trailing "/", except "/" itself) -> its newest use.
  std::map<std::string, Use> uses;

  // Keeps the newest use per folder: a use of the same or a later date already recorded stays.
  void record(std::string path, Date date, const std::string& source);

  // The newest use of the folder itself, of a folder inside it, or of a folder above it that is
  // the root of the repository holding it (isRepoRoot). None when nothing concerns it.
  std::optional<Use> lastUse(const std::string& path) const;

  // Recorded folders usable as further project roots: below `home`, outside any "Library"
  // folder, still real folders (not links); in ascending order.
  std::vector<std::string> roots(const std::string& home) const;

  // All three tool sources, stopping early when the scan on this thread is cancelled.
  static ProjectSignals collect(const std::string& home, const ScanContext* ctx = nullptr);

  // The newest session of each folder of "~/.claude/projects", by its "cwd".
  static void claude(const std::string& home, ProjectSignals& into, const ScanContext* ctx = nullptr);
  // Every session below "~/.codex/sessions" with the working folder of its first line, through
  // the header cache. `readCWD` reads a session file's working folder.
  static void codex(const std::string& home, ProjectSignals& into,
                    const std::function<std::optional<std::string>(const std::string&)>& readCWD = {});
  // The local workspaces of every editor of the VS Code family.
  static void editors(const std::string& home, ProjectSignals& into, const ScanContext* ctx = nullptr);

  // The time of the last entry of the repository's HEAD log (".git/logs/HEAD", read from its last
  // 4 KiB, so that a log of any size costs the same); none without one (also when ".git" is a
  // file, as in worktrees and submodules). A log that is there but is no regular file, cannot be
  // read, or whose last line is longer than those 4 KiB gives none and is told to `ctx`.
  static std::optional<Date> gitActivity(const std::string& repo, const ScanContext* ctx = nullptr);

  // Whether `folder` holds a ".git" entry and no repository lies between it and `path` (nor
  // `path` itself is one). `path` must lie below `folder`; this is not checked.
  static bool isRepoRoot(const std::string& folder, const std::string& path);

  static std::string headerCacheURL(const std::string& home);
};

void to_json(nlohmann::json& json, const ProjectSignals::SessionHeader& header);
void from_json(const nlohmann::json& json, ProjectSignals::SessionHeader& header);
void to_json(nlohmann::json& json, const ProjectSignals::HeaderCache& cache);
void from_json(const nlohmann::json& json, ProjectSignals::HeaderCache& cache);

}  // namespace ostrel
