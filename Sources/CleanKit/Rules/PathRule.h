#pragma once

#include "CleanKit/Model/CleanCategory.h"
#include "CleanKit/Model/Safety.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// One row of the rule table: a well-known place where a tool, an app or the system keeps data that
// can be regenerated or is no longer needed, and what of it a scan offers.
struct PathRule {
  // What of each existing listed path is offered.
  enum class Scope {
    whole,          // the path itself (file or folder), measured as a whole
    contents,       // the entries directly inside a listed folder
    staleContents,  // those entries untouched for the scan's age limit
  };

  std::string id;  // also the id of the item the rule makes; unique in the table
  CleanCategory category = CleanCategory::system;
  std::string title;  // English; unique in the table and the name of the rule's scan job
  // Patterns: "~" is the scan's home folder, "~/..." lies below it, a leading "$XDG_CACHE_HOME",
  // "$XDG_CONFIG_HOME", "$XDG_DATA_HOME", "$XDG_STATE_HOME" or "$XDG_DOWNLOAD_DIR" (...) is that
  // Linux folder of the home (SystemPaths::expandFolders), "*" is expanded with glob(3). Two
  // patterns that name one folder (the XDG folders at their defaults) look at it once.
  // An empty list: the row only names an item other scanners make (removal's program check and
  // the job filter read it).
  std::vector<std::string> paths;
  Scope scope = Scope::whole;
  Safety safety = Safety::safe;
  std::vector<std::string> apps;    // programs that must be quit before cleaning
  std::optional<std::string> note;  // English
  // With the contents scopes, only entries whose name matches one of these patterns (fnmatch(3),
  // case ignored) are considered; none: every entry.
  std::optional<std::vector<std::string>> match;
  // With the contents scopes, the most recently modified entries of each folder always left alone.
  int keepNewest = 0;
  // With the contents scopes, entries never offered whatever their age, by name (fnmatch(3)):
  // what a tool keeps among its caches that nothing else holds (an IDE's local history).
  std::vector<std::string> keep;

  // Files looked for at any depth below folders, each offered by itself beside what `paths`
  // offers once untouched for the scan's age limit: regular files whose name matches one of
  // `names` (fnmatch(3), case ignored), nothing else there. Links are never followed, and folders
  // that another rule, a scanner or this program keeps, or that the leftover-cache item offers
  // whole, are not entered.
  // Single files named by `files` are offered the same way when they are regular files.
  struct FileSearch {
    std::vector<std::string> folders;  // patterns as in `paths`, without "*"
    std::vector<std::string> names;
    std::vector<std::string> files = {};  // patterns as in `paths`, without "*"
  };
  std::optional<FileSearch> files;

  // What the program that makes the rule's folders puts in them, beside its caches: the walk that
  // looks for a user's work in each entry takes it as the program's own.
  enum class Layout {
    ordinary,  // nothing: a user's work is looked for as anywhere
    clones,    // repositories it clones (work trees and bare repositories)
    unpacked,  // archives it unpacks: their files are its own, whatever their kinds
  };
  Layout layout = Layout::ordinary;
  // `paths` are places inside each of the home's cache folders (DiskScanner::cacheFolders: the
  // user's cache folder and each sandboxed app's), relative to it ("thumbnails", "torch/hub"):
  // the program keeps its cache there wherever it runs.
  bool inCacheFolders = false;

  // With the contents scopes, what the program makes in each listed folder: an entry it made
  // matches one of these. An entry that matches none is not the program's to make again (a user
  // keeps files in a known cache too): the rule leaves it, and "Other app caches" offers it for
  // review. None: every entry is the program's.
  struct Made {
    std::string name;      // the entry's name (fnmatch(3), case kept)
    std::string in = "*";  // the listed folder's name (fnmatch(3)): where the program makes it
    // A folder whose every entry the program makes by name too (fnmatch(3)): one that holds
    // anything else is taken by its entries that match. Empty: it is not looked into.
    std::vector<std::string> holds = {};
    // A file the program always puts in such a folder ("hubconf.py" in an unpacked hub
    // repository); empty: none asked for.
    std::string marker = {};
  };
  std::vector<Made> made;
};

}  // namespace ostrel
