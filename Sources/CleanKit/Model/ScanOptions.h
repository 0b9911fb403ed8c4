#pragma once

#include "CleanKit/Model/CleanCategory.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

// The scope handed to the disk scanner. A default-built value scans everything of the user's
// home folder (SystemPaths::home()) with a 30-day age threshold.
struct ScanOptions {
  ScanOptions();

  int olderThanDays = 30;                 // age in days from which contents count as stale
  std::vector<std::string> projectRoots;  // folders searched for projects
  bool discoverProjectRoots = true;       // look for further project folders
  std::set<CleanCategory> categories;     // categories to scan
  std::string home;                       // the folder all rules are relative to
  // Work nobody waits on (a background refresh): the nicest priority and idle disk priority. A
  // scan the user asked for leaves it off and runs at the user's priority.
  bool lowPriority = false;
  std::optional<std::set<std::string>> onlyIDs;  // only jobs that can produce one of these ids

  // The project folders scanned by default below `home`: the well-known names that exist as real
  // folders (a symbolic link to a folder does not count), then home entries ending in ".com",
  // ".org" or ".io"; each real folder once, and none that lies inside another root. None that the
  // mount table shows on a network or FUSE mount, which is never asked anything. Never fails;
  // missing or unreadable folders only shorten the list.
  static std::vector<std::string> defaultProjectRoots(const std::string& home);
  static std::vector<std::string> defaultProjectRoots();
};

}  // namespace ostrel
