#pragma once

#include "CleanKit/Model/CleanItem.h"
#include "CleanKit/Removal/RemovalHooks.h"
#include "CleanKit/Scanners/ScanContext.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ostrel {

// The project scanner: regenerable build output inside the user's code projects (dependency and
// build folders of 15 kinds of project), folders AI agents left behind as git worktrees, and
// Aider's repository-map caches. A depth-limited walk over the project roots finds candidates;
// each is measured and turned into an item on two workers while the walk goes on.
namespace Projects {

// One kind of project: the names that mark a folder as one, and its regenerable folders.
// A marker ending in "*" matches any entry whose name ends with the rest (".csproj*"); one holding
// "/" is a relative path that must exist; any other is an entry's exact name.
struct Kind {
  std::string name;
  std::vector<std::string> markers;
  std::vector<std::string> artifacts;
};

// The kinds in matching order, which also decides which kind claims a shared artifact name.
const std::vector<Kind>& kinds();
// Folder names the walk never enters.
const std::set<std::string>& skip();
// Artifact names that stay `review` even in a stale project ("dist", "build", "out", "coverage").
const std::set<std::string>& generic();

// What the walk finds before anything is measured.
struct ArtifactCandidate {
  std::string project;
  std::string kind;
  std::string name;                   // the folder's name inside the project (".vercel/output" too)
  std::optional<Date> activity;       // the newest sign of work on the project
  std::optional<std::string> source;  // who left it ("Claude Code", "git", ...); none: the files
};
struct WorktreeCandidate {
  std::string path;
  std::string repo;  // the folder below which it was found
};
struct AiderCandidate {
  std::string project;
  std::vector<std::string> paths;  // sorted
};
using Candidate = std::variant<ArtifactCandidate, WorktreeCandidate, AiderCandidate>;

// The whole "projects" job: gathers the project signals into a copy of the context, walks the
// roots (the options' roots, then the signals' roots when discovery is on; the home folder itself
// is never a root) and returns every item in the order it was finished. `onItem` gets each item
// as soon as it exists, from a worker thread. Stops early when the scan on this thread is
// cancelled; items finished before that are kept. With OSTREL_CLEAN_TIMING set, timing lines go
// to standard error.
std::vector<CleanItem> scan(const ScanContext& ctx, const std::function<void(const CleanItem&)>& onItem = {});

// Examines one folder (depth 0 for a root; nothing below depth 6), appends its candidates to
// `into`, calls `onCandidate` for each, and descends into its ordinary subfolders.
void walk(const std::string& dir, int depth, const ScanContext& ctx, std::set<std::string>& visited,
          std::vector<Candidate>& into, const std::function<void(const Candidate&)>& onCandidate = {});

// Measures a candidate and builds its item; none when it is too small or gone.
std::optional<CleanItem> make(const Candidate& candidate, const ScanContext& ctx);

// The worktree and Aider candidates of one folder whose entry names are `names`.
std::vector<Candidate> agentLeftovers(const std::string& dir, const std::set<std::string>& names);

// Where agents keep worktrees, relative to the repository they belong to (".claude/worktrees",
// ".worktrees", ".codex/worktrees").
const std::vector<std::string>& worktreePlaces();
// The repository whose worktree place holds the folder `path` (a full path naming a folder directly
// in one of those places); none for any other path.
std::optional<std::string> worktreeRepository(const std::string& path);

// An agent's worktree folder as an item, or none when it measures nothing. Its note says what git
// shows of it and names what exists only there (changes, what git ignores, a clone's own refs and
// stash, a detached commit no ref holds); only a folder that is no worktree any more and whose
// every file a branch keeps is safe. When the repository lists a worktree there, the item's one
// after-clean line (worktreeRemoval) says that git removes that entry once the folder is gone;
// when removing the entry would lose what only it holds (a submodule's commits kept nowhere
// else, a detached commit on no ref), or the repository keeps it locked, or git cannot tell, the
// item is blocked with the reason.
std::optional<CleanItem> worktreeItem(const std::string& path, const std::string& repo,
                                      const std::string& repoName, const ScanContext& ctx);

// Asked by the clean just before the worktree item's folder `path` is removed (the hook
// RemovalHooks::worktreeRemoval). git is asked again as the scan asked it: a block it gives now, or
// any other safety, note or after-clean line than the item's, refuses. Otherwise, when the item
// has its after-clean line, the step that runs "git worktree remove" on that folder alone once it
// is gone, while the repository's entry found now still names it (never a repository-wide prune).
RemovalHooks::WorktreeRemoval worktreeRemovalNow(const CleanItem& item, const std::string& path,
                                                 const std::string& home);

// The newest modification time (whole seconds) of the project's own entries (except those in
// `ignoring` and ".DS_Store"), of the first 60 entries of its "src", "Sources", "app" and "lib"
// folders, and of ".git/HEAD" and ".git/index" when ".git" is a real folder. None when nothing
// could be dated.
std::optional<Date> projectActivity(const std::string& project, const std::vector<std::string>& names,
                                    const std::set<std::string>& ignoring);

// Those of `paths` (relative to the absolute folder `root`) that git tracks, or all of them when
// git cannot answer (missing, failed, cancelled, too much output, or still running after 300 s, a
// bound that only ends a hang: a slow git on a busy machine is waited for, so the same home gives
// the same answer); none when `root` lies in no repository (git is then not run). `git` is the
// program to run. git is not run, and all are returned, when the repository's ".git" is neither a
// folder nor a regular file, or its HEAD is there but is no regular file or larger than 64 KiB
// (git would wait on a FIFO there until the bound, or find no repository); `ctx`, when given, is
// told so.
std::set<std::string> protectedArtifacts(const std::string& root, const std::vector<std::string>& paths,
                                         const std::string& git = "/usr/bin/git",
                                         const ScanContext* ctx = nullptr);

// The id text of a path: its shown path without a leading "~/", slugged. When slugging could make
// two paths alike (a "-" or any character other than a letter, a digit, ".", "_" or "/" in the
// text), "~" and eight hexadecimal digits of the path's SHA-256 follow, so ids never collide.
std::string itemKey(const std::string& path, const std::string& home);

// The after-clean line of a worktree item whose repository lists it, as the confirmation shows it:
// "git -C '<repo>' worktree remove '<path>'".
std::string worktreeRemoval(const std::string& repo, const std::string& path);
// The repository and folder of a line that is exactly such a line (both quoted as worktreeRemoval
// quotes them, nothing else can hide in it, the folder in a worktree place of that repository).
std::optional<std::pair<std::string, std::string>> worktreeRemovalOf(std::string_view line);
bool isWorktreeRemoval(std::string_view line);

}  // namespace Projects
}  // namespace ostrel
