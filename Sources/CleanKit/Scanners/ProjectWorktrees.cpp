#include "AgentCore/Files/PathForm.h"
#include "AgentCore/Text/Sha256.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/FileSystem/PathText.h"
#include "CleanKit/FileSystem/ScanCancellation.h"
#include "CleanKit/Scanners/AISessions.h"
#include "CleanKit/Scanners/GitAnswers.h"
#include "CleanKit/Scanners/Projects.h"
#include "CleanKit/Shell/Shell.h"
#include "OstrelL10n/L10n.h"
#include "Platform/Files/FolderWalk.h"
#include "Platform/Text/LogText.h"
#include "Platform/Text/Utf8.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

// Folders AI agents leave as git worktrees of a repository, and what cleaning one does to its
// repository: git is asked about the folder when it is scanned and again just before it is
// removed, and afterwards only that worktree's own entry leaves the repository's list.
namespace ostrel::Projects {
namespace {

using GitAnswers::lines;

std::string trimmed(std::string_view text) {
  return Shell::trimmed(text);
}

// A name's id text: its slug, followed by "~" and a short hash of the name when slugging changed
// it (two names that slug alike then still differ).
std::string nameKey(const std::string& name) {
  const std::string slugged = AISessions::slug(name);
  return slugged == name ? slugged : slugged + "~" + Sha256::hex(name).substr(0, 8);
}

// A commit as a note names it: the first 7 characters of its object name.
std::string shortCommit(const std::string& object) {
  return object.substr(0, 7);
}

// Whether `text` is a full object name as a HEAD file holds one (SHA-1 or SHA-256).
bool isObjectName(std::string_view text) {
  return (text.size() == 40 || text.size() == 64) &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The most a HEAD or "gitdir" file of a worktree's entry holds.
constexpr std::size_t entryFileLimit = 64 << 10;

// What of a folder in an agent's worktree place, no longer a worktree, git does not keep.
struct LeftBehind {
  std::vector<std::string> unkept;  // relative to the folder, in the walk's order
  std::size_t more = 0;             // further such entries, not listed
  bool unreadable = false;          // a folder in it could not be read: what it holds is unknown
};

// The most files a left-behind folder may hold for git to be asked about each; a larger one is
// proven by nothing.
constexpr std::size_t leftBehindFiles = 20'000;
// The most of its entries the note names.
constexpr std::size_t unkeptListed = 5;
// Files asked about in one run of git.
constexpr std::size_t filesPerRun = 400;
// The most branches whose files are compared.
constexpr std::size_t branchesCompared = 64;

// Which of the files in `folder` (below the repository's worktree place) git keeps: a regular file
// is kept when some branch of `repo` holds a file of the same contents at the same path (relative
// to the folder, as a worktree of the repository lays it out). Everything else (a link, any other
// kind of entry, a file no branch holds) is unkept.
LeftBehind leftBehind(const std::string& folder, const std::string& repo) {
  LeftBehind left;
  const auto addUnkept = [&](std::string relative) {
    if (left.unkept.size() < unkeptListed) {
      left.unkept.push_back(std::move(relative));
    } else {
      ++left.more;
    }
  };
  std::vector<std::string> files;
  const std::string top = folder + "/";
  bool tooMany = false;
  FolderWalk::breadthFirst(folder, {.enter = {},
                                    .entry =
                                        [&](const FolderWalk::Folder& at, std::string_view name, mode_t kind) {
                                          if (ScanCancellation::currentIsCancelled()) return true;
                                          const std::string path = at.path + "/" + std::string(name);
                                          std::string relative = path.substr(top.size());
                                          if (kind == S_IFDIR) return false;
                                          if (kind != S_IFREG) {
                                            addUnkept(std::move(relative));
                                          } else if (files.size() < leftBehindFiles) {
                                            files.push_back(std::move(relative));
                                          } else {
                                            tooMany = true;
                                          }
                                          return false;
                                        },
                                    .unreadable =
                                        [&](const std::string&) {
                                          left.unreadable = true;
                                          return false;
                                        }});
  const auto unproven = [&] {
    for (std::string& file : files) addUnkept(std::move(file));
    if (tooMany) ++left.more;
    return left;
  };
  if (ScanCancellation::currentIsCancelled() || tooMany || files.empty() || !FS::exists(repo + "/.git"))
    return unproven();

  // The object name git gives each file's contents, as stored (no filter applied).
  std::vector<std::string> objects;
  for (size_t at = 0; at < files.size(); at += filesPerRun) {
    std::vector<std::string> arguments = {"hash-object", "--no-filters", "--"};
    for (size_t i = at; i < std::min(files.size(), at + filesPerRun); ++i) arguments.push_back(top + files[i]);
    const auto answer = GitAnswers::ask(repo, arguments);
    if (!answer) return unproven();
    for (std::string& line : lines(*answer)) objects.push_back(std::move(line));
  }
  if (objects.size() != files.size()) return unproven();

  const auto branches = GitAnswers::ask(repo, {"for-each-ref", "--format=%(objectname)", "refs/heads"});
  if (!branches) return unproven();
  std::vector<std::string> tips = lines(*branches);
  std::sort(tips.begin(), tips.end());
  tips.erase(std::unique(tips.begin(), tips.end()), tips.end());
  std::vector<bool> kept(files.size(), false);
  std::size_t keptCount = 0;
  for (size_t t = 0; t < tips.size() && t < branchesCompared && keptCount < files.size(); ++t) {
    for (size_t at = 0; at < files.size(); at += filesPerRun) {
      std::vector<std::string> arguments = {"ls-tree", "-r", "-z", "--full-tree", tips[t], "--"};
      std::map<std::string, size_t> asked;
      for (size_t i = at; i < std::min(files.size(), at + filesPerRun); ++i) {
        if (kept[i]) continue;
        arguments.push_back(files[i]);
        asked.emplace(files[i], i);
      }
      if (asked.empty()) continue;
      const auto answer = GitAnswers::ask(repo, arguments);
      if (!answer) return unproven();
      // "<mode> blob <object>\t<path>" for each file the branch holds at one of the paths.
      for (const std::string& line : lines(*answer, '\0')) {
        const size_t tab = line.find('\t');
        const size_t blob = line.find(" blob ");
        if (tab == std::string::npos || blob == std::string::npos || blob > tab) continue;
        const auto file = asked.find(line.substr(tab + 1));
        if (file == asked.end() || kept[file->second]) continue;
        if (line.substr(blob + 6, tab - blob - 6) == objects[file->second]) {
          kept[file->second] = true;
          ++keptCount;
        }
      }
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (!kept[i]) addUnkept(std::move(files[i]));
  }
  return left;
}

// A note's list of paths: a few, each shortened to one readable line, and how many more.
std::string shownPaths(const std::vector<std::string>& paths, std::size_t more) {
  std::vector<std::string> shown;
  for (const std::string& path : paths)
    shown.push_back(PathText::shortened(LogText::escaped(Utf8::repaired(path))));
  std::string text = trList(shown);
  if (more > 0) text = tr("%1$@ and %2$@ more", text, std::to_string(more));
  return text;
}

// The first few of `names` as a note's list, and how many more.
std::string shownFirst(const std::vector<std::string>& names) {
  const std::size_t shown = std::min(names.size(), unkeptListed);
  return shownPaths({names.begin(), names.begin() + static_cast<std::ptrdiff_t>(shown)}, names.size() - shown);
}

// The note's list of what git does not keep.
std::string shownFiles(const LeftBehind& left) {
  std::string text = shownPaths(left.unkept, 0);
  if (left.unreadable) {
    text = left.unkept.empty() ? tr("folders that could not be read")
                               : trList({text, tr("folders that could not be read")});
  }
  if (left.more > 0) text = tr("%1$@ and %2$@ more", text, std::to_string(left.more));
  return text;
}

// A ref of the repository in `folder` (of those `where` names: "refs/heads" and the like; all
// when empty) that holds the commit `object`; none when no ref does or git cannot say (no such
// commit). `gitDir` goes before git's command ("--git-dir=…" for a repository without a worktree).
std::optional<std::string> holder(const std::string& folder, const std::string& object,
                                  const std::vector<std::string>& where = {},
                                  const std::vector<std::string>& gitDir = {}) {
  std::vector<std::string> arguments = gitDir;
  for (const char* word : {"for-each-ref", "--count=1", "--format=%(refname)", "--contains"})
    arguments.emplace_back(word);
  arguments.push_back(object);
  arguments.insert(arguments.end(), where.begin(), where.end());
  const auto holders = GitAnswers::ask(folder, arguments);
  const std::string ref = holders ? trimmed(*holders) : std::string();
  if (ref.empty()) return std::nullopt;
  return ref;
}

bool heldByRef(const std::string& folder, const std::string& object, const std::vector<std::string>& where = {},
               const std::vector<std::string>& gitDir = {}) {
  return holder(folder, object, where, gitDir).has_value();
}

// A ref as a note names it: "branch x", "tag v1", "the stash", or its full name.
std::string shownRef(const std::string& ref) {
  if (ref.starts_with("refs/heads/")) return tr("branch %1$@", ref.substr(11));
  if (ref.starts_with("refs/tags/")) return tr("tag %1$@", ref.substr(10));
  if (ref == "refs/stash") return tr("the stash");
  return ref;
}

// The most commits whose place in another repository's history is asked one by one; a commit
// beyond them that is no ref's tip there counts as not held.
constexpr std::size_t commitsAsked = 64;

// For each of `objects` (commits, or tags naming one), whether the repository in `folder` holds it
// on one of its refs (of those `where` names; all when empty) or, with `head`, at or below its
// HEAD. A ref's tip there is held at once; the rest are asked of git, at most `commitsAsked` of
// them. Nothing is held when git cannot list the refs. `gitDir` as for holder().
std::vector<bool> heldThere(const std::string& folder, const std::vector<std::string>& objects,
                            const std::vector<std::string>& where, bool head,
                            const std::vector<std::string>& gitDir = {}) {
  std::vector<bool> held(objects.size(), false);
  std::vector<std::string> arguments = gitDir;
  arguments.insert(arguments.end(), {"for-each-ref", "--format=%(objectname)"});
  arguments.insert(arguments.end(), where.begin(), where.end());
  const auto listed = GitAnswers::ask(folder, arguments);
  if (!listed) return held;
  std::vector<std::string> tips = lines(*listed);
  std::sort(tips.begin(), tips.end());
  std::size_t asked = 0;
  for (size_t i = 0; i < objects.size(); ++i) {
    if (std::binary_search(tips.begin(), tips.end(), objects[i])) {
      held[i] = true;
    } else if (asked < commitsAsked) {
      ++asked;
      std::vector<std::string> below = gitDir;
      below.insert(below.end(), {"merge-base", "--is-ancestor", objects[i], "HEAD"});
      held[i] = heldByRef(folder, objects[i], where, gitDir) || (head && GitAnswers::ask(folder, below));
    }
  }
  return held;
}

// What of the clone in `clone` the repository in `repo` does not hold: each of the clone's own
// refs (its branches, tags and stash; not what it tracks of a remote) and its detached HEAD,
// whose commit is on none of the repository's branches and tags, named as a note names it. When
// git cannot list the clone's refs, that is said instead.
std::vector<std::string> onlyInClone(const std::string& clone, const std::string& repo) {
  const auto listed = GitAnswers::ask(clone, {"for-each-ref", "--format=%(objectname) %(refname)"});
  if (!listed) return {tr("its branches and tags, which git could not list")};
  std::vector<std::string> objects;
  std::vector<std::string> names;
  for (const std::string& line : lines(*listed)) {
    const size_t space = line.find(' ');
    if (space == std::string::npos || line.substr(space + 1).starts_with("refs/remotes/")) continue;
    objects.push_back(line.substr(0, space));
    names.push_back(shownRef(line.substr(space + 1)));
  }
  std::vector<std::string> onlyHere;
  if (!GitAnswers::ask(clone, {"symbolic-ref", "-q", "HEAD"})) {
    const auto commit = GitAnswers::ask(clone, {"rev-parse", "--verify", "-q", "HEAD^{commit}"});
    const std::string object = commit ? trimmed(*commit) : std::string();
    if (isObjectName(object)) {
      objects.push_back(object);
      names.push_back(tr("detached commit %1$@", shortCommit(object)));
    } else {
      onlyHere.push_back(tr("its detached commit, which git could not name"));
    }
  }
  const std::vector<bool> held = heldThere(repo, objects, {"refs/heads", "refs/tags"}, false);
  for (size_t i = 0; i < objects.size(); ++i) {
    if (!held[i]) onlyHere.push_back(names[i]);
  }
  return onlyHere;
}

// What git ignores in the worktree at `path` (files, and folders it ignores whole as "name/"),
// which exists nowhere else; none when git cannot list it.
std::optional<std::vector<std::string>> ignoredIn(const std::string& path) {
  const auto listed = GitAnswers::ask(
      path, {"ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory", "--no-empty-directory"});
  if (!listed) return std::nullopt;
  return lines(*listed, '\0');
}

// The repository's own entry for a worktree: "<common folder>/worktrees/<id>", whose "gitdir"
// file names the worktree's ".git".
struct Entry {
  std::string admin;
  std::string gitdir;                   // that file as read
  bool locked = false;                  // "git worktree lock": the repository keeps it
  std::optional<std::string> detached;  // the commit its HEAD names when no branch is checked out
};

// The repository's list as it concerns one folder.
struct Listed {
  std::optional<Entry> entry;  // none: the repository lists no worktree there
  bool unknown = false;        // the list could not be read, or more than one entry names it
  std::string common;          // the repository's common folder (".git" of its main worktree)
};

// The entry of the repository in `repo` whose "gitdir" names "<path>/.git", by its text or by
// where the links on its way lead (git writes the path with links resolved).
Listed listedEntry(const std::string& repo, const std::string& path) {
  Listed listed;
  if (!FS::exists(repo + "/.git")) return listed;
  const auto common = GitAnswers::ask(repo, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
  listed.common = common ? trimmed(*common) : std::string();
  if (!PathForm::isFull(listed.common)) {
    listed.unknown = true;
    return listed;
  }
  const std::string worktrees = listed.common + "/worktrees";
  const auto entries = FS::entries(worktrees);
  if (!entries) {
    listed.unknown = FS::exists(worktrees);
    return listed;
  }
  const UserFiles& files = FS::files();
  const std::string wanted = PathForm::standardized(path) + "/.git";
  const std::string wantedResolved = PathForm::canonicalThrough(wanted, files);
  for (const FS::DirectoryEntry& found : *entries) {
    if (!found.isDir) continue;
    const std::string admin = worktrees + "/" + found.name;
    const std::string gitdirFile = admin + "/gitdir";
    const auto gitdir = files.read(gitdirFile, entryFileLimit);
    if (!gitdir) {
      // An entry without one names no worktree; one that cannot be read may name this one.
      if (FS::exists(gitdirFile)) listed.unknown = true;
      continue;
    }
    const std::string named = PathForm::standardized(trimmed(*gitdir));
    if (named != wanted && PathForm::canonicalThrough(named, files) != wantedResolved) continue;
    if (listed.entry) {
      listed.unknown = true;
      continue;
    }
    Entry entry{.admin = admin, .gitdir = *gitdir, .locked = FS::exists(admin + "/locked"), .detached = {}};
    const auto head = files.read(admin + "/HEAD", entryFileLimit);
    const std::string text = head ? trimmed(*head) : std::string();
    if (isObjectName(text)) {
      entry.detached = text;
    } else if (!text.starts_with("ref: ")) {
      listed.unknown = true;
    }
    listed.entry = std::move(entry);
  }
  if (listed.unknown) listed.entry.reset();
  return listed;
}

// The submodules' repositories kept in `folder` (an entry's "modules", nested ones in their own
// "modules"), each with its name below the modules folder ("lib", "libs/ui",
// "lib/modules/inner"); `whole` turns false when a folder could not be listed.
void moduleRepositories(const std::string& folder, const std::string& name, int depth,
                        std::vector<std::pair<std::string, std::string>>& into, bool& whole) {
  if (depth > 8) {
    whole = false;
    return;
  }
  const auto entries = FS::entries(folder);
  if (!entries) {
    whole = whole && !FS::exists(folder);
    return;
  }
  for (const FS::DirectoryEntry& found : *entries) {
    if (!found.isDir) continue;
    const std::string path = folder + "/" + found.name;
    const std::string named = name + found.name;
    if (FS::exists(path + "/HEAD") && FS::isDirectory(path + "/objects")) {
      into.emplace_back(path, named);
      moduleRepositories(path + "/modules", named + "/modules/", depth + 1, into, whole);
    } else {
      moduleRepositories(path, named + "/", depth + 1, into, whole);
    }
  }
}

// The submodules of the entry whose commits no repository that stays holds: a commit a ref of
// the submodule's repository in the entry (or its HEAD) names is kept when the repository's own
// copy of that submodule ("<common>/modules/<name>") has it on a ref or at its HEAD. What git
// cannot answer is not kept. What a submodule tracks of its remote counts as the remote's.
std::vector<std::string> submodulesOnlyIn(const Entry& entry, const std::string& common, bool& unknown) {
  std::vector<std::pair<std::string, std::string>> repositories;
  bool whole = true;
  moduleRepositories(entry.admin + "/modules", "", 0, repositories, whole);
  unknown = !whole;
  std::vector<std::string> onlyHere;
  for (const auto& [repository, name] : repositories) {
    const std::vector<std::string> own = {"--git-dir=" + repository};
    std::vector<std::string> tips;
    const auto refs = GitAnswers::ask(repository, {own[0], "for-each-ref", "--format=%(objectname) %(refname)"});
    const auto head = GitAnswers::ask(repository, {own[0], "rev-parse", "--verify", "-q", "HEAD^{commit}"});
    bool proven = refs && head && isObjectName(trimmed(*head));
    if (proven) {
      tips.push_back(trimmed(*head));
      for (const std::string& line : lines(*refs)) {
        const size_t space = line.find(' ');
        if (space != std::string::npos && !line.substr(space + 1).starts_with("refs/remotes/"))
          tips.push_back(line.substr(0, space));
      }
    }
    const std::string kept = common + "/modules/" + name;
    if (proven && FS::isDirectory(kept)) {
      const std::vector<bool> held = heldThere(kept, tips, {}, true, {"--git-dir=" + kept});
      proven = std::all_of(held.begin(), held.end(), [](bool each) { return each; });
    } else {
      proven = false;
    }
    if (!proven) onlyHere.push_back(LogText::escaped(Utf8::repaired(name)));
  }
  return onlyHere;
}

// Why removing the repository's entry would lose what only it holds, or why that cannot be known:
// the sentence that blocks the item; none when the entry holds nothing of its own.
std::optional<std::string> entryLoss(const Listed& listed, const std::string& repo) {
  if (listed.unknown) return tr("git could not read its repository's list of worktrees");
  if (!listed.entry) return std::nullopt;
  const Entry& entry = *listed.entry;
  if (entry.locked) return tr("its repository keeps this worktree locked (git worktree lock)");
  bool unknown = false;
  const std::vector<std::string> submodules = submodulesOnlyIn(entry, listed.common, unknown);
  if (unknown) return tr("git could not read the submodules kept in its repository's entry");
  if (!submodules.empty()) {
    return trCount(static_cast<long long>(submodules.size()),
                   "submodule %2$@ holds commits kept only with this worktree; removing its entry would delete them",
                   "submodules %2$@ hold commits kept only with this worktree; removing its entry would delete them",
                   {trList(submodules)});
  }
  if (entry.detached && !heldByRef(repo, *entry.detached)) {
    return tr("detached commit %1$@ is on no branch or tag; removing the worktree's entry would lose it",
              shortCommit(*entry.detached));
  }
  return std::nullopt;
}

// Undoes Shell::quote on one quoted word; none when `quoted` is not exactly such a word.
std::optional<std::string> unquoted(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '\'' || quoted.back() != '\'') return std::nullopt;
  // A quoted run, then "'\''" for each single quote inside, and so on.
  std::string text;
  size_t at = 1;
  for (;;) {
    const size_t close = quoted.find('\'', at);
    if (close == std::string_view::npos) return std::nullopt;
    text.append(quoted.substr(at, close - at));
    if (close == quoted.size() - 1) break;
    if (quoted.substr(close, 4) != "'\\''") return std::nullopt;
    text.push_back('\'');
    at = close + 4;
  }
  if (Shell::quote(text) != quoted) return std::nullopt;
  return text;
}

// The worktree folder's item and the repository's entry for it, as git shows them now.
struct Examined {
  std::optional<CleanItem> item;
  Listed listed;
  // Why git's answer keeps it from being removed (git could not read it, or the repository's
  // entry holds what nothing else does); the item's block says so unless another stands first.
  std::optional<std::string> refused;
};

Examined examine(const std::string& path, const std::string& repo, const std::string& repoName,
                 const ScanContext& ctx) {
  Examined examined;
  const TreeSize size = FS::size(path, true, nullptr);
  // A folder holding no file is nothing to offer, however many blocks its folders take.
  if (size.files < 1) return examined;
  const std::string name = PathText::lastComponent(path);
  std::string detail = FS::tilde(path, ctx.options.home);
  std::optional<std::string> note;
  Safety safety = Safety::review;
  // What exists only in the folder besides what the note's first words say.
  std::vector<std::string> also;

  if (!FS::exists(path + "/.git")) {
    // Found by its place alone, the folder may hold anything: a workspace of another version
    // control, an agent's notes, a fix in progress. It is deleted outright only when git proves
    // that every file in it is kept in a branch of the repository.
    const LeftBehind left = leftBehind(path, repo);
    if (left.unkept.empty() && !left.unreadable) {
      note = tr("not a git worktree any more; every file in it is kept in the repository");
      safety = Safety::safe;
    } else {
      note = tr("not a git worktree any more; it holds what git does not keep: %1$@", shownFiles(left));
    }
  } else {
    // Without optional locks, git does not write a clone's index (inside the folder) while it looks.
    const auto status =
        GitAnswers::ask(path, {"--no-optional-locks", "status", "--porcelain", "--untracked-files=normal"});
    const auto head = GitAnswers::ask(path, {"rev-parse", "--abbrev-ref", "HEAD"});
    const auto ignored = ignoredIn(path);
    const std::string branch = head ? trimmed(*head) : "?";
    detail += " · " + (branch == "HEAD" ? tr("detached HEAD") : tr("branch %1$@", branch));
    // A linked worktree's ".git" is a file naming its place in the repository, whose refs and
    // commits it shares. A clone's is a folder of its own: its refs are the clone's, kept in the
    // repository only when the repository has their commits on a branch or tag of its own.
    const bool clone = FS::isDirectory(path + "/.git");
    const std::vector<std::string> onlyHere = clone ? onlyInClone(path, repo) : std::vector<std::string>{};
    if (!status || !ignored) {
      examined.refused = tr("git could not read this worktree");
    } else if (!status->empty()) {
      note = tr("has uncommitted changes");
      safety = Safety::risky;
    } else if (!onlyHere.empty()) {
      note = tr("clean; only in this clone, and gone with it: %1$@", shownFirst(onlyHere));
    } else if (branch != "HEAD") {
      note = tr("clean; branch %1$@ stays in the repository", branch);
    } else if (clone) {
      note = tr("clean, detached checkout");
    } else {
      // A linked worktree's detached commit is kept by the repository's refs, or by nothing once
      // the worktree is gone.
      const auto commit = GitAnswers::ask(path, {"rev-parse", "--verify", "-q", "HEAD^{commit}"});
      const std::string object = commit ? trimmed(*commit) : std::string();
      const bool named = isObjectName(object);
      const auto held = named ? holder(path, object) : std::nullopt;
      if (held && (held->starts_with("refs/heads/") || heldByRef(path, object, {"refs/heads"}))) {
        note = tr("clean, detached checkout");
      } else if (held) {
        note = tr("clean, detached at a commit no branch holds; %1$@ keeps it in the repository", shownRef(*held));
      } else {
        note = tr("clean, but detached commit %1$@ is only here: no branch or tag holds it",
                  named ? shortCommit(object) : std::string("?"));
      }
    }
    if (ignored && !ignored->empty()) also.push_back(tr("only here, ignored by git: %1$@", shownFirst(*ignored)));
  }
  for (const std::string& more : also) note = (note ? *note + tr("; ") : std::string()) + more;
  if (size.denied) {
    note = (note ? *note + tr("; ") : std::string()) + tr("some of its folders could not be read");
    if (safety == Safety::safe) safety = Safety::review;
  }
  // The repository's entry goes when the folder does: what only it holds (a submodule's commits,
  // a detached commit) would go with it.
  examined.listed = listedEntry(repo, path);
  if (!examined.refused) examined.refused = entryLoss(examined.listed, repo);
  if (examined.refused && safety == Safety::safe) safety = Safety::review;
  std::optional<std::string> blocked = examined.refused;
  for (const std::string& folder : ctx.agentDirs) {
    if (folder == path || folder.starts_with(path + "/")) {
      blocked = tr("an agent is running in it");
      break;
    }
  }
  const Date changed = size.newest.value_or(ctx.now);
  if (changed > ctx.now - std::chrono::seconds(7200) && !blocked)
    blocked = tr("modified in the last 2 hours");

  CleanItem item;
  item.id = "worktree/" + itemKey(repo, ctx.options.home) + "/" + nameKey(name);
  item.category = CleanCategory::agentWorktrees;
  item.title = tr("Agent worktree") + " · " + repoName + "/" + name;
  item.detail = detail;
  item.safety = safety;
  item.bytes = size.bytes;
  item.files = size.files;
  item.lastUsed = size.newest;
  item.paths = {path};
  item.note = note;
  item.blocked = blocked;
  if (examined.listed.entry) item.afterClean = std::vector<std::string>{worktreeRemoval(repo, path)};
  examined.item = std::move(item);
  return examined;
}

}  // namespace

const std::vector<std::string>& worktreePlaces() {
  static const std::vector<std::string> places = {".claude/worktrees", ".worktrees", ".codex/worktrees"};
  return places;
}

std::optional<std::string> worktreeRepository(const std::string& path) {
  if (!PathForm::isFull(path) || path.ends_with("/")) return std::nullopt;
  const std::string parent = PathText::parent(path);
  for (const std::string& place : worktreePlaces()) {
    const std::string tail = "/" + place;
    if (parent.ends_with(tail) && parent.size() > tail.size()) return parent.substr(0, parent.size() - tail.size());
  }
  return std::nullopt;
}

std::optional<CleanItem> worktreeItem(const std::string& path, const std::string& repo,
                                      const std::string& repoName, const ScanContext& ctx) {
  return examine(path, repo, repoName, ctx).item;
}

std::string worktreeRemoval(const std::string& repo, const std::string& path) {
  return "git -C " + Shell::quote(repo) + " worktree remove " + Shell::quote(path);
}

std::optional<std::pair<std::string, std::string>> worktreeRemovalOf(std::string_view line) {
  constexpr std::string_view head = "git -C ";
  constexpr std::string_view middle = "' worktree remove '";
  if (!line.starts_with(head)) return std::nullopt;
  const std::string_view rest = line.substr(head.size());
  // The repository's quoted text ends at the first "' worktree remove '" outside an escaped quote;
  // each candidate split is tried, and only one that reads back exactly counts.
  for (size_t at = rest.find(middle); at != std::string_view::npos; at = rest.find(middle, at + 1)) {
    const auto repo = unquoted(rest.substr(0, at + 1));
    const auto path = unquoted(rest.substr(at + middle.size() - 1));
    if (!repo || !path) continue;
    if (worktreeRepository(*path) != repo) return std::nullopt;
    return std::pair{*repo, *path};
  }
  return std::nullopt;
}

bool isWorktreeRemoval(std::string_view line) {
  return worktreeRemovalOf(line).has_value();
}

RemovalHooks::WorktreeRemoval worktreeRemovalNow(const CleanItem& item, const std::string& path,
                                                 const std::string& home) {
  RemovalHooks::WorktreeRemoval removal;
  const auto repo = worktreeRepository(path);
  if (!repo) {
    removal.refusal = tr("not in an agent's worktree folder");
    return removal;
  }
  ScanContext ctx;
  ctx.options.home = home;
  ctx.now = std::chrono::system_clock::now();
  const Examined now = examine(path, *repo, PathText::lastComponent(*repo), ctx);
  // The proof the scan showed is taken again: any other answer, or a block it gives now, refuses.
  if (!now.item) {
    removal.refusal = tr("git's answer about it changed since the scan");
    return removal;
  }
  if (now.refused) {
    removal.refusal = now.refused;
    return removal;
  }
  if (now.item->safety != item.safety || now.item->note != item.note || now.item->afterClean != item.afterClean) {
    removal.refusal = tr("git's answer about it changed since the scan: %1$@", now.item->note.value_or(""));
    return removal;
  }
  if (!now.listed.entry) return removal;
  // Once the folder is gone, git removes the repository's entry for it, and that entry alone:
  // "git worktree remove" on a folder that is not there takes only its entry, and is run only
  // while the entry found now still names the folder.
  removal.afterwards = [repo = *repo, path, entry = *now.listed.entry]() -> std::optional<std::string> {
    const std::string refused = tr("git was not asked to remove the worktree's entry");
    if (FS::exists(path)) return refused;
    const Listed again = listedEntry(repo, path);
    if (!again.entry || again.entry->admin != entry.admin || again.entry->gitdir != entry.gitdir ||
        again.entry->locked)
      return refused;
    if (!GitAnswers::ask(repo, {"worktree", "remove", path}) || FS::exists(entry.admin))
      return tr("git did not remove the worktree's entry from its repository");
    return std::nullopt;
  };
  return removal;
}

}  // namespace ostrel::Projects
