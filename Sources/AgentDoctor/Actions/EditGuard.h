#pragma once

#include <string>

// Where the action runner may edit or remove files: inside the home folder, never the home
// folder itself, never in its credential, personal-data, agent-memory or git folders (.ssh,
// .gnupg, Documents, Desktop, Pictures, Movies, Music, Library/Keychains, .claude/projects,
// .claude/memory, .codex/sessions, .git, and the personal folders user-dirs.dirs names, such as
// Videos or a localized "视频"), and directly in the home folder only for ".json" and ".log" files.
namespace ostrel::EditGuard {

// `path` is standardised first ("~" is the home folder; ".", ".." and empty components resolved
// textually). A protected folder is matched as the file system names it: where a folder exists
// under another spelling of a protected name (a file system that folds case), the path through
// it is refused too.
bool allowed(const std::string& path, const std::string& home);

}  // namespace ostrel::EditGuard
