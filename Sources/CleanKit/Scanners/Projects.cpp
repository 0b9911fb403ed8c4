/*
 * Finds build folders, package environments, agent worktrees and aider caches under the project
 * roots, and turns them into clean items. A single walk goes down each root, recognises projects
 * by marker files and hands each candidate it emits to a two-worker queue, where the candidate is
 * measured and either dropped or made into an item. The walk and the workers share one scan
 * context whose activity signals must be collected before the walk starts, and the finished items
 * gather in one list under a lock. Before a build folder becomes a candidate, git is asked whether
 * it holds tracked files, and an answer that cannot be had counts as yes.
 */
#include "CleanKit/Scanners/Projects.h"

#include "AgentCore/Commands/CommandRunner.h"
#include "AgentCore/Files/PathForm.h"
#include "AgentCore/Text/Sha256.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/FileSystem/ScanCancellation.h"
#include "CleanKit/Format/AgeFormat.h"
#include "CleanKit/Scanners/AISessions.h"
#include "CleanKit/Scanners/GitAnswers.h"
#include "CleanKit/Scanners/ScanTiming.h"
#include "CleanKit/Scanners/UsersWork.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Dispatch/OperationQueue.h"
#include "Platform/Files/OwnMounts.h"
#include "Platform/Files/SmallFile.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace ostrel::Projects {
namespace {

// The most a repository's HEAD holds: one object name or "ref: " and a branch's name.
constexpr std::size_t repositoryHeadLimit = 64 << 10;

// The file that keeps git from being asked about the repository whose ".git" lies in `folder`,
// and how it stands: ".git" neither a folder nor a regular file (the pointer of a linked worktree
// or a submodule), or a HEAD in that folder that is no regular file or larger than a HEAD can be.
std::optional<std::pair<std::string, SmallFile::Outcome>> unusableHead(const std::string& folder) {
  using SmallFile::Problem;
  const std::string dotGit = folder + "/.git";
  const SmallFile::Opened repository = SmallFile::open(dotGit);
  // Returning nothing means git may be asked: a regular ".git" file passes here, and its target is
  // left for git to follow.
  if (repository.type == S_IFREG) return std::nullopt;
  if (repository.type != S_IFDIR) {
    const SmallFile::Outcome outcome = SmallFile::outcomeOf(repository);
    if (outcome.problem == Problem::missing) return std::nullopt;  // git finds no repository there
    return std::pair{dotGit, outcome};
  }
  const std::string head = dotGit + "/HEAD";
  const SmallFile::Opened opened = SmallFile::open(head);
  const SmallFile::Outcome outcome = SmallFile::outcomeOf(opened);
  if (outcome.problem == Problem::missing) return std::nullopt;
  if (!outcome) return std::pair{head, outcome};
  // The limit is inclusive: 64 << 10 is 65,536, so a HEAD of 65,536 bytes passes and one of 65,537
  // is reported as too large.
  if (static_cast<std::uint64_t>(opened.size) > repositoryHeadLimit)
    return std::pair{head, SmallFile::Outcome{.problem = Problem::tooLarge, .limit = repositoryHeadLimit}};
  return std::nullopt;
}

// Keeps 8 hex digits, or 32 bits, of the digest: enough to tell apart paths whose slugs coincide,
// though not a guarantee of uniqueness.
std::string shortHash(const std::string& path) {
  return Sha256::hex(path).substr(0, 8);
}

// A marker takes one of three forms. A trailing "*" makes the rest a suffix, not a prefix:
// ".csproj*" matches "App.csproj". A marker with "/" names something deeper than the listing
// reaches, so the disk is asked. Any other must equal an entry's name exactly.
bool markerMatches(const std::string& dir, const std::string& marker, const std::vector<std::string>& names,
                   const std::set<std::string>& nameSet) {
  if (marker.ends_with("*")) {
    const std::string suffix = marker.substr(0, marker.size() - 1);
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return name.ends_with(suffix); });
  }
  if (marker.find('/') != std::string::npos) return FS::exists(dir + "/" + marker);
  return nameSet.contains(marker);
}

// Bundles are folders on disk but act as single documents, so the walk does not look for projects
// inside them.
bool isBundle(const std::string& name) {
  for (const char* suffix : {".app", ".xcodeproj", ".xcworkspace", ".framework"}) {
    if (name.ends_with(suffix)) return true;
  }
  return false;
}

std::optional<CleanItem> aiderItem(const AiderCandidate& aider, const ScanContext& ctx) {
  const TreeSize size = FS::size(aider.paths, false);
  // The smallest cache that is offered has 100,001 bytes; one of exactly 100,000 is dropped. All
  // the project's cache files count together.
  if (size.bytes < 100'001) return std::nullopt;
  CleanItem item;
  item.id = "aider/" + itemKey(aider.project, ctx.options.home);
  item.category = CleanCategory::aiCaches;
  item.title = tr("Aider repo map cache") + " · " + PathText::lastComponent(aider.project);
  item.detail = FS::tilde(aider.project, ctx.options.home);
  item.safety = Safety::safe;
  item.bytes = size.bytes;
  item.files = size.files;
  item.paths = aider.paths;
  UsersWork::reviewUsersFiles(item);
  return item;
}

// Returns nothing when the folder is too small or, for an environment, when it holds other work or
// could not be looked through. Staleness, a generic name, the user's own files and unreadable
// folders do not drop the item; they only decide its safety and its note.
std::optional<CleanItem> artifactItem(const ArtifactCandidate& artifact, const ScanContext& ctx) {
  const std::string path = artifact.project + "/" + artifact.name;
  // An environment (a ".venv", a conda prefix) is the project's packages and whatever else was
  // kept in it: offered for review, to the Trash, with what the user kept there named; one that
  // holds a user's work of another kind (a clone pip put in its "src") is not offered. One walk
  // measures it and tells.
  const bool environment = UsersWork::environmentKind(path).has_value();
  std::vector<std::string> own;
  TreeSize size;
  if (environment) {
    const UsersWork::Measured measured = UsersWork::measure(path, UsersWork::Environments::within);
    // An environment that was not looked through is treated like one with work in it, since
    // nothing can be said about what deleting it would lose.
    if (measured.finding.work || !measured.finding.looked) return std::nullopt;
    size = measured.size;
    // The finding may list environments nested inside this one; only the entry whose path is the
    // folder itself supplies the files named in the note.
    for (const UsersWork::Environment& inside : measured.finding.environments) {
      if (inside.path == path) own = inside.ownFiles;
    }
    for (std::string& script : UsersWork::ownScripts(path)) own.push_back(std::move(script));
  } else {
    size = FS::size(path, false, nullptr);
  }
  if (size.bytes < 1'000'001) return std::nullopt;
  // The age limit is in days and the clock in seconds: with olderThanDays at 30 the cutoff lies
  // 2,592,000 seconds before ctx.now.
  const Date cutoff = ctx.now - std::chrono::duration<double>(ctx.options.olderThanDays * 86'400.0);
  // A project with no known activity counts as stale. Activity exactly at the cutoff still counts
  // as in use.
  const bool stale = !artifact.activity || *artifact.activity < cutoff;

  std::optional<std::string> activityText;
  if (artifact.activity) {
    const std::string age = tr("%1$@ ago", AgeFormat::span(*artifact.activity, ctx.now));
    // A source is set only when a recorded use or git gave the newest date, so "last used" is
    // claimed only then; file times alone say "last changed".
    activityText =
        artifact.source ? tr("last used %1$@ (%2$@)", age, *artifact.source) : tr("last changed %1$@", age);
  }
  // The note grows clause by clause, joined with "; ". Each later step must allow for it being
  // empty, as it is for a stale project without activity.
  std::optional<std::string> note = activityText;
  if (!stale) {
    note = activityText ? *activityText + tr("; ") + tr("in use; it will have to rebuild")
                        : tr("in use; it will have to rebuild");
  }

  std::optional<std::string> blocked;
  for (const std::string& folder : ctx.agentDirs) {
    // With the project at "/w/app", an agent in "/w/app" or "/w/app/src" blocks the item. The
    // added "/" keeps "/w/app2" from matching. An agent in a folder above, such as "/w", blocks it
    // only if isRepoRoot also holds for the pair.
    if (folder == artifact.project || folder.starts_with(artifact.project + "/") ||
        (artifact.project.starts_with(folder + "/") &&
         ProjectSignals::isRepoRoot(folder, artifact.project))) {
      blocked = tr("an agent is running in it");
      break;
    }
  }

  CleanItem item;
  item.id = "project/" + itemKey(path, ctx.options.home);
  item.category = CleanCategory::projects;
  item.title = PathText::lastComponent(artifact.project) + " · " + artifact.name;
  item.detail = FS::tilde(artifact.project, ctx.options.home) + " · " + artifact.kind;
  // Review is the starting point for a project in use, for an environment and for a generic folder
  // name. The steps below can only tighten this to review, never loosen it.
  item.safety = !stale || environment || generic().contains(artifact.name) ? Safety::review : Safety::safe;
  // A user's file kept at the top of the output folder (a document, a ".env", a source file) is
  // nothing a build makes again: the folder is for review, the file named.
  std::vector<std::string> usersFiles =
      environment ? std::vector<std::string>{} : UsersWork::namedAsUsersAtTop({path});
  if (!usersFiles.empty()) {
    item.safety = Safety::review;
    const std::string kept = UsersWork::ownFilesNote(std::move(usersFiles));
    note = note ? *note + tr("; ") + kept : kept;
  }
  // What a folder that could not be read holds is not known: never deleted outright, and said.
  if (size.denied) {
    item.safety = Safety::review;
    note = note ? *note + tr("; ") + tr("some of its folders could not be read")
                : tr("some of its folders could not be read");
  }
  if (!own.empty()) {
    const std::string kept = UsersWork::ownFilesNote(std::move(own));
    note = note ? *note + tr("; ") + kept : kept;
  }
  item.bytes = size.bytes;
  item.files = size.files;
  item.lastUsed = artifact.activity;
  item.paths = {path};
  item.note = note;
  item.blocked = blocked;
  item.group = artifact.project;
  return item;
}

}  // namespace

// The order matters where kinds share a folder name. In a folder with both "pyproject.toml" and
// "build.gradle", "build" is emitted once, as Python, because that row comes first. The table is
// static, so the pointers the walk keeps to its rows stay valid.
const std::vector<Kind>& kinds() {
  static const std::vector<Kind> table = {
      {"Node",
       {"package.json"},
       {"node_modules", ".next", ".nuxt", ".turbo", ".parcel-cache", ".svelte-kit", ".angular", ".expo",
        ".vercel/output", ".output", ".wrangler", "dist", "build", "out", "coverage", "storybook-static",
        ".docusaurus", ".vite", ".cache"}},
      {"Rust", {"Cargo.toml"}, {"target"}},
      {"Swift", {"Package.swift"}, {".build", ".swiftpm"}},
      {"CocoaPods", {"Podfile"}, {"Pods"}},
      {"Python",
       {"pyproject.toml", "requirements.txt", "setup.py", "Pipfile", "uv.lock"},
       {".venv", "venv", ".tox", ".nox", ".mypy_cache", ".pytest_cache", ".ruff_cache", "__pycache__", "dist",
        "build"}},
      {"Gradle",
       {"build.gradle", "build.gradle.kts", "settings.gradle", "settings.gradle.kts"},
       {"build", ".gradle"}},
      {"Maven", {"pom.xml", "build.sbt"}, {"target"}},
      {"CMake", {"CMakeLists.txt"}, {"build", "cmake-build-debug", "cmake-build-release"}},
      {"Flutter", {"pubspec.yaml"}, {"build", ".dart_tool"}},
      {"Elixir", {"mix.exs"}, {"_build", "deps", ".elixir_ls"}},
      {".NET", {".csproj*", ".fsproj*", ".sln*"}, {"bin", "obj"}},
      {"Zig", {"build.zig"}, {"zig-cache", ".zig-cache", "zig-out"}},
      {"Haskell", {"stack.yaml"}, {".stack-work"}},
      {"Terraform", {".terraform.lock.hcl"}, {".terraform"}},
      {"Unity", {"ProjectSettings/ProjectVersion.txt"}, {"Library", "Temp", "Obj"}},
  };
  return table;
}

// Names the walk does not descend into. This does not stop such a folder from being offered:
// artifacts are looked up by name from the project folder that holds them, not by walking into
// them.
const std::set<std::string>& skip() {
  static const std::set<std::string> names = {
      ".git",   "node_modules", "Library",       ".Trash",      "Pods",        ".build",  "target",
      "vendor", "DerivedData",  ".venv",         "venv",        ".cache",      "dist",    "build",
      "out",    "coverage",     "site-packages", "__pycache__", "Assets",      "assets",  "public",
      "static", "images",       "fixtures",      "testdata",    "third_party", "external"};
  return names;
}

// Output names common enough that a person may have used them for something else, so a folder with
// such a name goes to review even when its project is stale.
const std::set<std::string>& generic() {
  static const std::set<std::string> names = {"dist", "build", "out", "coverage"};
  return names;
}

// Runs the walk on the calling thread while workers build the items, so items come back in order
// of completion, not of the walk.
std::vector<CleanItem> scan(const ScanContext& ctx, const std::function<void(const CleanItem&)>& onItem) {
  ScanContext local = ctx;
  const ScanTiming timing;
  timing.line("projects: collecting activity\n");
  // Must be filled before anything is queued: the jobs read this copy by reference without a lock.
  local.signals = ProjectSignals::collect(ctx.options.home, &ctx);
  if (timing.on()) timing.line(fmt::format("projects: activity {:.2f}s\n", timing.elapsed()));

  OperationQueue queue(2, ctx.options.lowPriority ? OperationQueue::QualityOfService::background
                                                  : OperationQueue::QualityOfService::userInitiated);
  std::mutex lock;
  std::vector<CleanItem> items;
  const std::shared_ptr<ScanCancellation> token = ScanCancellation::current();
  const std::shared_ptr<const OwnMounts::Reading> mounts = OwnMounts::shared();
  // The candidate is copied into the job because the walk keeps appending to its vector, which may
  // move the original. The lock, the list, the context and the callback are captured by reference
  // and must outlive the job.
  const auto enqueue = [&](const Candidate& candidate) {
    queue.add([&, candidate, token, mounts] {
      // The token and the mounts reading were taken on the calling thread; each job binds them
      // again for the time it runs, so the cancellation checks in it see this scan's token.
      const ScanCancellation::Binding binding(token);
      const OwnMounts::Sharing sharing(mounts);
      if (ScanCancellation::currentIsCancelled()) return;
      auto item = make(candidate, local);
      if (!item || ScanCancellation::currentIsCancelled()) return;
      {
        std::lock_guard guard(lock);
        items.push_back(*item);
      }
      // Called outside the lock, so a slow callback does not hold up the other worker, but two
      // calls may overlap and the callback has to cope with that.
      if (onItem) onItem(*item);
    });
  };

  std::vector<std::string> roots = ctx.options.projectRoots;
  if (ctx.options.discoverProjectRoots) {
    for (std::string& root : local.signals.roots(ctx.options.home)) roots.push_back(std::move(root));
  }
  // Shared by all roots, so when one root lies inside another a folder already walked is not
  // walked again and its candidates are not doubled.
  std::set<std::string> visited;
  std::vector<Candidate> candidates;
  for (const std::string& root : roots) {
    // The home folder is passed over as a root, whether it was configured or discovered; folders
    // below it are walked when they are roots themselves.
    if (root == ctx.options.home) continue;
    walk(root, 0, local, visited, candidates, enqueue);
    if (timing.on())
      timing.line(
          fmt::format("projects: root done {:.2f}s, {} candidates\n", timing.elapsed(), candidates.size()));
  }
  if (timing.on())
    timing.line(fmt::format("walk: {} dirs, {} candidates, {:.2f}s\n", visited.size(), candidates.size(),
                            secondsSince1970(std::chrono::system_clock::now()) - secondsSince1970(ctx.now)));
  // The jobs hold references to locals of this function, so it may not return before the last of
  // them ends, even after a cancellation.
  queue.waitUntilAllOperationsAreFinished();
  return items;
}

// Handles one folder, then its subfolders. Artifacts are emitted before the descent because the
// emitted names decide which subfolders are left alone.
void walk(const std::string& dir, int depth, const ScanContext& ctx, std::set<std::string>& visited,
          std::vector<Candidate>& into, const std::function<void(const Candidate&)>& onCandidate) {
  // The root is depth 0, so seven levels are read, 0 to 6. Depth is tested before the insert, so a
  // folder too deep under one root is not marked as visited and can still be reached from another.
  if (ScanCancellation::currentIsCancelled() || depth > 6 || !visited.insert(dir).second) return;
  const auto entries = FS::entries(dir);
  if (!entries) return;
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (const FS::DirectoryEntry& entry : *entries) names.push_back(entry.name);
  const std::set<std::string> nameSet(names.begin(), names.end());
  const auto emit = [&](Candidate candidate) {
    into.push_back(std::move(candidate));
    // The reference points into the vector and holds only until the next append; a callback that
    // keeps the candidate has to copy it.
    if (onCandidate) onCandidate(into.back());
  };

  std::vector<const Kind*> matching;
  // Without the projects category no kind matches, so no artifacts are found, but the walk still
  // goes on for worktrees and aider caches.
  if (ctx.options.categories.contains(CleanCategory::projects)) {
    for (const Kind& kind : kinds()) {
      if (std::any_of(kind.markers.begin(), kind.markers.end(), [&](const std::string& marker) {
            return markerMatches(dir, marker, names, nameSet);
          })) {
        matching.push_back(&kind);
      }
    }
  }
  std::vector<std::string> found;
  std::set<std::string> ignoring;
  for (const Kind* kind : matching) {
    for (const std::string& name : kind->artifacts) {
      // Artifact names are noted whether or not they exist, so that a build's own output is not
      // taken for activity in the project.
      ignoring.insert(name);
      if (std::find(found.begin(), found.end(), name) == found.end() && FS::isDirectory(dir + "/" + name)) {
        found.push_back(name);
      }
    }
  }

  std::set<std::string> emitted;
  if (!found.empty()) {
    std::optional<Date> activity = projectActivity(dir, names, ignoring);
    std::optional<std::string> source;
    // The newest of three dates wins: file times, recorded use, then git. An equal date does not
    // replace an earlier one, so a tie with the file times leaves the source unset.
    if (const auto use = ctx.signals.lastUse(dir); use && (!activity || use->date > *activity)) {
      activity = use->date;
      source = use->source;
    }
    if (const auto git = ProjectSignals::gitActivity(dir, &ctx); git && (!activity || *git > *activity)) {
      activity = git;
      source = "git";
    }
    // All found names go to git in a single question, instead of one process per folder.
    const std::set<std::string> guarded = protectedArtifacts(dir, found, "/usr/bin/git", &ctx);
    for (const Kind* kind : matching) {
      for (const std::string& name : kind->artifacts) {
        // The directory test is repeated because asking git takes time, and a folder may have gone
        // since it was found.
        if (std::find(found.begin(), found.end(), name) == found.end() || emitted.contains(name) ||
            !FS::isDirectory(dir + "/" + name) || guarded.contains(name)) {
          continue;
        }
        emitted.insert(name);
        emit(ArtifactCandidate{dir, kind->name, name, activity, source});
      }
    }
  }

  for (Candidate& leftover : agentLeftovers(dir, nameSet)) {
    const bool keep = std::holds_alternative<AiderCandidate>(leftover)
                          ? ctx.options.categories.contains(CleanCategory::aiCaches)
                          : ctx.options.categories.contains(CleanCategory::agentWorktrees);
    if (keep) emit(std::move(leftover));
  }

  // Emitted folders are not entered, so nothing inside them is offered a second time. A folder
  // held back because git tracks files in it, such as "bin", is still walked unless its name is
  // skipped.
  for (const FS::DirectoryEntry& entry : *entries) {
    if (!entry.isDir || entry.name.starts_with(".") || skip().contains(entry.name) ||
        emitted.contains(entry.name) || isBundle(entry.name)) {
      continue;
    }
    walk(dir + "/" + entry.name, depth + 1, ctx, visited, into, onCandidate);
  }
}

// Anything that is neither a worktree nor an aider candidate is taken for an artifact, and
// std::get throws if it is not. A new candidate type needs its own branch before the last line.
std::optional<CleanItem> make(const Candidate& candidate, const ScanContext& ctx) {
  if (const auto* worktree = std::get_if<WorktreeCandidate>(&candidate)) {
    return worktreeItem(worktree->path, worktree->repo, PathText::lastComponent(worktree->repo), ctx);
  }
  if (const auto* aider = std::get_if<AiderCandidate>(&candidate)) return aiderItem(*aider, ctx);
  return artifactItem(std::get<ArtifactCandidate>(candidate), ctx);
}

// Gives one candidate for each worktree folder, with `dir` as its repository, but a single one for
// all aider caches in `dir`, since they are offered together.
std::vector<Candidate> agentLeftovers(const std::string& dir, const std::set<std::string>& names) {
  std::vector<Candidate> found;
  for (const std::string& place : worktreePlaces()) {
    const std::string holder = dir + "/" + place;
    if (!FS::isDirectory(holder)) continue;
    for (const std::string& child : FS::children(holder)) {
      if (FS::isDirectory(child)) found.push_back(WorktreeCandidate{child, dir});
    }
  }
  std::vector<std::string> aider;
  for (const std::string& name : names) {
    if (name.starts_with(".aider.tags.cache")) aider.push_back(dir + "/" + name);
  }
  std::sort(aider.begin(), aider.end());
  if (!aider.empty()) found.push_back(AiderCandidate{dir, std::move(aider)});
  return found;
}

// Estimates the last change from modification times without walking the whole tree: the top-level
// entries, up to 60 direct entries of four usual source folders, and two git files. Edits deeper
// down can go unnoticed here.
std::optional<Date> projectActivity(const std::string& project, const std::vector<std::string>& names,
                                    const std::set<std::string>& ignoring) {
  std::optional<long long> newest;
  const auto fold = [&](const std::string& path) {
    struct stat status {};
    if (!FS::statusOf(path, status)) return;
    const long long seconds = status.st_mtim.tv_sec;
    if (!newest || seconds > *newest) newest = seconds;
  };
  for (const std::string& name : names) {
    if (ignoring.contains(name) || name == ".DS_Store") continue;
    fold(project + "/" + name);
    if (name == "src" || name == "Sources" || name == "app" || name == "lib") {
      const auto entries = FS::entries(project + "/" + name);
      if (!entries) continue;
      for (size_t i = 0; i < entries->size() && i < 60; ++i)
        fold(project + "/" + name + "/" + (*entries)[i].name);
    }
  }
  // Checkouts and staging rewrite these two files, which need not alter the time of any project
  // file. A linked worktree, whose ".git" is a file, does not get this check.
  if (FS::isDirectory(project + "/.git")) {
    fold(project + "/.git/HEAD");
    fold(project + "/.git/index");
  }
  if (!newest) return std::nullopt;
  return IsoDate::fromSeconds(*newest);
}

// Returns the names among `paths` that hold tracked files and must not be offered. With no
// repository above `root` the result is empty; when there is one but git gives no full answer,
// every name is returned.
std::set<std::string> protectedArtifacts(const std::string& root, const std::vector<std::string>& paths,
                                         const std::string& git, const ScanContext* ctx) {
  const std::set<std::string> all(paths.begin(), paths.end());
  // A relative root is taken from the working folder, so the search below always ends at "/".
  std::string folder = PathForm::standardized(std::filesystem::absolute(root).string());
  for (;;) {
    if (folder == "/" || folder.empty()) return {};
    if (FS::exists(folder + "/.git")) break;
    folder = PathText::parent(folder);
  }
  if (paths.empty()) return {};
  if (const auto unusable = unusableHead(folder)) {
    // The reason is reported only with a context at hand. The names are held back either way.
    if (const auto why = ctx ? ctx->whyUnread(unusable->second, unusable->first) : std::nullopt) {
      ctx->unread(tr("%1$@; git was not asked about the build folders of %2$@, and none of them is offered.",
                     *why, FS::tilde(root, ctx->options.home)));
    }
    return all;
  }
  // With "-C" git prints names relative to `root`, the same form as `paths`. "-z" ends each name
  // with a zero byte and leaves unusual characters unquoted, and "--" keeps a folder name from
  // being read as an option.
  std::vector<std::string> arguments = {"-C", root, "ls-files", "-z", "--"};
  arguments.insert(arguments.end(), paths.begin(), paths.end());
  const std::shared_ptr<ScanCancellation> token = ScanCancellation::current();
  const CommandRunner::Result result =
      CommandRunner::run(git, arguments, std::nullopt, std::nullopt, GitAnswers::answerBound, 1'048'576, false,
                         [token] { return token != nullptr && token->isCancelled(); });
  // A cut-off list might lack the very file that guards a folder, so it counts as no answer, like
  // a failure, a timeout or a cancellation.
  if (result.status != 0 || result.timedOut || result.cancelled || result.truncated) return all;
  std::vector<std::string> tracked;
  // Splits on zero bytes: "dist/a", zero, "dist/b", zero gives two names. A last name without its
  // zero is kept too, and empty pieces are dropped.
  for (size_t start = 0; start < result.output.size();) {
    size_t end = result.output.find('\0', start);
    if (end == std::string::npos) end = result.output.size();
    if (end > start) tracked.push_back(result.output.substr(start, end - start));
    start = end + 1;
  }
  std::set<std::string> guarded;
  for (const std::string& path : paths) {
    // The "/" keeps a tracked "builder/x" from guarding "build". Equality covers an entry tracked
    // under the name itself, such as a submodule.
    if (std::any_of(tracked.begin(), tracked.end(), [&](const std::string& piece) {
          return piece == path || piece.starts_with(path + "/");
        })) {
      guarded.insert(path);
    }
  }
  return guarded;
}

// Makes a readable key that differs between paths. With home "/h", "/h/code/app" becomes
// "code-app". "/h/code/my-app" would give the same slug as "/h/code/my/app", so the one with the
// "-" gets "~" and a short hash of its full path.
std::string itemKey(const std::string& path, const std::string& home) {
  std::string shown = FS::tilde(path, home);
  if (shown.starts_with("~/")) shown = shown.substr(2);
  // Slugging keeps letters, digits, "." and "_" and turns everything else into "-". When the only
  // characters it changes are "/" and no "-" was there before, the slug still spells one path.
  bool exact = shown.find('-') == std::string::npos;
  // Each component is slugged alone, so the "/" between them does not count as a change. The first
  // component that the slug alters ends the loop and brings in the hash.
  for (size_t start = 0; exact && start <= shown.size();) {
    size_t end = shown.find('/', start);
    if (end == std::string::npos) end = shown.size();
    const std::string component = shown.substr(start, end - start);
    exact = AISessions::slug(component) == component;
    start = end + 1;
  }
  const std::string slugged = AISessions::slug(shown);
  return exact ? slugged : slugged + "~" + shortHash(path);
}

}  // namespace ostrel::Projects
