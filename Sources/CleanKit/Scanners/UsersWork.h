#pragma once

#include "CleanKit/FileSystem/BulkWalk.h"
#include "CleanKit/FileSystem/TreeSize.h"
#include "CleanKit/Model/CleanItem.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// What tells a folder that a user keeps work in from a cache a program makes again. A folder
// found by its place and age (a child of a cache folder) proves nothing about what it holds:
// users clone repositories, keep git worktrees and bare mirrors, sync folders, environments,
// notes, documents, keys and their exports there too, and deleting them loses work that exists
// nowhere else (or, for a synced folder, deletes it on every other device as well). This is the
// one rule every sweep of a cache folder asks, and it rides on the walk that measures the folder.
namespace UsersWork {

// What makes a folder a user's.
enum class Kind {
  workTree,    // a version-control work tree (WorkTree::isMark: ".git" folder or file, ".hg", ...)
  repository,  // a bare Git repository: "HEAD", "objects/" and "refs/" in one folder
  syncFolder,  // a folder a sync tool keeps in step with other devices or a server
  notes,       // a notes vault or notebook (Obsidian, Logseq, Zim, TiddlyWiki, Dendron, Foam)
  exports,     // what a user made: a folder named for it ("export", "renders", "screenshots", ...)
  documents,   // documents by their kind: office and PDF documents, notebooks, TeX sources
  secrets,     // password databases and their settings, encrypted or signed files, keys
};

enum class EnvironmentKind {
  python,  // a Python virtual environment: a folder holding "pyvenv.cfg"
  conda,   // a conda environment: a folder holding "conda-meta/"
};

struct Environment {
  std::string path;
  EnvironmentKind kind = EnvironmentKind::python;
  // Its regular files outside the folders its tools fill ("bin", "lib", "share", "conda-meta",
  // ...) other than what its tools put at its top ("pyvenv.cfg", dot files, "CACHEDIR.TAG"): what
  // a user kept in it, whatever their kinds ("work/train.py", "results.csv"), at most 256 of each
  // folder. Relative to it, in path order. Known only when it was walked `within`.
  std::vector<std::string> ownFiles;
};

struct Finding {
  // The first thing met that makes the folder a user's; none when nothing does.
  std::optional<Kind> work;
  // The path of what made it so (the entry, or the folder for a bare repository); empty with none.
  std::string where;
  // The environments found: the folder itself or below it, none inside another, in path order.
  std::vector<Environment> environments;
  // False when the folder's entries could not be read (it was no folder, could not be opened, or
  // lies on a volume that cannot be read in batches): nothing is known of what it holds.
  bool looked = true;
};

// How a look treats the environments it meets.
enum class Environments {
  // Listed, with their folders left unread (neither looked into nor measured): each is walked by
  // itself when it is offered. What the folder holds beside them is looked at as usual.
  apart,
  // Walked as part of the folder: what lies in the folders their tools fill is theirs, and files
  // of a user's kinds elsewhere in them are their `ownFiles`, not a reason of the folder's.
  within,
};

// What a known program's layout tells of the path measured, where a rule knows the program that
// made it. It only ever narrows what counts as a user's: documents, secrets, sync marks and notes
// are looked for all the same, unless the program unpacked them.
enum class Layout {
  ordinary,  // nothing: everything is judged by what it is
  clones,    // the program clones repositories there: work trees and bare repositories are its own
  unpacked,  // the program unpacks archives there: their files and folders are its own, whatever
             // their kinds (only a sync mark, a notes vault or a work tree makes it a user's)
};

// What a folder holds, told to a user who reviews it: its regular files by kind (the suffix after
// the last dot, in lower case; empty for none) and its largest ones.
struct Contents {
  struct Tally {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
  };
  std::map<std::string, Tally> kinds;
  // At most `largestKept`, largest first (equal sizes by path), with their sizes in bytes.
  std::vector<std::pair<std::string, std::int64_t>> largest;
  static constexpr std::size_t largestKept = 5;

  // Adds what another folder holds.
  void add(const Contents& other);
  // Sorts `files` largest first and keeps `largestKept` of them.
  static void keepLargest(std::vector<std::pair<std::string, std::int64_t>>& files);
};

struct Measured {
  // FS::size of the path; partial once `finding.work` ended the walk, and without the folders of
  // environments kept `apart`.
  TreeSize size;
  Finding finding;
  // The files of the search, as FS::sizeFinding lists them (none without a search).
  std::optional<std::vector<std::string>> found;
  // What it holds, when asked for (of what the walk met).
  std::optional<Contents> contents;
};

// Measures the path (FS::sizeFinding: links never followed, other mounts never entered, unreadable
// folders passed over) and looks, in that same walk, at everything it holds:
//  - at any depth: a work tree's metadata, a sync tool's marks, a notes vault;
//  - outside the files of a package (below "node_modules" or "site-packages", the folders beside a
//    "*.dist-info", "PKG-INFO", "package.json", ... below the path: such a mark at the path's own
//    top hides nothing, nor the files beside it) and of an environment's tools: a bare
//    repository, and regular files of a user's kinds (documents, notebooks, TeX sources, password
//    databases and settings, encrypted or signed files, keys), unless a program named them by a
//    digest ("3f2a…9c.tex", never decimal digits alone: "20261001123045678.pdf" is a date);
//  - a folder named for what a user made ("exports", "Exported", "export-2024-10", "renders",
//    "recordings", "screenshots", "screencasts"): the path itself or a folder directly in it, by
//    its name alone (deeper, such a name is a package's code, as in the unpacked wheels a package
//    cache holds); below that, or named "output", when it holds a file of a user's making
//    (pictures, sound, video, documents, tables) outside a package;
//  - the environments, as `environments` says.
// The walk ends at the first thing that makes the path a user's. A path that is no folder is
// judged by its own kind. With `search`, the search's files are listed as FS::sizeFinding does.
// Never fails.
// `layout` narrows it where a rule knows the program that made the path.
// With `tally`, `contents` says what it holds.
Measured measure(const std::string& path, Environments environments,
                 const BulkWalk::FileSearch* search = nullptr, Layout layout = Layout::ordinary,
                 bool tally = false);

// The finding alone (`measure`'s walk, its sizes dropped).
Finding in(const std::string& folder, Environments environments = Environments::apart);

// Whether a regular file of this name is, by its name alone, a user's and no program's cache: a
// document or a secret as `measure` knows them, an environment file (".env", ".env.local"), or a
// source file, a patch or notes ("analysis.py", "fix.patch", "NOTES.md"). A rule that deletes
// outright leaves such a file where it meets it among what it matches. Shell scripts are not
// among them (agents keep their shell snapshots as such).
bool namedAsUsers(std::string_view name);

// What a package keeps at its top by its own hand: an editor's extension ships its sources, its
// README.md and CHANGELOG.md there, so only a document, a secret or an environment file at its
// top is told apart as a user's.
enum class Top {
  ownFiles,        // a program's own files: any name `namedAsUsers` knows is a user's
  packageSources,  // a package's unpacked files: documents, secrets and ".env" files alone
};

// The user's files, by their names, among `paths` of a scanner's item that deletes outright: each
// path that is a regular file of such a name, and such regular files at the top of each path that
// is a folder (links never followed, nothing deeper looked at). Named by their own names below a
// single folder (".env"), else with the path's last component ("2.0.9/.env", "report.docx"), in
// path order.
std::vector<std::string> namedAsUsersAtTop(const std::vector<std::string>& paths, Top top = Top::ownFiles);

// Leaves the user's files `namedAsUsersAtTop` finds among a "safe" item's paths to a review: the
// item goes to review, its note naming them ("it also holds files of your own: …"). Nothing
// changes for an item that holds none.
void reviewUsersFiles(CleanItem& item, Top top = Top::ownFiles);

// Whether an entry of this name, in a folder, marks that folder as one a sync tool keeps in step:
// Syncthing's ".stfolder", ".stignore" and ".stversions"; the Nextcloud and ownCloud clients'
// journals (".sync_*.db", "._sync_*.db", ".csync_journal.db") and logs (".nextcloudsync.log",
// ".owncloudsync.log"); Dropbox's ".dropbox" and ".dropbox.cache"; MEGA's ".debris" and
// ".megaignore"; Insync's ".insync-trash"; Seafile's "seafile-ignore.txt" and ".seafile-data";
// pCloud's ".pcloud"; Unison's ".unison" folder and its archives ("ar" or "fp" and 32 hexadecimal
// digits). (Resilio Sync's ".sync" folder is told by what it holds; `measure` looks for it.)
bool isSyncMark(std::string_view name);

// The Python scripts a user keeps in a virtual environment's "bin" folder: its "*.py" regular
// files that no installed package lists among its files (the "RECORD" of each
// "lib/python*/site-packages/*.dist-info", where pip and uv list the entry points they wrote) and
// that are not the environment's own ("activate_this.py"). Relative to it ("bin/train.py"), in
// name order; none when it holds none or is no folder.
std::vector<std::string> ownScripts(const std::string& environment);

// The kind of environment the folder is (it holds "pyvenv.cfg" or "conda-meta/"); none for
// another folder.
std::optional<EnvironmentKind> environmentKind(const std::string& folder);

// The clause a review item's note gives the user's own files kept in an environment (`ownFiles`,
// `ownScripts`), in the scan's language: "it also holds files of your own: bin/train.py,
// notes/plan.ipynb, thesis.tex" (every one, up to 100).
std::string ownFilesNote(std::vector<std::string> files);

// The project an environment's own files name: the folder of a project installed in it for
// editing (the "direct_url.json" pip, uv and Poetry write into the project's "*.dist-info"), the
// folder of the file conda created it from ("conda env create -f <folder>/environment.yml", in
// "conda-meta/history"), else the prompt "pyvenv.cfg" names when it differs from the
// environment's folder name (uv writes the project's name there). A folder as an absolute path,
// a prompt as it is written; none when they name none.
std::optional<std::string> project(const std::string& environment);

// The project a Poetry virtual environment belongs to, read from the folder name Poetry gives it:
// "<project>-<8 characters of a hash of the project's path>-py<major>.<minor>"
// ("notes-app-Xa3b_c9D-py3.11" -> "notes-app"); none for a name of another shape.
std::optional<std::string> poetryProject(std::string_view folderName);

}  // namespace UsersWork
}  // namespace ostrel
