/*
 * Looks up a command by name in a table and runs it as one job of the library, printing the answer
 * as plain lines that can be set beside a peer tool's. runAction hands the remaining arguments to
 * the function found, which checks their number itself before doing any work. The int it returns
 * is the exit status: 0 when an answer was printed, 2 for wrong arguments, and 1 from lens and
 * open-files when the library gives no result. The scan has two variants that change process-wide
 * settings, so they count on one action per process.
 */
#include "Actions.h"

#include "AgentCore/Files/OpenFiles.h"
#include "AgentCore/Processes/ProcessTable.h"
#include "CleanKit/Duplicates/Duplicates.h"
#include "CleanKit/FileSystem/FS.h"
#include "CleanKit/Pulse/PulseSampler.h"
#include "CleanKit/Scanners/DiskScanner.h"
#include "CleanKit/Space/SpaceLens.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

namespace ostrel::bench {
namespace {

using Action = std::function<int(const std::vector<std::string>&)>;

// Returns the status as well as printing, so that an action can leave with `return usage(...)`.
// The text goes to standard error and keeps standard output free for answers.
int usage(const char* text) {
  std::fprintf(stderr, "usage: ostrel-bench %s\n", text);
  return 2;
}

// Prints the allocated figure of the footprint, since `du` without its apparent-size option counts
// disk blocks too. The cancellation is a fresh one that nothing here triggers, so the walk runs to
// its end.
int size(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return usage("size <folder>");
  const DiskFootprint footprint = FS::footprint(arguments[0], std::make_shared<ScanCancellation>());
  std::printf("%lld\t%s\n", static_cast<long long>(footprint.allocated), arguments[0].c_str());
  return 0;
}

int duplicates(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return usage("duplicates <folder>");
  const auto groups = Duplicates::find({arguments[0]}, 1, std::make_shared<ScanCancellation>());
  for (const DuplicateGroup& group : groups) {
    for (const std::string& path : group.paths) std::printf("%s\n", path.c_str());
    std::printf("\n");
  }
  return 0;
}

int lens(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return usage("lens <folder>");
  const SpaceTree tree = SpaceLens::scan(arguments[0], std::make_shared<ScanCancellation>());
  const SpaceFolder* root = tree.folder(tree.root);
  // The tree looks folders up by path and can come back without its own root, in which case there
  // is nothing to print and the status says so.
  if (root == nullptr) return 1;
  std::printf("%lld\t%lld\t%s\n", static_cast<long long>(root->entry.bytes),
              static_cast<long long>(root->entry.files), tree.root.c_str());
  return 0;
}

// What a scan offers of the home's cache folders: the bytes those folders hold, and the bytes of
// the items whose paths lie in them, offered as safe (ticked, deleted) and for review (unticked,
// to the Trash), each with its share of the cache folders' bytes.
void printCacheShares(const ScanReport& report, const ScanOptions& options) {
  // Built from the options the scan ran with, so the cache folders measured here belong to the
  // same home as the items in the report.
  ScanContext ctx;
  ctx.options = options;
  const std::vector<std::string> folders = DiskScanner::cacheFolders(ctx);
  long long cached = 0;
  for (const std::string& folder : folders) cached += FS::size(folder, true, nullptr).bytes;
  // The slash added to the folder keeps a sibling with a longer name out: `.cache/pip/x` lies in
  // `.cache/pip`, `.cache/pipx/x` does not. The folder's own path does not match either, only what
  // is below it.
  const auto inCaches = [&](const std::string& path) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& folder) { return path.starts_with(folder + "/"); });
  };
  std::map<Safety, long long> offered;
  for (const CleanItem& item : report.items) {
    // An item may carry paths in its parts besides its own, so both are gathered before the test.
    // One path inside a cache folder is enough, and the item then counts once, with all its bytes,
    // under its safety class.
    std::vector<std::string> paths = item.paths;
    if (item.parts) {
      for (const CleanPart& part : *item.parts) paths.insert(paths.end(), part.paths.begin(), part.paths.end());
    }
    if (std::any_of(paths.begin(), paths.end(), inCaches)) offered[item.safety] += item.bytes;
  }
  // A home without cached bytes gives 0 % instead of a division by zero. With 2,000 bytes cached
  // and 500 offered the share is 25.0 %.
  const auto share = [&](long long bytes) { return cached > 0 ? 100.0 * static_cast<double>(bytes) / cached : 0.0; };
  std::printf("cache folders\t%lld bytes\t%zu folders\n", cached, folders.size());
  std::printf("offered safe\t%lld bytes\t%.1f %%\n", offered[Safety::safe], share(offered[Safety::safe]));
  std::printf("offered for review\t%lld bytes\t%.1f %%\n", offered[Safety::review],
              share(offered[Safety::review]));
  std::printf("offered risky\t%lld bytes\t%.1f %%\n", offered[Safety::risky], share(offered[Safety::risky]));
}

int scan(const std::vector<std::string>& arguments) {
  // A flag counts only as the first of exactly two arguments, so the home is the last argument in
  // each accepted form.
  const bool timing = arguments.size() == 2 && arguments[0] == "--timing";
  const bool shares = arguments.size() == 2 && arguments[0] == "--cache-shares";
  if (arguments.size() != 1 && !timing && !shares) return usage("scan [--timing | --cache-shares] <home>");
  // Set before the scanner is made, so that the variable is in place for its construction and for
  // the whole scan.
  if (timing) ::setenv("OSTREL_CLEAN_TIMING", "1", 1);
  // Files dated by their modification times alone, so that a home laid out for the measure (whose
  // status-change times are all of today) shows the age its files were given.
  if (shares) FS::countsStatusChanges = false;
  const std::string& home = arguments.back();
  // As the app runs the scan a user starts: every category, at the user's priority.
  ScanOptions options;
  options.home = home;
  options.projectRoots = ScanOptions::defaultProjectRoots(home);
  options.lowPriority = false;
  DiskScanner scanner(options);
  scanner.saveReport = false;
  // No live processes: they would only mark items blocked, and the scan's time stays the disk's.
  scanner.listProcesses = [] { return ProcessTable{}; };
  const ScanReport report = scanner.scan();
  if (shares) {
    printCacheShares(report, options);
    return 0;
  }
  long long bytes = 0;
  for (const CleanItem& item : report.items) bytes += item.bytes;
  std::printf("%lld\t%zu items\n", bytes, report.items.size());
  for (const CleanItem& item : report.items) {
    for (const std::string& path : item.paths) std::printf("%s\n", path.c_str());
  }
  return 0;
}

int pulse(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) return usage("pulse");
  PulseSampler sampler;
  const MachinePulse reading = sampler.sample();
  std::printf("load average: %.2f, %.2f\n", reading.load1, reading.load5);
  std::printf("MiB Swap: %lld total, %lld used\n", static_cast<long long>(reading.swapTotalMB),
              static_cast<long long>(reading.swapUsedMB));
  std::printf("programs: %zu\n", reading.hogs.size());
  return 0;
}

int processes(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) return usage("processes");
  // No user is given to filter by, as the listing is compared with one of all users' processes.
  const ProcessTable table = ProcessTable::current({.uid = std::nullopt});
  std::printf("PID PPID UID RSS COMMAND\n");
  for (const AgentProcess& process : table.entries) {
    // The arguments are joined with single spaces. A process without any, such as a kernel thread,
    // is shown by its name in brackets, as `ps` does it.
    std::string command;
    for (const std::string& argument : process.argv) command += (command.empty() ? "" : " ") + argument;
    std::printf("%d %d %u %lld %s\n", process.pid, process.ppid, process.uid,
                static_cast<long long>(process.rssKB),
                (command.empty() ? "[" + process.name + "]" : command).c_str());
  }
  return 0;
}

int openFiles(const std::vector<std::string>& arguments) {
  if (!arguments.empty()) return usage("open-files");
  const auto snapshot = OpenFiles::current(::geteuid());
  if (!snapshot) return 1;
  for (const OpenFiles::Holder& holder : snapshot->holders)
    std::printf("%d %s\n", holder.pid, holder.path.c_str());
  return 0;
}

// Built on the first call and kept for the life of the process, so iterators into it stay valid. A
// new action needs a function of this signature and an entry here.
const std::map<std::string, Action>& actions() {
  static const std::map<std::string, Action> table = {
      {"size", size},           {"duplicates", duplicates}, {"lens", lens}, {"scan", scan}, {"pulse", pulse},
      {"processes", processes}, {"open-files", openFiles},
  };
  return table;
}

}  // namespace

// An unknown name gives nothing rather than a status, which lets the caller tell it from an action
// that ran and failed.
std::optional<int> runAction(const std::string& action, const std::vector<std::string>& arguments) {
  const auto found = actions().find(action);
  if (found == actions().end()) return std::nullopt;
  return found->second(arguments);
}

}  // namespace ostrel::bench
