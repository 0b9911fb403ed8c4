#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::bench {

// The folder a job works on.
enum class Fixture {
  none,       // the live machine (processes, open files)
  tree,       // the generated tree (GeneratedTree, standard profile)
  largeTree,  // the generated tree of millions of files (tiny profile), only with --large
  home,       // the generated home folder (GeneratedTree, home profile)
  // The shapes of tree that test a duplicate finder (GeneratedTree's profiles of those names).
  equalTiny5k,    // 5,000 tiny equal files
  equalTiny50k,   // 50,000 tiny equal files
  endsDiffer250,  // 250 files of 8 MiB, alike but for their last 4 bytes
  sameSize1000,   // 1,000 files of 8 MiB
  equalPairs10k,  // 10,000 pairs of equal files of 64 KiB to 1 MiB
  sparsePairs100, // 100 files of 256 MiB, in pairs, mostly holes
};

// One row of the comparison table: our side and the peer tool, run the same way as whole
// processes, and the check that they gave the same answer.
struct Job {
  std::string name;
  Fixture fixture = Fixture::none;
  // Our side: an action of `ostrel-bench` (Actions.h) and its arguments.
  std::vector<std::string> ours;
  // The peer: a program looked up on the search path and its arguments.
  std::vector<std::string> peer;
  // When the timed peer prints no answer to compare (a summary), the untimed command whose output
  // is compared with ours instead; empty to compare the peer's own output. "{ours}" in it stands
  // for a file holding the output of our untimed run.
  std::vector<std::string> reference;
  // Nothing when our output and the peer's (or the reference's) agree, else why they differ.
  std::function<std::optional<std::string>(const std::string& ours, const std::string& peer)> agree;
  // Arguments of one more untimed run of ours after the table, whose standard error is shown (what
  // the action can tell beside its answer); empty for none.
  std::vector<std::string> extra;
};

// In every argument, "{tree}" stands for the job's folder and "{uid}" for the user's id.
const std::vector<Job>& jobs();

}  // namespace ostrel::bench
