#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::bench {

struct HarnessOptions {
  int runs = 5;                  // timed runs of each side; medians are reported
  std::int64_t files = 200'000;  // files of the generated tree
  bool large = false;            // also the jobs on the tree of millions of files
  std::int64_t largeFiles = 2'000'000;
  // Jobs to run, by name or by name and peer program ("duplicates rdfind"); empty runs every job.
  std::vector<std::string> only;
  // A competing load: one busy loop on every processor, at normal priority, for as long as the
  // jobs run (what a user's build or a game does to a scan started meanwhile).
  bool load = false;
  std::string dataFolder;  // where generated trees are kept
  std::string self;        // this program, run for our side of each job
  std::string launcher;    // ostrel-bench-launch, which starts every timed program
};

// Runs every job of the table: ours and the peer each once untimed (warming the caches and giving
// the outputs to compare), then `runs` times each in alternation, as whole processes with their
// output read through a pipe. Prints one table: median wall time and median processor time (user
// and system of the whole process) of each side, their ratios, median peak memory (maximum
// resident set), and whether the outputs agree; ratios are printed only when they do. After the table, the extra run of each job that has one (the disk scan's per-job
// times). The exit status is 1 when some outputs disagree.
int compare(const HarnessOptions& options);

}  // namespace ostrel::bench
