#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrel::bench {

// Our side of each comparison: one job of the library, run as a whole process, writing its answer
// to standard output in the form of the peer tool it is compared with.
//
//   size <folder>         allocated bytes of the tree, as `du -s -B1` prints them
//   duplicates <folder>   groups of identical files, one path a line, a blank line after each
//                         group (as `jdupes -r -q` prints them)
//   lens <folder>         the Space Lens walk: the files' bytes and the number of files (names)
//                         below the folder, then the folder ("bytes\tfiles\tfolder")
//   scan [--timing | --cache-shares] <home>
//                         a full disk scan of that home folder (its projects in the usual
//                         project folders below it): the bytes of all items and their number
//                         ("bytes\tN items"), then every item's paths, one a line; --timing writes
//                         each scan job's time to standard error (OSTREL_CLEAN_TIMING);
//                         --cache-shares prints instead the bytes of the home's cache folders and
//                         those of the items in them offered as safe, for review and as risky,
//                         with their shares of the cache folders' bytes (files dated by their
//                         modification times alone, so that a home laid out for it shows its age)
//   pulse                 one machine reading of a fresh sampler (with its 0.4 s of CPU
//                         measurement), as the header lines of `top -bn1` give it: "load average:
//                         <1 min>, <5 min>", "MiB Swap: <total> total, <used> used" and the number
//                         of programs it names
//   processes             every process: pid, parent, user, resident KiB and arguments (as
//                         `ps -eo pid,ppid,uid,rss,args`)
//   open-files            "pid path" for each file the user's processes hold open
//
// The exit status, or nothing when `action` names none of them.
std::optional<int> runAction(const std::string& action, const std::vector<std::string>& arguments);

}  // namespace ostrel::bench
